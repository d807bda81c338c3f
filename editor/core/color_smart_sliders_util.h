// The colour smart sliders: statistics of the luma and saturation histograms
// of the low-resolution picture, and what is computed from them: the
// automatic light, colour and pop values, their correction from the skin tone
// of detected faces, and for given light and colour strengths the tone curves
// and scalars from which the render builds its colour/light table. Levels and
// percentiles are normalised to [0, 1]; strengths lie around [-1, 1]. All
// arithmetic is single precision unless a function says otherwise.
#ifndef EDITOR_CORE_COLOR_SMART_SLIDERS_UTIL_H_
#define EDITOR_CORE_COLOR_SMART_SLIDERS_UTIL_H_

#include <vector>

#include "editor/core/buffer_t.h"
#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_core {
class CompactFaceParams;
}

namespace orrimo_editing_mobile {

// The histogram statistics of one picture (a plain value record). Every
// operation below refuses a record that is not valid.
struct ColorSmartSlidersUtil {
  bool valid = false;  // set once AnalyzeHistograms has succeeded
  float black = 0.0f;  // luma level where the smoothed cumulative first exceeds 0.001
  float white = 1.0f;  // ... first exceeds 0.999
  float p25 = 0.25f;
  float p75 = 0.75f;
  float shadow_peak = 0.0f;     // largest smoothed bin over the 15% of bins from the black bin
  float highlight_peak = 0.3f;  // largest smoothed bin over the top 20% of bins
  float saturation_p999 = 0.3f;
  float saturation_p95 = 0.0f;
  float shadows_saturation_p999 = 0.3f;
};

// The tone parameters that GetLumaParams derives from the light strength.
struct LumaParams {
  float black_level = 0.0f;  // levels stretch: x maps to (x - black) / (white - black)
  float white_level = 0.0f;
  float shadow_boost = 0.0f;
  float shadow_pivot = 0.0f;
  float gamma = 0.0f;
  float highlight_compression = 0.0f;
  float highlight_pivot = 0.0f;
  float lower_half_gain = 0.0f;
};

// Everything the colour/light table generator needs: the tone parameters,
// four scalars and four 256-entry float curves sampled at levels i / 255.
struct ColorCustomMatrix : LumaParams {
  // All scalars 0; the four curves allocated (256 x 1, one float channel).
  ColorCustomMatrix();

  float gain_blend = 0.0f;  // K
  float saturation_multiplier = 0.0f;
  float levels_scale = 0.0f;
  float levels_offset = 0.0f;
  PixelBytes lift;
  PixelBytes gain;
  PixelBytes shadows_level;
  PixelBytes highlights_level;
};

// One sample of the four curves.
struct CurvePoint {
  float lift;
  float gain;
  float shadows_level;
  float highlights_level;
};

// Fills |util| from three 256-bin histograms of 32-bit counts (the Y row of the
// YCbCr histogram, the saturation and the shadows-saturation histograms). False,
// with |util| left invalid, for a histogram that is not 32-bit or not dense.
bool AnalyzeHistograms(ColorSmartSlidersUtil* util, const buffer_t& luma,
                       const buffer_t& saturation, const buffer_t& shadows_saturation);

bool GetAutofixValueForLight(const ColorSmartSlidersUtil& util, float* light);
bool GetAutofixValueForColor(const ColorSmartSlidersUtil& util, float* color);
// From the light value after the face adjustment; in [0.225, 0.5].
bool GetAutofixValueForPop(const ColorSmartSlidersUtil& util, float* pop, float light);

// The mean luma and the mean of the upper 35% of skin chroma over the faces'
// detection boxes of a YCbCr picture (faces in its pixels). Every face counts
// in the means, one without skin pixels with 0. False when no face was
// measured or the skin histogram fails.
bool ComputeFaceSkinTone(const buffer_t& ycbcr,
                         const std::vector<orrimo_editing_core::CompactFaceParams>& faces,
                         float* chroma, float* luma);

// Moves light and colour in steps of 0.02 until the skin colour (luma, chroma)
// renders within the target luma and chroma ranges, or the step limits are
// reached.
bool GetAdjustedAutoFixValueWithFaceInfo(const ColorSmartSlidersUtil& util, float* light,
                                         float* color, float chroma, float luma);

bool GetLumaParams(const ColorSmartSlidersUtil& util, float light, LumaParams* params);

// Fills |matrix| for the light and colour strengths. False for an invalid
// record or a matrix whose curves are not 256 floats.
bool PreComputeStandard(const ColorSmartSlidersUtil& util, ColorCustomMatrix* matrix, float light,
                        float color);

CurvePoint ComputeCurvePoint(float gain_blend, float x, float shadow_boost, float shadow_pivot,
                             float gamma, float highlight_compression, float highlight_pivot,
                             float lower_half_gain);

// What the colour/light table does to one RGB colour (components 0 to 1).
bool ProcessColorCustomMatrixStandard(const ColorSmartSlidersUtil& util, float light, float color,
                                      const float rgb[3], float processed[3]);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_COLOR_SMART_SLIDERS_UTIL_H_
