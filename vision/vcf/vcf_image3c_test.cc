// Three-channel scan images: conversions, the resampling with its border,
// the integral images against a per-pixel sum and the 2:1 reduction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

// GoogleTest builds a fresh fixture and calls SetUp before each test, so no test relies on another
// one having initialised the libraries.
class VcfImage3CTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// std::mt19937 yields the same sequence for the same seed on every platform, so a failing pixel
// can be reproduced. The cast keeps the low byte of each draw.
eim_SegmLCByteImage randomSegm(int32 widthA, int32 heightA, uint32 seedA) {
  std::mt19937 random(seedA);
  return vcf_testImage(widthA, heightA, [&](int, int, uint8& y, uint8& u, uint8& v) {
    y = static_cast<uint8>(random());
    u = static_cast<uint8>(random());
    v = static_cast<uint8>(random());
  });
}

// Takes the row first, unlike pixel, which takes the column first. The cast to uint32 lets the
// corner differences below wrap modulo 2^32 instead of overflowing a signed type.
uint32 entry(const eim_IntImage& imageA, int32 rowA, int32 columnA) {
  return static_cast<uint32>(imageA.pixel(columnA, rowA));
}

// One pixel gives 4 * (1 + 1) = 8 columns and 1 + 1 = 2 rows: a leading zero row, a leading group
// of four zeros, then one group per pixel.
TEST_F(VcfImage3CTest, IntegralLayoutOfOnePixel) {
  vcf_Image3C image;
  image.size(1, 1);
  image.pixel(0, 0)[0] = 10;
  image.pixel(0, 0)[1] = 20;
  image.pixel(0, 0)[2] = 30;
  eim_IntImage lin, sqr;
  image.integrate(lin, sqr);
  ASSERT_EQ(lin.width(), 8);
  ASSERT_EQ(lin.height(), 2);
  // Columns 4 to 6 hold the three channel sums of the pixel, and column 7 is a filler that stays
  // 0.
  const uint32 linRow[8] = {0, 0, 0, 0, 10, 20, 30, 0};
  const uint32 sqrRow[8] = {0, 0, 0, 0, 100, 400, 900, 0};
  for (int32 c = 0; c < 8; ++c) {
    EXPECT_EQ(entry(lin, 0, c), 0u);
    EXPECT_EQ(entry(lin, 1, c), linRow[c]) << c;
    EXPECT_EQ(entry(sqr, 1, c), sqrRow[c]) << c;
  }
}

TEST_F(VcfImage3CTest, RectangleSumsMatchPerPixelSumsModulo32Bits) {
  // 300 x 300 bright pixels: the square sums pass 2^32 and wrap.
  std::mt19937 random(17);
  vcf_Image3C image;
  image.size(300, 300);
  for (int32 i = 0; i < image.dataE.size(); ++i) {
    // Values run from 200 to 255. All at 200 the squares of one channel would add up to 3.6e9,
    // below 2^32, so the wrap depends on the draws and is checked at the end of the test.
    image.dataE[i] = static_cast<uint8>(200 + random() % 56);
  }
  eim_IntImage lin, sqr;
  image.integrate(lin, sqr);
  for (int32 trial = 0; trial < 40; ++trial) {
    const int32 x1 = static_cast<int32>(random() % 300), y1 = static_cast<int32>(random() % 300);
    // x2 lies between x1 and 300, so empty rectangles occur too; for them the per-pixel sum is 0
    // and the corners have to cancel.
    const int32 x2 = x1 + static_cast<int32>(random() % (301 - x1));
    const int32 y2 = y1 + static_cast<int32>(random() % (301 - y1));
    // The full image is checked in each trial as well, because its square sum is the one known to
    // wrap.
    const int32 rects[2][4] = {{x1, y1, x2, y2}, {0, 0, 300, 300}};
    for (const auto& r : rects) {
      for (int32 k = 0; k < 3; ++k) {
        uint64 sum = 0, sumSq = 0;
        for (int32 y = r[1]; y < r[3]; ++y) {
          for (int32 x = r[0]; x < r[2]; ++x) {
            const uint64 v = image.pixel(x, y)[k];
            sum += v;
            sumSq += v * v;
          }
        }
        // Bottom right minus top right minus bottom left plus top left. Column 4 * x + k is
        // channel k just before pixel x. Unsigned arithmetic makes the result right modulo 2^32
        // even when single corners have wrapped.
        auto corners = [&](const eim_IntImage& iA) {
          return entry(iA, r[3], 4 * r[2] + k) - entry(iA, r[1], 4 * r[2] + k) -
                 entry(iA, r[3], 4 * r[0] + k) + entry(iA, r[1], 4 * r[0] + k);
        };
        EXPECT_EQ(corners(lin), static_cast<uint32>(sum));
        EXPECT_EQ(corners(sqr), static_cast<uint32>(sumSq));
      }
    }
  }
  // Adds the squares of the first channel in 64 bits, to prove that the test data really passed
  // 2^32.
  uint64 total = 0;
  for (int32 i = 0; i < image.dataE.size(); i += 3) total += image.dataE[i] * image.dataE[i];
  EXPECT_GT(total, uint64{1} << 32);
}

