/*
 * Runs the generated 3D LUT pipeline on buffer_t arguments: after a null check, four
 * one-dimensional float tables and a three-dimensional byte output are wrapped for it, and its
 * result code goes back to the caller.
 */
#include "editor/pipelines/color_correction_3dlut_generator.h"

#include "color_correction_3dlut_generator_hl.h"
#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int color_correction_3dlut_generator(buffer_t* lut_final_lift, buffer_t* lut_final_gain,
                                                buffer_t* lut_shadows_level,
                                                buffer_t* lut_highlights_level, float initial_lift,
                                                float initial_gain, float saturation,
                                                buffer_t* correct) {
  // Must precede the wrappers, which are built from these pointers; a non-zero code returns before
  // the pipeline runs.
  if (int error = CheckBuffersNotNull({{lut_final_lift, "lut_final_lift"},
                                       {lut_final_gain, "lut_final_gain"},
                                       {lut_shadows_level, "lut_shadows_level"},
                                       {lut_highlights_level, "lut_highlights_level"},
                                       {correct, "correct"}})) {
    return error;
  }
  // A buffer_t records an element size but no type or dimension count, so both are stated here:
  // 4-byte elements could equally be integers.
  const halide_type_t table = halide_type_of<float>();
  LegacyBuffer lift(lut_final_lift, table, 1);
  LegacyBuffer gain(lut_final_gain, table, 1);
  LegacyBuffer shadows(lut_shadows_level, table, 1);
  LegacyBuffer highlights(lut_highlights_level, table, 1);
  LegacyBuffer out(correct, halide_type_of<uint8_t>(), 3);
  // The wrappers are locals, destroyed only after this call has produced its result.
  return color_correction_3dlut_generator_hl(lift.get(), gain.get(), shadows.get(),
                                             highlights.get(), initial_lift, initial_gain,
                                             saturation, out.get());
}
