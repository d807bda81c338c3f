#include "editor/pipelines/resize_bilinear_rows.h"

#include <HalideRuntime.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "editor/pipelines/row_path_checks.h"

namespace editor {
namespace pipelines {
namespace {

constexpr int kLanes = 16;      // output pixels weighed at a time, in 16-bit lanes
constexpr int kPickLanes = 8;   // columns whose pairs a few byte shuffles bring
constexpr int kWindow = 16;     // bytes of one shuffled load
constexpr int kMaxWindows = 5;  // loads a block of columns may take before it is fetched by bytes
constexpr int kStripRows = 8;   // output rows of one task
constexpr int kMinStripRows = 4;
constexpr int kSerialHeight = 5;  // below this many destination rows no strips are needed
// Bytes ahead of its reads that a new source row is prefetched by the passes
// that read one row each: the row is read once, and without it the loads
// wait on memory although the rows lie one after the other.
constexpr int kAhead = 2048;

typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
constexpr uint16_t kMax = 255;  // the weights of a pair add up to this
constexpr uint16_t kHalf = 128;

// (first * (255 - w) + second * w) / 255 rounded half up, by the pipeline's
// shift and add, for 16 lanes; the result stored as 16 bytes at `to`. A
// macro rather than a function: a 32-byte vector passed by value changes the
// calling convention between the instruction-set variants below.
#define PHONE_WEIGH16(first, second, w, to)                     \
  do {                                                          \
    U16x16 t = (first) * (kMax - (w)) + (second) * (w) + kHalf; \
    t = (t + (t >> 8)) >> 8;                                    \
    const U8x16 bytes = __builtin_convertvector(t, U8x16);      \
    memcpy((to), &bytes, sizeof(bytes));                        \
  } while (0)
#define PHONE_LOAD16(from, v)                     \
  do {                                            \
    U8x16 bytes;                                  \
    memcpy(&bytes, (from), sizeof(bytes));        \
    (v) = __builtin_convertvector(bytes, U16x16); \
  } while (0)

// A row interpolated along x from its fetched pairs (first neighbour in the
// low byte) and the column weights, `padded` columns.
#define PHONE_WEIGH_PAIRS_BODY                        \
  for (int x = 0; x < padded; x += kLanes) {          \
    U16x16 both, w;                                   \
    memcpy(&both, pairs + x, sizeof(both));           \
    PHONE_LOAD16(weight + x, w);                      \
    PHONE_WEIGH16(both& kMax, both >> 8, w, row + x); \
  }

// An output row mixed from its two interpolated source rows, `count`
// columns (a multiple of the vector).
#define PHONE_MIX_ROWS_BODY                 \
  const U16x16 w = U16x16{} + wy;           \
  for (int x = 0; x < count; x += kLanes) { \
    U16x16 a, b;                            \
    PHONE_LOAD16(top + x, a);               \
    PHONE_LOAD16(bottom + x, b);            \
    PHONE_WEIGH16(a, b, w, target + x);     \
  }

using WeighPairsFunction = void (*)(const uint16_t* pairs, const uint8_t* weight, int padded,
                                    uint8_t* row);
using MixRowsFunction = void (*)(const uint8_t* top, const uint8_t* bottom, uint16_t wy, int count,
                                 uint8_t* target);

void WeighPairs(const uint16_t* pairs, const uint8_t* weight, int padded, uint8_t* row) {
  PHONE_WEIGH_PAIRS_BODY
}

void MixRows(const uint8_t* top, const uint8_t* bottom, uint16_t wy, int count, uint8_t* target) {
  PHONE_MIX_ROWS_BODY
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void WeighPairsAvx2(const uint16_t* pairs, const uint8_t* weight,
                                                    int padded, uint8_t* row) {
  PHONE_WEIGH_PAIRS_BODY
}

__attribute__((target("avx2"))) void MixRowsAvx2(const uint8_t* top, const uint8_t* bottom,
                                                 uint16_t wy, int count,
                                                 uint8_t* target){PHONE_MIX_ROWS_BODY}

WeighPairsFunction ChooseWeighPairs() {
  return __builtin_cpu_supports("avx2") ? WeighPairsAvx2 : WeighPairs;
}
MixRowsFunction ChooseMixRows() { return __builtin_cpu_supports("avx2") ? MixRowsAvx2 : MixRows; }
#else
WeighPairsFunction ChooseWeighPairs() { return WeighPairs; }
MixRowsFunction ChooseMixRows() { return MixRows; }
#endif

// (src - 1) / (dst - 1) in 16.16 fixed point, rounded half up; for a
// destination 1 or 2 long, (src - 1) * 65536. As the pipeline, in 64 bits.
int64_t Step(int32_t src, int32_t dst) {
  const int64_t n = int64_t{dst} - 1;
  const int64_t d = n >= 2 ? n : 1;
  const int64_t h = n >= 2 ? n / 2 : 0;
  return (int64_t{src} * 65536 - 65536 + h) / d;
}

// The neighbours and weight of one output position along an axis.
struct Sample {
  int32_t a, b;  // the first and second neighbour, clamped into the source
  uint8_t weight;
};

// Columns: the second neighbour is the next column, or the column itself at
// the last one. Rows: both neighbours are clamped.
Sample Column(int64_t step, int64_t at, int32_t size) {
  const int64_t p = step * at;
  const int32_t a =
      static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(p >> 16, 0), size - 1));
  return {a, std::min(a + 1, size - 1), static_cast<uint8_t>((p & 0xffff) / 257)};
}

Sample Row(int64_t step, int64_t at, int32_t size) {
  const int64_t p = step * at;
  const int64_t i = p >> 16;
  const int64_t last = size - 1;
  return {static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(i, 0), last)),
          static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(i + 1, 0), last)),
          static_cast<uint8_t>((p & 0xffff) / 257)};
}

