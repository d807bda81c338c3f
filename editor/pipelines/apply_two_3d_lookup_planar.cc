/*
 * Runs the generated two-table look pipeline on legacy buffers, once null pointers have been
 * refused, and returns its result code.
 */
#include "editor/pipelines/apply_two_3d_lookup_planar.h"

#include "apply_two_3d_lookup_planar_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;
using editor::pipelines::RangeCheckedScalar;

extern "C" int apply_two_3d_lookup_planar(buffer_t* input_image, buffer_t* lut, float strength,
                                          bool is_grayscale, buffer_t* result) {
  if (int error =
          CheckBuffersNotNull({{input_image, "input_image"}, {lut, "lut"}, {result, "result"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input_image, bytes, 3);
  LegacyBuffer table(lut, bytes, 3);
  LegacyBuffer out(result, bytes, 3);
  // The generator declares strength with a range of 0 to 1, so the value goes through
  // RangeCheckedScalar first; the flag has no range and is passed directly.
  return apply_two_3d_lookup_planar_hl(in.get(), table.get(), RangeCheckedScalar(strength),
                                       is_grayscale, out.get());
}
