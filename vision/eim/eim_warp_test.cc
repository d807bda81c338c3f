// The affine warps: the fixed-point warps against scipy's affine_transform
// (bilinear for interpolation, nearest for replication), the pre-reduction,
// the limits and the transforms that send the destination far outside the
// source, and the float warps.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_warp.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Each test runs on a fresh fixture, so eim_init has been called before its first image is made
// and files written to dir_ by one test are not shared with another.
class EimWarpTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
  TestDir dir_;
};

// The matrix comes first, row by row, then the translation. The map runs from source to
// destination: altOf(1, 0, 0, 1, 100, 0) moves the picture 100 pixels right, so destination x = 0
// samples source x = -100.
ets_Float2DAlt altOf(float m00A, float m01A, float m10A, float m11A, float txA, float tyA) {
  return ets_Float2DAlt(ets_Float2DMat(m00A, m01A, m10A, m11A), ets_Float2DVec(txA, tyA));
}

// scipy's warp of sourceA by the destination-to-source map of altA: each
// pixel's value and whether its position lies near a half pixel.
std::vector<std::pair<double, bool>> scipyWarp(const std::string& pgmA, int orderA,
                                               const ets_Float2DAlt& altA, int32 widthA,
                                               int32 heightA) {
  // The script is given the destination-to-source map, hence the inversion here; altA must
  // therefore not be singular.
  const ets_Float2DAlt inverse = altA.inverted();
  char args[512];
  // Nine significant digits are enough to carry a float through text unchanged. The leading and
  // trailing spaces separate these arguments from the script before them and the path after them.
  // The path is appended outside the buffer, so its length does not count against the 512 bytes.
  snprintf(args, sizeof(args), " warp %d %.9g %.9g %.9g %.9g %.9g %.9g %d %d ", orderA,
           inverse.mat(0, 0), inverse.mat(0, 1), inverse.mat(1, 0), inverse.mat(1, 1),
           inverse.vec.x, inverse.vec.y, widthA, heightA);
  std::istringstream out(egr_run(std::string(EIM_REFERENCE_SCRIPT) + args + pgmA));
  std::vector<std::pair<double, bool>> values;
  double value;
  // Reading stops at the first token that is not a number, so a script that fails yields a short
  // or empty list instead of an error. Callers compare the size with their own image before they
  // index the list.
  int tie;
  while (out >> value >> tie) values.emplace_back(value, tie != 0);
  return values;
}

// Both filters run over the same four transforms, one of them reaching past the borders so that
// edge repetition is compared as well.
TEST_F(EimWarpTest, WarpsMatchScipy) {
  const eim_ByteImage source = eim_patternImage(41, 29, 3);
  const std::string pgm = dir_.write("source.pgm", ebs_record(esm_IO_PGM, source));
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  const struct {
    const char* name;
    ets_Float2DAlt alt;
    int32 width, height;
  } cases[] = {
      {"rotation and zoom", altOf(1.3f * c, -1.3f * s, 1.3f * s, 1.3f * c, 4.2f, -3.7f), 50, 40},
      {"shear", altOf(1, 0.35f, -0.2f, 0.9f, -2.5f, 6.25f), 45, 30},
      {"reduction", altOf(0.43f, 0, 0, 0.61f, 0.3f, 0.7f), 20, 20},
      {"partly outside", altOf(0.8f, 0.1f, -0.1f, 0.8f, -9.3f, -7.9f), 40, 35},
  };
  for (const auto& k : cases) {
    for (const bool interpolate : {true, false}) {
      eim_ByteImage ours;
      // Threshold 0 keeps the averaging off. The reduction case would otherwise sample a smaller,
      // smoothed image, which scipy's plain sampling does not imitate.
      eim_filterWarp(ours, source, k.alt, k.width, k.height, interpolate, 0);
      const auto theirs = scipyWarp(pgm, interpolate ? 1 : 0, k.alt, k.width, k.height);
      // An ASSERT, not an EXPECT: the loop below indexes theirs by our pixel count and must not
      // run on a shorter list.
      ASSERT_EQ(theirs.size(), static_cast<size_t>(ours.size())) << k.name;
      int32 compared = 0;
      for (int32 i = 0; i < ours.size(); ++i) {
        if (interpolate) {
          // One grey level of tolerance, since scipy's value is compared as a double while ours is
          // a byte computed from 16.16 positions.
          EXPECT_NEAR(ours.pixels()[i], theirs[i].first, 1.0) << k.name << " pixel " << i;
        } else if (!theirs[i].second) {  // exact half pixels round up here
          EXPECT_EQ(ours.pixels()[i], theirs[i].first) << k.name << " pixel " << i;
          ++compared;
        }
      }
      if (!interpolate) {
        // Keeps the tie exclusion from hollowing out the test: of the 2000 pixels in the 50 x 40
        // case, more than 1800 must really have been compared.
        EXPECT_GT(compared, ours.size() * 9 / 10) << k.name;
      }
    }
  }
}

