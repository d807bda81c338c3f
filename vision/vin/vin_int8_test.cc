// The 8-bit tensors: quantisation and back, the window and pooling
// operations, the records, and the arithmetic of the 8-bit layers (the lane
// dot product in its portable, SSE2 and NEON forms, and requantization).

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinInt8Test = VinTest;

TEST_F(VinInt8Test, QuantisationPicksTheExponentOfTheLargestMagnitude) {
  vin_Int8Image q;
  // The magnitude 1 doubles to 128 and is halved once to 64, giving exponent -6. The elements are
  // then multiplied by 64: 16, -64 and 32.
  q.quantize(vinImage(3, 1, {0.25f, -1.0f, 0.5f}));
  EXPECT_EQ(q.expE, -6);
  EXPECT_EQ(q.widthE, 3);
  EXPECT_EQ(q.pixel(0, 0), 16);
  EXPECT_EQ(q.pixel(1, 0), -64);
  EXPECT_EQ(q.pixel(2, 0), 32);
  ets_FloatVec back;
  q.copyToVec(back);
  ASSERT_EQ(back.size(), 3);
  // Exact comparison is right here, as all three values are multiples of 2^-6 and lose nothing on
  // the way.
  EXPECT_EQ(back[0], 0.25f);
  EXPECT_EQ(back[1], -1.0f);
  EXPECT_EQ(back[2], 0.5f);

  // The cases sit around the limit of 127: 127 itself keeps exponent 0, while 127.5 needs 1 and
  // becomes 63.75. At the top, 3e38 divided by 2^121 is about 113.
  struct Case {
    std::vector<float> values;
    int32 exp;
  } cases[] = {
      {{0.5f}, -7},
      {{100}, 0},
      {{127.5f}, 1},
      {{127}, 0},
      {{-127}, 0},
      {{-0.75f, 0.1f}, -7},
      {{3e38f}, 121},
      // Magnitudes so small that 2^-e lies beyond the float range.
      {{1e-40f, -3e-39f}, -134},
      // A tensor without a non-zero element, and one without elements.
      {{0, 0, -0.0f}, -7},
      {{}, -7},
  };
  for (const Case& c : cases) {
    vin_Image image;
    image.size(static_cast<int32>(c.values.size()), 1);
    for (size_t i = 0; i < c.values.size(); ++i) image.arrPtrE[i] = c.values[i];
    vin_Int8Image t;
    t.quantize(image);
    EXPECT_EQ(t.expE, c.exp) << c.values.size();
    // The largest magnitude maps into (63.5, 127].
    int32 largest = 0;
    for (int32 i = 0; i < t.sizeE; ++i) largest = std::max(largest, std::abs(int32{t.arrPtrE[i]}));
    // A magnitude above 63.5 rounds to at least 64, hence the strict bound. Zero is let through
    // for the tensors without a non-zero element.
    EXPECT_TRUE(largest == 0 || largest > 63) << largest;
    EXPECT_LE(largest, 127);
  }
  // There, the elements still take their nearest steps: 2^134 times the
  // values, which the float range does not hold.
  vin_Int8Image tiny;
  tiny.quantize(vinImage(2, 1, {1e-40f, -3e-39f}));
  // 2^134 is about 2.18e40, so the products are about 2.18 and -65.3.
  EXPECT_EQ(tiny.arrPtrE[0], 2);
  EXPECT_EQ(tiny.arrPtrE[1], -65);
  // Non-finite magnitudes have no exponent.
  for (float bad : {INFINITY, -INFINITY}) {
    vin_Int8Image t;
    // The search for the exponent throws, but the message carries the signature of the
    // one-argument quantize that was called.
    EXPECT_NE(vinError([&] {
                t.quantize(vinImage(2, 1, {1, bad}));
              }).find("void vin_Int8Image::quantize( const vin_Image& imageA ):\n"),
              std::string::npos);
  }
  // A NaN magnitude leaves the exponent at 0; NaN elements quantise to 0.
  for (const vin_Image& withNan : {vinImage(1, 1, {NAN}), vinImage(2, 1, {3, NAN})}) {
    vin_Int8Image t;
    EXPECT_EQ(vinError([&] { t.quantize(withNan); }), "");
    EXPECT_EQ(t.expE, 0);
    // The NaN is the last element in both tensors. With exponent 0 the scale is 1, so the 3 beside
    // it stays 3.
    EXPECT_EQ(t.arrPtrE[t.sizeE - 1], 0);
    if (t.sizeE == 2) {
      EXPECT_EQ(t.arrPtrE[0], 3);
    }
  }
}

