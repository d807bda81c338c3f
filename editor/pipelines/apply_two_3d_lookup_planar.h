// Applies a look to a planar RGB picture: the look image holds two colour
// tables side by side; |strength| in [0, 1] blends the neutral table (identity,
// or grey when |is_grayscale|) into the first and the first into the second.
// Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_APPLY_TWO_3D_LOOKUP_PLANAR_H_
#define EDITOR_PIPELINES_APPLY_TWO_3D_LOOKUP_PLANAR_H_

#include "editor/core/buffer_t.h"

extern "C" int apply_two_3d_lookup_planar(buffer_t* input_image, buffer_t* lut, float strength,
                                          bool is_grayscale, buffer_t* result);

#endif  // EDITOR_PIPELINES_APPLY_TWO_3D_LOOKUP_PLANAR_H_
