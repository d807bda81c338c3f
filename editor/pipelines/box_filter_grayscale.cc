#include "editor/pipelines/box_filter_grayscale.h"

#include "box_filter_grayscale_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int box_filter_grayscale(buffer_t* input, uint32_t box_size, buffer_t* vert) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {vert, "vert"}})) return error;
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 2);
  LegacyBuffer out(vert, bytes, 2);
  return box_filter_grayscale_hl(in.get(), box_size, out.get());
}
