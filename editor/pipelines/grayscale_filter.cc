/*
 * Forwards to the generated grey pipeline through LegacyBuffer wrappers, after rejecting null
 * descriptors.
 */
#include "editor/pipelines/grayscale_filter.h"

#include "editor/pipelines/legacy_buffer.h"
#include "grayscale_filter_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int grayscale_filter(buffer_t* input, buffer_t* grayscale) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {grayscale, "grayscale"}})) return error;
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  // Two dimensions are declared, so whatever the caller's descriptor holds in dimensions 2 and 3
  // is not passed on.
  LegacyBuffer out(grayscale, bytes, 2);
  return grayscale_filter_hl(in.get(), out.get());
}
