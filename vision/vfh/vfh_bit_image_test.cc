// Binary face-image templates: the binarisation against a brute-force box
// sum with zero padding, the block access at the edges of its ranges and
// its messages, the block search's order and bounds, the converter's
// rectangle, limits and records.

#include "vision/vfh/vfh_bit_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vision_libraries.h"

namespace {

class VfhBitImageTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// Also reads the padding bits between widthE and the end of the last word, which the binarisation
// test relies on.
bool bit(const vfh_BitImgCue& cueA, int32 xA, int32 yA) {
  return (cueA.row(yA)[xA / 32] >> (xA % 32)) & 1u;
}

// Bit (x, y) by summing the (2r + 1)^2 box directly, zero outside.
bool bruteForceBit(const eim_ByteImage& imageA, int32 xA, int32 yA, int32 rA) {
  int64 sum = 0;
  for (int32 y = yA - rA; y <= yA + rA; ++y) {
    for (int32 x = xA - rA; x <= xA + rA; ++x) {
      if (x >= 0 && y >= 0 && x < imageA.widthE && y < imageA.heightE) {
        sum += imageA.pixels()[y * imageA.widthE + x];
      }
    }
  }
  // Multiplying the pixel by the area compares it with the box mean without rounding. The area
  // stays the full box even where the box hangs over the edge. For a uniform 100 with radius 2,
  // the corner box holds 9 pixels: 100 * 25 = 2500 is above 900, so the bit is set.
  const int64 area = static_cast<int64>(2 * rA + 1) * (2 * rA + 1);
  return imageA.pixels()[yA * imageA.widthE + xA] * area > sum;
}

TEST_F(VfhBitImageTest, BinarisationMatchesBruteForceBoxSums) {
  struct Case {
    int32 w, h, r;
    uint32 seed;
  };
  // The sizes cover a partly filled last word (37), an exact fit (64) and one column past a word
  // (33), as well as boxes larger than the image, such as 9 across for a width of 5 or 25 down for
  // a height of 9.
  const Case cases[] = {{37, 29, 1, 1}, {64, 40, 3, 2}, {5, 70, 4, 3},
                        {33, 9, 12, 4}, {70, 3, 2, 5},  {40, 40, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r);
    const eim_ByteImage image = eim_patternImage(c.w, c.h, c.seed);
    vfh_BitImgCue cue;
    cue.fromByteImage(image, c.r);
    EXPECT_EQ(cue.widthE, c.w);
    ASSERT_EQ(cue.wordsPerRow(), (c.w + 31) / 32);
    ASSERT_EQ(cue.rows(), c.h);
    int32 set = 0;
    for (int32 y = 0; y < c.h; ++y) {
      // Runs to the end of the last word, beyond the image: for a width of 37 the columns 37 to 63
      // must hold zeros.
      for (int32 x = 0; x < 32 * cue.wordsPerRow(); ++x) {
        // The width test comes first so that the brute-force sum is not asked for a pixel outside
        // the image.
        const bool expected = x < c.w && bruteForceBit(image, x, y, c.r);
        ASSERT_EQ(bit(cue, x, y), expected) << x << "," << y;
        set += expected;
      }
    }
    // r = 0 compares a pixel with itself: no bit at all.
    if (c.r == 0) {
      EXPECT_EQ(set, 0);
    } else {
      // Makes sure the comparison above did not pass on an image without a single set bit.
      EXPECT_GT(set, 0);
    }
  }
}

TEST_F(VfhBitImageTest, UniformImageSetsOnlyTheBorder) {
  eim_ByteImage image;
  image.size(40, 20);
  image.fill(100);
  vfh_BitImgCue cue;
  cue.fromByteImage(image, 2);
  for (int32 y = 0; y < 20; ++y) {
    for (int32 x = 0; x < 40; ++x) {
      // At x = 2 the box spans columns 0 to 4 and is complete, so away from the other edges the
      // pixel equals its mean and stays clear. At x = 1 one column falls outside, the sum drops to
      // 2000 against 2500, and the bit is set.
      const bool border = x < 2 || y < 2 || x >= 38 || y >= 18;
      EXPECT_EQ(bit(cue, x, y), border) << x << "," << y;
    }
  }
  EXPECT_EQ(ebs_errorText([&] { cue.fromByteImage(image, -1); }),
            "ert_Error void vfh_BitImgCue::fromByteImage( const eim_ByteImage& imageA, int32 "
            "radiusA ):\nradius -1 is negative");
}

// A cue of 3 words x 50 rows with pseudo-random bits.
vfh_BitImgCue randomCue(uint32 seedA, int32 wordsA = 3, int32 rowsA = 50) {
  // With the default 96 x 50 pixels a 32-pixel block can start no further than (64, 18) and a
  // 16-pixel block no further than (80, 34); the numbers in the tests below follow from this.
  vfh_BitImgCue cue;
  cue.widthE = 32 * wordsA;
  cue.imageE.size(wordsA, rowsA);
  uint32 state = seedA;
  for (int32 i = 0; i < wordsA * rowsA; ++i) {
    state = state * 1664525u + 1013904223u;
    cue.imageE.pixels()[i] = static_cast<int32>(state ^ (state >> 13));
  }
  return cue;
}

TEST_F(VfhBitImageTest, BlocksMatchTheirBitsAtEveryOffset) {
  const vfh_BitImgCue cue = randomCue(7);
  uint32 block[32];
  // Offsets 0, 32 and 64 line up with a word, while the others join bits of two neighbouring
  // words. At 64 the block ends with the row, and 18 is the last row a block can start on.
  for (const int32 x : {0, 1, 16, 31, 32, 45, 64}) {
    cue.getPatch32(x, 18, block);
    for (int32 k = 0; k < 32; ++k) {
      for (int32 j = 0; j < 32; ++j) {
        ASSERT_EQ((block[k] >> j) & 1u, bit(cue, x + j, 18 + k) ? 1u : 0u) << x << " " << k;
      }
    }
    EXPECT_EQ(cue.err32(x, 18, block), 0u);
    // Flips three bits of one row, the first and last columns among them, so the error must rise
    // from 0 to exactly 3.
    block[3] ^= 0x80000101u;
    EXPECT_EQ(cue.err32(x, 18, block), 3u);
  }
  // A 16 x 16 block packs two rows into each word, the even row in the low half. Row 5, column 3
  // is therefore bit 19 of half[2].
  uint32 half[8];
  for (const int32 x : {0, 5, 16, 17, 31, 40, 80}) {
    cue.getPatch16(x, 34, half);
    for (int32 k = 0; k < 16; ++k) {
      for (int32 j = 0; j < 16; ++j) {
        const uint32 got = (half[k / 2] >> (16 * (k % 2) + j)) & 1u;
        ASSERT_EQ(got, bit(cue, x + j, 34 + k) ? 1u : 0u) << x << " " << k << " " << j;
      }
    }
  }
}

TEST_F(VfhBitImageTest, BlockRangesAndMessages) {
  const vfh_BitImgCue cue = randomCue(8);
  // Filled with zeros because err32 takes the block as input, unlike the getPatch calls, which
  // write it.
  uint32 block[32] = {};
  const std::string p32 =
      "ert_Error void vfh_BitImgCue::getPatch32( int32 xA, int32 yA, uint32* "
      "arrA ) const:";
  const std::string e32 =
      "ert_Error uint32 vfh_BitImgCue::err32( int32 xA, int32 yA, const "
      "uint32* patchA ) const:";
  const std::string p16 =
      "ert_Error void vfh_BitImgCue::getPatch16( int32 xA, int32 yA, uint32* "
      "arrA ) const:";
  // The last positions succeed; one step further fails.
  EXPECT_NO_THROW(cue.getPatch32(64, 18, block));
  EXPECT_NO_THROW(cue.getPatch16(80, 34, block));
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // Each call has one coordinate outside its range and the other inside, so the message must name
  // the right one.
  const std::vector<Case> cases = {
      {[&] { cue.getPatch32(64, 19, block); }, p32 + "yA (19) is out of range"},
      {[&] { cue.getPatch32(65, 18, block); }, p32 + "xA (65) is out of range"},
      {[&] { cue.getPatch32(-1, 0, block); }, p32 + "xA (-1) is out of range"},
      {[&] { cue.getPatch32(0, -1, block); }, p32 + "yA (-1) is out of range"},
      {[&] { cue.err32(65, 0, block); }, e32 + "xA (65) is out of range"},
      {[&] { cue.err32(0, 19, block); }, e32 + "yA (19) is out of range"},
      {[&] { cue.getPatch16(81, 34, block); }, p16 + "xA (81) is out of range"},
      {[&] { cue.getPatch16(80, 35, block); }, p16 + "yA (35) is out of range"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(ebs_errorText(cases[i].call), cases[i].text) << i;
  }
}

TEST_F(VfhBitImageTest, BlockSearchOrderAndBounds) {
  // A cue of zeros: every block matches an empty patch, so the first
  // position scanned wins.
  vfh_BitImgCue zeros;
  zeros.widthE = 96;
  zeros.imageE.size(3, 50);
  zeros.imageE.fill(0);
  const uint32 empty[32] = {};
  int32 x = -7, y = -7;
  // The first two arguments are the start and the next two the extent. Later positions match just
  // as well, so the result holds only if an equal error does not replace an earlier one.
  EXPECT_EQ(zeros.bestMatch32(5, 3, 10, 10, empty, x, y), 0u);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 3);
  // The start lies outside the image, and the part of the range before column 0 and row 0 is
  // skipped, which makes (0, 0) the first position scanned.
  EXPECT_EQ(zeros.bestMatch32(-4, -9, 10, 10, empty, x, y), 0u);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // Only y = rows - B and x = 32 words - B lie past the start: nothing is
  // searched, the position stays.
  x = -7;
  y = -7;
  // getPatch32 accepts (64, 18), but the search stops one short of it in both directions. The
  // largest uint32 is then returned to say that nothing was compared, so callers must not use the
  // position in that case.
  EXPECT_EQ(zeros.bestMatch32(64, 18, 5, 5, empty, x, y), 0xFFFFFFFFu);
  EXPECT_EQ(zeros.bestMatch16(80, 34, 5, 5, empty, x, y), 0xFFFFFFFFu);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -7);
  // A start left of or above the image with wide extents stays inside it.
  EXPECT_EQ(zeros.bestMatch32(-40, -40, 500, 500, empty, x, y), 0u);

