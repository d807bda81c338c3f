#include "editor/pipelines/box_filter_rows.h"

#include <HalideRuntime.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "editor/pipelines/row_path_checks.h"

namespace editor {
namespace pipelines {
namespace {

constexpr int kMinWidth = 16;  // the pipeline's limits
constexpr int kMinHeight = 4;
constexpr int kMaxReach = 2;  // samples either side of the centre for windows up to 5
constexpr int kVector = 32;   // output pixels of one vector
constexpr int kRingRows = 2 * kMaxReach + 1;
constexpr int kStripRows = 32;  // output rows of one task

// Samples either side of the centre that a window of K reads: the full
// samples and, for an even K, the two half-weight ones.
template <int K>
constexpr int Reach() {
  return K >= 4 ? 2 : 1;
}

// One output of a pass from the samples at offsets -Reach .. Reach (s points
// at the centre one), rounded down: an odd K averages K samples, an even K
// averages K - 1 samples plus half of the next one on each side.
template <int K>
int Blur(const int* s) {
  if constexpr (K == 2) return (s[-1] + 2 * s[0] + s[1]) / 4;
  if constexpr (K == 3) return (s[-1] + s[0] + s[1]) / 3;
  if constexpr (K == 4) return (s[-2] + 2 * (s[-1] + s[0] + s[1]) + s[2]) / 8;
  return (s[-2] + s[-1] + s[0] + s[1] + s[2]) / 5;
}

// Where the row's samples lie: `src` at the output's first column, `left`
// and `right` columns of the input beyond the output's first and last one.
struct Line {
  const uint8_t* src;
  int width, left, right;
};

// Output columns whose samples need no clamping, [first, last].
template <int K>
void Interior(const Line& line, int* first, int* last) {
  *first = std::max(0, Reach<K>() - line.left);
  *last = std::min(line.width - 1, line.width - 1 + line.right - Reach<K>());
}

// The horizontal pass at column x, the samples clamped into the input.
template <int K>
uint8_t BlurAt(const Line& line, int x) {
  int s[2 * kMaxReach + 1];
  for (int t = -Reach<K>(); t <= Reach<K>(); ++t) {
    const int i = std::min(std::max(x + t, -line.left), line.width - 1 + line.right);
    s[kMaxReach + t] = line.src[i];
  }
  return static_cast<uint8_t>(Blur<K>(s + kMaxReach));
}

using HorizontalFunction = void (*)(const Line& line, uint8_t* dst);
using VerticalFunction = void (*)(const uint8_t* const* rows, int width, uint8_t* dst);

#if defined(__x86_64__) || defined(__i386__)
#define PHONE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The window sum of 16-bit lanes s[0 .. 2 Reach], divided as Blur divides:
// the sums stay below 2^11, for which the multiply-high by 0xcccd and a shift
// by 2 is exactly a division by 5, and 0xaaab with 1 one by 3.
template <int K>
PHONE_AVX2_INLINE __m256i Weigh(const __m256i* s) {
  if constexpr (K == 2) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(s[0], s[2]), _mm256_add_epi16(s[1], s[1]));
    return _mm256_srli_epi16(sum, 2);
  } else if constexpr (K == 3) {
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(s[0], s[1]), s[2]);
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(-0x5555)), 1);
  } else {
    const __m256i inner = _mm256_add_epi16(_mm256_add_epi16(s[1], s[2]), s[3]);
    const __m256i outer = _mm256_add_epi16(s[0], s[4]);
    if constexpr (K == 4) {
      return _mm256_srli_epi16(_mm256_add_epi16(outer, _mm256_add_epi16(inner, inner)), 3);
    } else {
      return _mm256_srli_epi16(
          _mm256_mulhi_epu16(_mm256_add_epi16(outer, inner), _mm256_set1_epi16(-0x3333)), 2);
    }
  }
}

// Even bytes of a vector in the low halves of its 16-bit lanes, odd bytes
// shifted down, and two such halves of results put back together.
PHONE_AVX2_INLINE __m256i Even(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00ff)); }
PHONE_AVX2_INLINE __m256i Odd(__m256i v) { return _mm256_srli_epi16(v, 8); }
PHONE_AVX2_INLINE __m256i Join(__m256i even, __m256i odd) {
  return _mm256_or_si256(even, _mm256_slli_epi16(odd, 8));
}

// 32 outputs of the horizontal pass from x on, all of whose samples lie in
// the row: the loads at each offset give the even outputs' samples as their
// even bytes; the odd outputs' samples are the even bytes one offset further,
// the last offset's as the odd bytes of the last load.
template <int K>
PHONE_AVX2_INLINE void HorizontalVector(const uint8_t* src, int x, uint8_t* dst) {
  constexpr int r = Reach<K>();
  __m256i even[2 * r + 2];
  for (int t = -r; t < r; ++t) {
    even[t + r] = Even(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + t)));
  }
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + r));
  even[2 * r] = Even(last);
  even[2 * r + 1] = Odd(last);
  const __m256i value = Join(Weigh<K>(even), Weigh<K>(even + 1));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), value);
}

// One row of the horizontal pass: the columns near the input's edges one by
// one, the rest in vectors, the last shifted inwards to end on the last
// interior column (IsBoxBlurByRows makes sure there are at least 32).
template <int K>
__attribute__((target("avx2"))) void HorizontalRow(const Line& line, uint8_t* dst) {
  int first, last;
  Interior<K>(line, &first, &last);
  for (int x = 0; x < first; ++x) dst[x] = BlurAt<K>(line, x);
  for (int x = last + 1; x < line.width; ++x) dst[x] = BlurAt<K>(line, x);
  int x = first;
  for (; x + kVector <= last + 1; x += kVector) HorizontalVector<K>(line.src, x, dst);
  if (x <= last) HorizontalVector<K>(line.src, last + 1 - kVector, dst);
}