bool Covers(const buffer_t& in, int d, int64_t first, int64_t last) {
  return in.min[d] <= first && last <= int64_t{in.min[d]} + in.extent[d] - 1;
}

struct Plan;
using OnePassFunction = void (*)(const Plan& p, const uint8_t* source, const uint8_t* held,
                                 bool held_on_top, uint8_t* row, uint16_t wy, int direct,
                                 uint8_t* target);

// Everything a strip reads, filled on the caller's stack.
struct Plan {
  const buffer_t* in;
  const buffer_t* out;
  int32_t src_height, src_channels;
  int64_t step_y;
  int width, padded;  // output columns, and rounded up to whole vectors
  // Per output column: the offsets of its two source columns from the
  // input's first column, and its weight; padded with copies of the last.
  const int32_t* left;
  const int32_t* right;
  const uint8_t* weight;
  // Per output column the weights of its first and second neighbour, 255 -
  // weight and weight, as byte pairs for the AVX2 multiply-add.
  const uint8_t* pair_weight;
  // The leading columns whose two source bytes are adjacent (stride 1 and
  // not the last source column), fetched as one 16-bit load.
  int adjacent;
  // Per block of kPickLanes columns whose source bytes all lie in the
  // kWindow-byte windows from its first column's left neighbour on (stride
  // 1, inside the input's row): `windows` of them (0 when the block is
  // fetched by bytes), and from `orders + order_at` one byte order per
  // window that picks the block's pairs out of it (bytes found in other
  // windows are zeroed, so the picks of all windows are or-ed). `orders`
  // is null when no block is fetched that way.
  const uint8_t* orders;
  const int32_t* order_at;
  const uint8_t* windows;
  WeighPairsFunction weigh;
  MixRowsFunction mix;
  // Interpolates an output row's one new source row and mixes the output row
  // in the same pass, where the processor has the vectors for it (else null).
  OnePassFunction interpolate_one_and_mix;
};

using FetchFunction = void (*)(const Plan& p, const uint8_t* source, uint16_t* pairs);

#if defined(__x86_64__) || defined(__i386__)
// Helpers of the loops below, inlined into them whatever their size: a call
// would pass the vectors through memory.
#define PHONE_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline
#define PHONE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#define PHONE_AVX512_INLINE __attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline

// The pairs of a block of columns that the plan fetches by windows: one
// load and one byte shuffle per window, or-ed.
PHONE_SSSE3_INLINE __m128i PickBlock(const uint8_t* from, const uint8_t* orders, int windows) {
  __m128i pairs = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(orders)));
  for (int w = 1; w < windows; ++w) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + w * kWindow));
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(orders + w * kWindow));
    pairs = _mm_or_si128(pairs, _mm_shuffle_epi8(bytes, order));
  }
  return pairs;
}

// The blocks of columns that the plan marks come from their windows; the
// others are fetched byte by byte.
__attribute__((target("ssse3"))) void FetchShuffled(const Plan& p, const uint8_t* source,
                                                    uint16_t* pairs) {
  for (int x = 0; x < p.padded; x += kPickLanes) {
    const int block = x / kPickLanes;
    const int windows = p.windows[block];
    if (windows > 0) {
      const __m128i picked = PickBlock(source + p.left[x], p.orders + p.order_at[block], windows);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + x), picked);
    } else {
      for (int i = x; i < x + kPickLanes; ++i) {
        pairs[i] = static_cast<uint16_t>(source[p.left[i]] | (source[p.right[i]] << 8));
      }
    }
  }
}

