// 256-bin int32 histograms of 8-bit images (bins in dimension 0 with stride 1):
//   image_histogram: hist(v, c) counts channel c of input over columns
//     0 .. width - 1 and rows 0 .. height - 1, c = 0 ... 2;
//   single_channel_image_histogram: hist(v) over the same window;
//   skin_tone_histogram: for the skin-coloured pixels of the rectangle at
//     (min_x, min_y) of width x height in a YCbCr image, the luma into
//     hist(v, 0) and the chroma into hist(v, 1).
// Each clears every bin first and returns 0 or the pipeline's negative result
// code.
#ifndef EDITOR_PIPELINES_HISTOGRAMS_H_
#define EDITOR_PIPELINES_HISTOGRAMS_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

extern "C" {
int image_histogram(buffer_t* input, int32_t width, int32_t height, buffer_t* hist);
int single_channel_image_histogram(buffer_t* input, int32_t width, int32_t height, buffer_t* hist);
int skin_tone_histogram(buffer_t* input, int32_t min_x, int32_t min_y, int32_t width,
                        int32_t height, buffer_t* hist);
}

#endif  // EDITOR_PIPELINES_HISTOGRAMS_H_
