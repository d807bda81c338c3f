/*
 * Checks the slider statistics, automatic values, tone curves and face correction against numbers
 * worked out by hand. Histograms are small in-memory arrays described by a buffer_t, and most
 * other tests skip the analysis by starting from a record already marked valid and setting the
 * fields that matter. Refusals are checked through the captured log as well as the return value.
 * The skin tone test draws a small YCbCr picture and runs the real measurement on it.
 */
#include "editor/core/color_smart_sliders_util.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/core/pixel_bytes.h"
#include "editor/core/testing/native_log_capture.h"
#include "editor/schema/compact_face_params.pb.h"

namespace orrimo_editing_mobile {
namespace {

using testing::NativeLogCapture;

// About 17 float steps at 1, enough for the rounding of a few single-precision operations.
constexpr float kTolerance = 2e-6f;

// A 256 x 1 histogram of 32-bit counts described as the analysis takes it.
struct Histogram {
  std::vector<int32_t> counts = std::vector<int32_t>(256, 0);
  buffer_t buffer;

  Histogram() {
    memset(&buffer, 0, sizeof(buffer));
    // Points into this object's own vector, so counts must not be resized, and a copy of the
    // struct would still describe the original's bins. The tests build each Histogram in place and
    // change only the counts or the descriptor.
    buffer.host = reinterpret_cast<uint8_t*>(counts.data());
    buffer.extent[0] = 256;
    buffer.extent[1] = 1;
    buffer.stride[0] = 1;
    buffer.stride[1] = 256;
    buffer.elem_size = 4;
  }
};

// Default statistics with the flag set, so a test can reach the later operations without building
// histograms and state only the fields it depends on.
ColorSmartSlidersUtil ValidUtil() {
  ColorSmartSlidersUtil util;
  util.valid = true;
  return util;
}

TEST(ColorSmartSlidersTest, UniformMidGreyPicture) {
  Histogram luma, saturation, shadows;
  luma.counts[128] = 480000;
  saturation.counts[10] = 480000;
  shadows.counts[10] = 480000;
  ColorSmartSlidersUtil util;
  ASSERT_TRUE(AnalyzeHistograms(&util, luma.buffer, saturation.buffer, shadows.buffer));
  EXPECT_TRUE(util.valid);
  // Smoothing spreads the single bin by up to four bins to the left and by a decaying tail to the
  // right, so the levels are near 128 but not equal to it; ten bins of slack cover both sides.
  for (float level : {util.black, util.p25, util.p75, util.white}) {
    EXPECT_NEAR(level, 128.0f / 255.0f, 10.0f / 255.0f);
  }
  EXPECT_LE(util.black, util.p25);
  EXPECT_LE(util.p25, util.p75);
  EXPECT_LE(util.p75, util.white);
  // The highlight window starts at bin 204. The tail from bin 128 shrinks by roughly a third per
  // bin, so almost nothing is left there.
  EXPECT_NEAR(util.highlight_peak, 0.0f, 1e-20f);
  // The window starts at the black bin, just left of the spike, and spans about 38 bins.
  EXPECT_GT(util.shadow_peak, 0.2f) << "the peak lies inside the shadow window";
  EXPECT_NEAR(util.saturation_p999, 10.0f / 255.0f, 10.0f / 255.0f);
  EXPECT_LE(util.saturation_p95, util.saturation_p999);

  // b = w = 0.24, so d = 0 and m is about 0: the light is about 0.44 x shadow_peak.
  float light;
  ASSERT_TRUE(GetAutofixValueForLight(util, &light));
  EXPECT_NEAR(light, 0.44f * util.shadow_peak, 0.01f);
}

TEST(ColorSmartSlidersTest, EmptyHistogramsKeepTheStartingLevels) {
  Histogram luma, saturation, shadows;
  ColorSmartSlidersUtil util;
  ASSERT_TRUE(AnalyzeHistograms(&util, luma.buffer, saturation.buffer, shadows.buffer));
  EXPECT_TRUE(util.valid);
  EXPECT_EQ(util.black, 0.0f);
  EXPECT_EQ(util.white, 1.0f);
  EXPECT_EQ(util.p25, 0.25f);
  EXPECT_EQ(util.p75, 0.75f);
  // These differ from the record's own defaults of 0 and 0.3, which shows that the analysis wrote
  // them even though nothing was counted.
  EXPECT_EQ(util.saturation_p95, 0.4f);
  EXPECT_EQ(util.saturation_p999, 0.5f);
  EXPECT_EQ(util.shadows_saturation_p999, 0.5f);
}

TEST(ColorSmartSlidersTest, RefusesHistogramsOfOtherShapes) {
  struct Case {
    const char* message;
    std::function<void(buffer_t&)> spoil;
  } cases[] = {
      {"Histogram buffer_t elem_size is not the size of an int32_t",
       [](buffer_t& b) { b.elem_size = 2; }},
      {"Histogram buffer_t is not planar as it should be", [](buffer_t& b) { b.stride[0] = 2; }},
  };
  for (const Case& c : cases) {
    // Spoils each of the three histograms in turn, since each is checked only when its own
    // analysis is reached.
    for (int which = 0; which < 3; ++which) {
      Histogram histograms[3];
      histograms[0].counts[100] = 5;
      c.spoil(histograms[which].buffer);
      // Starts out valid, so the check below proves that the failed call cleared the flag and did
      // not merely leave it unset.
      ColorSmartSlidersUtil util = ValidUtil();
      NativeLogCapture log;
      EXPECT_FALSE(AnalyzeHistograms(&util, histograms[0].buffer, histograms[1].buffer,
                                     histograms[2].buffer));
      EXPECT_FALSE(util.valid);
      // Comparing the whole list also proves that only one message is logged: the analysis stops
      // at the first bad histogram. LOG(ERROR) lines are captured with the prefix 6/.
      EXPECT_EQ(log.Lines(), std::vector<std::string>({std::string("6/") + c.message}));
    }
  }
}

TEST(ColorSmartSlidersTest, AutomaticLight) {
  ColorSmartSlidersUtil util = ValidUtil();
  util.black = 0.02f;
  util.white = 0.9f;
  util.p25 = 0.3f;
  util.p75 = 0.7f;
  util.highlight_peak = 0.3f;
  util.shadow_peak = 0.5f;
  float light;
  ASSERT_TRUE(GetAutofixValueForLight(util, &light));
  // Here b = 0.02 and w = 0.1, so d = 0.08, and m = (1 - 0.7) - 0.3 = 0 drops out. The sum is
  // 0.0992 + 0.108 + 0.22 = 0.4272.
  EXPECT_NEAR(light, 1.24f * 0.08f + 0.36f * 0.3f + 0.44f * 0.5f, 1e-5f);

  // A light picture of low contrast: d = -0.105, m = -0.4.
  util.black = 0.105f;
  util.white = 1.0f;
  util.p25 = 0.6f;
  util.p75 = 0.8f;
  // With no highlight peak only the first stage remains: 3 * 0.105 = 0.315, negated.
  util.highlight_peak = 0.0f;
  ASSERT_TRUE(GetAutofixValueForLight(util, &light));
  EXPECT_NEAR(light, -0.315f, 1e-6f);
  // Three times 0.2 is capped at 0.5, which still lies beyond the lower limit.
  util.black = 0.2f;
  ASSERT_TRUE(GetAutofixValueForLight(util, &light));
  EXPECT_EQ(light, -0.33f) << "never darker than -0.33";
}

TEST(ColorSmartSlidersTest, AutomaticColourAndPop) {
  ColorSmartSlidersUtil util = ValidUtil();
  float color;
  util.saturation_p95 = 0.2f;
  util.saturation_p999 = 0.5f;
  ASSERT_TRUE(GetAutofixValueForColor(util, &color));
  // The first ramp gives 15/14 * (0.45 - 0.2) = 0.268 and the second 3.25 - 5 * 0.5 = 0.75,
  // together about 0.201.
  EXPECT_NEAR(color, 15.0f / 14.0f * 0.25f * 0.75f, 1e-5f);
  // The first ramp reaches zero at 0.45; that value is included to test the corner itself, where
  // rounding may leave a tiny remainder.
  for (float p95 : {0.45f, 0.46f, 0.6f}) {
    util.saturation_p95 = p95;
    ASSERT_TRUE(GetAutofixValueForColor(util, &color));
    EXPECT_NEAR(color, 0.0f, 1e-7f) << p95;
  }

  // Covers the lower limit, the upper limit from either sign, and the proportional part: 0.5 * 0.6
  // = 0.3.
  const float pops[][2] = {{0.0f, 0.225f}, {-1.0f, 0.5f}, {0.5f, 0.3f}, {1.0f, 0.5f}};
  for (const auto& p : pops) {
    float pop;
    ASSERT_TRUE(GetAutofixValueForPop(util, &pop, p[0]));
    EXPECT_NEAR(pop, p[1], kTolerance) << p[0];
  }
}

TEST(ColorSmartSlidersTest, LumaParamsBrightenNeutralDarken) {
  ColorSmartSlidersUtil util = ValidUtil();
  util.black = 0.05f;
  util.white = 0.95f;
  util.shadow_peak = 0.5f;
  util.highlight_peak = 0.4f;
  struct Case {
    float light;
    // The values follow the field order of LumaParams: black, white, shadow boost, shadow pivot,
    // gamma, highlight compression, highlight pivot, lower-half gain. Adding or moving a field
    // there shifts these initialisers. For light 0.6 the stages are t1 = 0.15 and t2 = 0.575; for
    // -0.6 they are t1 = 0.15, t2 = 0.422 and t3 = 0.711, so the white level is in its first
    // darkening stage, (0.6 - 0.422) / 0.289 of the way.
    LumaParams expected;
  } cases[] = {
      {0.00005f, {0.0f, 1.0f, 0.0f, 0.18f, 1.0f, 0.0f, 0.18f, 1.0f}},
      {-0.00005f, {0.0f, 1.0f, 0.0f, 0.18f, 1.0f, 0.0f, 0.18f, 1.0f}},
      {0.6f,
       {0.05f, 0.95f, 0.8f, 0.18f, 1.0f, 0.4f * 0.45f / 0.85f, 0.18f,
        1.0f + 0.4f * 0.025f / 0.425f}},
      {-0.6f,
       {0.05f, 0.96f * (1.0f + 0.5f * 0.178f / 0.289f), 0.0f, 0.18f, 1.0f, 1.0f, 0.18f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.light);
    LumaParams p;
    ASSERT_TRUE(GetLumaParams(util, c.light, &p));
    EXPECT_NEAR(p.black_level, c.expected.black_level, 1e-5f);
    EXPECT_NEAR(p.white_level, c.expected.white_level, 1e-5f);
    EXPECT_NEAR(p.shadow_boost, c.expected.shadow_boost, 1e-5f);
    // Compared exactly because the pivots and gamma are assigned as constants and not calculated.
    EXPECT_EQ(p.shadow_pivot, 0.18f);
    EXPECT_EQ(p.gamma, 1.0f);
    EXPECT_NEAR(p.highlight_compression, c.expected.highlight_compression, 1e-5f);
    EXPECT_EQ(p.highlight_pivot, 0.18f);
    EXPECT_NEAR(p.lower_half_gain, c.expected.lower_half_gain, 1e-5f);
  }
}

TEST(ColorSmartSlidersTest, CurvePoints) {
  struct Case {
    // The gain blend, the level, the shadow boost, the highlight compression and the lower-half
    // gain, in that order. Apart from the second row, which also blends a gain, each row after the
    // first switches on one effect, so a wrong term shows up in a single case.
    float k, x, sb, hc, lg;
    CurvePoint expected;
  } cases[] = {
      {0.3f, 0.7f, 0.0f, 0.0f, 1.0f, {0.0f, 1.0f, 0.0f, 1.0f}},
      // P = 1 - 0.5^4.5; V = 2.3 (1 - P) + P.
      {0.2f, 0.5f, 1.0f, 0.0f, 1.0f, {0.0f, 1.0114905f, 0.0f, 1.0459619f}},
      // R = 0.5^4.5; T = 1.65 R + (1 - R); S = (T / 2 + 1 - T) - 1/2.
      {0.0f, 0.5f, 0.0f, 0.5f, 1.0f, {-0.0143631f, 1.0f, 0.0f, 1.0f}},
      // Inside (0.4, 0.6) the lower-half weight is the mean of three taps: 2.8 x 0.3333.
      {0.0f, 0.5f, 0.0f, 0.0f, 1.4f, {0.0f, 1.0f, 0.0f, 1.0f + 0.4f * 2.8f * 0.3333f}},
      {0.0f, 0.2f, 0.0f, 0.0f, 1.4f, {0.0f, 1.0f, 0.0f, 1.4f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.k << " " << c.x << " " << c.sb << " " << c.hc);
    // Pivots of 0.18 make both exponents exactly 4.5, and a gamma of 1 removes the gamma term from
    // the lift.
    CurvePoint p = ComputeCurvePoint(c.k, c.x, c.sb, 0.18f, 1.0f, c.hc, 0.18f, c.lg);
    EXPECT_NEAR(p.lift, c.expected.lift, 1e-5f);
    EXPECT_NEAR(p.gain, c.expected.gain, 1e-5f);
    EXPECT_EQ(p.shadows_level, 0.0f);
    EXPECT_NEAR(p.highlights_level, c.expected.highlights_level, 1e-5f);
  }
}

// Reads an entry by copying its four bytes, the counterpart of how the curves are written, so the
// uint8_t storage is not accessed as a float.
float At(const PixelBytes& curve, int i) {
  float value;
  memcpy(&value, curve.buffer.host + 4 * i, 4);
  return value;
}

TEST(ColorSmartSlidersTest, NeutralLightGivesNeutralCurves) {
  ColorSmartSlidersUtil util = ValidUtil();
  util.shadows_saturation_p999 = 0.5f;  // K = clamp(1.1 - 0.75, 0, 0.5) = 0.35
  ColorCustomMatrix matrix;
  // A strength that is not zero but lies inside the dead zone.
  ASSERT_TRUE(PreComputeStandard(util, &matrix, 0.00005f, 0.0f));
  EXPECT_EQ(matrix.black_level, 0.0f);
  EXPECT_EQ(matrix.white_level, 1.0f);
  EXPECT_NEAR(matrix.gain_blend, 0.35f, 1e-6f);
  EXPECT_EQ(matrix.levels_scale, 1.0f);
  EXPECT_EQ(matrix.levels_offset, 0.0f);
  EXPECT_EQ(matrix.saturation_multiplier, 1.0f);
  for (int i = 0; i < 256; ++i) {
    // Exact, since both terms of the lift vanish. The two gains are formed as k + (1 - k) and may
    // be off by rounding, hence the tolerance there.
    EXPECT_EQ(At(matrix.lift, i), 0.0f) << i;
    EXPECT_NEAR(At(matrix.gain, i), 1.0f, 1e-6f) << i;
    EXPECT_EQ(At(matrix.shadows_level, i), 0.0f) << i;
    EXPECT_NEAR(At(matrix.highlights_level, i), 1.0f, 1e-6f) << i;
  }
}

TEST(ColorSmartSlidersTest, ShadowsSaturationSetsTheGainBlend) {
  // Unclamped, the blends would be 1.1, 0.35, about 0 and -0.4, so the rows cover the upper cap,
  // the sloping part, its zero and the lower cap.
  const float cases[][2] = {{0.0f, 0.5f}, {0.5f, 0.35f}, {0.7333333f, 0.0f}, {1.0f, 0.0f}};
  for (const auto& c : cases) {
    ColorSmartSlidersUtil util = ValidUtil();
    util.shadows_saturation_p999 = c[0];
    ColorCustomMatrix matrix;
    ASSERT_TRUE(PreComputeStandard(util, &matrix, 0.0f, 0.0f));
    EXPECT_NEAR(matrix.gain_blend, c[1], 1e-6f) << c[0];
  }
}

// Cb and Cr of an RGB colour (BT.709).
void Chroma(const float rgb[3], float* cb, float* cr) {
  *cb = -0.114572f * rgb[0] - 0.385428f * rgb[1] + 0.5f * rgb[2];
  *cr = 0.5f * rgb[0] - 0.454153f * rgb[1] - 0.045847f * rgb[2];
}

TEST(ColorSmartSlidersTest, ColourStrengthScalesChroma) {
  const float colours[][3] = {{0.8f, 0.6f, 0.5f},    // skin hue
                              {0.2f, 0.3f, 0.9f},    // blue
                              {0.5f, 0.52f, 0.49f},  // almost grey
                              {0.9f, 0.1f, 0.1f}};
  ColorSmartSlidersUtil util = ValidUtil();
  struct Case {
    float color, multiplier;
  } cases[] = {{-0.5f, 0.5f}, {-1.0f, 0.0f}, {0.0f, 1.0f}};
  for (const Case& c : cases) {
    ColorCustomMatrix matrix;
    ASSERT_TRUE(PreComputeStandard(util, &matrix, 0.0f, c.color));
    EXPECT_EQ(matrix.saturation_multiplier, c.multiplier);
    for (const auto& rgb : colours) {
      float out[3];
      ASSERT_TRUE(ProcessColorCustomMatrixStandard(util, 0.0f, c.color, rgb, out));
      float cb, cr, cb_out, cr_out;
      Chroma(rgb, &cb, &cr);
      Chroma(out, &cb_out, &cr_out);
      // The forward and inverse colour matrices use rounded decimals, so a round trip is not exact
      // to float precision.
      EXPECT_NEAR(cb_out, c.multiplier * cb, 3e-4f) << c.color;
      EXPECT_NEAR(cr_out, c.multiplier * cr, 3e-4f) << c.color;
      float y = 0.212671f * rgb[0] + 0.71516f * rgb[1] + 0.072169f * rgb[2];
      float y_out = 0.212671f * out[0] + 0.71516f * out[1] + 0.072169f * out[2];
      EXPECT_NEAR(y_out, y, 3e-4f) << "neutral light keeps the luma";
    }
  }
  ColorCustomMatrix matrix;
  ASSERT_TRUE(PreComputeStandard(util, &matrix, 0.0f, 0.5f));
  // 2 * 0.5 * 0.5 + 1; for a boost only the scalar is checked.
  EXPECT_EQ(matrix.saturation_multiplier, 1.5f);
}

TEST(ColorSmartSlidersTest, FaceAdjustmentMovesLightAndColourTowardsTheSkinTargets) {
  ColorSmartSlidersUtil util = ValidUtil();
  util.black = 0.02f;
  util.white = 0.98f;
  util.highlight_peak = 0.2f;
  util.shadow_peak = 0.5f;
  util.shadows_saturation_p999 = 0.5f;

  // A dark, grey-ish face: light goes up until its luma reaches 0.38 (or by
  // 0.5 at most), colour until its chroma reaches 0.12 (or past 0.3).
  float light = 0.0f, color = 0.0f;
  // Chroma 0.08 and luma 0.25 are both below their ranges, so both searches run upwards.
  ASSERT_TRUE(GetAdjustedAutoFixValueWithFaceInfo(util, &light, &color, 0.08f, 0.25f));
  EXPECT_GT(light, 0.0f);
  // The limit of 0.5 plus one last step of 0.02, with 0.001 for the error that builds up in
  // repeated additions; the colour bound below is 0.3 treated the same way.
  EXPECT_LE(light, 0.521f);
  EXPECT_GT(color, 0.0f);
  EXPECT_LE(color, 0.321f);

  // A bright, saturated face moves the other way.
  light = 0.3f;
  color = 0.2f;
  ASSERT_TRUE(GetAdjustedAutoFixValueWithFaceInfo(util, &light, &color, 0.4f, 0.7f));
  EXPECT_LT(light, 0.3f);
  // The floor is the larger of 0.3 - 0.5 and -0.2, again with one step beyond it.
  EXPECT_GE(light, -0.22f);
  EXPECT_LT(color, 0.2f);

  // A face already inside both ranges keeps its values.
  light = 0.1f;
  color = 0.1f;
  ASSERT_TRUE(GetAdjustedAutoFixValueWithFaceInfo(util, &light, &color, 0.18f, 0.42f));
  // Exact equality holds because no step is taken and the starting values are written back.
  EXPECT_EQ(light, 0.1f);
  EXPECT_EQ(color, 0.1f);
}

// The second corner is exclusive: the width is x1 - x0, so FaceAt(0, 0, 10, 10) covers columns and
// rows 0 to 9.
orrimo_editing_core::CompactFaceParams FaceAt(int x0, int y0, int x1, int y1) {
  orrimo_editing_core::CompactFaceParams face;
  face.mutable_detection_box()->mutable_point1()->set_x(x0);
  face.mutable_detection_box()->mutable_point1()->set_y(y0);
  face.mutable_detection_box()->mutable_point2()->set_x(x1);
  face.mutable_detection_box()->mutable_point2()->set_y(y1);
  return face;
}

TEST(ColorSmartSlidersTest, FaceSkinToneAveragesEveryFace) {
  // A YCbCr picture: columns 0-6 skin of chroma bin 40 (Cb 119, Cr 146),
  // columns 7-9 skin of chroma bin 75 (Cb 112, Cr 162), all of luma 100;
  // columns 10-19 neutral grey, which is no skin.
  PixelBytes ycbcr(PixelBytes::kPlanar);
  ASSERT_TRUE(ycbcr.InitFromDimensions(20, 10, 3, 1, 32));
  // A reference into the image, so the writes through it below change the picture that is
  // measured.
  buffer_t& b = ycbcr.buffer;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      const uint8_t pixel[3] = {100,
                                static_cast<uint8_t>(x < 7    ? 119
                                                     : x < 10 ? 112
                                                              : 128),
                                static_cast<uint8_t>(x < 7    ? 146
                                                     : x < 10 ? 162
                                                              : 128)};
      // Planar layout: neighbouring columns are one element apart, and with one-byte elements the
      // strides serve as byte offsets.
      for (int c = 0; c < 3; ++c) b.host[x + y * b.stride[1] + c * b.stride[2]] = pixel[c];
    }
  }
  // Negative starting values cannot be a mean, so an output that was not written would show.
  float chroma = -1.0f, luma = -1.0f;
  ASSERT_TRUE(ComputeFaceSkinTone(b, {FaceAt(0, 0, 10, 10)}, &chroma, &luma));
  EXPECT_NEAR(luma, 100.0f / 255.0f, 1e-6f);
  // The box holds 70 pixels in bin 40 and 30 in bin 75. The threshold is 65 of 100; bin 40 brings
  // the running sum to 70, so only bin 75 enters the mean.
  EXPECT_NEAR(chroma, 75.0f / 255.0f, 1e-6f) << "the mean of the upper 35% of skin chroma";

  // A face without skin pixels counts with 0, so the means are halved.
  ASSERT_TRUE(
      ComputeFaceSkinTone(b, {FaceAt(0, 0, 10, 10), FaceAt(10, 0, 20, 10)}, &chroma, &luma));
  EXPECT_NEAR(luma, 50.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(chroma, 37.5f / 255.0f, 1e-6f);

  EXPECT_FALSE(ComputeFaceSkinTone(b, {}, &chroma, &luma)) << "no face measured";
  buffer_t wide_elements = b;
  // Changes only the copied descriptor, not the pixels, so that the pipeline rejects its input and
  // the error path runs.
  wide_elements.elem_size = 2;
  NativeLogCapture log;
  EXPECT_FALSE(ComputeFaceSkinTone(wide_elements, {FaceAt(0, 0, 10, 10)}, &chroma, &luma));
  EXPECT_TRUE(log.Contains("6/skin_tone_histogram failed"));
}

TEST(ColorSmartSlidersTest, InvalidRecordIsRefusedWithItsMessage) {
  // A default record, which no analysis has marked valid.
  const ColorSmartSlidersUtil invalid;
  // The sevens are markers: the checks at the end show that refused calls left their outputs
  // alone.
  float a = 7.0f, b = 7.0f, rgb[3] = {0.1f, 0.2f, 0.3f}, out[3] = {7.0f, 7.0f, 7.0f};
  LumaParams luma;
  ColorCustomMatrix matrix;
  struct Case {
    const char* message;
    std::function<bool()> call;
  } cases[] = {
      {"GetLumaParams() called on invalid data",
       [&] { return GetLumaParams(invalid, 0.5f, &luma); }},
      {"PreComputeStandard() called on invalid data",
       [&] { return PreComputeStandard(invalid, &matrix, 0.5f, 0.5f); }},
      {"GetAutofixValueForLight() called on invalid data",
       [&] { return GetAutofixValueForLight(invalid, &a); }},
      {"GetAutofixValueForColor() called on invalid data",
       [&] { return GetAutofixValueForColor(invalid, &a); }},
      {"GetAutofixValueForPop() called on invalid data",
       [&] { return GetAutofixValueForPop(invalid, &a, 0.5f); }},
      {"ProcessColorCustomMatrixStandard called on invalid data",
       [&] { return ProcessColorCustomMatrixStandard(invalid, 0.5f, 0.5f, rgb, out); }},
      {"GetAdjustedAutoFixValueWithFaceInfo called on invalid data",
       [&] { return GetAdjustedAutoFixValueWithFaceInfo(invalid, &a, &b, 0.2f, 0.3f); }},
  };
  for (const Case& c : cases) {
    // A new capture for each call, so a message from an earlier case cannot satisfy a later one.
    NativeLogCapture log;
    EXPECT_FALSE(c.call()) << c.message;
    EXPECT_EQ(log.Lines(), std::vector<std::string>({std::string("6/") + c.message}));
  }
  EXPECT_EQ(a, 7.0f);
  EXPECT_EQ(b, 7.0f);
  EXPECT_EQ(out[0], 7.0f);
  // Still the constructor's 0, so the refusal came before anything was written to the matrix.
  EXPECT_EQ(matrix.levels_scale, 0.0f);
}

}  // namespace
}  // namespace orrimo_editing_mobile