// FetchShuffled for two rows in one pass over the tables, the lines of the
// next output row's rows prefetched (`next_a`, `next_b`, or null).
__attribute__((target("ssse3"))) void FetchTwoShuffled(const Plan& p, const uint8_t* a,
                                                       const uint8_t* b, uint16_t* pairs_a,
                                                       uint16_t* pairs_b, const uint8_t* next_a,
                                                       const uint8_t* next_b) {
  for (int x = 0; x < p.padded; x += kPickLanes) {
    const int32_t l = p.left[x];
    if (next_a != nullptr) {
      __builtin_prefetch(next_a + l);
      __builtin_prefetch(next_b + l);
    }
    const int block = x / kPickLanes;
    const int windows = p.windows[block];
    if (windows > 0) {
      const uint8_t* orders = p.orders + p.order_at[block];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs_a + x), PickBlock(a + l, orders, windows));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs_b + x), PickBlock(b + l, orders, windows));
    } else {
      for (int i = x; i < x + kPickLanes; ++i) {
        pairs_a[i] = static_cast<uint16_t>(a[p.left[i]] | (a[p.right[i]] << 8));
        pairs_b[i] = static_cast<uint16_t>(b[p.left[i]] | (b[p.right[i]] << 8));
      }
    }
  }
}

// The pairs of one block of columns, from its windows or byte by byte.
PHONE_SSSE3_INLINE __m128i FetchBlock(const Plan& p, const uint8_t* source, int x) {
  const int block = x / kPickLanes;
  const int windows = p.windows[block];
  if (windows > 0) return PickBlock(source + p.left[x], p.orders + p.order_at[block], windows);
  uint16_t pairs[kPickLanes];
  for (int i = 0; i < kPickLanes; ++i) {
    pairs[i] = static_cast<uint16_t>(source[p.left[x + i]] | (source[p.right[x + i]] << 8));
  }
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
}

// The pipeline's rounding division by 255 of a sum t (below 65281) that
// already holds the 128 of the rounding: (t + (t >> 8)) >> 8, which equals
// the high half of t * 257, one multiply.
PHONE_AVX2_INLINE __m256i Divide255(__m256i t) {
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// (first * (255 - w) + second * w + 128) with the pipeline's rounding
// division by 255, for 16 lanes of 16 bits, as PHONE_WEIGH16.
PHONE_AVX2_INLINE __m256i Weigh(__m256i first, __m256i second, __m256i w) {
  return Divide255(_mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(first, _mm256_sub_epi16(_mm256_set1_epi16(kMax), w)),
                       _mm256_mullo_epi16(second, w)),
      _mm256_set1_epi16(kHalf)));
}

// A vector of 16 pairs (first neighbour in the low byte) interpolated with
// their columns' byte pairs of weights (255 - w, w) from `pair_weight`, by
// one multiply-add of bytes: the pixels' top bits flipped make them signed
// (pixel - 128), so the sum of the two products is the pipeline's sum less
// 32768 and stays within -32640 .. 32385, never saturating; flipping the
// sum's top bit adds the 32768 back.
PHONE_AVX2_INLINE __m256i WeighPairs16(__m256i pairs, const uint8_t* pair_weight) {
  const __m256i sum =
      _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair_weight)),
                           _mm256_xor_si256(pairs, _mm256_set1_epi8(-128)));
  return Divide255(_mm256_xor_si256(sum, _mm256_set1_epi16(-32768)));
}

// The pairs of the 16 columns from x on: where both blocks of 8 take one
// window each (their orders then lie one after the other), the two windows
// in the two halves of one vector and one byte shuffle for both; otherwise
// each block as FetchBlock fetches it.
PHONE_AVX2_INLINE __m256i FetchPairs16(const Plan& p, const uint8_t* source, int x) {
  const int block = x / kPickLanes;
  uint16_t windows;
  memcpy(&windows, p.windows + block, sizeof(windows));
  if (windows == 0x0101) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p.left[x]));
    const __m128i high =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + p.left[x + kPickLanes]));
    const __m256i order =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.orders + p.order_at[block]));
    return _mm256_shuffle_epi8(_mm256_set_m128i(high, low), order);
  }
  return _mm256_set_m128i(FetchBlock(p, source, x + kPickLanes), FetchBlock(p, source, x));
}

// The 16 low bytes of two vectors' lanes, in order: a's in the low half, b's
// in the high half.
PHONE_AVX2_INLINE __m256i Narrow(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
}