// The float image's warp: positions outside repeat the edge, as scipy's
// 'nearest' mode does.
TEST_F(EimWarpTest, FloatImageWarpsMatchScipy) {
  const eim_ByteImage bytes = eim_patternImage(23, 17, 5);
  const std::string pgm = dir_.write("floats.pgm", ebs_record(esm_IO_PGM, bytes));
  eim_FloatImage source;
  // Assignment converts the bytes to floats, so the source holds the same values as the PGM file
  // that scipy reads.
  source = bytes;
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const struct {
    const char* name;
    ets_Float2DAlt alt;
    int32 width, height;
  } cases[] = {
      {"rotation", altOf(c, -s, s, c, 3.5f, -6.0f), 30, 28},
      {"zoom and shift", altOf(1.7f, 0, 0, 1.3f, -4.25f, 2.5f), 40, 25},
      {"partly outside", altOf(0.9f, 0.2f, -0.3f, 1.1f, -8.5f, 5.3f), 35, 35},
  };
  for (const auto& k : cases) {
    eim_FloatImage ours;
    ours.warp(source, k.alt, k.width, k.height);
    const auto theirs = scipyWarp(pgm, 1, k.alt, k.width, k.height);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(ours.size())) << k.name;
    for (int32 i = 0; i < ours.size(); ++i) {
      EXPECT_NEAR(ours.pixels()[i], theirs[i].first, 1.0) << k.name << " pixel " << i;
    }
  }
  eim_FloatImage same;
  same.warp(source, altOf(1, 0, 0, 1, 0, 0), 23, 17);
  // Under the identity each position falls exactly on a pixel, so equality is demanded without
  // tolerance.
  EXPECT_TRUE(same == source);
  eim_FloatImage empty, zeros;
  zeros.warp(empty, altOf(1, 0, 0, 1, 0, 0), 3, 2);
  // An empty source still gives an image of the requested 3 x 2 size, filled with zeros.
  EXPECT_EQ(zeros.size(), 6);
  EXPECT_EQ(zeros.max(), 0.0f);
  // The assignment above accepts a byte image, but warp does not convert: its source must already
  // be a float image.
  EXPECT_EQ(ebs_errorText([&] { zeros.warp(bytes, altOf(1, 0, 0, 1, 0, 0), 3, 2); }),
            "ert_Error warp: only eim_FloatImage allowed as first argument");
}

