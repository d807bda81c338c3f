/*
 * Adapts legacy descriptors to the generated pipeline: the null check comes first because
 * LegacyBuffer dereferences its pointer, and the wrappers must outlive the call, since their
 * destructors write bounds-query answers back.
 */
#include "editor/pipelines/gaussian_weighted_mean.h"

#include "editor/pipelines/legacy_buffer.h"
#include "gaussian_weighted_mean_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int gaussian_weighted_mean(buffer_t* input, buffer_t* result, float center_x,
                                      float center_y) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {result, "result"}})) return error;
  LegacyBuffer in(input, halide_type_of<uint8_t>(), 3);
  LegacyBuffer out(result, halide_type_of<float>(), 1);
  return gaussian_weighted_mean_hl(in.get(), center_x, center_y, out.get());
}
