/*
 * Refuses null pointers before any wrapper is built, then passes both pictures to the generated
 * pipeline as three-dimensional uint8 buffers and returns its code unchanged.
 */
#include "editor/pipelines/normalize_filter.h"

#include "editor/pipelines/legacy_buffer.h"
#include "normalize_filter_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int normalize_filter(buffer_t* input, buffer_t* result) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {result, "result"}})) return error;
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(result, bytes, 3);
  return normalize_filter_hl(in.get(), out.get());
}