// Two new source rows fetched by windows and interpolated along x in one
// pass, without storing their pairs; the first `direct` columns (whole
// vectors) of the output row mixed from them with weight `wy` into `target`
// on the way. The next output row's rows prefetched as in FetchTwoShuffled.
__attribute__((target("avx2"))) void InterpolateTwoShuffled(const Plan& p, const uint8_t* a,
                                                            const uint8_t* b, uint8_t* row_a,
                                                            uint8_t* row_b, const uint8_t* next_a,
                                                            const uint8_t* next_b, uint16_t wy,
                                                            int direct, uint8_t* target) {
  const __m256i vertical = _mm256_set1_epi16(static_cast<int16_t>(wy));
  // The plan's fields in registers: the stores below could otherwise alias
  // them.
  const Plan plan = p;
  for (int x = 0; x < plan.padded; x += kLanes) {
    if (next_a != nullptr) {
      __builtin_prefetch(next_a + plan.left[x]);
      __builtin_prefetch(next_b + plan.left[x]);
      __builtin_prefetch(next_a + plan.left[x + kPickLanes]);
      __builtin_prefetch(next_b + plan.left[x + kPickLanes]);
    }
    const uint8_t* pair_weight = plan.pair_weight + 2 * x;
    const __m256i top = WeighPairs16(FetchPairs16(plan, a, x), pair_weight);
    const __m256i bottom = WeighPairs16(FetchPairs16(plan, b, x), pair_weight);
    const __m256i rows = Narrow(top, bottom);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_a + x), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row_b + x), _mm256_extracti128_si256(rows, 1));
    if (x < direct) {
      const __m256i mixed = Narrow(Weigh(top, bottom, vertical), _mm256_setzero_si256());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm256_castsi256_si128(mixed));
    }
  }
}

// The 16 columns from x on of InterpolateOneAndMix, the new row's weight
// `fresh_weight` and the held row's `held_weight`.
PHONE_AVX2_INLINE void InterpolateAndMix16(const Plan& p, const uint8_t* source,
                                           const uint8_t* held, __m256i fresh_weight,
                                           __m256i held_weight, uint8_t* row, int x, int direct,
                                           uint8_t* target) {
  const __m256i fresh = WeighPairs16(FetchPairs16(p, source, x), p.pair_weight + 2 * x);
  const __m256i kept =
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(held + x)));
  const __m256i mixed =
      Divide255(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(fresh, fresh_weight),
                                                  _mm256_mullo_epi16(kept, held_weight)),
                                 _mm256_set1_epi16(kHalf)));
  const __m256i both = Narrow(fresh, mixed);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm256_castsi256_si128(both));
  if (x < direct) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm256_extracti128_si256(both, 1));
  }
}

// One new source row interpolated along x into `row` (padded columns) in the
// pass that mixes the first `direct` columns (whole vectors) of the output
// row with weight `wy` into `target`, from it and `held`, the interpolated
// other row (the top one when `held_on_top`).
__attribute__((target("avx2"))) void InterpolateOneAndMix(const Plan& p, const uint8_t* source,
                                                          const uint8_t* held, bool held_on_top,
                                                          uint8_t* row, uint16_t wy, int direct,
                                                          uint8_t* target) {
  const __m256i top_weight = _mm256_set1_epi16(static_cast<int16_t>(kMax - wy));
  const __m256i bottom_weight = _mm256_set1_epi16(static_cast<int16_t>(wy));
  const __m256i fresh_weight = held_on_top ? bottom_weight : top_weight;
  const __m256i held_weight = held_on_top ? top_weight : bottom_weight;
  // The plan's fields in registers: the stores below could otherwise alias
  // them.
  const Plan plan = p;
  for (int x = 0; x < plan.padded; x += kLanes) {
    __builtin_prefetch(source + plan.left[x] + kAhead);
    InterpolateAndMix16(plan, source, held, fresh_weight, held_weight, row, x, direct, target);
  }
}

// The low bytes of 32 lanes of 16 bits, in order.
PHONE_AVX512_INLINE __m256i Narrow32(__m512i v) {
  typedef uint16_t U16x32 __attribute__((vector_size(64)));
  typedef uint8_t U8x32 __attribute__((vector_size(32)));
  return reinterpret_cast<__m256i>(__builtin_convertvector(reinterpret_cast<U16x32>(v), U8x32));
}

// A vector of 32 lanes of 16 bits from two of 16: `low`'s, then `high`'s.
PHONE_AVX512_INLINE __m512i Join(__m256i low, __m256i high) {
  typedef int64_t I64x4 __attribute__((vector_size(32)));
  return reinterpret_cast<__m512i>(__builtin_shufflevector(
      reinterpret_cast<I64x4>(low), reinterpret_cast<I64x4>(high), 0, 1, 2, 3, 4, 5, 6, 7));
}

