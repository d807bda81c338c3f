#include "editor/pipelines/copy_image_uint8_filter.h"

#include "copy_image_uint8_filter_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int copy_image_uint8_filter(buffer_t* copy_input, buffer_t* copy_output) {
  if (int error = CheckBuffersNotNull({{copy_input, "copy_input"}, {copy_output, "copy_output"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(copy_input, bytes, 4);
  LegacyBuffer out(copy_output, bytes, 4);
  return copy_image_uint8_filter_hl(in.get(), out.get());
}
