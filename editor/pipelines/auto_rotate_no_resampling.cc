/*
 * Adapts the buffer_t entry point to the Halide-generated pipeline, returning early on a null
 * buffer and otherwise passing its result code through.
 */
#include "editor/pipelines/auto_rotate_no_resampling.h"

#include "auto_rotate_no_resampling_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int auto_rotate_no_resampling(buffer_t* input_image, buffer_t* f28) {
  if (int error = CheckBuffersNotNull({{input_image, "input_image"}, {f28, "f28"}})) {
    return error;
  }
  // Type and dimension count here must match the generator's declarations: uint8 in 3 dimensions,
  // float in 2.
  LegacyBuffer in(input_image, halide_type_of<uint8_t>(), 3);
  LegacyBuffer out(f28, halide_type_of<float>(), 2);
  return auto_rotate_no_resampling_hl(in.get(), out.get());
}
