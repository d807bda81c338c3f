// Summed-area tables against naive sums, patch moves at the image edges,
// the angle map and its refused anchors, and the patch records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_patch.h"

namespace {

using testing::HasSubstr;

class VlfPatchTest : public testing::Test {
 protected:
  // SetUp runs before every test, so a full run calls vision_initAllLibraries repeatedly in one
  // process and relies on it tolerating that.
  void SetUp() override { vision_initAllLibraries(); }
};

TEST_F(VlfPatchTest, TablesOfTheTwoByTwoExample) {
  const uint8 pixels[] = {1, 2, 3, 4};
  // The tables start filled with 77, so the zeros expected in the first row and column show that
  // vlf_computeIntegrals writes that border itself. The last entries are 1 + 2 + 3 + 4 = 10 and 1
  // + 4 + 9 + 16 = 30.
  std::vector<uint32> sum(9, 77), sq(9, 77);
  vlf_computeIntegrals(pixels, 2, 2, 2, sum.data(), sq.data());
  EXPECT_EQ(sum, (std::vector<uint32>{0, 0, 0, 0, 1, 3, 0, 4, 10}));
  EXPECT_EQ(sq, (std::vector<uint32>{0, 0, 0, 0, 1, 5, 0, 10, 30}));
}

// Rectangle sums from four table entries equal naive sums modulo 2^32, also
// when the square table wraps; rows may lie strideA bytes apart.
TEST_F(VlfPatchTest, RectangleSumsMatchNaiveSumsAndWrap) {
  std::mt19937 rng(5);
  struct Size {
    int32 w, h, stride;
  };
  // 300 x 300 pixels of 255 square-sum to 5.85e9, beyond 2^32.
  for (const Size& s : {Size{7, 5, 9}, Size{300, 300, 300}, Size{1, 40, 3}}) {
    std::vector<uint8> pixels(static_cast<size_t>(s.stride) * s.h);
    // Values from 200 to 255 have a mean square near 52000, so 90000 pixels give about 4.7e9 and
    // the square table wraps. The fixed seed makes that repeatable.
    for (uint8& p : pixels) p = static_cast<uint8>(200 + rng() % 56);
    const int32 iw = s.w + 1;
    std::vector<uint32> sum(static_cast<size_t>(iw) * (s.h + 1)), sq(sum.size());
    vlf_computeIntegrals(pixels.data(), s.stride, s.w, s.h, sum.data(), sq.data());
    auto at = [&](const std::vector<uint32>& tA, int32 xA, int32 yA) { return tA[yA * iw + xA]; };
    for (int trial = 0; trial < 50; ++trial) {
      const int32 x0 = static_cast<int32>(rng() % s.w), y0 = static_cast<int32>(rng() % s.h);
      // x1 and y1 are exclusive and at least one past x0 and y0, so a rectangle is never empty but
      // may reach the far edges. With w = 7 and x0 = 6, x1 can only be 7.
      const int32 x1 = x0 + 1 + static_cast<int32>(rng() % (s.w - x0));
      const int32 y1 = y0 + 1 + static_cast<int32>(rng() % (s.h - y0));
      uint64 naive = 0, naiveSq = 0;
      for (int32 y = y0; y < y1; ++y) {
        for (int32 x = x0; x < x1; ++x) {
          const uint64 p = pixels[static_cast<size_t>(y) * s.stride + x];
          naive += p;
          naiveSq += p * p;
        }
      }
      // Unsigned differences cancel modulo 2^32, so the result equals the truncated 64-bit sum
      // even if single table entries have wrapped.
      EXPECT_EQ(at(sum, x1, y1) - at(sum, x0, y1) - at(sum, x1, y0) + at(sum, x0, y0),
                static_cast<uint32>(naive));
      EXPECT_EQ(at(sq, x1, y1) - at(sq, x0, y1) - at(sq, x1, y0) + at(sq, x0, y0),
                static_cast<uint32>(naiveSq));
    }
    if (s.w == 300) {
      uint64 total = 0;
      for (uint8 p : pixels) total += static_cast<uint64>(p) * p;
      EXPECT_GT(total, 0xFFFFFFFFull);
      EXPECT_EQ(at(sq, s.w, s.h), static_cast<uint32>(total));
    }
  }
}

TEST_F(VlfPatchTest, InitCoversTheImageAndTheImageFormAgrees) {
  eim_ByteImage image(5, 3, true);
  for (int32 i = 0; i < 15; ++i) image.pixels()[i] = static_cast<uint8>(i * 17);
  ebs_IntArr sum, sq;
  vlf_Patch patch;
  // A stride other than 1 is set beforehand so that the check below shows init resetting it.
  patch.strideE = 4;
  patch.init(image, sum, sq);
  EXPECT_EQ(patch.widthE, 5);
  EXPECT_EQ(patch.imgHeightE, 3);
  EXPECT_EQ(patch.intWidthE, 6);
  EXPECT_EQ(patch.strideE, 1);
  EXPECT_EQ(sum.size(), 24);
  EXPECT_EQ(patch.imagePtrE, image.pixels());
  eim_IntImage sumImage, sqImage;
  vlf_computeIntegralImages(image, sumImage, sqImage);
  ASSERT_EQ(sumImage.width(), 6);
  ASSERT_EQ(sumImage.height(), 4);
  for (int32 i = 0; i < 24; ++i) {
    EXPECT_EQ(sumImage.pixels()[i], sum[i]);
    EXPECT_EQ(sqImage.pixels()[i], sq[i]);
  }
  // The last entry is the whole image's sum.
  EXPECT_EQ(patch.sumPtrE[23], 17u * (14 * 15 / 2));
}

TEST_F(VlfPatchTest, MovesStopAtTheImageEdges) {
  std::vector<uint8> pixels(100 * 50);
  std::vector<uint32> sum(101 * 51), sq(101 * 51);
  // The buffer contents do not matter here, since the test compares positions and pointers. A 20 x
  // 20 patch in a 100 x 50 image may have its corner at x 0 .. 80 and y 0 .. 30; image rows lie
  // 100 entries apart, table rows 101.
  vlf_Patch patch(20, 20, 100, 50, 101);
  patch.imagePtrE = pixels.data();
  patch.sumPtrE = sum.data();
  patch.sqSumPtrE = sq.data();
  ASSERT_TRUE(patch.moveBy(79, 30));
  EXPECT_EQ(patch.imagePtrE, pixels.data() + 79 + 30 * 100);
  EXPECT_EQ(patch.sumPtrE, sum.data() + 79 + 30 * 101);
  EXPECT_FALSE(patch.moveBy(0, 1));  // 30 + 20 + 1 > 50
  EXPECT_TRUE(patch.stepRight());
  EXPECT_EQ(patch.xE, 80);
  EXPECT_EQ(patch.sqSumPtrE, sq.data() + 80 + 30 * 101);
  EXPECT_FALSE(patch.stepRight());
  EXPECT_FALSE(patch.moveBy(1, 0));
  // This would put x at -1. The checks that follow show that a refused move leaves the position
  // and pointers as they were.
  EXPECT_FALSE(patch.moveBy(-81, 0));
  EXPECT_EQ(patch.xE, 80);
  EXPECT_EQ(patch.yE, 30);
  EXPECT_EQ(patch.imagePtrE, pixels.data() + 80 + 30 * 100);
  EXPECT_TRUE(patch.moveBy(-80, -30));
  EXPECT_EQ(patch.sumPtrE, sum.data());
}

TEST_F(VlfPatchTest, PatchRecordRoundTrip) {
  vlf_Patch patch(20, 21, 100, 50, 101);
  patch.xE = 3;
  patch.yE = 4;
  patch.strideE = 2;
  const std::string ascii = ebs_record(esm_IO_ASCII, patch);
  EXPECT_THAT(ascii, HasSubstr("1.00\nwidth =     20\nheight =    21\nimg width = 100\n"
                               "img height = 50\nint width = 101\nx =         3\n"
                               "y =         4\nstride =    2\n"));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, patch), binaryClassId(0x425002) + le32(100) + le32(20) +
                                                  le32(21) + le32(100) + le32(50) + le32(101) +
                                                  le32(3) + le32(4) + le32(2));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_Patch back;
    uint32 table = 0;
    // Table pointers are not part of the record. Starting from a non-null one proves that reading
    // clears it.
    back.sumPtrE = &table;
    ebs_readRecord(io, ebs_record(io, patch), back);
    EXPECT_EQ(back.sumPtrE, nullptr);
    EXPECT_EQ(ebs_record(io, back), ebs_record(io, patch));
  }
}

