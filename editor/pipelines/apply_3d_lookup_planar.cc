#include "editor/pipelines/apply_3d_lookup_planar.h"

#include "apply_3d_lookup_planar_hl.h"
#include "editor/pipelines/legacy_buffer.h"
#if PHONE_PIPELINES_ROW_PATHS
#include "editor/pipelines/lookup_rows.h"
#endif

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int apply_3d_lookup_planar(buffer_t* input_image, buffer_t* lut, buffer_t* result) {
  if (int error =
          CheckBuffersNotNull({{input_image, "input_image"}, {lut, "lut"}, {result, "result"}})) {
    return error;
  }
#if PHONE_PIPELINES_ROW_PATHS
  // The host build gathers each entry's three bytes at once; the AArch64
  // build runs the generated pipeline for every call.
  if (editor::pipelines::IsLookupByRows(*input_image, *lut, *result)) {
    return editor::pipelines::LookupByRows(*input_image, *lut, *result);
  }
#endif
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input_image, bytes, 3);
  LegacyBuffer table(lut, bytes, 3);
  LegacyBuffer out(result, bytes, 3);
  return apply_3d_lookup_planar_hl(in.get(), table.get(), out.get());
}
