#include "editor/pipelines/copy_image_uint8_filter.h"

#include "copy_image_uint8_filter_hl.h"
#include "editor/pipelines/legacy_buffer.h"
#if PHONE_PIPELINES_ROW_PATHS
#include "editor/pipelines/copy_rgb_to_planes.h"
#endif

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

extern "C" int copy_image_uint8_filter(buffer_t* copy_input, buffer_t* copy_output) {
  if (int error = CheckBuffersNotNull({{copy_input, "copy_input"}, {copy_output, "copy_output"}})) {
    return error;
  }
#if PHONE_PIPELINES_ROW_PATHS
  // The host build splits whole interleaved RGB pixels into planes by hand
  // (streaming its stores past the caches for large pictures); the AArch64
  // build runs the generated pipeline for every call.
  if (editor::pipelines::IsRgbToPlanesCopy(*copy_input, *copy_output)) {
    return editor::pipelines::CopyRgbToPlanes(*copy_input, *copy_output);
  }
#endif
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(copy_input, bytes, 4);
  LegacyBuffer out(copy_output, bytes, 4);
  return copy_image_uint8_filter_hl(in.get(), out.get());
}
