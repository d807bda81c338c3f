// The face protection mask of the pop filter, width x height bytes: 0 inside
// each of the first num_faces boxes of face_bounding_boxes (float32, 4 x n:
// left, top, right, bottom in normalised picture coordinates), 2550 times the
// normalised distance to the nearest box, truncated, and 255 from a distance
// of 0.1 onwards (everywhere without faces). Returns 0 or the pipeline's
// negative result code.
#ifndef EDITOR_PIPELINES_POP_FACE_PROTECTION_MASK_H_
#define EDITOR_PIPELINES_POP_FACE_PROTECTION_MASK_H_

#include "editor/core/buffer_t.h"

extern "C" int pop_face_protection_mask(int width, int height, buffer_t* face_bounding_boxes,
                                        int num_faces, buffer_t* mask);

#endif  // EDITOR_PIPELINES_POP_FACE_PROTECTION_MASK_H_
