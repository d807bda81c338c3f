// Separable box blur of a grey image with edge samples repeated; the window
// is max(min(min(width, height) / 2 - 1, 253, box_size), 2) samples. The
// output may be the input buffer, must lie inside the input and must be at
// least 16 wide and 4 high. Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_BOX_FILTER_GRAYSCALE_H_
#define EDITOR_PIPELINES_BOX_FILTER_GRAYSCALE_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

extern "C" int box_filter_grayscale(buffer_t* input, uint32_t box_size, buffer_t* vert);

#endif  // EDITOR_PIPELINES_BOX_FILTER_GRAYSCALE_H_
