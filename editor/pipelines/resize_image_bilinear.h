// Scales an 8-bit image (column, row, channel; any layout) to another width
// and height by corner-aligned bilinear interpolation in fixed point.
// Destination channels at or above src_channels become 255; dst_channels is
// accepted and not used. Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_RESIZE_IMAGE_BILINEAR_H_
#define EDITOR_PIPELINES_RESIZE_IMAGE_BILINEAR_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

extern "C" int resize_image_bilinear(buffer_t* input, int32_t src_width, int32_t src_height,
                                     int32_t src_channels, int32_t dst_width, int32_t dst_height,
                                     int32_t dst_channels, buffer_t* resize_image_bilinear_output);

#endif  // EDITOR_PIPELINES_RESIZE_IMAGE_BILINEAR_H_