  // A block cut from a random cue is found where it was cut, also by the
  // half-size search.
  const vfh_BitImgCue cue = randomCue(9);
  uint32 block[32];
  cue.getPatch32(21, 11, block);
  // The range starts at (10, 2) and contains (21, 11). An error of 0 proves an exact match, and
  // the position shows it is the place the block was cut from.
  EXPECT_EQ(cue.bestMatch32(10, 2, 30, 15, block, x, y), 0u);
  EXPECT_EQ(x, 21);
  EXPECT_EQ(y, 11);
  cue.getPatch16(50, 20, block);
  EXPECT_EQ(cue.bestMatch16(40, 10, 30, 20, block, x, y), 0u);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 20);
}

struct NodeRow {
  int32 id;
  float x, y;
};

egp_SpatialGraph graphOf(const std::vector<NodeRow>& nodesA) {
  egp_SpatialGraph graph;
  for (const NodeRow& n : nodesA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = ebs_BitField(1u);
    node.pos = ets_Float3DVec(n.x, n.y, 0);
  }
  return graph;
}

// Eyes 24 apart, corners 5 (top left) and 6 (bottom right) 40 x 48 apart.
egp_SpatialGraph faceGraph() {
  // Nodes 0 and 1 are the eyes. The corners span 52 - 12 = 40 columns and 56 - 8 = 48 rows, which
  // is the template size the converter test expects.
  return graphOf({{
                      0,
                      20,
                      20,
                  },
                  {1, 44, 20},
                  {2, 32, 40},
                  {5, 12, 8},
                  {6, 52, 56}});
}