// InterpolateOneAndMix with AVX-512, 32 columns at a time: where their four
// blocks of 8 take one window each, the four windows in the four quarters of
// one vector and one byte shuffle for all; otherwise two vectors of 16 pairs
// as FetchPairs16 fetches them. The last 16 columns of a row whose padded
// width is an odd number of 16 go as with AVX2.
__attribute__((target("avx2,avx512f,avx512bw"))) void InterpolateOneAndMixAvx512(
    const Plan& p, const uint8_t* source, const uint8_t* held, bool held_on_top, uint8_t* row,
    uint16_t wy, int direct, uint8_t* target) {
  const uint16_t top = kMax - wy;
  const __m512i fresh_weight = _mm512_set1_epi16(static_cast<int16_t>(held_on_top ? wy : top));
  const __m512i held_weight = _mm512_set1_epi16(static_cast<int16_t>(held_on_top ? top : wy));
  // The plan's fields in registers, as in InterpolateOneAndMix.
  const Plan plan = p;
  int x = 0;
  for (; x + 2 * kLanes <= plan.padded; x += 2 * kLanes) {
    __builtin_prefetch(source + plan.left[x] + kAhead);
    const int block = x / kPickLanes;
    uint32_t windows;
    memcpy(&windows, plan.windows + block, sizeof(windows));
    __m512i pairs;
    if (windows == 0x01010101) {
      __m512i bytes = _mm512_zextsi128_si512(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + plan.left[x])));
      bytes = _mm512_inserti32x4(
          bytes,
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + plan.left[x + kPickLanes])), 1);
      bytes = _mm512_inserti32x4(
          bytes,
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + plan.left[x + 2 * kPickLanes])),
          2);
      bytes = _mm512_inserti32x4(
          bytes,
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + plan.left[x + 3 * kPickLanes])),
          3);
      pairs = _mm512_shuffle_epi8(bytes, _mm512_loadu_si512(plan.orders + plan.order_at[block]));
    } else {
      pairs = Join(FetchPairs16(plan, source, x), FetchPairs16(plan, source, x + kLanes));
    }
    // As WeighPairs16 and Weigh, 32 lanes.
    const __m512i sum = _mm512_maddubs_epi16(_mm512_loadu_si512(plan.pair_weight + 2 * x),
                                             _mm512_xor_si512(pairs, _mm512_set1_epi8(-128)));
    const __m512i fresh = _mm512_mulhi_epu16(_mm512_xor_si512(sum, _mm512_set1_epi16(-32768)),
                                             _mm512_set1_epi16(257));
    const __m512i kept =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(held + x)));
    const __m512i mixed = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(fresh, fresh_weight),
                                          _mm512_mullo_epi16(kept, held_weight)),
                         _mm512_set1_epi16(kHalf)),
        _mm512_set1_epi16(257));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), Narrow32(fresh));
    const __m256i out = Narrow32(mixed);
    if (x + 2 * kLanes <= direct) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x), out);
    } else if (x < direct) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + x), _mm256_castsi256_si128(out));
    }
  }
  if (x < plan.padded) {
    InterpolateAndMix16(
        plan, source, held, _mm256_set1_epi16(static_cast<int16_t>(held_on_top ? wy : top)),
        _mm256_set1_epi16(static_cast<int16_t>(held_on_top ? top : wy)), row, x, direct, target);
  }
}

FetchFunction ChooseShuffledFetch() {
  return __builtin_cpu_supports("ssse3") ? FetchShuffled : nullptr;
}

OnePassFunction ChooseOnePass() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) {
    return InterpolateOneAndMixAvx512;
  }
  return RowPathHasAvx2() ? InterpolateOneAndMix : nullptr;
}
#else
FetchFunction ChooseShuffledFetch() { return nullptr; }
OnePassFunction ChooseOnePass() { return nullptr; }
#endif

WeighPairsFunction Weigher() {
  static const WeighPairsFunction weigh = ChooseWeighPairs();
  return weigh;
}

MixRowsFunction Mixer() {
  static const MixRowsFunction mix = ChooseMixRows();
  return mix;
}

OnePassFunction OnePass() {
  static const OnePassFunction one_pass = ChooseOnePass();
  return one_pass;
}

FetchFunction ShuffledFetch() {
  static const FetchFunction fetch = ChooseShuffledFetch();
  return fetch;
}

// Interpolates one source row along x into `row` (padded columns): the two
// neighbours of each column are fetched into `pairs` (first in the low byte),
// then weighted a vector at a time.
void InterpolateRow(const Plan& p, const uint8_t* source, uint16_t* pairs, uint8_t* row) {
  int x = 0;
  if (p.orders != nullptr) {
    ShuffledFetch()(p, source, pairs);
    x = p.padded;
  }
  for (; x < p.adjacent; ++x) {
    uint8_t two[2];
    memcpy(two, source + p.left[x], 2);
    pairs[x] = static_cast<uint16_t>(two[0] | (two[1] << 8));
  }
  for (; x < p.padded; ++x) {
    pairs[x] = static_cast<uint16_t>(source[p.left[x]] | (source[p.right[x]] << 8));
  }
  p.weigh(pairs, p.weight, p.padded, row);
}