// The RGB warp channel by channel, each channel against scipy's warp of
// its own grey picture.
TEST_F(EimWarpTest, RGBWarpsMatchScipy) {
  // Three different pictures, so that channels swapped or mixed by the warp show up as mismatches.
  const eim_ByteImage planes[3] = {eim_patternImage(19, 15, 7), eim_patternImage(19, 15, 8),
                                   eim_smoothImage(19, 15)};
  eim_RGBByteImage source;
  source.size(19, 15);
  for (int32 i = 0; i < source.size(); ++i) {
    source.pixels()[i] =
        ebs_RGBByte(planes[0].pixels()[i], planes[1].pixels()[i], planes[2].pixels()[i]);
  }
  const float c = std::cos(-0.4f), s = std::sin(-0.4f);
  const ets_Float2DAlt alt = altOf(1.2f * c, -1.2f * s, 1.2f * s, 1.2f * c, 2.5f, 8.75f);
  eim_RGBByteImage ours;
  ours.warp(source, alt, 30, 26);
  // Pointers to members let one loop pick the channel that belongs to plane k.
  uint8 ebs_RGBByte::*const members[3] = {&ebs_RGBByte::rE, &ebs_RGBByte::gE, &ebs_RGBByte::bE};
  for (int32 k = 0; k < 3; ++k) {
    const std::string pgm =
        dir_.write("plane" + std::to_string(k) + ".pgm", ebs_record(esm_IO_PGM, planes[k]));
    const auto theirs = scipyWarp(pgm, 1, alt, 30, 26);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(ours.size()));
    for (int32 i = 0; i < ours.size(); ++i) {
      EXPECT_NEAR(ours.pixels()[i].*members[k], theirs[i].first, 1.0) << k << " pixel " << i;
    }
  }
  eim_RGBByteImage same;
  same.warp(source, altOf(1, 0, 0, 1, 0, 0), 19, 15);
  EXPECT_TRUE(same == source);
  // The destination is also the source and changes from 19 x 15 to 30 x 26, so the result is right
  // only if the source pixels survive until they have been sampled.
  same.warp(same, alt, 30, 26);  // in place
  EXPECT_TRUE(same == ours);
  eim_RGBByteImage grey;
  grey.warp(planes[2], altOf(1, 0, 0, 1, 0, 0), 19, 15);
  // A byte image is accepted as a grey source; the green channel is checked at one pixel to carry
  // the grey value over.
  EXPECT_EQ(grey.pixel(3, 4).gE, planes[2].pixel(3, 4));
  EXPECT_EQ(ebs_errorText([&] { grey.warp(eim_FloatImage(), alt, 2, 2); }),
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
}

// The chrominance warp: u and v against scipy, the identity, and no pixel
// replication.
TEST_F(EimWarpTest, UVWarpsInterpolateBothChannels) {
  const eim_ByteImage u = eim_patternImage(21, 13, 11), v = eim_smoothImage(21, 13);
  eim_UVByteImage source(21, 13, false);
  for (int32 i = 0; i < source.size(); ++i) {
    source.pixels()[i] = ebs_UVByte(u.pixels()[i], v.pixels()[i]);
  }
  const ets_Float2DAlt alt = altOf(0.9f, 0.3f, -0.25f, 1.1f, 1.5f, -2.25f);
  eim_UVByteImage ours;
  eim_filterWarp(ours, source, alt, 25, 17, true, 0);
  const auto theirsU = scipyWarp(dir_.write("u.pgm", ebs_record(esm_IO_PGM, u)), 1, alt, 25, 17);
  const auto theirsV = scipyWarp(dir_.write("v.pgm", ebs_record(esm_IO_PGM, v)), 1, alt, 25, 17);
  ASSERT_EQ(theirsU.size(), static_cast<size_t>(ours.size()));
  for (int32 i = 0; i < ours.size(); ++i) {
    EXPECT_NEAR(ours.pixels()[i].uE, theirsU[i].first, 1.0) << i;
    EXPECT_NEAR(ours.pixels()[i].vE, theirsV[i].first, 1.0) << i;
  }
  eim_UVByteImage same;
  eim_filterWarp(same, source, altOf(1, 0, 0, 1, 0, 0), 21, 13, true, 0);
  EXPECT_TRUE(same == source);
  eim_filterWarp(same, eim_UVByteImage(), alt, 2, 2, true, 0);
  // Index 3 is the last pixel of the 2 x 2 result, so the zero fill has to reach the end.
  EXPECT_TRUE(same.pixels()[3] == ebs_UVByte(0, 0));
  EXPECT_EQ(ebs_errorText([&] { eim_filterWarp(same, source, alt, 2, 2, false, 0); }),
            "ert_Error void eim_filterWarp( eim_UVByteImage& dstImageA, .... ):\nPixel "
            "replication is not implemented for this image type. Use interpolation.");
  // A width of 40000 exceeds the limit of 32768 that also holds for byte planes.
  EXPECT_THROW(eim_filterWarp(same, source, alt, 40000, 2, true, 0), ert_Error);
}

