/*
 * Three entry points with one pattern: reject null descriptors, wrap them with the element type
 * and rank the pipeline declares, and return its result code. The wrappers are destroyed after the
 * call, which is when sizes found by a bounds query reach the caller's descriptors.
 */
#include "editor/pipelines/histograms.h"

#include "editor/pipelines/legacy_buffer.h"
#include "image_histogram_hl.h"
#include "single_channel_image_histogram_hl.h"
#include "skin_tone_histogram_hl.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

namespace {
const halide_type_t kBytes = halide_type_of<uint8_t>();
const halide_type_t kCounts = halide_type_of<int32_t>();
}  // namespace

extern "C" int image_histogram(buffer_t* input, int32_t width, int32_t height, buffer_t* hist) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {hist, "hist"}})) return error;
  LegacyBuffer in(input, kBytes, 3);
  LegacyBuffer out(hist, kCounts, 2);
  // A negative width or height is passed on as it is; the pipeline raises it to 0 and so returns
  // cleared bins.
  return image_histogram_hl(in.get(), width, height, out.get());
}

extern "C" int single_channel_image_histogram(buffer_t* input, int32_t width, int32_t height,
                                              buffer_t* hist) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {hist, "hist"}})) return error;
  LegacyBuffer in(input, kBytes, 2);
  LegacyBuffer out(hist, kCounts, 1);
  return single_channel_image_histogram_hl(in.get(), width, height, out.get());
}

extern "C" int skin_tone_histogram(buffer_t* input, int32_t min_x, int32_t min_y, int32_t width,
                                   int32_t height, buffer_t* hist) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {hist, "hist"}})) return error;
  LegacyBuffer in(input, kBytes, 3);
  LegacyBuffer out(hist, kCounts, 2);
  // The pipeline clips the rectangle: min_x = -10 with width = 50 counts columns 0 to 39 of an
  // image at least 40 wide.
  return skin_tone_histogram_hl(in.get(), min_x, min_y, width, height, out.get());
}
