// The render-time pop stage: result = input + s * (pop detail - 128) per
// colour channel, truncated into 0 ... 255, where the pop image
// pop_and_face_mask holds the detail in channels 0-2 and the face protection
// mask A in channel 3, and s = min(max_face_strength + (strength -
// max_face_strength) * A / 255, strength). Both strengths lie in 0 ... 2.
// Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_POP_BLENDER_H_
#define EDITOR_PIPELINES_POP_BLENDER_H_

#include "editor/core/buffer_t.h"

extern "C" int pop_blender(buffer_t* input, buffer_t* pop_and_face_mask, float max_face_strength,
                           float strength, buffer_t* result);

#endif  // EDITOR_PIPELINES_POP_BLENDER_H_