TEST_F(EimWarpTest, IdentityReproducesTheSource) {
  const eim_ByteImage source = eim_patternImage(17, 9);
  const ets_Float2DAlt identity = altOf(1, 0, 0, 1, 0, 0);
  // The identity steps one source pixel per destination pixel. That exceeds neither 1 nor 3, so no
  // threshold may trigger the averaging, which would blur the picture.
  for (const float threshold : {0.0f, 1.0f, 3.0f}) {
    for (const bool interpolate : {true, false}) {
      eim_ByteImage out;
      eim_filterWarp(out, source, identity, 17, 9, interpolate, threshold);
      EXPECT_TRUE(out == static_cast<const eim_Image&>(source)) << threshold << interpolate;
    }
  }
  eim_ByteImage out;
  out.warp(source, identity, 17, 9);
  EXPECT_TRUE(out == static_cast<const eim_Image&>(source));
  // The identity is its own inverse, so warp and warpInverse must agree here although they take
  // maps of opposite direction.
  out.warpInverse(source, identity, 17, 9);
  EXPECT_TRUE(out == static_cast<const eim_Image&>(source));
}

// A quarter-size warp with threshold 1 averages the source down twice and
// then samples the reduced image pixel for pixel.
TEST_F(EimWarpTest, StrongReductionsAverageFirst) {
  const eim_ByteImage source = eim_patternImage(64, 64, 5);
  eim_ByteImage expected(16, 16, false);
  // Builds the expected image by hand. Destination pixel (x, y) covers the 4 x 4 source block
  // starting at (4x, 4y), averaged as four 2 x 2 means and then the mean of those.
  for (int32 y = 0; y < 16; ++y) {
    for (int32 x = 0; x < 16; ++x) {
      uint32 level1[2][2];
      for (int32 j = 0; j < 2; ++j) {
        for (int32 i = 0; i < 2; ++i) {
          const int32 sx = 4 * x + 2 * i, sy = 4 * y + 2 * j;
          // Each level rounds separately, which one mean over 16 pixels would not reproduce: block
          // sums 2, 2, 0, 0 give 1, 1, 0, 0 and then (2 + 2) >> 2 = 1, while rounding the total
          // once gives (4 + 8) >> 4 = 0.
          level1[j][i] = (source.pixel(sx, sy) + source.pixel(sx + 1, sy) +
                          source.pixel(sx, sy + 1) + source.pixel(sx + 1, sy + 1) + 2) >>
                         2;
        }
      }
      expected.pixel(x, y) =
          static_cast<uint8>((level1[0][0] + level1[0][1] + level1[1][0] + level1[1][1] + 2) >> 2);
    }
  }
  const ets_Float2DAlt quarter = altOf(0.25f, 0, 0, 0.25f, 0, 0);
  eim_ByteImage reduced;
  ebs_ByteArr buffer;
  // The step of 4 source pixels is halved twice to reach the threshold of 1. Samples then land on
  // whole pixels of the reduced image, so interpolation and replication must give identical bytes.
  eim_filterWarpInterpolation(reduced, source, quarter, 16, 16, buffer, 1.0f);
  EXPECT_TRUE(reduced == static_cast<const eim_Image&>(expected));
  eim_filterWarpPixelReplication(reduced, source, quarter, 16, 16, buffer, 1.0f);
  EXPECT_TRUE(reduced == static_cast<const eim_Image&>(expected));
  eim_ByteImage full;
  eim_filterWarpPixelReplication(full, source, quarter, 16, 16, buffer, 0);
  EXPECT_EQ(full.pixel(3, 5), source.pixel(12, 20));  // no reduction at threshold 0
}