template <int K>
PHONE_AVX2_INLINE void VerticalVector(const uint8_t* const* rows, int x, uint8_t* dst) {
  constexpr int r = Reach<K>();
  __m256i even[2 * r + 1], odd[2 * r + 1];
  for (int t = 0; t <= 2 * r; ++t) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
    even[t] = Even(v);
    odd[t] = Odd(v);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), Join(Weigh<K>(even), Weigh<K>(odd)));
}

// One output row from the horizontal pass of its rows at offsets -Reach ..
// Reach, `width` >= 32 columns, the last vector shifted inwards.
template <int K>
__attribute__((target("avx2"))) void VerticalRow(const uint8_t* const* rows, int width,
                                                 uint8_t* dst) {
  int x = 0;
  for (; x + kVector <= width; x += kVector) VerticalVector<K>(rows, x, dst);
  if (x < width) VerticalVector<K>(rows, width - kVector, dst);
}
#undef PHONE_AVX2_INLINE

#endif

// Everything a strip reads, filled on the caller's stack.
struct Plan {
  const uint8_t* in;  // the input's first row at the output's first column
  ptrdiff_t in_row;
  int in_rows;
  uint8_t* out;
  ptrdiff_t out_row;
  int out_rows, first_row;  // the output's rows, and its first one's input row
  int width, left, right, pitch;
  HorizontalFunction horizontal;
  VerticalFunction vertical;
  int reach;
};

// A strip of output rows. Ring slot i holds the horizontal pass of the
// input row that `held[i]` names; the rows an output row reads are at most
// five consecutive input rows (clamped), so row r in slot r mod 5 never
// pushes out one that is still needed.
int BlurStrip(void* /*user_context*/, int strip, uint8_t* closure) {
  const Plan& p = *reinterpret_cast<const Plan*>(closure);
  uint8_t* ring = static_cast<uint8_t*>(halide_malloc(nullptr, size_t{kRingRows} * p.pitch));
  if (ring == nullptr) return halide_error_out_of_memory(nullptr);
  int held[kRingRows];
  std::fill(held, held + kRingRows, -1);
  const int first = strip * kStripRows;
  const int end = std::min(first + kStripRows, p.out_rows);
  for (int j = first; j < end; ++j) {
    const uint8_t* rows[kRingRows];
    for (int t = -p.reach; t <= p.reach; ++t) {
      const int r = std::min(std::max(p.first_row + j + t, 0), p.in_rows - 1);
      uint8_t* slot = ring + static_cast<ptrdiff_t>(r % kRingRows) * p.pitch;
      if (held[r % kRingRows] != r) {
        p.horizontal({p.in + r * p.in_row, p.width, p.left, p.right}, slot);
        held[r % kRingRows] = r;
      }
      rows[t + p.reach] = slot;
    }
    p.vertical(rows, p.width, p.out + j * p.out_row);
  }
  halide_free(nullptr, ring);
  return 0;
}

template <int K>
void Choose(Plan* plan) {
#if defined(__x86_64__) || defined(__i386__)
  plan->horizontal = HorizontalRow<K>;
  plan->vertical = VerticalRow<K>;
#endif
  plan->reach = Reach<K>();
}

}  // namespace

bool IsBoxBlurByRows(const buffer_t& in, int window, const buffer_t& out) {
  if (!RowPathHasAvx2() || in.host == nullptr || out.host == nullptr || in.elem_size != 1 ||
      out.elem_size != 1 || in.stride[0] != 1 || out.stride[0] != 1 || window < 2 || window > 5 ||
      out.extent[0] < kMinWidth || out.extent[1] < kMinHeight || !RowPathInside(in, out, 0) ||
      !RowPathInside(in, out, 1) || !RowPathSizesFit(in, 2) || !RowPathSizesFit(out, 2)) {
    return false;
  }
  const int left = out.min[0] - in.min[0];
  const int right = in.min[0] + in.extent[0] - (out.min[0] + out.extent[0]);
  const int first = std::max(0, kMaxReach - left);
  const int last = std::min(out.extent[0] - 1, out.extent[0] - 1 + right - kMaxReach);
  return last - first + 1 >= kVector;
}

int BoxBlurByRows(const buffer_t& in, int window, const buffer_t& out) {
  Plan plan = {};
  plan.in = in.host + (out.min[0] - in.min[0]);
  plan.in_row = in.stride[1];
  plan.in_rows = in.extent[1];
  plan.out = out.host;
  plan.out_row = out.stride[1];
  plan.out_rows = out.extent[1];
  plan.first_row = out.min[1] - in.min[1];
  plan.width = out.extent[0];
  plan.left = std::min(out.min[0] - in.min[0], kMaxReach);
  plan.right = std::min(in.min[0] + in.extent[0] - (out.min[0] + out.extent[0]), kMaxReach);
  plan.pitch = (out.extent[0] + kVector - 1) / kVector * kVector;
  switch (window) {
    case 2:
      Choose<2>(&plan);
      break;
    case 3:
      Choose<3>(&plan);
      break;
    case 4:
      Choose<4>(&plan);
      break;
    default:
      Choose<5>(&plan);
      break;
  }
  const int strips = (out.extent[1] + kStripRows - 1) / kStripRows;
  return halide_do_par_for(nullptr, BlurStrip, 0, strips, reinterpret_cast<uint8_t*>(&plan));
}

}  // namespace pipelines
}  // namespace editor
