/*
 * Lets callers with legacy buffers run the generated affine pipeline: null arguments are refused
 * first, then each buffer is wrapped with its element type and dimension count.
 */
#include "editor/pipelines/affine.h"

#include "affine_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int affine(buffer_t* input_image, buffer_t* inv_transform, buffer_t* f3) {
  if (int error = CheckBuffersNotNull(
          {{input_image, "input_image"}, {inv_transform, "inv_transform"}, {f3, "f3"}})) {
    return error;
  }
  LegacyBuffer in(input_image, halide_type_of<uint8_t>(), 3);
  // The matrix is the one float buffer; both pictures are uint8.
  LegacyBuffer matrix(inv_transform, halide_type_of<float>(), 2);
  LegacyBuffer out(f3, halide_type_of<uint8_t>(), 3);
  return affine_hl(in.get(), matrix.get(), out.get());
}
