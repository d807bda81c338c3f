/*
 * Runs the vignette pipeline on old-style buffers, computing one of its inputs on the way. The
 * entry point rejects null buffers before wrapping them, range-checks the scalars, derives the
 * exponential from the checked diameter and hands everything to the generated filter, whose result
 * code it returns. The exponential splits its argument into a power of two and a small remainder
 * handled by a polynomial.
 */
#include "editor/pipelines/vignette_v2_filter.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "editor/pipelines/legacy_buffer.h"
#include "vignette_v2_filter_hl.h"

namespace editor {
namespace pipelines {

float VignetteFastExponential(float diameter) {
  // A NaN stays NaN; the pipeline refuses it before the value is used.
  const float d = std::min(std::max(diameter, 0.2f), 2.0f);
  // z = (2.5 d - 3) / ln 2, k = floor(z), r = 2.5 d - 3 - k ln 2.
  const float z = d * 3.6067376f + -4.328085f;
  const float k = floorf(z);
  const float r = (d * 2.5f + k * -0.6931472f) + -3.0f;
  const float q = r * r;
  float p = fmaf(q * (q * 0.0131435f + 0.1687389f), r, r);
  p = (q * (q * 0.03668965f + 0.49970514f)) + p;
  // 2^k from its exponent field.
  const int32_t exponent = static_cast<int32_t>(k);
  float scale = 0.0f;
  if (exponent > -127) {
    const uint32_t bits = static_cast<uint32_t>(std::min(exponent + 127, 255)) << 23;
    memcpy(&scale, &bits, sizeof(scale));
  }
  // p approximates exp(r) - 1, so this is (p + 1) * 2^k. For d = 1, k = -1 and r = 0.193, giving
  // 1.213 * 0.5 = 0.607.
  return fmaf(p, scale, scale);
}

}  // namespace pipelines
}  // namespace editor

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;
using editor::pipelines::RangeCheckedScalar;

extern "C" int vignette_v2_filter(buffer_t* input, float center_x, float center_y, float diameter,
                                  buffer_t* f1) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {f1, "f1"}})) return error;
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(f1, bytes, 3);
  const float checked_diameter = RangeCheckedScalar(diameter);
  // A NaN would pass through the clamp and reach the conversion of k to an integer, which is
  // undefined for it, so a diameter that is not finite skips the computation.
  const float exponential = isfinite(checked_diameter)
                                ? editor::pipelines::VignetteFastExponential(checked_diameter)
                                : 0.0f;
  return vignette_v2_filter_hl(in.get(), RangeCheckedScalar(center_x), RangeCheckedScalar(center_y),
                               checked_diameter, exponential, out.get());
}
