/*
 * Checks the pyramid cue images and their transforms against values worked out by hand. Most
 * magnitude tests start from magnitudePyramid, whose kernel images are filled directly instead of
 * by a transform, so that each interpolated coefficient can be predicted; expectJet then compares
 * a query with the normalised prediction. The phase tests store a known carrier in a kernel image
 * and expect queries to land on it. The order of set-up matters throughout: init, then the kernel
 * images, then initLevels, then queries. The remaining tests cover refused input, records and the
 * state left behind by a failed read.
 */
#include "vision/egc/egc_pyr_cue_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// A full turn is 65536 phase units, so one radian is about 10430 units and a quarter turn is
// 16384.
constexpr double phasePerRadian = 65536 / (2 * pi);

// GoogleTest calls SetUpTestSuite once, before the first test of the suite, so the tests share one
// library set-up.
class EgcPyrCueImage : public testing::Test {
 protected:
  static void SetUpTestSuite() { egc_init(); }
};

// The signed distance on the phase circle. The difference is reduced modulo 65536 and then read as
// a signed number, so phases on either side of the wrap count as close: 2 and 65534 give 4, not
// -65532.
int32 phaseDistance(uint16 aA, uint16 bA) {
  return static_cast<int16>(static_cast<uint16>(aA - bA));
}

// The mask wraps any angle into 16 bits, negative ones included: -pi/2 rounds to -16384 and
// becomes 49152.
uint16 phaseOf(double radiansA) {
  return static_cast<uint16>(static_cast<int64>(std::lrint(radiansA * phasePerRadian)) & 0xffff);
}

// Three sorted kernels, one per level of an 8-wide pyramid (widths 8, 4, 2).
egc_GaborParam threeLevels() {
  egc_GaborParam param;
  param.init(3, 1, pi / 2, 0.5, 2 * pi, 2.0);
  return param;
}

// Kernel image i of width 8 >> i; magnitude of pixel (x, y) = 1 + x + 10 y
// + 100 i.
egc_AbsPyrCueImg magnitudePyramid(bool subPixelA) {
  // The steps follow the order the image needs: init sizes the array, the loop fills the kernel
  // images, and initLevels derives the level data from their widths. The values are linear in x
  // and y, so bilinear interpolation inside an image gives the same formula at fractional
  // coordinates. The term 100 i shows at once if a value came from the wrong kernel.
  egc_AbsPyrCueImg image;
  image.init(8, 8, threeLevels());
  image.subPixelPrecisionE = subPixelA;
  for (int32 i = 0; i < 3; ++i) {
    const int32 w = 8 >> i;
    image.imageArrE[i].size(w, w);
    for (int32 y = 0; y < w; ++y) {
      for (int32 x = 0; x < w; ++x) image.imageArrE[i].pixel(x, y) = 1.0f + x + 10 * y + 100 * i;
    }
  }
  image.initLevels();
  return image;
}

// Scales the values to Euclidean length 1, as the queried jets are. The argument is taken by
// value, so the caller's list stays as it was; at least one value must be non-zero.
std::vector<float> unit(std::vector<float> valuesA) {
  double sum = 0;
  for (float v : valuesA) sum += static_cast<double>(v) * v;
  for (float& v : valuesA) v = static_cast<float>(v / std::sqrt(sum));
  return valuesA;
}

// rawA holds the coefficients before normalisation. A size mismatch ends only this helper, as
// ASSERT_EQ returns from the function it stands in; the calling test goes on.
void expectJet(const evc_Cue& cueA, const std::vector<float>& rawA, const std::string& whereA) {
  const egc_AbsCue& jet = dynamic_cast<const egc_AbsCue&>(cueA);
  const std::vector<float> expected = unit(rawA);
  ASSERT_EQ(jet.size(), static_cast<int32>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(jet.data()[i], expected[i], 1e-6) << whereA << " kernel " << i;
  }
}

