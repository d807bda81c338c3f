/*
 * Adapts the C entry point to the generated pipeline: the three descriptors are checked for null
 * before being wrapped as 8-bit buffers of 2, 3 and 2 dimensions, and the pipeline's result code
 * is returned unchanged.
 */
#include "editor/pipelines/structure_mask.h"

#include "editor/pipelines/legacy_buffer.h"
#include "structure_mask_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int structure_mask(buffer_t* face_mask, buffer_t* input, int mask_height, int mask_width,
                              buffer_t* f225) {
  if (int error =
          CheckBuffersNotNull({{face_mask, "face_mask"}, {input, "input"}, {f225, "f225"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer faces(face_mask, bytes, 2);
  LegacyBuffer in(input, bytes, 3);
  LegacyBuffer out(f225, bytes, 2);
  return structure_mask_hl(faces.get(), in.get(), mask_height, mask_width, out.get());
}
