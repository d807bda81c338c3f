/*
 * Computes int8 dot products over blocks of 16 values and scales int32 sums back to int8.
 * vin_dotProduct16 selects a variant at compile time; all three add products i and i + 8 in one
 * 16-bit lane and neighbouring lanes into four 32-bit sums, so they agree even where a lane wraps.
 */
#include "vision/vin/vin_int8_dot.h"

#include "vision/ert/ert_numerics.h"

#if defined(VIN_HAVE_SSE2_DOT)
#include <emmintrin.h>
#endif
#if defined(VIN_HAVE_NEON_DOT)
#include <arm_neon.h>
#endif

namespace {

int8 saturate(int64 valueA) {
  return static_cast<int8>(valueA < -128 ? -128 : (valueA > 127 ? 127 : valueA));
}

}  // namespace

int32 vin_dotProduct16Portable(const int8* aA, const int8* bA, int32 blocksA) {
  int32 sums[4] = {0, 0, 0, 0};
  for (int32 block = 0; block < blocksA; ++block, aA += 16, bA += 16) {
    int16 lanes[8];
    for (int32 i = 0; i < 8; ++i) {
      // Exact as long as one operand has no -128: two products reach at most 2 · 128 · 127 =
      // 32512, whereas 2 · 128 · 128 = 32768 wraps to -32768.
      lanes[i] = ert_wrapInt16(aA[i] * bA[i] + aA[i + 8] * bA[i + 8]);
    }
    for (int32 k = 0; k < 4; ++k) {
      sums[k] = ert_wrapAdd(sums[k], lanes[2 * k] + lanes[2 * k + 1]);
    }
  }
  return ert_wrapAdd(ert_wrapAdd(sums[0], sums[1]), ert_wrapAdd(sums[2], sums[3]));
}

#if defined(VIN_HAVE_SSE2_DOT)
int32 vin_dotProduct16Sse2(const int8* aA, const int8* bA, int32 blocksA) {
  const __m128i zero = _mm_setzero_si128();
  // Multiplying by one reduces _mm_madd_epi16 to its widening pairwise sum.
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sums = zero;
  for (int32 block = 0; block < blocksA; ++block, aA += 16, bA += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aA));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bA));
    // Sign extension to 16 bits: values 0 .. 7 in the low half, 8 .. 15 in
    // the high half.
    const __m128i aSign = _mm_cmpgt_epi8(zero, a), bSign = _mm_cmpgt_epi8(zero, b);
    // The compare yields 0xFF for negative bytes, which is their missing high byte: -3 is 0xFD and
    // becomes 0xFFFD.
    const __m128i aLow = _mm_unpacklo_epi8(a, aSign), aHigh = _mm_unpackhi_epi8(a, aSign);
    const __m128i bLow = _mm_unpacklo_epi8(b, bSign), bHigh = _mm_unpackhi_epi8(b, bSign);
    // Every product fits 16 bits; their sum wraps in the lane.
    const __m128i lanes = _mm_add_epi16(_mm_mullo_epi16(aLow, bLow), _mm_mullo_epi16(aHigh, bHigh));
    // Pairwise widening: lanes 2k and 2k + 1 into 32-bit sum k.
    sums = _mm_add_epi32(sums, _mm_madd_epi16(lanes, ones));
  }
  // _mm_store_si128 requires 16-byte alignment.
  alignas(16) int32 parts[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums);
  return ert_wrapAdd(ert_wrapAdd(parts[0], parts[1]), ert_wrapAdd(parts[2], parts[3]));
}
#endif

#if defined(VIN_HAVE_NEON_DOT)
int32 vin_dotProduct16Neon(const int8* aA, const int8* bA, int32 blocksA) {
  int32x4_t sums = vdupq_n_s32(0);
  for (int32 block = 0; block < blocksA; ++block, aA += 16, bA += 16) {
    const int8x16_t a = vld1q_s8(aA);
    const int8x16_t b = vld1q_s8(bA);
    // Products of values 0 .. 7, then those of 8 .. 15 added in the lanes.
    int16x8_t lanes = vmull_s8(vget_low_s8(a), vget_low_s8(b));
    // vmlal_s8 wraps in the lane instead of saturating, which matches the other variants.
    lanes = vmlal_s8(lanes, vget_high_s8(a), vget_high_s8(b));
    // Pairwise widening add into the four 32-bit sums.
    sums = vpadalq_s16(sums, lanes);
  }
  int32 parts[4];
  vst1q_s32(parts, sums);
  return ert_wrapAdd(ert_wrapAdd(parts[0], parts[1]), ert_wrapAdd(parts[2], parts[3]));
}
#endif

int32 vin_dotProduct16(const int8* aA, const int8* bA, int32 blocksA) {
#if defined(VIN_HAVE_NEON_DOT)
  return vin_dotProduct16Neon(aA, bA, blocksA);
#elif defined(VIN_HAVE_SSE2_DOT)
  return vin_dotProduct16Sse2(aA, bA, blocksA);
#else
  return vin_dotProduct16Portable(aA, bA, blocksA);
#endif
}

int8 vin_requantize(int32 accA, int64 shiftA) {
  // From 32 on only the sign of the accumulator is left, and the shifts below stay within 64 bits.
  if (shiftA >= 32) return accA < 0 ? -1 : 0;
  if (shiftA <= 0) {
    // Any non-zero accumulator times 2^8 or more saturates.
    if (accA == 0) return 0;
    if (shiftA <= -8) return accA < 0 ? -128 : 127;
    // The factor is 1 to 128 here, so the int64 product cannot overflow: 3 at shift -5 gives 96,
    // and -3 at shift -6 gives -192, saturated to -128.
    return saturate(static_cast<int64>(accA) * (int64{1} << -shiftA));
  }
  // Adds half the divisor, in 64 bits so that values near INT32_MAX do not overflow. Ties go up:
  // at shift 4, 24 gives 32 >> 4 = 2 and -24 gives -16 >> 4 = -1.
  const int64 rounded = static_cast<int64>(accA) + (int64{1} << (shiftA - 1));
  return saturate(rounded >> shiftA);
}