TEST_F(EgcPyrCueImage, LevelsFollowTheKernelImageWidths) {
  const egc_AbsPyrCueImg image = magnitudePyramid(false);
  ASSERT_EQ(image.levelCountArrE.size(), 3);
  EXPECT_EQ(image.levelCountArrE[0], 1);
  EXPECT_EQ(image.levelCountArrE[2], 1);

  egc_AbsPyrCueImg wrongOrder = magnitudePyramid(false);
  // Image 0 shrinks to 2 while image 1 stays 4 wide, which breaks the non-increasing order.
  wrongOrder.imageArrE[0].size(2, 2);
  EXPECT_NE(ebs_errorText([&] {
              wrongOrder.initLevels();
            }).find("kernel image 1 is wider than kernel image 0"),
            std::string::npos);
  // Image 1 is wider than 3 as well, so the expected text also fixes which complaint comes first:
  // the width of image 0 itself, then the order.
  wrongOrder.imageArrE[0].size(3, 3);
  EXPECT_NE(ebs_errorText([&] {
              wrongOrder.initLevels();
            }).find("width 3 is not the full width 8 divided by a power of 2"),
            std::string::npos);
}

TEST_F(EgcPyrCueImage, MagnitudeQueriesInterpolateBetweenLevels) {
  const egc_AbsPyrCueImg image = magnitudePyramid(false);
  // Takes coordinates in samples of level iA, that is, the query position divided by 2^iA.
  // Fractional values are valid only inside the image; across the border the linear formula no
  // longer holds and the two samples must be mixed by hand. For the query (7, 0), level 1 is read
  // at 3.5, giving (104 + 101) / 2 = 102.5, and level 2 at 1.75, giving 0.25 * 202 + 0.75 * 201 =
  // 201.25.
  auto level = [](int32 iA, float xA, float yA) { return 1.0f + xA + 10 * yA + 100 * iA; };
  // Exact samples of every level, half-way between level-1 samples (the
  // mean), a quarter of the way in level 2, and the wrapped border cell.
  struct Case {
    float x, y;
    std::vector<float> raw;
  } cases[] = {
      {0, 0, {level(0, 0, 0), level(1, 0, 0), level(2, 0, 0)}},
      {1, 0, {level(0, 1, 0), level(1, 0.5f, 0), level(2, 0.25f, 0)}},
      {1, 1, {level(0, 1, 1), level(1, 0.5f, 0.5f), level(2, 0.25f, 0.25f)}},
      {2, 2, {level(0, 2, 2), level(1, 1, 1), level(2, 0.5f, 0.5f)}},
      {-8, 8, {level(0, 0, 0), level(1, 0, 0), level(2, 0, 0)}},
      // Last cell of the coarsest level: level 1 wraps from x = 3 to 0.
      {7,
       0,
       {level(0, 7, 0), 0.5f * (level(1, 3, 0) + level(1, 0, 0)),
        0.25f * level(2, 1, 0) + 0.75f * level(2, 0, 0)}},
  };
  for (const Case& c : cases) {
    expectJet(image.cue(c.x, c.y), c.raw, std::to_string(c.x) + "," + std::to_string(c.y));
  }
  // Without sub-pixel precision a quarter pixel is the same pixel.
  const egc_AbsCue first = dynamic_cast<const egc_AbsCue&>(image.cue(2, 3));
  // The earlier jet had to be copied into first, because both queries answer with the same work
  // jet and this one overwrites it.
  EXPECT_EQ(dynamic_cast<const egc_AbsCue&>(image.cue(2.25f, 3)).data()[1], first.data()[1]);

  const egc_AbsPyrCueImg fine = magnitudePyramid(true);
  // The offset 2.25 is a whole number of 1/256 steps, so no rounding enters the expected values.
  // Level 1 is read at (1.125, 1.5) and level 2 at (0.5625, 0.75), both short of the wrapped
  // border.
  expectJet(fine.cue(2.25f, 3),
            {level(0, 2.25f, 3), level(1, 1.125f, 1.5f), level(2, 0.5625f, 0.75f)}, "sub-pixel");
  EXPECT_TRUE(fine.subPixelPrecision());
}