const uint8_t* SourceRow(const Plan& p, const uint8_t* plane, int32_t r) {
  return plane + ptrdiff_t{p.in->stride[1]} * (int64_t{r} - p.in->min[1]);
}

// Two source rows that no interpolated row holds yet, fetched in one pass
// over the column table (each entry read once, the two rows' loads in
// flight together), while the lines of the next output row's source rows
// are prefetched where it has other ones (`next_a`, `next_b`, or null).
void FetchTwoRows(const Plan& p, const uint8_t* a, const uint8_t* b, uint16_t* pairs_a,
                  uint16_t* pairs_b, const uint8_t* next_a, const uint8_t* next_b) {
#if defined(__x86_64__) || defined(__i386__)
  if (p.orders != nullptr) {
    FetchTwoShuffled(p, a, b, pairs_a, pairs_b, next_a, next_b);
    return;
  }
#endif
  for (int x0 = 0; x0 < p.padded; x0 += kPickLanes) {
    if (next_a != nullptr) {
      __builtin_prefetch(next_a + p.left[x0]);
      __builtin_prefetch(next_b + p.left[x0]);
    }
    const int end = x0 + kPickLanes;
    int x = x0;
    for (; x < std::min(end, p.adjacent); ++x) {
      uint8_t two[4];
      memcpy(two, a + p.left[x], 2);
      memcpy(two + 2, b + p.left[x], 2);
      pairs_a[x] = static_cast<uint16_t>(two[0] | (two[1] << 8));
      pairs_b[x] = static_cast<uint16_t>(two[2] | (two[3] << 8));
    }
    for (; x < end; ++x) {
      const int32_t l = p.left[x];
      const int32_t r = p.right[x];
      pairs_a[x] = static_cast<uint16_t>(a[l] | (a[r] << 8));
      pairs_b[x] = static_cast<uint16_t>(b[l] | (b[r] << 8));
    }
  }
}

// The two most recently interpolated source rows of one channel.
struct RowCache {
  int32_t source_row[2];
  uint8_t* row[2];

  bool Holds(int32_t r) const { return source_row[0] == r || source_row[1] == r; }

  // The row holding source row `r`, interpolated into the slot that does
  // not hold `keep` when it is not there yet.
  const uint8_t* Get(const Plan& p, const uint8_t* plane, int32_t r, int32_t keep,
                     uint16_t* pairs) {
    for (int i = 0; i < 2; ++i) {
      if (source_row[i] == r) return row[i];
    }
    const int slot = source_row[0] == keep ? 1 : 0;
    InterpolateRow(p, SourceRow(p, plane, r), pairs, row[slot]);
    source_row[slot] = r;
    return row[slot];
  }
};