TEST_F(VinInt8Test, QuantisationRoundsTiesToEvenAndSaturates) {
  vin_Int8Image q;
  // The ties 126.5 and 125.5 both go to the even 126. The next four values lie outside -128 .. 127
  // and saturate, and the NaN becomes 0.
  q.quantize(vinImage(7, 1, {126.5f, 125.5f, -128.4f, -128.6f, 127.5f, 1e9f, NAN}), 0);
  const int32 expected[] = {126, 126, -128, -128, 127, 127, 0};
  for (int32 i = 0; i < 7; ++i) EXPECT_EQ(q.arrPtrE[i], expected[i]) << i;
  EXPECT_EQ(q.expE, 0);
  // Reuses the target, which must take the new size and exponent; the scale is 64.
  q.quantize(vinImage(2, 1, {1.0f, -0.5f}), -6);
  EXPECT_EQ(q.arrPtrE[0], 64);
  EXPECT_EQ(q.arrPtrE[1], -32);
}

TEST_F(VinInt8Test, DotProductAndPooling) {
  const vin_Int8Image a = vinInt8Image(2, 1, -3, {127, -128});
  const vin_Int8Image b = vinInt8Image(2, 1, 4, {-128, -128});
  // The exponents -3 and 4 must have no influence: the raw sum is -16256 + 16384 = 128.
  EXPECT_EQ(a.dotProduct(b), 127 * -128 + 128 * 128);

  // 4 x 2, bundle 2: channel c of positions 0 and 1 are columns c and 2 + c.
  const vin_Int8Image image = vinInt8Image(4, 2, 0, {1, -5, 7, -2, 3, -9, -1, -4});
  int8 result[2];
  // Channel 0 sees 1, 7, 3 and -1, channel 1 sees -5, -2, -9 and -4. The all-negative channel
  // shows that the maximum does not start from 0.
  image.maxPool2x2(vin_Offset(0, 0), 2, result);
  EXPECT_EQ(result[0], 7);
  EXPECT_EQ(result[1], -2);
  // One position across and two down: channel 0 compares 1 with 3, channel 1 compares -5 with -9.
  image.maxPool(vin_Offset(0, 0), 2, vin_ImageSize(1, 2), result);
  EXPECT_EQ(result[0], 3);
  EXPECT_EQ(result[1], -5);
  // An area without positions leaves the starting value.
  image.maxPool(vin_Offset(0, 0), 2, vin_ImageSize(0, 0), result);
  EXPECT_EQ(result[0], -128);
  vin_Int8Image square;
  square.init(3, 3, -100, 0);
  // Element 8 is the last column of the last row, so the result is 5 only if the window reaches
  // its far corner.
  square.arrPtrE[8] = 5;
  square.maxPool3x3(vin_Offset(0, 0), 1, result);
  EXPECT_EQ(result[0], 5);
}

TEST_F(VinInt8Test, WindowsCarryTheExponentAndFreeKeepsIt) {
  vin_Int8Image source = vinInt8Image(20, 3, -4, {});
  // The 60 elements get distinct values, so an equal pixel identifies its source position.
  for (int32 i = 0; i < source.sizeE; ++i) source.arrPtrE[i] = static_cast<int8>(i);
  vin_Int8Image window;
  // Three positions of four elements make the window 12 wide. Column 4 is the first element of
  // position 1, which starts at 1 * 2 * 4 = 8 in the source, and window row 1 is source row 2.
  source.getSubImage(vin_Offset(0, 0), ets_Int2DVec(2, 2), vin_ImageSize(3, 2), 4, window);
  EXPECT_EQ(window.widthE, 12);
  EXPECT_EQ(window.heightE, 2);
  EXPECT_EQ(window.expE, -4);
  EXPECT_EQ(window.pixel(4, 1), source.pixel(8, 2));
  // Column 19 is the last one, so a width of 2 needs column 20, which does not exist.
  EXPECT_EQ(vinError([&] { source.getSubImage(vin_Offset(19, 0), vin_ImageSize(2, 1), window); }),
            "void vin_Int8Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& "
            "sizeA, vin_Int8Image& imageA ) const:\noffset (19,0) and area (2,1) does not fit into "
            "image (20,3)");
  // Neither releasing the elements nor sizing the tensor again may touch the exponent.
  window.free();
  EXPECT_EQ(window.sizeE, 0);
  EXPECT_EQ(window.expE, -4);
  window.size(vin_ImageSize(2, 2));
  EXPECT_EQ(window.expE, -4);
}