vfh_BitImgConverter bitConverter() {
  vfh_BitImgConverter c;
  c.refGraphE = faceGraph();
  // Equal to the eye distance in the reference graph (44 - 20), so the template keeps the scale of
  // that graph and its rectangle stays 40 x 48.
  c.eyeDistanceE = 24.0f;
  c.ulcIdE = 5;
  c.llcIdE = 6;
  c.filterRadiusE = 2;
  return c;
}

epi_CommonDCR carrier(float confidenceA = 1.0f) {
  epi_CommonDCR dcr;
  eim_patternImage(64, 64, 4) >> dcr;
  // The picture's graph is the converter's reference graph as well, so mapping one onto the other
  // should change nothing.
  dcr.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  dcr.setImageID(12);
  dcr.setConfidence(confidenceA);
  return dcr;
}

TEST_F(VfhBitImageTest, ConverterBinarisesTheCornerRectangle) {
  // Both settings must give the same template, since with equal graphs there is nothing to warp.
  for (const bool warpImage : {false, true}) {
    SCOPED_TRACE(warpImage);
    vfh_BitImgConverter c = bitConverter();
    c.warpImageE = warpImage;
    epi_CommonDCR dcr = carrier();
    c.in(dcr);
    // The converter wraps its result: the id cue takes its number from the image ID set in
    // carrier(), and the bit cue hangs below it.
    const auto& id = dynamic_cast<const evc_IdCue&>(dcr.object(epi_MAIN_VISUAL_CUE));
    EXPECT_EQ(id.idE, 12);
    const auto& cue = dynamic_cast<const vfh_BitImgCue&>(*id.cueCollectionRefE.objectPtr);
    EXPECT_EQ(cue.widthE, 40);
    EXPECT_EQ(cue.wordsPerRow(), 2);
    EXPECT_EQ(cue.rows(), 48);
    // The face graph is the reference, so the rectangle is the picture's
    // (12, 8) .. (52, 56): the bits are those of that section.
    const eim_ByteImage picture = eim_patternImage(64, 64, 4);
    eim_ByteImage section;
    section.size(40, 48);
    for (int32 y = 0; y < 48; ++y) {
      for (int32 x = 0; x < 40; ++x) {
        // Shifts by the corner at (12, 8): section pixel (0, 0) is picture pixel 8 * 64 + 12 =
        // 524.
        section.pixels()[y * 40 + x] = picture.pixels()[(y + 8) * 64 + x + 12];
      }
    }
    vfh_BitImgCue expected;
    // Binarised after cutting, so boxes at the section's edge see zeros and not the neighbouring
    // picture pixels.
    expected.fromByteImage(section, 2);
    int32 differing = 0;
    for (int32 y = 0; y < 48; ++y) {
      for (int32 x = 0; x < 40; ++x) differing += bit(cue, x, y) != bit(expected, x, y);
    }
    // Resampling may move single grey values across their box mean.
    EXPECT_LT(differing, 48 * 40 / 50);
    // The stored graph is relative to the template: node 5 moves from (12, 8) to the origin and
    // node 6 from (52, 56) to (40, 48).
    const auto& stored = dynamic_cast<const egp_SpatialGraph&>(*cue.refGraphE.objectPtr);
    EXPECT_NEAR(stored.node(stored.nodeIndex(5)).pos.x, 0.0f, 1e-3);
    EXPECT_NEAR(stored.node(stored.nodeIndex(6)).pos.y, 48.0f, 1e-3);
  }
}

