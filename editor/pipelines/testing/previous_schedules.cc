/*
 * Adapts buffer_t arguments to the generated pipelines: each function wraps its input and output
 * in LegacyBuffer objects with a fixed element type and dimension count, passes their get()
 * results on and returns the pipeline's int unchanged. The wrappers are locals, so they live until
 * the call has returned, and the functions share nothing but the constant byte type.
 */
#include "editor/pipelines/testing/previous_schedules.h"

#include "editor/pipelines/legacy_buffer.h"
#include "previous_auto_rotate_no_resampling_hl.h"
#include "previous_box_filter_grayscale_hl.h"
#include "previous_resize_image_bilinear_hl.h"

namespace editor {
namespace pipelines {
namespace testing {

namespace {
const halide_type_t kBytes = halide_type_of<uint8_t>();
}  // namespace

int PreviousResizeImageBilinear(buffer_t* input, int32_t src_width, int32_t src_height,
                                int32_t src_channels, int32_t dst_width, int32_t dst_height,
                                int32_t dst_channels, buffer_t* output) {
  LegacyBuffer in(input, kBytes, 3);
  LegacyBuffer out(output, kBytes, 3);
  return previous_resize_image_bilinear_hl(in.get(), src_width, src_height, src_channels, dst_width,
                                           dst_height, dst_channels, out.get());
}

int PreviousBoxFilterGrayscale(buffer_t* input, uint32_t box_size, buffer_t* output) {
  LegacyBuffer in(input, kBytes, 2);
  LegacyBuffer out(output, kBytes, 2);
  return previous_box_filter_grayscale_hl(in.get(), box_size, out.get());
}

int PreviousAutoRotateNoResampling(buffer_t* input_image, buffer_t* f28) {
  LegacyBuffer in(input_image, kBytes, 3);
  // Float output in two dimensions from a three-dimensional byte input; the other two functions
  // write bytes.
  LegacyBuffer out(f28, halide_type_of<float>(), 2);
  return previous_auto_rotate_no_resampling_hl(in.get(), out.get());
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor
