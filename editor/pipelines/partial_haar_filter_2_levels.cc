/*
 * Turns away null pointers, wraps both buffers with three dimensions and returns the generated
 * pipeline's code.
 */
#include "editor/pipelines/partial_haar_filter_2_levels.h"

#include "editor/pipelines/legacy_buffer.h"
#include "partial_haar_filter_2_levels_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int partial_haar_filter_2_levels(buffer_t* input, buffer_t* iter2_next_result) {
  if (int error =
          CheckBuffersNotNull({{input, "input"}, {iter2_next_result, "iter2_next_result"}})) {
    return error;
  }
  LegacyBuffer in(input, halide_type_of<uint8_t>(), 3);
  // Coefficients need 16 bits: a 4 x 4 block sum reaches 16 * 255 = 4080.
  LegacyBuffer out(iter2_next_result, halide_type_of<int16_t>(), 3);
  return partial_haar_filter_2_levels_hl(in.get(), out.get());
}