TEST_F(VinInt8Test, RecordsWriteRowsInFourColumns) {
  const vin_Int8Image image = vinInt8Image(3, 2, -6, {1, -128, 127, 0, 16, -5});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, image),
            "vin_Int8Image 1.00\n{\n\twidth =  3\n\theight = 2\n\texp =    -6\n"
            "\t   1 -128  127 \n\t   0   16   -5 \n}\n");
  // After class id and version come width, height and exponent, then one byte per element in two's
  // complement: 0x80 is -128 and 0xfb is -5. The length 6 is explicit because the bytes contain a
  // zero, which would otherwise end the string.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, image), binaryClassId(0x432012) + le32(100) + le32(3) +
                                                  le32(2) + le32(static_cast<uint32>(-6)) +
                                                  std::string("\x01\x80\x7f\x00\x10\xfb", 6));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_Int8Image read;
    ebs_readRecord(type, ebs_record(type, image), read);
    // The cast selects the object comparison, which covers the exponent as well as the pixels.
    EXPECT_TRUE(read == static_cast<const ebs_Object&>(image)) << type;
  }
  // Without an "exp" line the values follow "height".
  vin_Int8Image read;
  // A value other than the default 0 shows that the read leaves the exponent alone.
  read.expE = 3;
  ebs_readRecord(esm_IO_ASCII, "vin_Int8Image 1.00 { width = 2 height = 1 5 -6 }", read);
  EXPECT_EQ(read.expE, 3);
  EXPECT_EQ(read.pixel(1, 0), -6);
  // No known field matches "size" and no element is due, so the round consumes nothing and must
  // fail instead of looping.
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_Int8Image 1.00 { size = 2 }", read);
            }).find("'}' expected"),
            std::string::npos);
  // Sizes the data cannot hold fail before anything is allocated.
  const std::string huge = binaryClassId(0x432012) + le32(100) + le32(100000) + le32(100000) +
                           le32(0) + std::string(16, '\0');
  // The record claims 10^10 elements, more than an int32 can count, and supplies 16 bytes.
  EXPECT_NE(vinError([&] { ebs_readRecord(esm_IO_BINARY, huge, read); }).find("does not fit"),
            std::string::npos);
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_Int8Image 1.00 { width = -1 height = 2 }", read);
            }),
            "");
}

TEST_F(VinInt8Test, WeightArraysQuantiseEachImageOnItsOwn) {
  ebs_ObjectList list;
  list.append() = vinImage(2, 1, {1.0f, -0.5f});
  list.append() = vinImage(1, 1, {100});
  // An entry without an object; it must become an empty tensor at index 2 and not shift or shorten
  // the array.
  list.append();
  vin_Int8ImageArr arr;
  // Assigning through the base class takes the route of the object collection, which quantises
  // each float tensor.
  static_cast<ebs_Object&>(arr) = list;
  ASSERT_EQ(arr.size(), 3);
  EXPECT_EQ(arr[0].expE, -6);
  EXPECT_EQ(arr[0].pixel(0, 0), 64);
  EXPECT_EQ(arr[1].expE, 0);
  EXPECT_EQ(arr[1].pixel(0, 0), 100);
  EXPECT_EQ(arr[2].sizeE, 0);

  vin_ImageArr floats;
  static_cast<ebs_Object&>(floats) = list;
  vin_Int8ImageArr converted;
  // The second route to the same weights, from the float store; its results must equal those of
  // the collection.
  floats.convertToInt8(converted);
  ASSERT_EQ(converted.size(), 3);
  EXPECT_TRUE(converted[1] == static_cast<const ebs_Object&>(arr[1]));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_Int8ImageArr read;
    ebs_readRecord(type, ebs_record(type, converted), read);
    ASSERT_EQ(read.size(), 3) << type;
    EXPECT_TRUE(read[0] == static_cast<const ebs_Object&>(converted[0]));
  }
  EXPECT_FALSE(converted.containsMinus128());
  // The quantised weights are 64, -32 and 100, so this one written element alone changes the
  // answer.
  converted[1].arrPtrE[0] = -128;
  EXPECT_TRUE(converted.containsMinus128());
}

// The lanes written out once more, from the description: per block, lane i
// holds the wrapped 16-bit sum of products i and i + 8; lanes 2k and 2k + 1
// feed 32-bit sum k.
int32 laneReference(const std::vector<int8>& aA, const std::vector<int8>& bA) {
  int64 sums[4] = {0, 0, 0, 0};
  for (size_t block = 0; block < aA.size() / 16; ++block) {
    for (int32 i = 0; i < 8; ++i) {
      const size_t k = block * 16 + i;
      int32 lane = aA[k] * bA[k] + aA[k + 8] * bA[k + 8];
      // Only the upper side can wrap: two products reach at most 32768, while the lowest sum is 2
      // * -128 * 127 = -32512, which still fits.
      if (lane > 32767) lane -= 65536;
      sums[i / 2] += lane;
    }
  }
  return static_cast<int32>(sums[0] + sums[1] + sums[2] + sums[3]);
}

