/*
 * Adapts a buffer_t call to the generated pipeline: a null buffer ends the call with the code from
 * CheckBuffersNotNull, otherwise both pictures are wrapped as three-dimensional 8-bit buffers and
 * the pipeline's own result is returned unchanged.
 */
#include "editor/pipelines/crop_and_rotate_uint8_planar.h"

#include "crop_and_rotate_uint8_planar_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int crop_and_rotate_uint8_planar(buffer_t* input_crop_and_rotate, int input_width,
                                            int input_height, int post_rotate_crop_left,
                                            int post_rotate_crop_top, float rotation_angle,
                                            buffer_t* crop_and_rotate_result) {
  if (int error = CheckBuffersNotNull({{input_crop_and_rotate, "input_crop_and_rotate"},
                                       {crop_and_rotate_result, "crop_and_rotate_result"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  // Both wrappers have to live until the pipeline returns, because it works through what get()
  // hands out.
  LegacyBuffer in(input_crop_and_rotate, bytes, 3);
  LegacyBuffer out(crop_and_rotate_result, bytes, 3);
  return crop_and_rotate_uint8_planar_hl(in.get(), input_width, input_height, post_rotate_crop_left,
                                         post_rotate_crop_top, rotation_angle, out.get());
}