TEST_F(VcfImage3CTest, CreateCopiesAtScaleOneAndBordersOutside) {
  const eim_SegmLCByteImage source = randomSegm(40, 30, 1);
  vcf_Image3C image;
  ebs_IntArr buffer;
  ets_Float3DVec transform =
      image.create(source, 0, 0, 0, ets_IntRect(5, 4, 25, 20), vcf_YUV0, buffer, 1, 0);
  ASSERT_EQ(image.widthE, 20);
  ASSERT_EQ(image.heightE, 16);
  EXPECT_EQ(image.colorFormatE, 3);
  // The transform carries the upper left corner of the region in source pixels in x and y, and the
  // scale in z.
  EXPECT_EQ(transform.x, 5);
  EXPECT_EQ(transform.y, 4);
  EXPECT_EQ(transform.z, 1);
  for (int32 y = 0; y < 16; ++y) {
    for (int32 x = 0; x < 20; ++x) {
      EXPECT_EQ(image.pixel(x, y)[0], source.yImage().pixel(x + 5, y + 4));
      EXPECT_EQ(image.pixel(x, y)[1], source.uvImage().pixel(x + 5, y + 4).uE);
      EXPECT_EQ(image.pixel(x, y)[2], source.uvImage().pixel(x + 5, y + 4).vE);
    }
  }

  // 10 input pixels left of the image at scale 2: a border of 5, grey 128
  // without softening.
  transform = image.create(source, 0, 0, 0, ets_IntRect(-10, 0, 20, 30), vcf_YUV0, buffer, 2, 0);
  EXPECT_EQ(image.widthE, 15);
  EXPECT_EQ(image.heightE, 15);
  // The region is 30 wide, so scale 2 gives 15 columns. The offset stays in source pixels: scan
  // column 5 maps to 5 * 2 - 10 = 0, the first column of the image.
  EXPECT_EQ(transform.x, -10);
  EXPECT_EQ(transform.y, 0);
  for (int32 y = 0; y < 15; ++y) {
    for (int32 x = 0; x < 5; ++x) {
      for (int32 c = 0; c < 3; ++c) EXPECT_EQ(image.pixel(x, y)[c], 128);
    }
  }
  // The inner block is the 2 x 2 mean of the source.
  const eim_ByteImage& y0 = source.yImage();
  // Scan pixel (6, 2) starts at x = 6 * 2 - 10 = 2 and y = 2 * 2 = 4. The added 2 rounds the mean,
  // and the tolerance of 1 leaves room for another rounding in the resampling.
  const int32 mean = (y0.pixel(2, 4) + y0.pixel(3, 4) + y0.pixel(2, 5) + y0.pixel(3, 5) + 2) / 4;
  EXPECT_NEAR(image.pixel(6, 2)[0], mean, 1);
}

