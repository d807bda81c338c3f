#include "editor/pipelines/box_filter_grayscale.h"

#include <stdint.h>

#include <algorithm>

#include "box_filter_grayscale_hl.h"
#include "box_filter_grayscale_small_window_hl.h"
#include "editor/pipelines/legacy_buffer.h"
#include "editor/pipelines/row_path_checks.h"
#if PHONE_PIPELINES_ROW_PATHS
#include "editor/pipelines/box_filter_rows.h"
#endif

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;
using editor::pipelines::RowPathBuffersOverlap;

namespace {

// The window the pipeline uses: max(min(min(W, H) / 2 - 1, 253, box_size), 2).
int64_t Window(const buffer_t& input, uint32_t box_size) {
  const int64_t half_side = std::min(input.extent[0], input.extent[1]) / 2;
  return std::max<int64_t>(std::min<int64_t>({half_side - 1, 253, box_size}), 2);
}

}  // namespace

extern "C" int box_filter_grayscale(buffer_t* input, uint32_t box_size, buffer_t* vert) {
  if (int error = CheckBuffersNotNull({{input, "input"}, {vert, "vert"}})) return error;
#if PHONE_PIPELINES_ROW_PATHS
  // The host build blurs small windows into a separate output by hand; the
  // AArch64 build runs the generated pipelines for every call.
  const int window = static_cast<int>(Window(*input, box_size));
  if (editor::pipelines::IsBoxBlurByRows(*input, window, *vert) &&
      !RowPathBuffersOverlap(*input, *vert, 2)) {
    return editor::pipelines::BoxBlurByRows(*input, window, *vert);
  }
#endif
  const halide_type_t bytes = halide_type_of<uint8_t>();
  LegacyBuffer in(input, bytes, 2);
  LegacyBuffer out(vert, bytes, 2);
  // Small windows into a separate output of at least the smallest size take
  // the fused strips; blurring in place needs the whole horizontal pass
  // first, and an output below the size limits gets its error from the
  // general pipeline, in its order of checks. Both give the same values.
  const bool small = input->host != nullptr && vert->host != nullptr && vert->extent[0] >= 16 &&
                     vert->extent[1] >= 4 && Window(*input, box_size) <= 5 &&
                     !RowPathBuffersOverlap(*input, *vert, 2);
  return (small ? box_filter_grayscale_small_window_hl : box_filter_grayscale_hl)(
      in.get(), box_size, out.get());
}
