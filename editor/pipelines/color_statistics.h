// Colour statistics of the auto-enhance analysis, over planar uint8 images:
//   rgb_to_ycbcr: RGB (channels 0-2) to full-range YCbCr in f1 (channels 0-2);
//   saturation_from_ycbcr: the saturation of a YCbCr image (reads Cb and Cr);
//   shadows_saturation_from_ycbcr: the same where Y <= 60, else 0.
// Each returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_COLOR_STATISTICS_H_
#define EDITOR_PIPELINES_COLOR_STATISTICS_H_

#include "editor/core/buffer_t.h"

extern "C" {
int rgb_to_ycbcr(buffer_t* input, buffer_t* f1);
int saturation_from_ycbcr(buffer_t* input, buffer_t* saturation);
int shadows_saturation_from_ycbcr(buffer_t* input, buffer_t* saturation);
}

#endif  // EDITOR_PIPELINES_COLOR_STATISTICS_H_