TEST_F(VcfImage3CTest, ResamplingKeepsFlatColoursAtAnyScale) {
  const eim_SegmLCByteImage flat =
      vcf_testImage(60, 50, [](int, int, uint8& y, uint8& u, uint8& v) {
        y = 77;
        u = 140;
        v = 99;
      });
  vcf_Image3C image;
  ebs_IntArr buffer;
  // Interpolation weights that do not add up to one would shift a flat colour at the fractional
  // scales, and the three different values expose swapped channels.
  for (float scale : {0.5f, 0.8f, 1.0f, 1.5f, 2.0f, 3.3f}) {
    image.create(flat, 0, 0, 0, ets_IntRect(0, 0, 60, 50), vcf_YUV0, buffer, scale, 0);
    // An empty image would pass the loops below without a single comparison.
    ASSERT_GT(image.widthE, 0) << scale;
    for (int32 y = 0; y < image.heightE; ++y) {
      for (int32 x = 0; x < image.widthE; ++x) {
        ASSERT_EQ(image.pixel(x, y)[0], 77) << scale << " at " << x << ", " << y;
        ASSERT_EQ(image.pixel(x, y)[1], 140) << scale;
        ASSERT_EQ(image.pixel(x, y)[2], 99) << scale;
      }
    }
  }
}

TEST_F(VcfImage3CTest, SoftenedBorderContinuesTheInnerRows) {
  const eim_SegmLCByteImage source = randomSegm(20, 20, 4);
  vcf_Image3C image;
  ebs_IntArr buffer;
  // The region starts one row above the image, so row 0 of the result is border and row 1 is the
  // first source row.
  image.create(source, 0, 0, 0, ets_IntRect(0, -1, 20, 20), vcf_YUV0, buffer, 1, 1);
  ASSERT_EQ(image.heightE, 21);
  // Softening 1: the ends copy their neighbour, the others average the two
  // neighbours of the row below.
  const uint8* inner = image.pixel(0, 1);
  EXPECT_EQ(image.pixel(0, 0)[0], inner[0]);
  for (int32 x = 1; x < 19; ++x) {
    EXPECT_EQ(image.pixel(x, 0)[1], (image.pixel(x - 1, 1)[1] + image.pixel(x + 1, 1)[1]) >> 1);
  }
}

TEST_F(VcfImage3CTest, HalfSizeChrominanceIsRefused) {
  eim_SegmLCByteImage half = randomSegm(8, 8, 2);
  half.log2SizeRatio(1);
  // Without this check the refusals below could be tried on an image whose chrominance is still
  // full size.
  ASSERT_EQ(half.log2SizeRatio(), 1);
  vcf_Image3C image;
  EXPECT_THAT(ebs_errorText([&] { image = half; }),
              HasSubstr("ebs_Object& vcf_Image3C::operator=( const ebs_Object& objectA ):\n"
                        "eim_SegmLCByteImage::log2SizeRatio != 0"));
  ebs_IntArr buffer;
  EXPECT_THAT(
      ebs_errorText(
          [&] { image.create(half, 0, 0, 0, ets_IntRect(0, 0, 8, 8), vcf_YUV0, buffer, 1, 0); }),
      HasSubstr("void vcf_Image3C::create( .... ):\neim_SegmLCByteImage::log2SizeRatio != 0"));
  eim_SegmLCByteImage out;
  EXPECT_THAT(ebs_errorText([&] { vcf_halveSegmLC(half, ets_IntRect(0, 0, 8, 8), out); }),
              HasSubstr("log2SizeRatio != 0"));
  // This source has full-size chrominance, which leaves the colour format as the reason for the
  // refusal.
  EXPECT_THAT(ebs_errorText([&] {
                image.create(randomSegm(8, 8, 3), 0, 0, 0, ets_IntRect(0, 0, 8, 8), vcf_YRGB,
                             buffer, 1, 0);
              }),
              HasSubstr("unhandled color format"));
}

