/*
 * Steps the random seed, sums products of two arrays and takes the logarithm of a power of two.
 * The dot products share one loop, which carries an accumulator along and leaves the arithmetic to
 * a step function, wrapping for integers and fused for floating point. Nothing is kept between
 * calls.
 */
#include "vision/ebs/ebs_arithmetic.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr uint32 modulus = 2147483647;

// acc = step(acc, a[i], b[i]) for i in index order, eight pairs per turn.
template <class T, class Acc, class Step>
Acc accumulate(const T* aA, const T* bA, int32 sizeA, Step stepA) {
  // The unrolled turns stay one dependent chain; separate partial sums would change the float
  // rounding. A size of zero or less returns 0.
  Acc acc = 0;
  int32 i = 0;
  for (; i + 8 <= sizeA; i += 8) {
    acc = stepA(acc, aA[i], bA[i]);
    acc = stepA(acc, aA[i + 1], bA[i + 1]);
    acc = stepA(acc, aA[i + 2], bA[i + 2]);
    acc = stepA(acc, aA[i + 3], bA[i + 3]);
    acc = stepA(acc, aA[i + 4], bA[i + 4]);
    acc = stepA(acc, aA[i + 5], bA[i + 5]);
    acc = stepA(acc, aA[i + 6], bA[i + 6]);
    acc = stepA(acc, aA[i + 7], bA[i + 7]);
  }
  for (; i < sizeA; ++i) acc = stepA(acc, aA[i], bA[i]);
  return acc;
}

int32 wrapStep(int32 accA, int32 aA, int32 bA) { return ert_wrapAdd(accA, ert_wrapMul(aA, bA)); }

}  // namespace

uint32 ebs_random(uint32 seedA) {
  // Zero would stay zero and the modulus would become zero, so the seed is held in 1 .. modulus -
  // 1: 0 acts as 1 and gives 16807. The product can exceed 32 bits, hence uint64.
  const uint64 s = seedA == 0 ? 1 : (seedA < modulus - 1 ? seedA : modulus - 1);
  return static_cast<uint32>(s * 16807 % modulus);
}

double ebs_random(double xA) {
  const uint32 seed = ert_truncSat<uint32>(std::floor(xA * modulus + 0.5));
  return ebs_random(seed) / static_cast<double>(modulus);
}

int32 ebs_dotProduct(const int8* aA, const int8* bA, int32 sizeA) {
  return accumulate<int8, int32>(aA, bA, sizeA, wrapStep);
}

int32 ebs_dotProduct(const int16* aA, const int16* bA, int32 sizeA) {
  return accumulate<int16, int32>(aA, bA, sizeA, wrapStep);
}

int32 ebs_dotProduct16(const int16* aA, const int16* bA, int32 sizeA) {
  return ebs_dotProduct(aA, bA, sizeA);
}

float ebs_dotProduct(const float* aA, const float* bA, int32 sizeA) {
  return accumulate<float, float>(
      aA, bA, sizeA, [](float accA, float xA, float yA) { return ert_fma(xA, yA, accA); });
}

double ebs_dotProduct(const double* aA, const double* bA, int32 sizeA) {
  return accumulate<double, double>(
      aA, bA, sizeA, [](double accA, double xA, double yA) { return ert_fma(xA, yA, accA); });
}

int32 ebs_safeLog2(int32 widthA) {
  if (widthA <= 0)
    throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): widthA = %i <= 0", widthA);
  // Clearing the lowest set bit leaves 0 only for a power of two: 12 & 11 is 8, so 12 throws.
  if ((widthA & (widthA - 1)) != 0) {
    throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): widthA = %i is not power of 2",
                         widthA);
  }
  int32 exponent = 0;
  while ((1 << exponent) < widthA) ++exponent;
  return exponent;
}
