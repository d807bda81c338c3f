#include "editor/pipelines/resize_image_bilinear.h"

#include "editor/pipelines/legacy_buffer.h"
#if PHONE_PIPELINES_ROW_PATHS
#include "editor/pipelines/resize_bilinear_rows.h"
#endif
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
#if PHONE_PIPELINES_ROW_PATHS
  // The host build takes the callers' calls (an output region of 5 rows or
  // more inside the destination, the input covering what it reads) through
  // the hand-written row path; queries, failing calls, other regions and
  // every call of the AArch64 build go to the generated pipeline.
  if (editor::pipelines::IsRowResize(*input, src_width, src_height, src_channels, dst_width,
                                     dst_height, *resize_image_bilinear_output)) {
    return editor::pipelines::ResizeByRows(*input, src_width, src_height, src_channels, dst_width,
                                           dst_height, *resize_image_bilinear_output);
  }
#endif
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(resize_image_bilinear_output, bytes, 3);
  return resize_image_bilinear_hl(in.get(), src_width, src_height, src_channels, dst_width,
                                  dst_height, dst_channels, out.get());
}