TEST_F(VfhBitImageTest, ConverterLimitsAndErrors) {
  vfh_BitImgConverter c = bitConverter();
  c.minConfidenceE = 0.5f;
  epi_CommonDCR low = carrier(0.25f);
  // An earlier cue is put in first to show that a picture below the confidence limit loses it, so
  // a stale template cannot pass for the result of this run.
  low.put(epi_MAIN_VISUAL_CUE, evc_IdCue());
  c.in(low);
  EXPECT_FALSE(low.contains(epi_MAIN_VISUAL_CUE));
  epi_CommonDCR high = carrier(0.75f);
  c.in(high);
  EXPECT_TRUE(high.contains(epi_MAIN_VISUAL_CUE));

  const std::string prefix =
      "ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: In "
      "module 'vfh_BitImgConverter':\n-> ert_Error void vfh_BitImgConverter::inProcess() const:\n";
  struct Case {
    std::function<void(vfh_BitImgConverter&)> set;
    std::string text;
  };
  // The last case swaps the corners, so the extent becomes 12 - 52 = -40 by 8 - 56 = -48; a
  // negative size is reported and not mirrored.
  const std::vector<Case> cases = {
      {[](vfh_BitImgConverter& cA) {
         cA.refGraphE = graphOf({{5, 0, 0}, {6, 9, 9}});
       },
       "reference graph has no eye nodes"},
      {[](vfh_BitImgConverter& cA) { cA.llcIdE = 9; }, "reference graph has no node 9"},
      {[](vfh_BitImgConverter& cA) { std::swap(cA.ulcIdE, cA.llcIdE); },
       "template rectangle -40 x -48 is empty"},
  };
  for (const Case& k : cases) {
    vfh_BitImgConverter bad = bitConverter();
    bad.warpGraphE = false;
    k.set(bad);
    epi_CommonDCR dcr = carrier();
    evc_IdCue earlier;
    // The carrier's image ID is 12, so -3 can only come from this cue. Unlike the low-confidence
    // case, a failed conversion leaves the earlier result in place.
    earlier.idE = -3;
    dcr.put(epi_MAIN_VISUAL_CUE, earlier);
    EXPECT_EQ(ebs_errorText([&] { bad.in(dcr); }), prefix + k.text);
    EXPECT_EQ(dynamic_cast<const evc_IdCue&>(dcr.object(epi_MAIN_VISUAL_CUE)).idE, -3);
  }
}