TEST_F(VinInt8Test, LaneDotProductFormsAgreeBitForBit) {
  // A fixed seed keeps the inputs the same in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32> value(-128, 127);
  // Zero blocks must give 0 without reading anything.
  for (int32 blocks : {0, 1, 2, 5, 64}) {
    for (int32 round = 0; round < 50; ++round) {
      std::vector<int8> a(16 * blocks), b(16 * blocks);
      for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<int8>(value(rng));
        // In every fifth round all of b is -128, which drives the lanes toward their limits.
        b[i] = static_cast<int8>(round % 5 == 0 ? -128 : value(rng));
      }
      const int32 expected = laneReference(a, b);
      EXPECT_EQ(vin_dotProduct16Portable(a.data(), b.data(), blocks), expected);
#if defined(VIN_HAVE_SSE2_DOT)
      EXPECT_EQ(vin_dotProduct16Sse2(a.data(), b.data(), blocks), expected);
#endif
#if defined(VIN_HAVE_NEON_DOT)
      EXPECT_EQ(vin_dotProduct16Neon(a.data(), b.data(), blocks), expected);
#endif
      // The dispatching form is held to the same reference, whichever form it picks.
      EXPECT_EQ(vin_dotProduct16(a.data(), b.data(), blocks), expected);
    }
  }
#if defined(__aarch64__)
  // The phone's processor has the NEON form; it is what its layers use.
  EXPECT_TRUE(VIN_HAVE_NEON_DOT);
#endif
}

TEST_F(VinInt8Test, LanesEqualTheExactSumWithoutTwoMinus128Products) {
  std::mt19937 rng(11);
  // Without -128 among the weights a lane stays within 2 * 128 * 127 = 32512, so it cannot wrap
  // even in the rounds where all of a is -128.
  std::uniform_int_distribution<int32> value(-128, 127), weight(-127, 127);
  for (int32 round = 0; round < 200; ++round) {
    std::vector<int8> a(64), w(64);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<int8>(round % 3 == 0 ? -128 : value(rng));
      w[i] = static_cast<int8>(weight(rng));
    }
    EXPECT_EQ(vin_dotProduct16(a.data(), w.data(), 4), ebs_dotProduct(a.data(), w.data(), 64));
  }
  // Two -128·-128 products in lane 0 wrap it: 32768 becomes -32768.
  std::vector<int8> a(16, 0), w(16, 0);
  // Values 0 and 8 of a block share lane 0, and the other lanes stay 0, so the wrapped lane is the
  // whole result.
  a[0] = a[8] = w[0] = w[8] = -128;
  EXPECT_EQ(ebs_dotProduct(a.data(), w.data(), 16), 32768);
  EXPECT_EQ(vin_dotProduct16(a.data(), w.data(), 1), -32768);
}

TEST_F(VinInt8Test, RequantizationRoundsHalvesUpAndSaturates) {
  // For 100 and shift 3 the result is floor(104 / 8) = 13, for -100 it is floor(-96 / 8) = -12.
  // The halves 1.5 and -1.5 go up to 2 and -1. INT64_MIN is included because its negative does not
  // fit an int64.
  struct Case {
    int32 acc;
    int64 shift;
    int32 expected;
  } cases[] = {
      {100, 3, 13},
      {-100, 3, -12},
      {5000, 2, 127},
      {-5000, 2, -128},
      {3, 1, 2},
      {-3, 1, -1},
      {0, 5, 0},
      {INT32_MAX, 31, 1},
      {INT32_MIN, 31, -1},
      {INT32_MAX, 1, 127},
      // Shifts of 0 or less multiply, saturating.
      {5, 0, 5},
      {-3, -2, -12},
      {40, -2, 127},
      {-40, -2, -128},
      {1, -7, 127},
      {0, -40, 0},
      {-1, -7, -128},
      {1, INT64_MIN, 127},
      // Shifts of 32 or more leave the sign.
      {INT32_MAX, 32, 0},
      {-1, 32, -1},
      {123, 1000, 0},
      {-5, INT64_MAX, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vin_requantize(c.acc, c.shift), c.expected) << c.acc << " >> " << c.shift;
  }
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32> acc(INT32_MIN, INT32_MAX), small(-100000, 100000);
  for (int32 round = 0; round < 20000; ++round) {
    // Cycles through the shifts 1 .. 31. As 31 is odd, each shift meets both the full-range and
    // the small accumulators, the latter often staying unsaturated.
    const int32 s = 1 + round % 31;
    const int32 a = round % 2 == 0 ? acc(rng) : small(rng);
    // A double holds an int32 plus 2^30 exactly and division by a power of two adds no error, so
    // the reference is exact and full equality can be asked for.
    const double reference =
        std::floor((static_cast<double>(a) + std::ldexp(1.0, s - 1)) / std::ldexp(1.0, s));
    const int32 expected = static_cast<int32>(std::fmin(127, std::fmax(-128, reference)));
    ASSERT_EQ(vin_requantize(a, s), expected) << a << " >> " << s;
  }
}

}  // namespace