TEST_F(VcfImage3CTest, HalvingAveragesBlocksAndDropsTheOddColumn) {
  eim_SegmLCByteImage source = randomSegm(9, 9, 6);
  eim_SegmLCByteImage out;
  // The region is 5 x 5 pixels, so column 6 and row 7 have no partner and are dropped. Output
  // pixel (1, 1) covers x 4 to 5 and y 5 to 6.
  vcf_halveSegmLC(source, ets_IntRect(2, 3, 7, 8), out);
  ASSERT_EQ(out.width(), 2);
  ASSERT_EQ(out.height(), 2);
  const eim_ByteImage& y = source.yImage();
  EXPECT_EQ(out.yImage().pixel(1, 1),
            (y.pixel(4, 5) + y.pixel(5, 5) + y.pixel(4, 6) + y.pixel(5, 6) + 2) >> 2);
  const eim_UVByteImage& uv = source.uvImage();
  EXPECT_EQ(
      out.uvImage().pixel(0, 1).vE,
      (uv.pixel(2, 5).vE + uv.pixel(3, 5).vE + uv.pixel(2, 6).vE + uv.pixel(3, 6).vE + 2) >> 2);
  // In place.
  const uint8 expected = out.yImage().pixel(0, 0);
  // Source and target are the same object here, so the reduction must not lose pixels it has yet
  // to read. The expected value was taken from the separate result first.
  vcf_halveSegmLC(source, ets_IntRect(2, 3, 7, 8), source);
  EXPECT_EQ(source.width(), 2);
  EXPECT_EQ(source.yImage().pixel(0, 0), expected);
}

TEST_F(VcfImage3CTest, ConversionsAndRecords) {
  eim_RGBByteImage rgb;
  rgb.size(2, 1);
  rgb.pixel(0, 0) = ebs_RGBByte(4, 5, 6);
  rgb.pixel(1, 0) = ebs_RGBByte(1, 2, 3);
  vcf_Image3C image;
  image = rgb;
  EXPECT_EQ(image.widthE, 2);
  EXPECT_EQ(image.pixel(1, 0)[2], 3);
  EXPECT_EQ(image.colorFormatE, 1000);
  // The ASCII text is compared blank for blank, so a change of the padding fails here too.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, image),
            "vcf_Image3C 1.00\nwidth =  2\nheight = 1\ndata =   ebs_ByteArr size = 6 ( 4, 5, 6, "
            "1, 2, 3 )\ncolor format = 1000\n");
  vcf_Image3C back;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, image), back);
  EXPECT_EQ(back.pixel(1, 0)[1], 2);
  // A 5 x 5 image needs 75 bytes, but the record brings one.
  EXPECT_THAT(ebs_errorText([&] {
                vcf_readAscii(
                    "vcf_Image3C 1.00\nwidth = 5\nheight = 5\ndata = ebs_ByteArr size "
                    "= 1 ( 0 )\ncolor format = 3\n",
                    back);
              }),
              HasSubstr("does not match"));
  // Sizes whose byte count overflows 64 bits.
  EXPECT_THAT(ebs_errorText([&] {
                // 3 * 2147483647 * 2147483647 is about 1.38e19, beyond the signed 64-bit maximum
                // of about 9.22e18, so a size check that simply multiplies would compare a wrapped
                // number.
                vcf_readAscii(
                    "vcf_Image3C 1.00\nwidth = 2147483647\nheight = 2147483647\ndata = ebs_ByteArr "
                    "size = 3 ( 0, 0, 0 )\ncolor format = 3\n",
                    back);
              }),
              HasSubstr("does not match"));
  EXPECT_THAT(ebs_errorText([&] { image = vcf_Specs(); }),
              HasSubstr("cannot convert class 'vcf_Specs&' into 'vcf_Image3C&'"));
}

}  // namespace
