/*
 * Pins the exact results of the numeric helpers at the edges of their ranges, where plain C++
 * conversions and signed sums would be undefined or depend on the build. A table drives the
 * saturating conversion through several integer types; the other tests use single values for ties,
 * wrap-around and fused rounding. Expected values are written out as literals or exact powers of
 * two, so comparisons are for equality, without a tolerance.
 */
#include "vision/ert/ert_numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ErtNumericsTest, TruncSatSaturatesAndMapsNaNToZero) {
  // One input with its expected result per target type. 2147483520 is the largest float below
  // 2^31, while 2147483648 is 2^31 itself: too big for int32, still in range for uint32.
  struct Case {
    float value;
    int32 asInt32;
    uint32 asUInt32;
    int16 asInt16;
    uint8 asUInt8;
  } cases[] = {
      {0.0f, 0, 0, 0, 0},
      {-0.75f, 0, 0, 0, 0},
      {2.9f, 2, 2, 2, 2},
      {-2.9f, -2, 0, -2, 0},
      {255.5f, 255, 255, 255, 255},
      {256.0f, 256, 256, 256, 255},
      {40000.0f, 40000, 40000, 32767, 255},
      {-40000.0f, -40000, 0, -32768, 0},
      {2147483520.0f, 2147483520, 2147483520u, 32767, 255},
      {2147483648.0f, 2147483647, 2147483648u, 32767, 255},
      {4294967296.0f, 2147483647, 4294967295u, 32767, 255},
      {-2147483648.0f, -2147483647 - 1, 0, -32768, 0},
      {-3e9f, -2147483647 - 1, 0, -32768, 0},
      {kInf, 2147483647, 4294967295u, 32767, 255},
      {-kInf, -2147483647 - 1, 0, -32768, 0},
      {kNaN, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ert_truncSat<int32>(c.value), c.asInt32) << c.value;
    EXPECT_EQ(ert_truncSat<uint32>(c.value), c.asUInt32) << c.value;
    EXPECT_EQ(ert_truncSat<int16>(c.value), c.asInt16) << c.value;
    EXPECT_EQ(ert_truncSat<uint8>(c.value), c.asUInt8) << c.value;
    // Widening a float to double is exact, so the double version must agree with the int32 column.
    EXPECT_EQ(ert_truncSat<int32>(static_cast<double>(c.value)), c.asInt32) << c.value;
  }
  // Lies between the int32 maximum and the 2^31 limit, so it is not saturated: the plain cast
  // drops the .9.
  EXPECT_EQ(ert_truncSat<int32>(2147483647.9), 2147483647);
  // 1e19 is above 2^63, about 9.22e18.
  EXPECT_EQ(ert_truncSat<int64>(1e19f), std::numeric_limits<int64>::max());
}

TEST(ErtNumericsTest, RoundSatRoundsHalfToEven) {
  EXPECT_EQ(ert_roundSat<int32>(0.5f), 0);
  EXPECT_EQ(ert_roundSat<int32>(1.5f), 2);
  EXPECT_EQ(ert_roundSat<int32>(2.5f), 2);
  // -2.5 is a tie between -3 and -2, and -2 is the even one.
  EXPECT_EQ(ert_roundSat<int32>(-2.5f), -2);
  EXPECT_EQ(ert_roundSat<uint8>(300.0f), 255);
}

TEST(ErtNumericsTest, WrappingIntegerArithmetic) {
  EXPECT_EQ(ert_wrapAdd(2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(ert_wrapSub(-2147483647 - 1, 1), 2147483647);
  // The product is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(ert_wrapMul(65536, 65536), 0);
  EXPECT_EQ(ert_wrapMul(-3, 5), -15);
  // 70000 - 65536 = 4464; below, 40000 has bit 15 set and becomes 40000 - 65536 = -25536.
  EXPECT_EQ(ert_wrapInt16(70000), 4464);
  EXPECT_EQ(ert_wrapInt16(40000), -25536);
}

TEST(ErtNumericsTest, FmaRoundsOnce) {
  // (1 + 2^-12)^2 - (1 + 2^-11) is exactly 2^-24: lost when the product is
  // rounded to float first, kept by the fused form.
  float a = 1.0f + std::ldexp(1.0f, -12);
  float c = -(1.0f + std::ldexp(1.0f, -11));
  // volatile forces the product to be stored as a float, so that it is rounded before c is added.
  volatile float product = a * a;
  EXPECT_EQ(product + c, 0.0f);
  EXPECT_EQ(ert_fma(a, a, c), std::ldexp(1.0f, -24));
  double d = 1.0 + std::ldexp(1.0, -30);
  // The square is 1 + 2^-29 + 2^-60; subtracting the first two terms leaves 2^-60.
  EXPECT_EQ(ert_fma(d, d, -(1.0 + std::ldexp(1.0, -29))), std::ldexp(1.0, -60));
}

}  // namespace
