/*
 * Connects callers that hold legacy buffer descriptors to the compiled pop details pipeline.
 * pop_details checks and wraps the descriptors, then runs one of two variants; while running, the
 * pipeline calls back into the two extern stages below, which forward to the local Laplacian and
 * the structure mask.
 */
#include "editor/pipelines/pop_details.h"

#include <algorithm>

#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"
#include "editor/pipelines/legacy_buffer.h"
#include "pop_details_with_mask_hl.h"
#include "pop_details_without_mask_hl.h"
#include "structure_mask_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;
using editor::pipelines::RangeCheckedScalar;

extern "C" int pop_details(buffer_t* input, bool use_structure_mask, int remapping_offset_from_top,
                           float strength, buffer_t* result) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {result, "result"}})) return error;
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(result, bytes, 3);
  // The generator fixes use_structure_mask at build time, so the runtime flag picks between two
  // pipelines with the same signature.
  auto* pipeline = use_structure_mask ? &pop_details_with_mask_hl : &pop_details_without_mask_hl;
  return pipeline(in.get(), remapping_offset_from_top, RangeCheckedScalar(strength), out.get());
}

extern "C" int extern_local_laplacians_in_range(halide_buffer_t* input, int width, int height,
                                                int num_precomputed_pyramids,
                                                int remapping_offset_from_top, float sigma,
                                                float alpha, float beta, halide_buffer_t* result) {
  // 3 becomes 4 and 10 becomes 9 for this stage only; the pipeline still holds the caller's value
  // and can refuse it.
  const int offset = std::min(std::max(remapping_offset_from_top, 4), 9);
  return extern_local_laplacians_hl(input, width, height, num_precomputed_pyramids, offset, sigma,
                                    alpha, beta, result);
}

// Height comes before width here, unlike in the stage above; the generator passes them in this
// order.
extern "C" int extern_structure_mask(halide_buffer_t* face_mask, halide_buffer_t* input,
                                     int mask_height, int mask_width, halide_buffer_t* f225) {
  return structure_mask_hl(face_mask, input, mask_height, mask_width, f225);
}