int ResizeStrip(void* /*user_context*/, int strip, uint8_t* closure) {
  const Plan& p = *reinterpret_cast<const Plan*>(closure);
  const buffer_t& in = *p.in;
  const buffer_t& out = *p.out;
  const int first = strip * kStripRows;
  const int end = std::min(first + kStripRows, out.extent[1]);
  // Scratch: the fetched pairs, two interpolated rows, one mixed row and the
  // pairs of a second row.
  uint8_t* scratch =
      static_cast<uint8_t*>(halide_malloc(nullptr, size_t{7} * static_cast<size_t>(p.padded)));
  if (scratch == nullptr) return halide_error_out_of_memory(nullptr);
  uint16_t* pairs = reinterpret_cast<uint16_t*>(scratch);
  uint8_t* mixed = scratch + 4 * static_cast<size_t>(p.padded);
  uint16_t* other_pairs = reinterpret_cast<uint16_t*>(scratch + 5 * static_cast<size_t>(p.padded));
  RowCache cache;
  const bool dense = out.stride[0] == 1;
  for (int c = 0; c < out.extent[2]; ++c) {
    const int32_t channel = out.min[2] + c;
    uint8_t* out_plane = out.host + ptrdiff_t{out.stride[2]} * c;
    if (channel >= p.src_channels) {
      for (int y = first; y < end; ++y) {
        uint8_t* target = out_plane + ptrdiff_t{out.stride[1]} * y;
        if (dense) {
          memset(target, 255, p.width);
        } else {
          for (int x = 0; x < p.width; ++x) target[ptrdiff_t{out.stride[0]} * x] = 255;
        }
      }
      continue;
    }
    const uint8_t* in_plane = in.host + ptrdiff_t{in.stride[2]} * (int64_t{channel} - in.min[2]);
    cache = {
        {-1, -1},
        {scratch + 2 * static_cast<size_t>(p.padded), scratch + 3 * static_cast<size_t>(p.padded)}};
    for (int y = first; y < end; ++y) {
      const Sample s = Row(p.step_y, int64_t{out.min[1]} + y, p.src_height);
      uint8_t* target = out_plane + ptrdiff_t{out.stride[1]} * y;
      int done = 0;  // leading columns of the output row already written
      if (s.a != s.b && !cache.Holds(s.a) && !cache.Holds(s.b)) {
        // A shrink by 2 rows or more: both rows are new, and so are the
        // next output row's.
        const uint8_t* next_a = nullptr;
        const uint8_t* next_b = nullptr;
        if (y + 1 < end) {
          const Sample n = Row(p.step_y, int64_t{out.min[1]} + y + 1, p.src_height);
          if (n.a != s.a && n.a != s.b && n.b != s.a && n.b != s.b) {
            next_a = SourceRow(p, in_plane, n.a);
            next_b = SourceRow(p, in_plane, n.b);
          }
        }
#if defined(__x86_64__) || defined(__i386__)
        if (p.orders != nullptr && RowPathHasAvx2()) {
          done = dense ? p.width / kLanes * kLanes : 0;
          InterpolateTwoShuffled(p, SourceRow(p, in_plane, s.a), SourceRow(p, in_plane, s.b),
                                 cache.row[0], cache.row[1], next_a, next_b, s.weight, done,
                                 target);
        } else
#endif
        {
          FetchTwoRows(p, SourceRow(p, in_plane, s.a), SourceRow(p, in_plane, s.b), pairs,
                       other_pairs, next_a, next_b);
          p.weigh(pairs, p.weight, p.padded, cache.row[0]);
          p.weigh(other_pairs, p.weight, p.padded, cache.row[1]);
        }
        cache.source_row[0] = s.a;
        cache.source_row[1] = s.b;
      } else if (p.orders != nullptr && p.interpolate_one_and_mix != nullptr && s.a != s.b &&
                 cache.Holds(s.a) != cache.Holds(s.b)) {
        // One new row, as in a shrink by less than 2 or an enlargement:
        // interpolated and mixed in one pass.
        const bool held_on_top = cache.Holds(s.a);
        const int32_t held = held_on_top ? s.a : s.b;
        const int32_t fresh = held_on_top ? s.b : s.a;
        const int slot = cache.source_row[0] == held ? 1 : 0;
        done = dense ? p.width / kLanes * kLanes : 0;
        p.interpolate_one_and_mix(p, SourceRow(p, in_plane, fresh), cache.row[1 - slot],
                                  held_on_top, cache.row[slot], s.weight, done, target);
        cache.source_row[slot] = fresh;
      }
      const uint8_t* top = cache.Get(p, in_plane, s.a, s.b, pairs);
      const uint8_t* bottom = cache.Get(p, in_plane, s.b, s.a, pairs);
      // Whole vectors straight into a dense output row; the rest through
      // the scratch row.
      const int x = dense ? p.width / kLanes * kLanes : 0;
      if (x > done) p.mix(top + done, bottom + done, s.weight, x - done, target + done);
      if (x == p.width) continue;
      p.mix(top + x, bottom + x, s.weight, p.padded - x, mixed + x);
      if (dense) {
        memcpy(target + x, mixed + x, p.width - x);
      } else {
        for (int i = 0; i < p.width; ++i) target[ptrdiff_t{out.stride[0]} * i] = mixed[i];
      }
    }
  }
  halide_free(nullptr, scratch);
  return 0;
}

}  // namespace

bool IsRowResize(const buffer_t& in, int32_t src_width, int32_t src_height, int32_t src_channels,
                 int32_t dst_width, int32_t dst_height, const buffer_t& out) {
  if (in.host == nullptr || out.host == nullptr || in.elem_size != 1 || out.elem_size != 1) {
    return false;
  }
  if (src_width < 1 || src_height < 1 || src_channels < 1 || dst_width < 1 || dst_height < 1) {
    return false;
  }
  for (int d = 0; d < 3; ++d) {
    if (out.extent[d] < 1) return false;
  }
  if (out.min[0] < 0 || int64_t{out.min[0]} + out.extent[0] > dst_width || out.min[1] < 0 ||
      int64_t{out.min[1]} + out.extent[1] > dst_height || out.min[2] < 0 ||
      out.min[2] >= src_channels) {
    return false;
  }
  // Below 5 destination rows the pipeline resizes on the calling thread.
  if (dst_height < kSerialHeight || out.extent[1] < kMinStripRows) return false;
  if (!RowPathSizesFit(in, 3) || !RowPathSizesFit(out, 3)) return false;
  const int64_t step_x = Step(src_width, dst_width);
  const int64_t step_y = Step(src_height, dst_height);
  const int32_t last_x = out.min[0] + out.extent[0] - 1;
  const int32_t last_y = out.min[1] + out.extent[1] - 1;
  const int64_t last_c =
      std::min<int64_t>(int64_t{out.min[2]} + out.extent[2] - 1, src_channels - 1);
  return Covers(in, 0, Column(step_x, out.min[0], src_width).a,
                Column(step_x, last_x, src_width).b) &&
         Covers(in, 1, Row(step_y, out.min[1], src_height).a, Row(step_y, last_y, src_height).b) &&
         Covers(in, 2, out.min[2], last_c);
}

