// Builds the colour-and-light 3D lookup table (17 x 289 x 3, interleaved) from
// the editor's four 256-entry float tables and three scalars. Returns 0 or the
// pipeline's negative result code.
#ifndef EDITOR_PIPELINES_COLOR_CORRECTION_3DLUT_GENERATOR_H_
#define EDITOR_PIPELINES_COLOR_CORRECTION_3DLUT_GENERATOR_H_

#include "editor/core/buffer_t.h"

extern "C" int color_correction_3dlut_generator(buffer_t* lut_final_lift, buffer_t* lut_final_gain,
                                                buffer_t* lut_shadows_level,
                                                buffer_t* lut_highlights_level, float initial_lift,
                                                float initial_gain, float saturation,
                                                buffer_t* correct);

#endif  // EDITOR_PIPELINES_COLOR_CORRECTION_3DLUT_GENERATOR_H_
