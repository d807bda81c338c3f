#include "editor/pipelines/resize_image_bilinear.h"

#include "editor/pipelines/legacy_buffer.h"
#include "resize_image_bilinear_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int resize_image_bilinear(buffer_t* input, int32_t src_width, int32_t src_height,
                                     int32_t src_channels, int32_t dst_width, int32_t dst_height,
                                     int32_t dst_channels, buffer_t* resize_image_bilinear_output) {
  if (int error = CheckBuffersNotNull(
          {{input, "input"}, {resize_image_bilinear_output, "resize_image_bilinear_output"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(resize_image_bilinear_output, bytes, 3);
  return resize_image_bilinear_hl(in.get(), src_width, src_height, src_channels, dst_width,
                                  dst_height, dst_channels, out.get());
}
