#include "editor/pipelines/box_filter_grayscale.h"

#include <stdint.h>

#include <algorithm>

#include "box_filter_grayscale_hl.h"
#include "box_filter_grayscale_small_window_hl.h"
#include "editor/pipelines/legacy_buffer.h"
#if PHONE_PIPELINES_ROW_PATHS
#include "editor/pipelines/box_filter_rows.h"
#endif

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

namespace {

// Whether the bytes that two 2-dimensional 8-bit buffers span overlap.
bool Overlap(const buffer_t& a, const buffer_t& b) {
  auto span = [](const buffer_t& buffer, uintptr_t* first, uintptr_t* last) {
    int64_t low = 0, high = 0;
    for (int d = 0; d < 2; ++d) {
      const int64_t reach = static_cast<int64_t>(buffer.extent[d] - 1) * buffer.stride[d];
      (reach < 0 ? low : high) += reach;
    }
    *first = reinterpret_cast<uintptr_t>(buffer.host) + low;
    *last = reinterpret_cast<uintptr_t>(buffer.host) + high;
  };
  uintptr_t a_first, a_last, b_first, b_last;
  span(a, &a_first, &a_last);
  span(b, &b_first, &b_last);
  return a_first <= b_last && b_first <= a_last;
}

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
  if (editor::pipelines::IsBoxBlurByRows(*input, window, *vert) && !Overlap(*input, *vert)) {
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
                     !Overlap(*input, *vert);
  return (small ? box_filter_grayscale_small_window_hl : box_filter_grayscale_hl)(
      in.get(), box_size, out.get());
}