TEST_F(EgcPyrCueImage, PhaseQueriesKeepTheCarrierBetweenSamples) {
  // One kernel on level 1 of a 16-wide image whose stored phases are the
  // carrier k . (x, W - y) at the sample positions: every full-resolution
  // query must come out on the carrier.
  egc_GaborParam param;
  param.size(1);
  const ets_Float2DVec k(0.3f, 0.2f);
  param.set(0, k, 2 * pi, 2.0f);
  // A single kernel is in order by itself; the flag tells init so, which demands sorted
  // parameters.
  param.sortedE = true;
  ets_Float2DVecArr offsets;
  offsets.size(1);
  offsets[0] = k;
  egc_APhPyrCueImg image;
  image.init(16, 16, param, offsets);
  image.imageArrE[0].size(8, 8);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 8; ++x) {
      image.imageArrE[0].pixel(x, y) = ebs_AbsPhase(1.0f + x, ebs_Phase(0));
    }
  }
  // The stored phases were all 0, so after this call they are the pure carrier at x = 0, 2, ...,
  // 14. It must run before initLevels, which expects finished kernel images.
  egc_APhPyrTrf::phaseCorrection(image.imageArrE[0], k, 16);
  image.initLevels();
  // The range stops at 13 because a query at 15 would interpolate between sample 7 and the wrapped
  // sample 0. The carrier does not repeat after 16 pixels (0.3 * 16 = 4.8 radians is no full
  // turn), so it could not be met there.
  for (int32 y = 0; y < 14; ++y) {
    for (int32 x = 0; x < 14; ++x) {
      const egc_APhCue& jet = dynamic_cast<const egc_APhCue&>(image.cue(x, y));
      // The tolerance of 8 units is about 0.04 degrees and leaves room for rounding in the stored
      // and the interpolated phases.
      EXPECT_LE(
          std::abs(phaseDistance(jet.data()[0].phaseE.valueE, phaseOf(k.x * x + k.y * (16 - y)))),
          8)
          << x << " " << y;
      EXPECT_FLOAT_EQ(jet.data()[0].absE, 1.0f);  // one coefficient, normalised
    }
  }
  // Read back from its record, the image answers the same.
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_APhPyrCueImg back;
    ebs_readRecord(type, ebs_record(type, image), back);
    // Column 3 lies between two samples and column 8 falls on sample 4, while row 5 lies between
    // rows in both cases. The test never calls initLevels on back, so read itself has to leave it
    // ready for queries.
    for (int32 x : {3, 8}) {
      const uint16 expected =
          dynamic_cast<const egc_APhCue&>(image.cue(x, 5)).data()[0].phaseE.valueE;
      EXPECT_LE(
          std::abs(phaseDistance(
              dynamic_cast<const egc_APhCue&>(back.cue(x, 5)).data()[0].phaseE.valueE, expected)),
          1);
    }
  }
}

