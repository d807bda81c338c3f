#ifndef VISION_ERT_ERT_NUMERICS_H_
#define VISION_ERT_ERT_NUMERICS_H_

// Arithmetic whose results the vision library fixes to the bit, whatever the
// compiler or the machine: fused multiply-adds only where written, float to
// integer conversions that saturate instead of being undefined, and integer
// sums that wrap around through unsigned types.

#include <cmath>
#include <limits>
#include <type_traits>

#include "vision/ert/ert_types.h"

// a * b + c rounded once. The build forbids implicit contraction, so every
// fused step of the library is written with these.
inline float ert_fma(float aA, float bA, float cA) { return std::fma(aA, bA, cA); }
inline double ert_fma(double aA, double bA, double cA) { return std::fma(aA, bA, cA); }

// Truncates toward zero to the integer type Int; values beyond its range give
// the nearest limit and NaN gives 0 (the conversion of the phone's processor).
template <typename Int, typename Float>
inline Int ert_truncSat(Float valueA) {
  static_assert(std::is_integral<Int>::value && std::is_floating_point<Float>::value, "");
  if (std::isnan(valueA)) return 0;
  // Both limits are exact in Float: 0 or -2^digits below, 2^digits above.
  const Float top = std::ldexp(Float(1), std::numeric_limits<Int>::digits);
  const Float bottom = std::is_signed<Int>::value ? -top : Float(0);
  if (valueA <= bottom) return std::numeric_limits<Int>::min();
  if (valueA >= top) return std::numeric_limits<Int>::max();
  return static_cast<Int>(valueA);
}

// Rounds to nearest, ties to even, then saturates like ert_truncSat.
template <typename Int, typename Float>
inline Int ert_roundSat(Float valueA) {
  return ert_truncSat<Int>(std::nearbyint(valueA));
}

// Two's complement sums and products of int32 that wrap around.
inline int32 ert_wrapAdd(int32 aA, int32 bA) {
  return static_cast<int32>(static_cast<uint32>(aA) + static_cast<uint32>(bA));
}
inline int32 ert_wrapSub(int32 aA, int32 bA) {
  return static_cast<int32>(static_cast<uint32>(aA) - static_cast<uint32>(bA));
}
inline int32 ert_wrapMul(int32 aA, int32 bA) {
  return static_cast<int32>(static_cast<uint32>(aA) * static_cast<uint32>(bA));
}

// valueA limited to 0 .. 255.
inline uint8 ert_clampToByte(int32 valueA) {
  return static_cast<uint8>(valueA < 0 ? 0 : (valueA > 255 ? 255 : valueA));
}

// The low 16 bits of valueA as a signed value.
inline int16 ert_wrapInt16(int32 valueA) { return static_cast<int16>(static_cast<uint16>(valueA)); }

#endif  // VISION_ERT_ERT_NUMERICS_H_
