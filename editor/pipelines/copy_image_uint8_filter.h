// Copies an 8-bit image between two buffer_t descriptors of four dimensions
// (column, row, channel, fourth index) in any layout. Output elements outside
// the input's region become 255. Returns 0 or the pipeline's negative result
// code.
#ifndef EDITOR_PIPELINES_COPY_IMAGE_UINT8_FILTER_H_
#define EDITOR_PIPELINES_COPY_IMAGE_UINT8_FILTER_H_

#include "editor/core/buffer_t.h"

extern "C" int copy_image_uint8_filter(buffer_t* copy_input, buffer_t* copy_output);

#endif  // EDITOR_PIPELINES_COPY_IMAGE_UINT8_FILTER_H_