TEST_F(EgcPyrCueImage, PhaseCorrectionAddsTheFullResolutionCarrier) {
  eim_AbsPhaseImage image;
  image.size(4, 4);
  for (int32 k = 0; k < 16; ++k)
    image.pixels()[k] = ebs_AbsPhase(1.0f, ebs_Phase(static_cast<uint16>(1000 * k)));
  eim_AbsPhaseImage unchanged = image;
  egc_APhPyrTrf::phaseCorrection(unchanged, ets_Float2DVec(0, 0), 16);
  // Pixel (3, 2) has index 2 * 4 + 3 = 11; a zero offset must leave its phase at 11000.
  EXPECT_EQ(unchanged.pixel(3, 2).phaseE.valueE, 1000 * 11);

  const ets_Float2DVec k(-0.7f, 0.4f);
  egc_APhPyrTrf::phaseCorrection(image, k, 16);
  for (int32 r = 0; r < 4; ++r) {
    for (int32 c = 0; c < 4; ++c) {
      // One reduced pixel spans 16 / 4 = 4 full-resolution pixels. For c = 1, r = 0 the carrier is
      // -0.7 * 4 + 0.4 * 16 = 3.6 radians, or 37549 units, and the expected phase is 1000 + 37549
      // = 38549. The cast wraps larger sums.
      const uint16 expected =
          static_cast<uint16>(1000 * (r * 4 + c) + phaseOf(k.x * 4 * c + k.y * (16 - 4 * r)));
      EXPECT_LE(std::abs(phaseDistance(image.pixel(c, r).phaseE.valueE, expected)), 4)
          << c << " " << r;
    }
  }
  // With no columns there is no step between samples to compute, so the call must throw instead of
  // dividing by zero.
  eim_AbsPhaseImage empty;
  EXPECT_EQ(ebs_errorText([&] { egc_APhPyrTrf::phaseCorrection(empty, k, 16); }),
            "ert_RangeError egc_APhPyrTrf::phaseCorrection( eim_AbsPhaseImage&, const "
            "ets_Float2DVec&, int32 ): width of subsampled image is zero");
}

TEST_F(EgcPyrCueImage, InitRefusesUnsortedParametersAndOddSizes) {
  egc_GaborParam rising;
  // The factor 1.5, where threeLevels has 0.5, gives a bank that both images must refuse. It has 3
  // * 2 = 6 kernels, hence the six offsets.
  rising.init(3, 2, 0.5, 1.5, 2.0, 1.0);
  egc_AbsPyrCueImg abs;
  egc_APhPyrCueImg aph;
  ets_Float2DVecArr offsets;
  offsets.size(6);
  EXPECT_EQ(ebs_errorText([&] { abs.init(8, 8, rising); }),
            "ert_Error void egc_AbsPyrCueImg::init( int32 widthA, int32 heightA, const "
            "egc_GaborParam& gaborParamA ): gabor parameters must be sorted for this cue image");
  EXPECT_EQ(ebs_errorText([&] { aph.init(8, 8, rising, offsets); }),
            "ert_Error void egc_APhPyrCueImg::init( int32 widthA, int32 heightA, const "
            "egc_GaborParam& gaborParamA ): gabor parameters must be sorted for this cue image");
  // The two sizes break one condition each: 8 x 4 has a power-of-two width but is not square, 12 x
  // 12 is square but 12 is no power of two.
  EXPECT_NE(ebs_errorText([&] {
              abs.init(8, 4, threeLevels());
            }).find("8 x 4 is not square with a power-of-two width"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              abs.init(12, 12, threeLevels());
            }).find("12 x 12 is not square with a power-of-two width"),
            std::string::npos);
  // An empty bank has no order to break.
  EXPECT_EQ(ebs_errorText([&] { abs.init(0, 0, egc_GaborParam()); }), "");
  EXPECT_EQ(ebs_errorText([&] { aph.init(0, 0, egc_GaborParam(), ets_Float2DVecArr()); }), "");
}

