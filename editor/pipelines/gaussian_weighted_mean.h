// Gaussian-weighted mean brightness of an image (minimum 0 in every
// dimension) around (center_x, center_y) in pixels, sigma a quarter of each
// side, averaged over the channels, into |result|[0] (float32, one dimension,
// which must contain index 0; its other elements become 0). Returns 0 or the pipeline's
// negative result code.
#ifndef EDITOR_PIPELINES_GAUSSIAN_WEIGHTED_MEAN_H_
#define EDITOR_PIPELINES_GAUSSIAN_WEIGHTED_MEAN_H_

#include "editor/core/buffer_t.h"

extern "C" int gaussian_weighted_mean(buffer_t* input, buffer_t* result, float center_x,
                                      float center_y);

#endif  // EDITOR_PIPELINES_GAUSSIAN_WEIGHTED_MEAN_H_
