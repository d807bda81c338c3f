// The checks that the host's hand-written row paths share before they take a
// call from the generated pipeline: a call they cannot take stays with the
// pipeline, which answers it as it always does.
#ifndef EDITOR_PIPELINES_ROW_PATH_CHECKS_H_
#define EDITOR_PIPELINES_ROW_PATH_CHECKS_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// The pipelines address their buffers with 32-bit offsets.
constexpr int64_t kRowPathSizeLimit = int64_t{1} << 31;

// True when dimension d of out is not empty and lies inside in's.
inline bool RowPathInside(const buffer_t& in, const buffer_t& out, int d) {
  const int64_t out_last = int64_t{out.min[d]} + out.extent[d] - 1;
  return out.extent[d] >= 1 && out.min[d] >= in.min[d] &&
         out_last <= int64_t{in.min[d]} + in.extent[d] - 1;
}

// True when every extent times its stride and the product of the extents
// of the first `dims` dimensions stay below 2^31.
inline bool RowPathSizesFit(const buffer_t& b, int dims) {
  int64_t elements = 1;
  for (int d = 0; d < dims; ++d) {
    const int64_t span = int64_t{b.stride[d]} * b.extent[d];
    if (span >= kRowPathSizeLimit || -span >= kRowPathSizeLimit) return false;
    elements *= b.extent[d];
    if (elements >= kRowPathSizeLimit) return false;
  }
  return true;
}

// Whether the bytes that the first `dims` dimensions of two 8-bit buffers
// span overlap.
inline bool RowPathBuffersOverlap(const buffer_t& a, const buffer_t& b, int dims) {
  auto span = [dims](const buffer_t& buffer, uintptr_t* first, uintptr_t* last) {
    int64_t low = 0, high = 0;
    for (int d = 0; d < dims; ++d) {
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

// Whether this processor runs the paths' AVX2 code.
inline bool RowPathHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_ROW_PATH_CHECKS_H_
