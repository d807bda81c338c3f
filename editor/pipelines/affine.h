// Warps a planar 8-bit RGB image: output pixel (x, y, c) samples the input
// bilinearly, in 1/32 pixel, at N * (x + 0.5, y + 0.5, 1) - 0.5, where
// inv_transform (float32, 3 x 2) holds the first two rows of the inverse
// matrix N (element (i, j) = N[j][i]). Returns 0 or the pipeline's negative
// result code.
#ifndef EDITOR_PIPELINES_AFFINE_H_
#define EDITOR_PIPELINES_AFFINE_H_

#include "editor/core/buffer_t.h"

extern "C" int affine(buffer_t* input_image, buffer_t* inv_transform, buffer_t* f3);

#endif  // EDITOR_PIPELINES_AFFINE_H_