TEST_F(EimWarpTest, InPlaceWarpsEqualWarpsOfACopy) {
  const ets_Float2DAlt alt = altOf(0.3f, 0.05f, -0.04f, 0.35f, 2, 1);
  // The transform's shorter step is about 2.8 source pixels, so 1.5 brings in one halving and 0
  // none; working in place has to hold on both paths.
  for (const float threshold : {0.0f, 1.5f}) {
    eim_ByteImage image = eim_patternImage(60, 50);
    // Taken before the in-place call, which overwrites image.
    const eim_ByteImage copy = image;
    eim_ByteImage expected;
    eim_filterWarp(expected, copy, alt, 20, 16, true, threshold);
    eim_filterWarp(image, image, alt, 20, 16, true, threshold);
    EXPECT_TRUE(image == static_cast<const eim_Image&>(expected)) << threshold;
  }
}

TEST_F(EimWarpTest, DegenerateWarpsFillAndLimitsThrow) {
  const eim_ByteImage source = eim_patternImage(5, 5);
  eim_ByteImage out;
  // The determinant is 1 * 4 - 2 * 2 = 0, so there is no inverse to sample by. The output still
  // takes the requested size.
  eim_filterWarp(out, source, altOf(1, 2, 2, 4, 0, 0), 3, 2, true, 0);
  EXPECT_EQ(out.width(), 3);
  EXPECT_EQ(std::vector<int>(out.pixels(), out.pixels() + 6), std::vector<int>(6, 0));
  eim_filterWarp(out, eim_ByteImage(), altOf(1, 0, 0, 1, 0, 0), 2, 2, false, 0);
  EXPECT_EQ(out.size(), 4);
  EXPECT_EQ(out.pixel(1, 1), 0);
  // One pixel over the limit. The expected text names eim_filterWarpInterpolation although
  // eim_filterWarp is called, because the check reports the function that the call is forwarded
  // to.
  const eim_ByteImage wide(32769, 1, false);
  EXPECT_EQ(
      ebs_errorText([&] { eim_filterWarp(out, wide, altOf(1, 0, 0, 1, 0, 0), 1, 1, true, 0); }),
      "ert_Error void eim_filterWarpInterpolation( eim_ByteImage& dstImageA, const "
      "eim_ByteImage& srcImageA, const ets_Float2DAlt& altA, int32 widthA, int32 heightA, "
      "ebs_ByteArr& bufA, float scaleThresholdA ):\nsrcImageA.width() (32769) > 32768");
  EXPECT_NE(ebs_errorText([&] {
              eim_filterWarp(out, source, altOf(1, 0, 0, 1, 0, 0), 1, 40000, false, 0);
            }).find("heightA (40000) > 32768"),
            std::string::npos);
  // Exactly 32768 is still accepted.
  const eim_ByteImage widest(32768, 1, false);
  eim_filterWarp(out, widest, altOf(1, 0, 0, 1, 0, 0), 2, 1, true, 0);
  EXPECT_EQ(out.size(), 2);
}

