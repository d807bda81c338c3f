/*
 * Lets callers with old-style buffer_t images run the three colour statistics pipelines. Each
 * entry point checks its pointers, wraps the buffers as uint8 images with a fixed number of
 * dimensions, runs the pipeline and hands back its result code. The two saturation functions share
 * one path and differ only in the pipeline they pass to it.
 */
#include "editor/pipelines/color_statistics.h"

#include "editor/pipelines/legacy_buffer.h"
#include "rgb_to_ycbcr_hl.h"
#include "saturation_from_ycbcr_hl.h"
#include "shadows_saturation_from_ycbcr_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

namespace {

const halide_type_t kBytes = halide_type_of<uint8_t>();

int RunSaturation(int (*pipeline)(halide_buffer_t*, halide_buffer_t*), buffer_t* input,
                  buffer_t* saturation) {
  // The check runs before the wrappers are built, and its error code is returned unchanged.
  if (int error = CheckBuffersNotNull({{input, "input"}, {saturation, "saturation"}})) {
    return error;
  }
  LegacyBuffer in(input, kBytes, 3);
  // The result is a single plane, so it has two dimensions where the input has a third for the
  // channel.
  LegacyBuffer out(saturation, kBytes, 2);
  return pipeline(in.get(), out.get());
}

}  // namespace

extern "C" int rgb_to_ycbcr(buffer_t* input, buffer_t* f1) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {f1, "f1"}})) return error;
  LegacyBuffer in(input, kBytes, 3);
  LegacyBuffer out(f1, kBytes, 3);
  return rgb_to_ycbcr_hl(in.get(), out.get());
}

extern "C" int saturation_from_ycbcr(buffer_t* input, buffer_t* saturation) {
  return RunSaturation(&saturation_from_ycbcr_hl, input, saturation);
}

extern "C" int shadows_saturation_from_ycbcr(buffer_t* input, buffer_t* saturation) {
  return RunSaturation(&shadows_saturation_from_ycbcr_hl, input, saturation);
}