int ResizeByRows(const buffer_t& in, int32_t src_width, int32_t src_height, int32_t src_channels,
                 int32_t dst_width, int32_t dst_height, const buffer_t& out) {
  const int width = out.extent[0];
  const int padded = (width + kLanes - 1) / kLanes * kLanes;
  const int blocks = padded / kPickLanes;
  // left, right and where each block's orders start, then weight, the pair
  // weights, the blocks' window counts and their orders.
  const size_t ints = size_t{2} * static_cast<size_t>(padded) + static_cast<size_t>(blocks);
  const size_t bytes = ints * 4 + size_t{3} * static_cast<size_t>(padded) +
                       static_cast<size_t>(blocks) +
                       static_cast<size_t>(blocks) * kMaxWindows * kWindow;
  uint8_t* tables = static_cast<uint8_t*>(halide_malloc(nullptr, bytes));
  if (tables == nullptr) return halide_error_out_of_memory(nullptr);
  int32_t* left = reinterpret_cast<int32_t*>(tables);
  int32_t* right = left + padded;
  int32_t* order_at = right + padded;
  uint8_t* weight = tables + ints * 4;
  uint8_t* pair_weight = weight + padded;
  uint8_t* windows = pair_weight + 2 * padded;
  uint8_t* orders = windows + blocks;
  const int64_t step_x = Step(src_width, dst_width);
  int adjacent = 0;
  for (int x = 0; x < padded; ++x) {
    const Sample s = Column(step_x, int64_t{out.min[0]} + std::min(x, width - 1), src_width);
    left[x] = static_cast<int32_t>(int64_t{in.stride[0]} * (s.a - in.min[0]));
    right[x] = static_cast<int32_t>(int64_t{in.stride[0]} * (s.b - in.min[0]));
    weight[x] = s.weight;
    pair_weight[2 * x] = static_cast<uint8_t>(kMax - s.weight);
    pair_weight[2 * x + 1] = s.weight;
    if (in.stride[0] == 1 && x < width && s.b == s.a + 1 && adjacent == x) {
      adjacent = x + 1;
    }
  }
  bool any_picked = false;
  const bool shuffled = in.stride[0] == 1 && ShuffledFetch() != nullptr;
  int32_t at = 0;
  for (int block = 0; block < blocks; ++block) {
    const int x0 = block * kPickLanes;
    const int32_t base = left[x0];
    int32_t span = 0;
    bool fits = shuffled;
    for (int x = x0; x < x0 + kPickLanes; ++x) {
      fits = fits && left[x] >= base;
      span = std::max(span, right[x] - base + 1);
    }
    const int n = (span + kWindow - 1) / kWindow;
    fits = fits && n <= kMaxWindows && int64_t{base} + int64_t{n} * kWindow <= in.extent[0];
    windows[block] = static_cast<uint8_t>(fits ? n : 0);
    order_at[block] = at;
    if (!fits) continue;
    any_picked = true;
    uint8_t* order = orders + at;
    memset(order, 0x80, static_cast<size_t>(n) * kWindow);
    for (int x = x0; x < x0 + kPickLanes; ++x) {
      const int32_t two[2] = {left[x] - base, right[x] - base};
      for (int k = 0; k < 2; ++k) {
        order[two[k] / kWindow * kWindow + 2 * (x - x0) + k] =
            static_cast<uint8_t>(two[k] % kWindow);
      }
    }
    at += n * kWindow;
  }
  Plan plan = {&in,
               &out,
               src_height,
               src_channels,
               Step(src_height, dst_height),
               width,
               padded,
               left,
               right,
               weight,
               pair_weight,
               adjacent,
               any_picked ? orders : nullptr,
               order_at,
               windows,
               Weigher(),
               Mixer(),
               OnePass()};
  const int strips = (out.extent[1] + kStripRows - 1) / kStripRows;
  const int result =
      halide_do_par_for(nullptr, ResizeStrip, 0, strips, reinterpret_cast<uint8_t*>(&plan));
  halide_free(nullptr, tables);
  return result;
}

}  // namespace pipelines
}  // namespace editor
