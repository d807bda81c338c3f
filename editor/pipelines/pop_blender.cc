/*
 * Rejects null buffers, then hands three uint8 wrappers and both strengths to the generated
 * pipeline and returns its code.
 */
#include "editor/pipelines/pop_blender.h"

#include "editor/pipelines/legacy_buffer.h"
#include "pop_blender_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;
using editor::pipelines::RangeCheckedScalar;

extern "C" int pop_blender(buffer_t* input, buffer_t* pop_and_face_mask, float max_face_strength,
                           float strength, buffer_t* result) {
  if (int error = CheckBuffersNotNull(
          {{input, "input"}, {pop_and_face_mask, "pop_and_face_mask"}, {result, "result"}})) {
    return error;
  }
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 3);
  // The face mask is channel 3 of this same buffer, so three channels are too few: the pipeline
  // reads all four.
  LegacyBuffer pop(pop_and_face_mask, bytes, 3);
  LegacyBuffer out(result, bytes, 3);
  return pop_blender_hl(in.get(), pop.get(), RangeCheckedScalar(max_face_strength),
                        RangeCheckedScalar(strength), out.get());
}