TEST_F(EgcPyrCueImage, RecordsAnswerQueriesLikeTheWrittenImage) {
  ebs_expectRecordRoundTrip(egc_AbsPyrCueImg());
  ebs_expectRecordRoundTrip(egc_APhPyrCueImg());
  const egc_AbsPyrCueImg image = magnitudePyramid(true);
  const std::string text = ebs_record(esm_IO_ASCII, image);
  EXPECT_EQ(text.substr(0, text.find("gabor param = ")),
            "egc_AbsPyrCueImg egc_AbsPyrCueImg version = 1.00\nwidth =  8\nheight = 8\n");
  EXPECT_NE(text.find("\nsub pixel precision = "), std::string::npos);
  EXPECT_NE(text.find("\nfloat image arr:\n"), std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    egc_AbsPyrCueImg back;
    ebs_readRecord(type, ebs_record(type, image), back);
    EXPECT_TRUE(back.subPixelPrecision());
    const egc_AbsCue expected = dynamic_cast<const egc_AbsCue&>(image.cue(5.3f, 1.9f));
    const egc_AbsCue& got = dynamic_cast<const egc_AbsCue&>(back.cue(5.3f, 1.9f));
    for (int32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got.data()[i], expected.data()[i]);
  }

  ege_Cluster2D cluster;
  cluster.size(1);
  cluster[0] = ets_Float2DVec(2, 2);
  egc_AbsHomCueArr jets;
  // The image is a temporary that is gone after this statement, so the checks below read jets that
  // the collection holds itself.
  magnitudePyramid(false).extractCues(cluster, jets);
  ASSERT_EQ(jets.size(), 1);
  EXPECT_NEAR(dynamic_cast<const egc_AbsCue&>(jets.cue(0)).data()[0],
              unit({1 + 2 + 20.0f, 101 + 1 + 10.0f, 201 + 0.5f + 5.0f})[0], 1e-6);

  // A kernel image of the wrong width in a record is refused.
  std::string damaged = text;
  // The search starts behind the array heading, so the width changed is that of kernel image 0 and
  // not of the cue image.
  const size_t second = damaged.find("eim_FloatImage", damaged.find("float image arr:"));
  const size_t widthAt = damaged.find("width = 8", second + 1);
  ASSERT_NE(widthAt, std::string::npos);
  damaged.replace(widthAt, 9, "width = 9");
  egc_AbsPyrCueImg back;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, damaged, back); }), "");

  // A record of a wider image that breaks off before its kernel images
  // leaves the prepared image as it was (its old levels over a new width
  // would read past the kernel images).
  std::string wider = text.substr(0, text.size() - 12);
  // The 22 replaced characters are the two header lines, 11 each with their newline. The two
  // spaces before the first 8 are part of the record's format and must match.
  wider.replace(wider.find("width =  8\nheight = 8\n"), 22, "width =  16\nheight = 16\n");
  // The target is ready for queries before the read, so the checks can tell a restored image from
  // one that was emptied or half overwritten.
  egc_AbsPyrCueImg prepared = magnitudePyramid(false);
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, wider, prepared); }), "");
  EXPECT_EQ(prepared.width(), 8);
  EXPECT_EQ(prepared.imageArrE[0].width(), 8);
  expectJet(prepared.cue(2, 2), {1 + 2 + 20.0f, 101 + 1 + 10.0f, 201 + 0.5f + 5.0f}, "(2, 2)");
}

TEST_F(EgcPyrCueImage, TransformRecordsKeepParametersAndPrecision) {
  egc_AbsPyrTrf trafo;
  trafo.gaborParam(threeLevels());
  trafo.subPixelPrecisionE = true;
  const std::string text = ebs_record(esm_IO_ASCII, trafo);
  EXPECT_NE(text.find("\nsub pixel precision = "), std::string::npos);
  egc_AbsPyrTrf back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_TRUE(back.subPixelPrecisionE);
  EXPECT_TRUE(back == trafo);
  // Only the precision differs now, so a comparison of the Gabor parameters alone would still call
  // the two equal.
  back.subPixelPrecisionE = false;
  EXPECT_FALSE(back.isSameTrafo(trafo));
  egc_APhPyrTrf aph;
  // A magnitude image cannot take the output of the phase transform. No parameters were set on
  // aph, yet the expected error is about the class of the output.
  egc_AbsPyrCueImg wrong;
  eim_FloatImage input;
  input.size(8, 8);
  EXPECT_EQ(ebs_errorText([&] { aph.transform(input, wrong); }),
            "ert_Error evc_CueImage& egc_APhPyrTrf::transform( const eim_Image& imageA, "
            "evc_CueImage& outCueImageA ) const: outCueImageA 'egc_AbsPyrCueImg' must be "
            "'egc_APhPyrCueImg'");
}

}  // namespace