// Transforms whose source positions lie far beyond what 16.16 holds in 32
// bits: every sample repeats the source's edges (and the sanitizer builds
// see no read outside the source).
TEST_F(EimWarpTest, FarAwayPositionsRepeatTheEdges) {
  // Rows other than the bottom one hold 10, so the value found tells which edge was repeated: 10
  // for the upper rows, 200 for the bottom row left of the corner, 250 for the corner.
  eim_ByteImage source(4, 3, false);
  source.fill(10);
  for (int32 x = 0; x < 4; ++x) source.pixel(x, 2) = 200;  // the bottom row
  source.pixel(3, 2) = 250;                                // the bottom right corner
  const struct {
    ets_Float2DAlt alt;
    int expected;
  } cases[] = {
      {altOf(1, 0, 0, 1, -1.0e6f, -1.0e6f), 250},   // far below and right
      {altOf(1e-3f, 0, 0, 1e-3f, 0, 0), 250},       // a thousandfold magnification
      {altOf(1, 0, 0, 1, 5.0e4f, 5.0e4f), 10},      // far above and left
      {altOf(-1e-4f, 0, 0, 1e-4f, 0, -2.0f), 200},  // mirrored, below the bottom
  };
  for (const auto& c : cases) {
    for (const bool interpolate : {true, false}) {
      for (const float threshold : {0.0f, 2.0f}) {
        eim_ByteImage out;
        eim_filterWarp(out, source, c.alt, 30, 20, interpolate, threshold);
        ASSERT_EQ(out.size(), 600);
        // The last pixel, traced through the inverses: the first case reaches (1000029, 1000019)
        // and the second (29000, 19000), both clamped to (3, 2). The third reaches (-49971,
        // -49981), clamped to (0, 0), and the last (-290000, 210000), clamped to (0, 2).
        EXPECT_EQ(out.pixel(29, 19), c.expected) << interpolate << " " << threshold;
      }
    }
  }
}

TEST_F(EimWarpTest, FloatWarpsSampleTheInverse) {
  const eim_ByteImage source = eim_smoothImage(20, 10);
  eim_ByteImage out;
  out.warp(source, altOf(2, 0, 0, 2, 0, 0), 40, 20);
  EXPECT_EQ(out.pixel(3, 3), 12);  // source (1.5, 1.5): the mean of 8, 11, 13 and 16
  // warpInverse takes the destination-to-source map directly, so a factor of 0.5 here matches the
  // factor of 2 given to warp.
  out.warpInverse(source, altOf(0.5f, 0, 0, 0.5f, 0, 0), 40, 20);
  EXPECT_EQ(out.pixel(3, 3), 12);
  // Any plane map samples the same way; a non-affine one point by point.
  struct Squeeze : ets_VectorMap2D {
    using ets_VectorMap2D::map;
    const ets_VectorMap2D& map(const ets_Float2DVec& inA, ets_Float2DVec& outA) const override {
      // Quadratic in y, so stepping by a constant amount would go wrong: row 3 maps to 0.25 * 9 /
      // 3 = 0.75 and row 6 to 0.25 * 36 / 3 = 3.
      outA = ets_Float2DVec(0.5f * inA.x, 0.25f * inA.y * inA.y / 3);
      return *this;
    }
  } squeeze;
  eim_ByteImage mapped;
  mapped.warpInverse(source, squeeze, 40, 20);
  EXPECT_EQ(mapped.pixel(3, 3), 8);                   // source (1.5, 0.75): 3 x + 5 y = 8.25
  EXPECT_EQ(mapped.pixel(8, 6), 27);                  // source (4, 3)
  out.warp(source, altOf(1, 0, 0, 1, 100, 0), 5, 5);  // left of the source: column 0
  EXPECT_EQ(out.pixel(0, 2), source.pixel(0, 2));
  out.warpInverse(eim_ByteImage(), altOf(1, 0, 0, 1, 0, 0), 3, 2);
  // An empty source gives mid-grey 128 in this warp, unlike the zeros of eim_filterWarp.
  EXPECT_EQ(std::vector<int>(out.pixels(), out.pixels() + 6), std::vector<int>(6, 128));
  EXPECT_EQ(ebs_errorText([&] { out.warp(BareImage(), altOf(1, 0, 0, 1, 0, 0), 1, 1); }),
            "ert_Error warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  EXPECT_EQ(ebs_errorText([&] { out.warpInverse(BareImage(), altOf(1, 0, 0, 1, 0, 0), 1, 1); }),
            "ert_Error warpInverse: only eim_ByteImage allowed as first argument");
  out = source;
  // An identity warp onto itself must leave the picture unchanged.
  out.warp(out, altOf(1, 0, 0, 1, 0, 0), 20, 10);  // from itself
  EXPECT_TRUE(out == static_cast<const eim_Image&>(source));
}

}  // namespace
