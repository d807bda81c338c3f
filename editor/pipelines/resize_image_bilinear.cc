#include "editor/pipelines/resize_image_bilinear.h"

#include "editor/pipelines/legacy_buffer.h"
#include "editor/pipelines/resize_bilinear_rows.h"
#include "resize_image_bilinear_hl.h"
#include "resize_image_bilinear_row_pairs_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int resize_image_bilinear(buffer_t* input, int32_t src_width, int32_t src_height,
                                     int32_t src_channels, int32_t dst_width, int32_t dst_height,
                                     int32_t dst_channels, buffer_t* resize_image_bilinear_output) {
  if (int error = CheckBuffersNotNull(
          {{input, "input"}, {resize_image_bilinear_output, "resize_image_bilinear_output"}})) {
    return error;
  }
  // The callers' calls (an output region inside the destination, the input
  // covering what it reads) take the hand-written row path; queries, failing
  // calls and other regions go to the generated pipelines.
  if (editor::pipelines::IsRowResize(*input, src_width, src_height, src_channels, dst_width,
                                     dst_height, *resize_image_bilinear_output)) {
    return editor::pipelines::ResizeByRows(*input, src_width, src_height, src_channels, dst_width,
                                           dst_height, *resize_image_bilinear_output);
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(resize_image_bilinear_output, bytes, 3);
  // Both pipelines give the same values, checks and bounds; they differ in
  // how a task reuses interpolated source rows. A shrink by 2 rows or more
  // skips rows, so there each output row interpolates its own two.
  auto* pipeline = static_cast<int64_t>(src_height) < 2 * static_cast<int64_t>(dst_height) - 1
                       ? resize_image_bilinear_hl
                       : resize_image_bilinear_row_pairs_hl;
  return pipeline(in.get(), src_width, src_height, src_channels, dst_width, dst_height,
                  dst_channels, out.get());
}
