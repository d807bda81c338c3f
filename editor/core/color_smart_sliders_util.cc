/*
 * Turns the histogram statistics of a picture into automatic slider values and into the tone
 * curves and scalars of the colour/light table. AnalyzeHistograms has to succeed first: it fills
 * the record and sets the valid flag that the later operations on that record check before they
 * write a result. ComputeLumaParams derives the tone parameters from the record and a light
 * strength, and ComputeMatrixScalars and ComputeCurvePoint build on them. PreComputeStandard
 * samples the curves at 256 levels, while ProcessColorCustomMatrixStandard runs the same maths for
 * one colour, which is how the face correction tries out strengths.
 */
#include "editor/core/color_smart_sliders_util.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "editor/base/logging.h"
#include "editor/core/make_buffer_2d.h"
#include "editor/pipelines/histograms.h"
#include "editor/schema/compact_face_params.pb.h"

namespace orrimo_editing_mobile {

namespace {

constexpr float kOneOver255 = 0.003921569f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kCurveSize = 256;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Ramps from 0 at a to 1 at b. With a == b the slope is taken as 1 instead of dividing by zero, so
// LinearStep(0.3, 0, 0) gives 0.3 and not a hard step.
float LinearStep(float x, float a, float b) {
  float f = b - a == 0.0f ? 1.0f : 1.0f / (b - a);
  return Clamp((x - a) * f, 0.0f, 1.0f);
}

// Zero for chroma under 0.04, then a ramp that reaches 1 at about 0.107, so near-greys are kept
// out of a saturation boost.
float SaturationWeight(float c) { return c < 0.04f ? 0.0f : fminf((c - 0.04f) * 15.0f, 1.0f); }

// Subtracts in 64 bits and saturates, because the plain 32-bit difference of two far-apart corners
// would be signed overflow, which is undefined.
int32_t ClampedDifference(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<int32_t>(d < INT32_MIN ? INT32_MIN : (d > INT32_MAX ? INT32_MAX : d));
}

// Maps bin 0 to 0 and bin n - 1 to 1, so n must be at least 2; SmoothHistogram rejects anything
// shorter.
float Level(int i, int n) { return static_cast<float>(i) / static_cast<float>(n - 1); }

// The histogram as floats, scaled so that its largest bin is 1, then smoothed
// by four in-place passes of a three-tap average; |total| is its sum.
bool SmoothHistogram(const buffer_t& histogram, std::vector<float>* h, float* total) {
  if (histogram.elem_size != 4) {
    LOG(ERROR) << "Histogram buffer_t elem_size is not the size of an int32_t";
    return false;
  }
  // The bins are read below at 4 * i bytes from host, which holds only for adjacent elements.
  if (histogram.stride[0] != 1) {
    LOG(ERROR) << "Histogram buffer_t is not planar as it should be";
    return false;
  }
  const int n = histogram.extent[0];
  // The edge taps use v[1] and v[n - 2], so fewer than two bins would index outside the vector.
  if (histogram.host == nullptr || n < 2) {
    LOG(ERROR) << "Histogram buffer_t has no bins to smooth";
    return false;
  }
  h->resize(n);
  float largest = 0.0f;
  for (int i = 0; i < n; ++i) {
    int32_t count;
    memcpy(&count, histogram.host + 4 * static_cast<size_t>(i), sizeof(count));
    (*h)[i] = static_cast<float>(count);
    largest = fmaxf(largest, (*h)[i]);
  }
  // An all-zero histogram skips the division and ends with a total of 0, which the callers take as
  // the sign to keep their starting levels.
  if (largest > 0.0f) {
    for (float& v : *h) v /= largest;
  }
  std::vector<float>& v = *h;
  for (int pass = 0; pass < 4; ++pass) {
    // Working in place means v[i - 1] already holds this pass's value, so weight leaks further to
    // the right than to the left. A lone 1 at bin 10 becomes 0.333 at bin 9, 0.444 at bin 10 and
    // 0.148 at bin 11 after one pass. Averaging into a second vector would shift the percentiles.
    v[0] = (v[0] + v[1]) * 0.5f;
    for (int i = 1; i < n - 1; ++i) v[i] = (v[i] + v[i - 1] + v[i + 1]) * 0.3333f;
    v[n - 1] = (v[n - 1] + v[n - 2]) * 0.5f;
  }
  *total = 0.0f;
  // Summed after smoothing, since the passes do not preserve the sum. The callers add the bins in
  // this same order, so their running share ends at 1 and the 0.999 test is met by the last bin at
  // the latest.
  for (float value : v) *total += value;
  return true;
}

// Writes the starting levels first and then overwrites them from the cumulative share of the
// smoothed bins. For an empty histogram it returns true with those levels and does not touch the
// two peaks.
bool AnalyzeLuma(const buffer_t& histogram, ColorSmartSlidersUtil* util) {
  std::vector<float> h;
  float total;
  if (!SmoothHistogram(histogram, &h, &total)) return false;
  util->black = 0.0f;
  util->white = 1.0f;
  util->p25 = 0.25f;
  util->p75 = 0.75f;
  if (total <= 0.0f) return true;

  const int n = static_cast<int>(h.size());
  int black_bin = 0;
  bool black_found = false, p25_found = false, p75_found = false;
  float running = 0.0f;
  for (int i = 0; i < n; ++i) {
    running += h[i];
    float f = running / total;
    // The threshold tests are independent, not an else chain, because a single tall bin can cross
    // several of them at once; the levels then coincide.
    if (!black_found && f > 0.001f) {
      black_found = true;
      black_bin = i;
      util->black = Level(i, n);
    }
    if (!p25_found && f > 0.25f) {
      p25_found = true;
      util->p25 = Level(i, n);
    }
    if (!p75_found && f > 0.75f) {
      p75_found = true;
      util->p75 = Level(i, n);
    }
    // A share above 0.999 has also passed the three lower thresholds, so stopping here leaves no
    // level unset.
    if (f > 0.999f) {
      util->white = Level(i, n);
      break;
    }
  }

  // The shadow window begins at the black bin and excludes its end. With 256 bins and black at bin
  // 124 it is 0.15 * 256 + 124 = 162.4, so bins 124 to 161 are searched. A black bin of n - 1
  // gives an empty window and a peak of 0.
  int shadow_end = static_cast<int>(0.15f * static_cast<float>(n) + static_cast<float>(black_bin));
  if (shadow_end > n - 1) shadow_end = n - 1;
  util->shadow_peak = 0.0f;
  for (int j = black_bin; j < shadow_end; ++j) util->shadow_peak = fmaxf(util->shadow_peak, h[j]);
  util->highlight_peak = 0.0f;
  // With 256 bins this starts at bin 204. The peaks are relative to the tallest bin before
  // smoothing, not to the pixel count.
  for (int j = static_cast<int>(0.8f * static_cast<float>(n)); j < n; ++j) {
    util->highlight_peak = fmaxf(util->highlight_peak, h[j]);
  }
  return true;
}

// The levels where the smoothed cumulative first exceeds 0.95 and 0.999.
bool Percentiles(const buffer_t& histogram, float* p95, float* p999) {
  std::vector<float> h;
  float total;
  if (!SmoothHistogram(histogram, &h, &total)) return false;
  *p95 = 0.4f;
  *p999 = 0.5f;
  if (total <= 0.0f) return true;
  const int n = static_cast<int>(h.size());
  bool p95_found = false;
  float running = 0.0f;
  for (int i = 0; i < n; ++i) {
    running += h[i];
    float f = running / total;
    if (!p95_found && f > 0.95f) {
      p95_found = true;
      *p95 = Level(i, n);
    }
    if (f > 0.999f) {
      *p999 = Level(i, n);
      break;
    }
  }
  return true;
}

// Splits the strength into consecutive stages: light first uses up the unused range at one end of
// the histogram, then bends shadows and highlights. The caps of 0.24 on b and w keep a very dark
// or very bright picture from being stretched without limit.
void ComputeLumaParams(const ColorSmartSlidersUtil& util, float light, LumaParams* p) {
  const float b = fminf(util.black, 0.24f);
  const float w = fminf(1.0f - util.white, 0.24f);
  p->shadow_pivot = 0.18f;
  p->gamma = 1.0f;
  p->highlight_pivot = 0.18f;
  // A dead zone around 0 yields exactly neutral parameters, so a slider at rest changes nothing in
  // the tones.
  if (light > -0.0001f && light < 0.0001f) {
    p->black_level = 0.0f;
    p->white_level = 1.0f;
    p->shadow_boost = 0.0f;
    p->highlight_compression = 0.0f;
    p->lower_half_gain = 1.0f;
    return;
  }
  if (light >= 0.0001f) {
    const float l = light;
    // Brightening. Up to t1 the white level moves, from t1 to t2 the shadow boost grows, and from
    // t2 to 1 the lower half is raised; highlight compression runs over the whole stretch from t1
    // to 1. For w = 0.05, t1 is 0.15 and t2 is 0.575.
    const float t1 = Clamp(3.0f * w, 0.0f, 0.5f);
    // Chosen so that k * w equals t1. Then l / k is the white shift that reaches w just when l
    // reaches t1.
    const float k = 3.0f * w > 0.5f ? 0.5f / w : 3.0f;
    const float t2 = (1.0f - t1) * 0.5f + t1;
    const float q = k > 0.0f ? l / k : 1.0f;
    // The black level follows at 60% of that shift but does not pass b, nor the larger of 0.1 and
    // half of w. With b = w = 0.05 and l = 0.6 the shift is 0.2, the candidate 0.12, and b wins
    // with 0.05.
    p->black_level = b < 0.0f ? 0.0f : fminf(fmaxf(0.5f * w, 0.1f), fminf(b, 0.6f * q));
    const float l1 = LinearStep(l, 0.0f, t1);
    p->white_level = w > 0.0f ? (1.0f - w) * l1 + (1.0f - l1) : 1.0f;
    p->shadow_boost =
        fminf(Clamp(1.2f * util.shadow_peak, 0.8f, 1.2f) * LinearStep(l, t1, t2), 2.0f);
    p->highlight_compression = util.highlight_peak * LinearStep(l, t1, 1.0f);
    const float l3 = LinearStep(l, t2, 1.0f);
    p->lower_half_gain = l3 * 1.4f + (1.0f - l3);
    return;
  }
  // Darkening mirrors the branch above: black moves first, up to t1, then highlight compression
  // grows until t2, and beyond t2 the white level rises in two further stages.
  const float m = -light;
  const float t1 = Clamp(3.0f * b, 0.0f, 0.5f);
  const float k = 3.0f * b > 0.5f ? 0.5f / b : 3.0f;
  const float c2 = Clamp(0.8f * util.highlight_peak, 0.15f, 0.5f);
  const float t2 = (1.0f - t1) * c2 + t1;
  const float t3 = (t2 + 1.0f) * 0.5f;
  p->black_level = b > 0.0f ? b * LinearStep(m, 0.0f, t1) : 0.0f;
  const float q = k > 0.0f ? m / k : 1.0f;
  const float u = w < 0.0f ? 0.0f : fminf(fmaxf(0.5f * b, 0.04f), fminf(w, 0.6f * q));
  const float l3 = LinearStep(m, t2, t3);
  const float l4 = LinearStep(m, t3, 1.0f);
  // Each stage multiplies by up to 1.5, so the white level can exceed 1; the levels stretch then
  // scales by less than 1 and darkens the whole picture.
  p->white_level = (1.0f - u) * (l3 * 1.5f + (1.0f - l3)) * (l4 * 1.5f + (1.0f - l4));
  p->shadow_boost = 0.5f * l4;
  p->highlight_compression = LinearStep(m, t1, t2);
  p->lower_half_gain = 1.0f;
}

// The four scalars of the matrix that follow from the tone parameters.
struct MatrixScalars {
  float gain_blend;
  float saturation_multiplier;
  float levels_scale;
  float levels_offset;
};

MatrixScalars ComputeMatrixScalars(const ColorSmartSlidersUtil& util, const LumaParams& luma,
                                   float color) {
  MatrixScalars s;
  // Decides how a tone gain is shared between the full RGB gain and the luma-only gain. The more
  // saturated the shadows, the smaller the RGB share, since that share also amplifies chroma: 0.5
  // gives 0.35, and from about 0.733 on it is 0.
  s.gain_blend = Clamp(1.1f + -1.4999999f * util.shadows_saturation_p999, 0.0f, 0.5f);
  // Both halves meet at 1 for a strength of 0. Boosting is quadratic, so 0.5 gives 1.5 and 1 gives
  // 3; reducing is linear and reaches grey at -1.
  s.saturation_multiplier = color > 0.0f ? 2.0f * color * color + 1.0f : color + 1.0f;
  const float range = luma.white_level - luma.black_level;
  // An empty or inverted range falls back to a scale of 1 instead of dividing by zero or flipping
  // the tones.
  s.levels_scale = range > 0.0f ? 1.0f / range : 1.0f;
  s.levels_offset = -(luma.black_level * s.levels_scale);
  return s;
}

// The table and the single-colour path both come through here, so they cannot disagree on the
// order of these many float arguments.
CurvePoint CurveAt(const LumaParams& p, float gain_blend, float x) {
  return ComputeCurvePoint(gain_blend, x, p.shadow_boost, p.shadow_pivot, p.gamma,
                           p.highlight_compression, p.highlight_pivot, p.lower_half_gain);
}

// Has no bounds check of its own; the curve must have passed IsCurve and i must be below 256.
void SetCurveEntry(PixelBytes* curve, int i, float value) {
  memcpy(curve->buffer.host + 4 * static_cast<size_t>(i), &value, sizeof(value));
}

bool IsCurve(const PixelBytes& curve) {
  const buffer_t& b = curve.buffer;
  return b.host != nullptr && b.elem_size == 4 && b.extent[0] == kCurveSize && b.stride[0] == 1;
}

float Chroma(const float rgb[3]) {
  float cb = -0.114572f * rgb[0] - 0.385428f * rgb[1] + 0.5f * rgb[2];
  float cr = 0.5f * rgb[0] - 0.454153f * rgb[1] - 0.045847f * rgb[2];
  return sqrtf(cb * cb + cr * cr);
}

// Luma and chroma of the skin colour after the table of (light, color).
float ProcessedLuma(const ColorSmartSlidersUtil& util, float light, float color,
                    const float skin[3]) {
  float out[3];
  // The result is ignored, so the record must already be known to be valid; otherwise out would be
  // read uninitialised. GetAdjustedAutoFixValueWithFaceInfo checks that before calling.
  ProcessColorCustomMatrixStandard(util, light, color, skin, out);
  return 0.212671f * out[0] + 0.71516f * out[1] + 0.072169f * out[2];
}

float ProcessedChroma(const ColorSmartSlidersUtil& util, float light, float color,
                      const float skin[3]) {
  float out[3];
  ProcessColorCustomMatrixStandard(util, light, color, skin, out);
  // Doubled to match the scale of the measured skin chroma, which is twice the radius in the Cb/Cr
  // plane.
  return 2.0f * Chroma(out);
}

}  // namespace

ColorCustomMatrix::ColorCustomMatrix() {
  // Allocation results are not reported from here; PreComputeStandard checks the curves before it
  // writes to them.
  for (PixelBytes* curve : {&lift, &gain, &shadows_level, &highlights_level}) {
    curve->InitFromDimensions(kCurveSize, 1, 1, 4, 32);
  }
}

bool AnalyzeHistograms(ColorSmartSlidersUtil* util, const buffer_t& luma,
                       const buffer_t& saturation, const buffer_t& shadows_saturation) {
  // Cleared first and set last, so a failure part way leaves the record refused by later calls
  // even if it was valid before.
  util->valid = false;
  if (!AnalyzeLuma(luma, util)) return false;
  if (!Percentiles(saturation, &util->saturation_p95, &util->saturation_p999)) return false;
  float unused_p95;
  if (!Percentiles(shadows_saturation, &unused_p95, &util->shadows_saturation_p999)) return false;
  util->valid = true;
  return true;
}

bool GetAutofixValueForLight(const ColorSmartSlidersUtil& util, float* light) {
  if (!util.valid) {
    LOG(ERROR) << "GetAutofixValueForLight() called on invalid data";
    return false;
  }
  const float b = fminf(util.black, 0.24f);
  const float w = fminf(1.0f - util.white, 0.24f);
  // d is the unused range at the white end minus that at the black end; m is positive when the
  // quartiles sit low. Both positive mean a dark picture, which asks for more light.
  const float d = w - b;
  const float m = (1.0f - util.p75) - util.p25;
  const float h = util.highlight_peak;
  const float s = util.shadow_peak;
  if (d < -0.1f && m < -0.1f) {
    // A light picture of low contrast.
    const float s3 = Clamp(3.0f * b, 0.0f, 0.5f);
    const float c = Clamp(0.8f * h, 0.15f, 0.5f);
    const float t = ((1.0f - s3) * c + s3) - s3;
    *light = fmaxf(-(t * h + s3), -0.33f);
  } else {
    *light = fminf(1.24f * d + (0.36f * h + (0.4f * m + 0.44f * s)), 1.0f);
  }
  return true;
}

// The product of two falling ramps: the first drops from 0.375 to 0 as the 95th percentile goes
// from 0.1 to 0.45, the second from 1 to 0 as the 99.9th goes from 0.45 to 0.65. Either one alone
// can rule out a boost.
bool GetAutofixValueForColor(const ColorSmartSlidersUtil& util, float* color) {
  if (!util.valid) {
    LOG(ERROR) << "GetAutofixValueForColor() called on invalid data";
    return false;
  }
  *color = Clamp(-1.0714285f * util.saturation_p95 + 0.48214287f, 0.0f, 0.375f) *
           Clamp(-5.0000005f * util.saturation_p999 + 3.2500002f, 0.0f, 1.0f);
  return true;
}

// Uses only the size of the light value, not its sign; the record is consulted just for its valid
// flag.
bool GetAutofixValueForPop(const ColorSmartSlidersUtil& util, float* pop, float light) {
  if (!util.valid) {
    LOG(ERROR) << "GetAutofixValueForPop() called on invalid data";
    return false;
  }
  *pop = Clamp(fabsf(light) * 0.6f, 0.225f, 0.5f);
  return true;
}

bool ComputeFaceSkinTone(const buffer_t& ycbcr,
                         const std::vector<orrimo_editing_core::CompactFaceParams>& faces,
                         float* chroma, float* luma) {
  float luma_sum = 0.0f, chroma_sum = 0.0f;
  int measured = 0;
  for (const orrimo_editing_core::CompactFaceParams& face : faces) {
    const auto& box = face.detection_box();
    const int32_t x0 = box.point1().x(), y0 = box.point1().y();
    // Zeroed anew for each face, with luma in row 0 and chroma in row 1. The pipeline writes into
    // this array through the histogram descriptor.
    int32_t counts[2][256] = {};
    buffer_t histogram;
    MakeBuffer2D(&histogram, counts, 256, 2);
    buffer_t input = ycbcr;
    // The pipeline clips the rectangle to the picture; corners from a stored
    // edit list must not overflow on the way there.
    const int32_t width = ClampedDifference(box.point2().x(), x0);
    const int32_t height = ClampedDifference(box.point2().y(), y0);
    // One failure abandons the whole measurement, before either output is written.
    if (skin_tone_histogram(&input, x0, y0, width, height, &histogram) != 0) {
      LOG(ERROR) << "skin_tone_histogram failed";
      return false;
    }
    int32_t luma_count = 0;
    float luma_total = 0.0f;
    int32_t chroma_total_count = 0;
    for (int i = 0; i < 256; ++i) {
      luma_count += counts[0][i];
      luma_total += static_cast<float>(i) * kOneOver255 * static_cast<float>(counts[0][i]);
      chroma_total_count += counts[1][i];
    }
    // The mean of the upper 35% of the skin chroma.
    const int32_t threshold = static_cast<int32_t>(0.65f * static_cast<float>(chroma_total_count));
    int32_t running = 0, upper_count = 0;
    float upper_total = 0.0f;
    for (int i = 0; i < 256; ++i) {
      // Bins count only once the running sum has passed the threshold, so the bin that crosses it
      // is itself left out.
      if (running > threshold) {
        upper_count += counts[1][i];
        upper_total += static_cast<float>(i) * kOneOver255 * static_cast<float>(counts[1][i]);
      } else {
        running += counts[1][i];
      }
    }
    luma_sum += luma_count > 0 ? luma_total / static_cast<float>(luma_count) : 0.0f;
    chroma_sum += upper_count > 0 ? upper_total / static_cast<float>(upper_count) : 0.0f;
    ++measured;
  }
  // With no faces the means would divide by zero; the outputs keep their values.
  if (measured == 0) return false;
  *luma = luma_sum / static_cast<float>(measured);
  *chroma = chroma_sum / static_cast<float>(measured);
  return true;
}

bool GetAdjustedAutoFixValueWithFaceInfo(const ColorSmartSlidersUtil& util, float* light,
                                         float* color, float chroma, float luma) {
  if (!util.valid) {
    LOG(ERROR) << "GetAdjustedAutoFixValueWithFaceInfo called on invalid data";
    return false;
  }
  const float h = chroma * 0.5f;
  // Builds an RGB colour with this luma, Cb = 0 and all the chroma in Cr. For chroma 0.08 and luma
  // 0.25, h is 0.04 and the colour is about (0.313, 0.231, 0.25).
  const float skin[3] = {1.5748f * h + luma, -0.4681243f * h + luma, luma};

  float l = *light;
  float f = ProcessedLuma(util, l, *color, skin);
  if (f < 0.38f) {
    // The limit is fixed from the starting light. The test precedes the step, so the result may
    // end up to one step of 0.02 beyond it; the downward search behaves alike.
    const float limit = fminf(l + 0.5f, 1.0f);
    while (l <= limit && ProcessedLuma(util, l, *color, skin) < 0.38f) l += 0.02f;
  } else if (f > 0.5f) {
    const float limit = fmaxf(l - 0.5f, -0.2f);
    while (l > limit && ProcessedLuma(util, l, *color, skin) > 0.5f) l -= 0.02f;
  }

  // Colour is searched after light and with the adjusted light, because the tone curves change the
  // chroma as well.
  float c = *color;
  float g = ProcessedChroma(util, l, c, skin);
  if (g < 0.12f) {
    while (c <= 0.3f && ProcessedChroma(util, l, c, skin) < 0.12f) c += 0.02f;
  } else if (g > 0.26f) {
    while (c > -0.02f && ProcessedChroma(util, l, c, skin) > 0.26f) c -= 0.02f;
  }
  *light = l;
  *color = c;
  return true;
}

bool GetLumaParams(const ColorSmartSlidersUtil& util, float light, LumaParams* params) {
  if (!util.valid) {
    LOG(ERROR) << "GetLumaParams() called on invalid data";
    return false;
  }
  ComputeLumaParams(util, light, params);
  return true;
}

bool PreComputeStandard(const ColorSmartSlidersUtil& util, ColorCustomMatrix* matrix, float light,
                        float color) {
  if (!util.valid) {
    LOG(ERROR) << "PreComputeStandard() called on invalid data";
    return false;
  }
  // A curve whose allocation failed is the default one-byte image; nothing
  // may be written into it.
  for (const PixelBytes* curve :
       {&matrix->lift, &matrix->gain, &matrix->shadows_level, &matrix->highlights_level}) {
    if (!IsCurve(*curve)) {
      LOG(ERROR) << "PreComputeStandard() called without its curve images";
      return false;
    }
  }
  // Binds to the base part of the matrix, so the tone parameters are written straight into it.
  // They and gain_blend have to be in place before the curve loop reads them.
  LumaParams& luma = *matrix;
  ComputeLumaParams(util, light, &luma);
  MatrixScalars scalars = ComputeMatrixScalars(util, luma, color);
  matrix->gain_blend = scalars.gain_blend;
  matrix->saturation_multiplier = scalars.saturation_multiplier;
  matrix->levels_scale = scalars.levels_scale;
  matrix->levels_offset = scalars.levels_offset;
  for (int i = 0; i < kCurveSize; ++i) {
    CurvePoint point = CurveAt(luma, matrix->gain_blend, static_cast<float>(i) * kOneOver255);
    SetCurveEntry(&matrix->lift, i, point.lift);
    SetCurveEntry(&matrix->gain, i, point.gain);
    SetCurveEntry(&matrix->shadows_level, i, point.shadows_level);
    SetCurveEntry(&matrix->highlights_level, i, point.highlights_level);
  }
  return true;
}

// Expects x in [0, 1]: above 1 the base of the first power goes negative and powf yields NaN. Both
// callers of CurveAt keep to that range.
CurvePoint ComputeCurvePoint(float gain_blend, float x, float shadow_boost, float shadow_pivot,
                             float gamma, float highlight_compression, float highlight_pivot,
                             float lower_half_gain) {
  const float k = gain_blend;
  const float g1 = fmaxf((shadow_pivot - 0.18f) * 4.5f + 4.5f, 0.01f);
  const float p = x > 0.0f ? 1.0f - powf(1.0f - x, g1) : 0.0f;
  // A gain of 1 + 1.3 * shadow_boost at black that fades to 1 at white.
  float v = (1.0f + 1.3f * shadow_boost) * (1.0f - p) + p;
  // Zero at gamma 1, the value ComputeLumaParams sets, so there the lift comes from the highlight
  // term alone.
  const float q = x > 0.0f && gamma > 0.0f ? powf(x, 1.0f / gamma) - x : 0.0f;
  if (x > 0.0f && lower_half_gain > 1.0f) {
    // 2 - 2y, written as y * -2 + 2.
    auto falloff = [](float y) { return Clamp(y * -2.0f + 2.0f, 0.0f, 1.0f); };
    float w = falloff(x);
    // Averages three taps around 0.5, where the falloff has its corner, to avoid a visible kink in
    // the curve.
    if (x > 0.4f && x < 0.6f) w = (falloff(x + 0.1f) + falloff(x) + falloff(x - 0.1f)) * 0.3333f;
    v = static_cast<float>(static_cast<double>(v) * (static_cast<double>(lower_half_gain * w) +
                                                     1.0 - static_cast<double>(w)));
  }
  float s = 0.0f;
  if (x < 1.0f && highlight_compression != 0.0f) {
    const float g2 = fmaxf((highlight_pivot - 0.18f) * 4.5f + 4.5f, 0.01f);
    const float r = x > 0.0f ? powf(x, g2) : 0.0f;
    const float t = (1.0f + 1.3f * highlight_compression) * r + (1.0f - r);
    // Equals (1 - t) * (1 - x): zero or negative for a positive compression, so it pulls
    // highlights down while white stays fixed.
    s = (t * x + (1.0f - t)) - x;
  }
  CurvePoint point;
  point.lift = q + s;
  // Both factors are 1 when v is 1, whatever k is. With v = 1.2 and k = 0.5 each becomes 1.1,
  // about the full gain when multiplied.
  point.gain = v * k + (1.0f - k);
  point.shadows_level = 0.0f;
  point.highlights_level = v * (1.0f - k) + k;
  return point;
}

bool ProcessColorCustomMatrixStandard(const ColorSmartSlidersUtil& util, float light, float color,
                                      const float rgb[3], float processed[3]) {
  if (!util.valid) {
    LOG(ERROR) << "ProcessColorCustomMatrixStandard called on invalid data";
    return false;
  }
  LumaParams luma;
  ComputeLumaParams(util, light, &luma);
  const MatrixScalars m = ComputeMatrixScalars(util, luma, color);
  const float s = m.levels_scale, o = m.levels_offset, cm = m.saturation_multiplier;
  const float r = rgb[0], g = rgb[1], b = rgb[2];

  // Clamped because it is the curve position; the stretched channels further down are left
  // unclamped.
  const float y = Clamp(s * (0.71516f * g + 0.212671f * r + 0.072169f * b) + o, 0.0f, 1.0f);
  const CurvePoint curve = CurveAt(luma, m.gain_blend, y);

  const float cb = -0.114572f * r - 0.385428f * g + 0.5f * b;
  const float cr = 0.5f * r - 0.454153f * g - 0.045847f * b;
  float hue = atan2f(cr, cb);
  if (hue < 0.0f) hue += kTwoPi;
  const float ch = sqrtf(cb * cb + cr * cr);

  // The boost also fades towards strong chroma, reaching zero at 0.5. For ch = 0.2 the weight is
  // 0.6, so a multiplier of 3 acts as 2.2.
  const float mw = (1.0f - 2.0f * ch) * SaturationWeight(ch);
  float sm = (cm * mw + 1.0f) - mw;
  const float sc = Clamp(sm, 0.0f, 1.3f);
  // Zero within 0.375 of hue 2 and 1 from a distance of 0.5. Skin hues lie there, so their boost
  // is capped at 1.3, and the cap blends out before the window below ends.
  const float hw =
      Clamp(static_cast<float>(static_cast<double>(fabsf(hue - 2.0f)) * 8.0 - 3.0), 0.0f, 1.0f);
  if (y >= 0.0f && y <= 1.0f && hue > 1.5f && hue < 2.5f && ch > 0.005f && ch < 0.3f) {
    sm = sm * hw + sc * (1.0f - hw);
  }
  // A reduction bypasses the weighting and the skin cap: greys, skin and strong colours are scaled
  // alike, down to full grey at 0.
  if (cm <= 1.0f) sm = cm;

  const float rl = r * s + o, gl = g * s + o, bl = b * s + o;
  // highlights_level touches luma only, while gain and lift act on all three channels below. The
  // results are not clamped to [0, 1].
  const float yl = (0.71516f * gl + 0.212671f * rl + 0.072169f * bl) * curve.highlights_level +
                   curve.shadows_level;
  const float cbl = (-0.385428f * gl - 0.114572f * rl + 0.5f * bl) * sm;
  const float crl = (0.5f * rl - 0.454153f * gl - 0.045847f * bl) * sm;
  processed[0] = (yl + 1.5748f * crl) * curve.gain + curve.lift;
  processed[1] = ((yl - 0.1873243f * cbl) - 0.4681243f * crl) * curve.gain + curve.lift;
  processed[2] = (yl + 1.8556f * cbl) * curve.gain + curve.lift;
  return true;
}

}  // namespace orrimo_editing_mobile