TEST_F(VfhBitImageTest, Records) {
  vfh_BitImgCue cue = randomCue(3, 2, 4);
  // 40 columns still need two words, so the width agrees with the image and the record can be read
  // back.
  cue.widthE = 40;
  cue.refGraphE = ebs_FloatObj(1.5f);
  ebs_expectRecordRoundTrip(cue);

  vfh_BitImgConverter c;
  c.lmRefE = ebs_FloatObj(1.0f);
  c.refGraphE = ebs_FloatObj(2.0f);
  c.eyeDistanceE = 30.0f;
  c.warpImageE = true;
  c.warpGraphE = false;
  c.ulcIdE = 7;
  c.llcIdE = 8;
  c.filterRadiusE = 3;
  c.storeGraphE = false;
  c.minEyeDistanceE = 10.0f;
  c.minConfidenceE = 0.5f;
  ebs_expectRecordRoundTrip(c);

  // Older records end before the minimum values, which then take their
  // defaults, whatever the converter held before.
  for (const char* version : {"1.00", "1.01"}) {
    SCOPED_TRACE(version);
    std::string old = ebs_record(esm_IO_ASCII, c);
    const size_t header = old.find("1.02");
    ASSERT_NE(header, std::string::npos) << old;
    old.replace(header, 4, version);
    const bool keepsEye = std::string(version) == "1.01";
    // Cuts the record from the first field the older version lacks to its end. This works because
    // the two minimum values are written last, eye distance before confidence: 1.01 loses one of
    // them, 1.00 both.
    old.erase(old.find(keepsEye ? "min confidence = " : "min eye distance = "));
    // Starts as a copy holding 10 and 0.5, so a -1 afterwards must have been set by read().
    vfh_BitImgConverter back = c;
    esm_InMemStream in(old.data(), static_cast<int64>(old.size()), esm_IO_ASCII);
    back.read(in);
    EXPECT_EQ(back.filterRadiusE, 3);
    EXPECT_FALSE(back.storeGraphE);
    EXPECT_EQ(back.minEyeDistanceE, keepsEye ? 10.0f : -1.0f);
    EXPECT_EQ(back.minConfidenceE, -1.0f);
  }

  // A width that needs another number of words per row is refused.
  vfh_BitImgCue wrong = cue;
  // 65 columns need three words per row, but the image has two.
  wrong.widthE = 65;
  const std::string record = ebs_record(esm_IO_ASCII, wrong);
  esm_InMemStream in(record.data(), static_cast<int64>(record.size()), esm_IO_ASCII);
  // Its size and width differ from those in the record, so even a partly applied read would change
  // the text compared at the end.
  vfh_BitImgCue back = randomCue(1, 1, 5);
  back.widthE = 20;
  const std::string before = ebs_record(esm_IO_ASCII, back);
  EXPECT_NE(ebs_errorText([&] { back.read(in); }).find("width 65 in 2 words per row"),
            std::string::npos);
  // The refused record leaves the cue as it was.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, back), before);
}

}  // namespace
