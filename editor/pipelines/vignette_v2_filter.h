// The vignette stage of a render on a planar RGB picture: darkens the luma
// and pulls the chroma towards neutral outside a disc around (center_x *
// width, center_y * height) whose diameter, relative to the half diagonal,
// is |diameter|. center_x and center_y lie in 0 ... 1, diameter in 0.2 ... 2;
// the output f1 must be at least 16 columns wide with rows from 0. Returns 0
// or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_VIGNETTE_V2_FILTER_H_
#define EDITOR_PIPELINES_VIGNETTE_V2_FILTER_H_

#include "editor/core/buffer_t.h"

extern "C" int vignette_v2_filter(buffer_t* input, float center_x, float center_y, float diameter,
                                  buffer_t* f1);

namespace editor {
namespace pipelines {

// exp(2.5 * diameter - 3) as the filter's fast exponential computes it,
// fused steps included; |diameter| is first clamped to 0.2 ... 2.
float VignetteFastExponential(float diameter);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_VIGNETTE_V2_FILTER_H_
