// Estimates the tilt of a picture (uint8, column x row x channel, mins 0,
// stride 1 along rows) from the direction of its strong edges and writes it,
// in degrees, to every element of the float output f28 (0 when the edge
// directions are not coherent). Returns 0 or the pipeline's negative result
// code.
#ifndef EDITOR_PIPELINES_AUTO_ROTATE_NO_RESAMPLING_H_
#define EDITOR_PIPELINES_AUTO_ROTATE_NO_RESAMPLING_H_

#include "editor/core/buffer_t.h"

extern "C" int auto_rotate_no_resampling(buffer_t* input_image, buffer_t* f28);

#endif  // EDITOR_PIPELINES_AUTO_ROTATE_NO_RESAMPLING_H_