TEST_F(VlfPatchTest, AngleMap) {
  vlf_AngleMap map;
  EXPECT_EQ(map.map(33), 33);
  ebs_readRecord(esm_IO_ASCII, "vlf_AngleMap 1.00\nanchor list:\n30 -> 20\n60 -> 70\nend_of_list\n",
                 map);
  // 15 is halfway from 0 to the first anchor and maps halfway from 0 to 20. 75 is halfway from 60
  // to 90 and gives 80, halfway from 70 to 90. Negative angles mirror positive ones: 45 gives 20 +
  // 0.5 x 50 = 45, hence -45.
  EXPECT_EQ(map.map(15), 10);
  EXPECT_EQ(map.map(-45), -45);
  EXPECT_EQ(map.map(75), 80);
  EXPECT_EQ(map.map(90), 90);
  // t = (a - s0) / (s1 - s0) in float; d0 (1 - t) in double plus the float
  // product d1 t: here one unit in the last place above an all-double sum.
  vlf_AngleMap fine;
  // Hexadecimal literals fix the exact float bits and EXPECT_EQ allows no tolerance, so a change
  // of precision or of evaluation order in map can fail here.
  fine.srcArrE.append(0x1.176698p+4f);
  fine.srcArrE.append(0x1.31c12ap+4f);
  fine.dstArrE.append(0x1.1bc3ecp+4f);
  fine.dstArrE.append(0x1.37c6a6p+5f);
  EXPECT_EQ(fine.map(0x1.2477ap+4f), 0x1.c43c54p+4f);
  EXPECT_EQ(fine.map(-0x1.2477ap+4f), -0x1.c43c54p+4f);
  const std::string ascii = ebs_record(esm_IO_ASCII, map);
  EXPECT_THAT(ascii, HasSubstr("1.00\nsrc arr = "));
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_AngleMap back;
    // The written record holds a src arr field instead of the anchor list read above, so this
    // covers a second ASCII layout besides the binary one.
    ebs_readRecord(io, ebs_record(io, map), back);
    EXPECT_EQ(back.map(15), 10);
  }
}

// Equal anchors or a last anchor at 90 would leave a segment of width 0.
TEST_F(VlfPatchTest, AngleMapRefusesAnchorsThatDivideByZero) {
  // The third case descends, the fourth sits on the lower bound and the last lies beyond the upper
  // one.
  for (const char* pairs : {"30 -> 20\n30 -> 40\n", "30 -> 20\n90 -> 90\n", "40 -> 1\n20 -> 2\n",
                            "-90 -> 3\n", "95 -> 3\n"}) {
    vlf_AngleMap map;
    const std::string record =
        std::string("vlf_AngleMap 1.00\nanchor list:\n") + pairs + "end_of_list\n";
    EXPECT_THAT(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, map); }),
                HasSubstr("anchors must ascend strictly within -90 .. 90"))
        << pairs;
  }
}

}  // namespace
