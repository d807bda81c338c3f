// The normalisation and fully connected layers against naive references:
// double precision for the float forms, integer-exact sums (full) and the
// exact quotient (norm) for the 8-bit forms; records, read-time checks and
// conversion.

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_full_layers.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_norm_layers.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinNormFullTest = VinTest;

// A row maps fA * xA values, which may be fewer than the width wA but not more. The ground keeps
// its default, the 0.01 that the references below add to the sum of squares.
vin_NormFields normFields(int32 fA, int32 xA, int32 wA, int32 hA) {
  vin_NormFields fields;
  fields.fBundleE = fA;
  fields.xBundlesE = xA;
  fields.rAreaE = vin_ImageSize(wA, hA);
  return fields;
}

TEST_F(VinNormFullTest, NormFloatDividesEachPositionByItsLength) {
  vin_BundledNormLayer layer;
  layer.fieldsE = normFields(2, 1, 2, 1);
  vin_Image result(vin_ImageSize(2, 1), 0.0f);
  layer.fwdMap(vin_Offset(), vin_Offset(), vinImage(2, 1, {0.75f, 1.0f}), result);
  // The length is sqrt(0.75^2 + 1^2 + 0.01) = sqrt(1.5725) = 1.25399, giving 0.75 / 1.25399 =
  // 0.59809 and 1 / 1.25399 = 0.79745.
  EXPECT_NEAR(result.arrPtrE[0], 0.59809f, 1e-5);
  EXPECT_NEAR(result.arrPtrE[1], 0.79745f, 1e-5);

  // F = 3 over 2 of 3 positions of 2 rows, offsets on both sides: values
  // beyond x bundles and rows beyond the r area stay.
  std::mt19937 rng(41);
  layer.fieldsE = normFields(3, 2, 9, 2);
  // Both images are just wide enough for the 9-wide area at their offsets: 3 + 9 = 12 and 2 + 9 =
  // 11. The map writes 2 * 3 = 6 values per row, so columns 2 to 7 of rows 1 and 2 change and
  // columns 8 to 10 keep the -9.
  const vin_Image input = randomImage(rng, 12, 4, -2, 2);
  vin_Image out(vin_ImageSize(11, 4), -9.0f);
  const vin_Offset fOff(3, 1), rOff(2, 1);
  layer.fwdMap(fOff, rOff, input, out);
  for (int32 y = 0; y < 4; ++y) {
    for (int32 x = 0; x < 11; ++x) {
      const int32 i = x - rOff.x, j = y - rOff.y;
      if (i < 0 || i >= 6 || j < 0 || j >= 2) {
        ASSERT_EQ(out.pixel(x, y), -9.0f) << x << "," << y;
        continue;
      }
      // Integer division finds the start of the bundle: i = 4 gives 4 / 3 * 3 = 3, so the divisor
      // is taken over input columns 6 to 8.
      const int32 first = fOff.x + i / 3 * 3;
      double s = 0.01;
      for (int32 c = 0; c < 3; ++c) s += std::pow(input.pixel(first + c, fOff.y + j), 2);
      ASSERT_NEAR(out.pixel(x, y), input.pixel(fOff.x + i, fOff.y + j) / std::sqrt(s), 1e-6);
    }
  }
}

TEST_F(VinNormFullTest, NormInt8GivesSteps0f1Over128) {
  vin_BundledNormInt8Layer layer;
  layer.fieldsE = normFields(2, 1, 2, 1);
  ebs_ObjectStack stack;
  struct Case {
    int32 q0, q1, exp;
    int32 r0, r1;
  };
  // (48, 64) at 1/64: S = 6400, v = 1.5725; (64, 0): 1.0 over about 1.005;
  // zeros stay zeros, the ground keeping the divisor positive.
  const Case cases[] = {{48, 64, -6, 77, 102},
                        {64, 0, -6, 127, 0},
                        {0, 0, -6, 0, 0},
                        {-128, 0, -7, -127, 0},
                        {3, 4, 0, 77, 102}};
  for (const Case& c : cases) {
    vin_Int8Image result;
    // The values 9 and the exponent 3 are markers; the map has to replace both, whatever the
    // input's exponent is.
    result.init(2, 1, 9, 3);
    layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(2, 1, c.exp, {c.q0, c.q1}), result,
                 stack);
    EXPECT_EQ(result.expE, -7);
    EXPECT_EQ(result.arrPtrE[0], c.r0) << c.q0 << "," << c.q1;
    EXPECT_EQ(result.arrPtrE[1], c.r1) << c.q0 << "," << c.q1;
  }
  // Every exponent from -15 to 0 against the exact quotient, within one
  // step of rounding; the others are refused.
  std::mt19937 rng(43);
  // Three bundles of 4 fill the row of 12, so a bundle never crosses a row end and k / 4 * 4 below
  // finds its start in either row.
  layer.fieldsE = normFields(4, 3, 12, 2);
  // The two ends strain different parts. At -15 an input is at most 2^-8 in size, the ground
  // dominates and results stay within about 5 steps; at 0 the sum of four squares can reach 65536
  // and the ground hardly counts.
  for (int32 e = -15; e <= 0; ++e) {
    const vin_Int8Image input = randomInt8Image(rng, 12, 2, e, -128, 127);
    vin_Int8Image result;
    result.init(12, 2, 0, 0);
    layer.fwdMap(vin_Offset(), vin_Offset(), input, result, stack);
    for (int32 k = 0; k < 24; ++k) {
      const int32 first = k / 4 * 4;
      double s = 0;
      for (int32 c = 0; c < 4; ++c) s += std::pow(std::ldexp(input.arrPtrE[first + c], e), 2);
      const double exact = 128 * std::ldexp(input.arrPtrE[k], e) / std::sqrt(s + 0.01);
      // The reference is clamped as well: a single large positive value in a bundle has a quotient
      // just below 1, almost 128 steps, while 8 bits end at 127.
      ASSERT_NEAR(result.arrPtrE[k], std::fmin(127, std::fmax(-128, exact)), 1.0) << e;
    }
  }
  // The direct neighbours of the accepted range and the smallest int32; the message must repeat
  // the exponent exactly as it was passed.
  for (int32 e : {-16, 1, INT32_MIN}) {
    EXPECT_NE(vinError([&] {
                vin_Int8Image result;
                result.init(12, 2, 0, 0);
                layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(12, 2, e, {}), result, stack);
              }).find("input exponent " + std::to_string(e) + " outside -15 .. 0"),
              std::string::npos);
  }
  // A ground that lets the divisor reach zero saturates instead of
  // overflowing.
  layer.fieldsE.groundE = 0.0f;
  vin_Int8Image zero;
  zero.init(12, 2, 0, 0);
  layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(12, 2, -6, {}), zero, stack);
  EXPECT_EQ(zero.arrPtrE[0], 0);
  // The first bundle's sum is 1/4096 - 1, below zero. Element 1 is checked, whose own input is 0;
  // the test makes no statement about element 0.
  layer.fieldsE.groundE = -1.0f;
  layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(12, 2, -6, {1}), zero, stack);
  EXPECT_EQ(zero.arrPtrE[1], 0);
}

TEST_F(VinNormFullTest, NormOfEmptyBundlesMapsNothing) {
  // Rows without values (bundles of 0 values, or no bundles) map nothing,
  // however many bundles and rows the record names: no loop over them.
  ebs_ObjectStack stack;
  // The first set names INT32_MAX bundles of no values, the second INT32_MAX rows of no bundles. A
  // row holds 0 values in both, so the 2 x 1 images suffice, and a loop over bundles or rows would
  // show as a test that hardly ends.
  for (const vin_NormFields& fields :
       {normFields(0, INT32_MAX, 0, 65536), normFields(3, 0, 0, INT32_MAX)}) {
    vin_BundledNormLayer layer;
    layer.fieldsE = fields;
    vin_Image result(vin_ImageSize(2, 1), -9.0f);
    layer.fwdMap(vin_Offset(), vin_Offset(), vinImage(2, 1, {0.75f, 1.0f}), result);
    EXPECT_EQ(result.arrPtrE[0], -9.0f);
    vin_BundledNormInt8Layer int8Layer;
    int8Layer.fieldsE = fields;
    vin_Int8Image int8Result;
    int8Result.init(2, 1, 9, 3);
    int8Layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(2, 1, -6, {48, 64}), int8Result,
                     stack);
    EXPECT_EQ(int8Result.arrPtrE[0], 9);
    // The exponent is set even when no value is written: it goes from 3 to -7 while the 9 stays.
    EXPECT_EQ(int8Result.expE, -7);
  }
}

TEST_F(VinNormFullTest, ValueRefusesAnInputThatDoesNotHoldTheFrontArea) {
  // A layer that reads nothing still has its front area: a network value of
  // an input tensor smaller than that area is refused before a result of the
  // (possibly huge) result area is made; one that holds it gives 0.
  vin_BundledNormLayer layer;
  // 6 x 2^24 is about 100 million values. Bundles of 0 values pass the row width check and read
  // nothing, so the front area test is what stops this call.
  layer.fieldsE = normFields(0, 1, 6, 1 << 24);
  EXPECT_EQ(vinError([&] {
              layer.value(vinImage(6, 1, {0, 0, 0, 0, 0, 0}));
            }),
            "float vin_Net::value( const vin_Image& fImgA ) const:\noffset (0,0) and area "
            "(6,16777216) does not fit into image (6,1)");
  vin_BundledNormInt8Layer int8Layer;
  int8Layer.fieldsE = layer.fieldsE;
  EXPECT_EQ(vinError([&] {
              int8Layer.value(vinInt8Image(6, 1, -7, {0, 0, 0, 0, 0, 0}));
            }),
            "float vin_Int8Net::value( const vin_Int8Image& fImgA ) const:\noffset (0,0) and area "
            "(6,16777216) does not fit into image (6,1)");
  layer.fieldsE = normFields(0, 1, 2, 1);
  int8Layer.fieldsE = layer.fieldsE;
  // The input now holds the 2 x 1 front area. Nothing is mapped, so the value comes from a result
  // that starts at zero, not from the 0.5 in the input.
  EXPECT_EQ(layer.value(vinImage(2, 1, {0.5f, 1})), 0.0f);
  EXPECT_EQ(int8Layer.value(vinInt8Image(2, 1, -7, {64, 127})), 0.0f);
}

TEST_F(VinNormFullTest, NormRecordsChecksAndConversion) {
  vin_BundledNormLayer layer;
  layer.fieldsE = normFields(2, 3, 6, 1);
  layer.fieldsE.groundE = 0.25f;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layer),
            "vin_BundledNormLayer 1.00\n{\n"
            "\tr area =    vin_ImageSize 1.00\n\t{\n\t\tw = 6\n\t\th = 1\n\t}\n\n"
            "\tf bundle =  2\n"
            "\tground =    0.25\n"
            "\tx bundles = 3\n"
            "}\n");
  const ebs_ObjectRef twin = layer.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_BundledNormInt8Layer&>(*twin.objectPtr);
  EXPECT_EQ(int8.fieldsE.groundE, 0.25f);
  EXPECT_EQ(int8.fieldsE.xBundlesE, 3);
  EXPECT_EQ(int8.rArea().w, 6);
  // Compares addresses: front and result area are one and the same member, so they cannot differ.
  EXPECT_EQ(&int8.fArea(), &int8.rArea());
  // The first 10 bytes are the class id and the version, the last 12 the three numbers f bundle,
  // ground and x bundles in the order of the text form. The r area between them is left out of the
  // comparison.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, int8).substr(0, 10) +
                ebs_record(esm_IO_BINARY, int8).substr(ebs_record(esm_IO_BINARY, int8).size() - 12),
            binaryClassId(0x43201A) + le32(100) + le32(2) + f32(0.25f) + le32(3));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_BundledNormLayer read;
    ebs_readRecord(type, ebs_record(type, layer), read);
    // Comparing binary records covers the stored members at once, and it also holds the text form
    // to returning the ground without loss.
    EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, layer)) << type;
    vin_BundledNormInt8Layer readInt8;
    ebs_readRecord(type, ebs_record(type, int8), readInt8);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readInt8), ebs_record(esm_IO_BINARY, int8)) << type;
  }
  vin_BundledNormLayer keyed;
  // Keys may be left out; their members keep what the object held before, here the default bundle
  // size of 0.
  ebs_readRecord(esm_IO_ASCII, "vin_BundledNormLayer 1.00 { ground = 0.5 }", keyed);
  EXPECT_EQ(keyed.fieldsE.groundE, 0.5f);
  EXPECT_EQ(keyed.fieldsE.fBundleE, 0);
  // Rows wider than the r area (which sizes a stack's tensors) are refused.
  vin_BundledNormInt8Layer wide;
  EXPECT_EQ(vinError([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vin_BundledNormInt8Layer 1.00 { f bundle = 2 x bundles = 4 r area = "
                             "vin_ImageSize 1.00 { w = 7 h = 1 } }",
                             wide);
            }),
            "esm_InStream& vin_BundledNormInt8Layer::read( esm_InStream& inA ):\nrows of 8 values "
            "exceed the r area's width 7");
  // A map whose rows reach beyond a tensor is refused before writing.
  vin_Image small(vin_ImageSize(5, 1), 0.0f), out(vin_ImageSize(6, 1), -1.0f);
  // The layer needs rows of 6 values and the input has 5. The -1 in the output shows that the test
  // comes before the first write, so a refused call leaves no half-filled result.
  EXPECT_NE(vinError([&] {
              layer.fwdMap(vin_Offset(), vin_Offset(), small, out);
            }).find("vin_BundledNormLayer::fwdMap"),
            std::string::npos);
  EXPECT_EQ(out.arrPtrE[0], -1.0f);
}

// ---------------------------------------------------------------- full

vin_FullLayer floatFull(std::mt19937& rngA, int32 fwA, int32 fhA, int32 rwA, int32 rhA) {
  // Output (x,y) has the weight image at index y * rwA + x, and each image has the size of the
  // front area because every output reads the whole of it.
  vin_FullLayer layer;
  layer.fAreaE = vin_ImageSize(fwA, fhA);
  layer.rAreaE = vin_ImageSize(rwA, rhA);
  layer.weightImageArrE.size(rwA * rhA);
  for (int32 k = 0; k < rwA * rhA; ++k) {
    layer.weightImageArrE[k] = randomImage(rngA, fwA, fhA, -1, 1);
  }
  return layer;
}

TEST_F(VinNormFullTest, FullFloatReadsTheBlockAtTheOffset) {
  std::mt19937 rng(47);
  // An input 10 values wide and an f area of 4 x 2: the block's rows lie 10
  // values apart. r area 2 x 3: output (1, 2) uses weight image 5.
  const vin_FullLayer layer = floatFull(rng, 4, 2, 2, 3);
  const vin_Image input = randomImage(rng, 10, 4, -1, 1);
  const vin_Offset fOff(3, 1), rOff(1, 2);
  vin_Image result(vin_ImageSize(4, 6), -9.0f);
  layer.fwdMap(fOff, rOff, input, result);
  for (int32 y = 0; y < 6; ++y) {
    for (int32 x = 0; x < 4; ++x) {
      const int32 i = x - rOff.x, j = y - rOff.y;
      if (i < 0 || i >= 2 || j < 0 || j >= 3) {
        ASSERT_EQ(result.pixel(x, y), -9.0f);
        continue;
      }
      // The 2 is the r area's width: output (1,2) gives 2 * 2 + 1 = 5, the last of the six weight
      // images.
      const vin_Image& w = layer.weightImageArrE[j * 2 + i];
      double expected = 0;
      for (int32 v = 0; v < 2; ++v) {
        for (int32 u = 0; u < 4; ++u)
          expected += input.pixel(fOff.x + u, fOff.y + v) * w.pixel(u, v);
      }
      ASSERT_NEAR(result.pixel(x, y), expected, 1e-5) << i << "," << j;
    }
  }
  vin_FullLayer withGrads = layer;
  withGrads.gradImageArrE = layer.weightImageArrE;
  // free drops the gradients, which serve training, and keeps the weights, so the layer can still
  // map afterwards.
  withGrads.free();
  EXPECT_EQ(withGrads.gradImageArrE.size(), 0);
  EXPECT_EQ(withGrads.weightImageArrE.size(), 6);
}

// Every output against the exact sum over the run of n values from the
// input offset, requantized by floor((A + 2^(s-1)) / 2^s) and saturated.
void expectExact(const vin_FullInt8Layer& layerA, const vin_Int8Image& inputA,
                 const vin_Offset& fOffA) {
  ebs_ObjectStack stack;
  vin_Int8Image result;
  // Starts with values of 99 and exponent 0, so an output left unwritten or an exponent left unset
  // would show.
  result.init(layerA.rArea().w, layerA.rArea().h, 99, 0);
  layerA.fwdMap(fOffA, vin_Offset(), inputA, result, stack);
  EXPECT_EQ(result.expE, layerA.rExpE);
  const int32 n = layerA.fArea().w * layerA.fArea().h;
  // The 8-bit layer reads n consecutive values in memory, not a block with a row stride as the
  // float layer does. A front area of 8 x 4 at (3,1) in an input 10 wide covers the elements 13 to
  // 44.
  const int8* run = &inputA.pixel(fOffA.x, fOffA.y);
  for (int32 k = 0; k < result.sizeE; ++k) {
    const vin_Int8Image& w = layerA.weightImageArrE[k];
    int64 acc = 0;
    for (int32 i = 0; i < n; ++i) acc += run[i] * w.arrPtrE[i];
    // A product has the exponent input + weight, and s shifts it to the result's. Result -3, input
    // -6 and weights at -7 give s = 10: 512 is added before dividing by 1024, so halves round up.
    // The double holds these sums exactly.
    const int32 s = layerA.rExpE - inputA.expE - w.expE;
    const double q = std::floor((acc + std::ldexp(1.0, s - 1)) / std::ldexp(1.0, s));
    ASSERT_EQ(result.arrPtrE[k], std::fmin(127, std::fmax(-128, q))) << "output " << k;
  }
}

vin_FullInt8Layer int8Full(std::mt19937& rngA, int32 fwA, int32 fhA, int32 rwA, int32 rhA) {
  vin_FullInt8Layer layer;
  layer.rExpE = -3;
  layer.fAreaE = vin_ImageSize(fwA, fhA);
  layer.rAreaE = vin_ImageSize(rwA, rhA);
  layer.weightImageArrE.size(rwA * rhA);
  for (int32 k = 0; k < rwA * rhA; ++k) {
    // The weight exponents run through -7, -8 and -9, so outputs of one layer need different
    // shifts and a layer using one shift for all would fail. The values stop at -127 because a
    // weight of -128 rules out the fast path.
    layer.weightImageArrE[k] = randomInt8Image(rngA, fwA, fhA, -7 - k % 3, -127, 127);
  }
  // The weights were written straight into the member, which does not renew the fast path flag; it
  // has to be updated by hand after such a change.
  layer.updateFastPath();
  return layer;
}

TEST_F(VinNormFullTest, FullInt8IsIntegerExactOverTheRun) {
  std::mt19937 rng(53);
  // n = 32 takes the lanes, n = 20 the plain sum; both exact. The input is
  // wider than the f area, so the run crosses row ends.
  for (const vin_ImageSize& f : {vin_ImageSize(8, 4), vin_ImageSize(4, 5), vin_ImageSize(16, 1)}) {
    vin_FullInt8Layer layer = int8Full(rng, f.w, f.h, 3, 2);
    EXPECT_TRUE(layer.fastPath());
    vin_Int8Image input = randomInt8Image(rng, 10, 8, -6, -128, 127);
    // Puts the extreme input value at every third element, so the fast path meets it often without
    // relying on the random draws.
    for (int32 k = 0; k < input.sizeE; k += 3) input.arrPtrE[k] = -128;
    expectExact(layer, input, vin_Offset(3, 1));
    // With -128 in weights and inputs the lanes would wrap.
    layer.weightImageArrE[1].arrPtrE[0] = layer.weightImageArrE[1].arrPtrE[8] = -128;
    vin_FullInt8Layer assigned;
    // Assignment judges the weights anew, so the copy leaves the fast path even though its source
    // was marked for it before the change.
    assigned = layer;
    EXPECT_FALSE(assigned.fastPath());
    input.fill(-128, -6);
    expectExact(assigned, input, vin_Offset(3, 1));
  }
}

TEST_F(VinNormFullTest, FullInt8ShiftsOutsideOneTo31FollowTheSharedRule) {
  // r exp far above or below the product's exponent: shifts of 40 and -20.
  std::mt19937 rng(67);
  for (int32 rExp : {27, -33}) {
    // The second weight image has exponent -8, so its shifts are 41 and -19; both outputs lie well
    // outside the range 1 to 31.
    vin_FullInt8Layer layer = int8Full(rng, 4, 1, 2, 1);
    layer.rExpE = rExp;
    const vin_Int8Image input = vinInt8Image(4, 1, -6, {100, -7, 3, 127});
    ebs_ObjectStack stack;
    vin_Int8Image result;
    result.init(2, 1, 0, 0);
    layer.fwdMap(vin_Offset(), vin_Offset(), input, result, stack);
    for (int32 k = 0; k < 2; ++k) {
      const vin_Int8Image& w = layer.weightImageArrE[k];
      // The expected value comes from the shared function itself, so this checks that the layer
      // follows it, not what it returns for such shifts.
      EXPECT_EQ(result.arrPtrE[k],
                vin_requantize(ebs_dotProduct(input.arrPtrE, w.arrPtrE, 4), rExp + 6 - w.expE))
          << rExp;
    }
  }
}

TEST_F(VinNormFullTest, FullFormsAgreeOnATensorOfTheFAreasWidth) {
  std::mt19937 rng(59);
  vin_FullLayer layer = floatFull(rng, 4, 4, 2, 2);
  layer.rExpE = -5;
  const ebs_ObjectRef twin = layer.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_FullInt8Layer&>(*twin.objectPtr);
  EXPECT_EQ(int8.rExpE, -5);
  EXPECT_EQ(int8.fArea().w, 4);
  EXPECT_EQ(int8.weightImageArrE.size(), 4);
  // The input is exactly as wide as the front area. Only then are the float layer's block and the
  // 8-bit layer's consecutive run the same 16 values, so the two forms can be compared.
  const vin_Image input = randomImage(rng, 4, 4, -1, 1);
  vin_Int8Image int8Input;
  int8Input.quantize(input, -7);
  vin_Image result(vin_ImageSize(2, 2), 0.0f);
  layer.fwdMap(vin_Offset(), vin_Offset(), input, result);
  vin_Int8Image int8Result;
  int8Result.init(2, 2, 0, 0);
  ebs_ObjectStack stack;
  int8.fwdMap(vin_Offset(), vin_Offset(), int8Input, int8Result, stack);
  for (int32 k = 0; k < 4; ++k) {
    // Weights and inputs carry half a step each; 16 products.
    EXPECT_NEAR(std::ldexp(int8Result.arrPtrE[k], -5), result.arrPtrE[k], 0.15) << k;
  }
}

TEST_F(VinNormFullTest, FullRecordsAndChecks) {
  std::mt19937 rng(61);
  vin_FullLayer layer;
  layer.fAreaE = vin_ImageSize(1, 1);
  layer.rAreaE = vin_ImageSize(1, 1);
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0] = vinImage(1, 1, {0.5f});
  // A layer without gradients still writes an empty array under its label, and an r exp that was
  // never set is written as its default, -6.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layer),
            "vin_FullLayer 1.00\n{\n"
            "\tf area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tr area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tweight image arr = vin_ImageArr 1.00\n\t{\n\t\tvin_Image 1.00 width = "
            "1\n\t\theight = 1\n\t\t0.5\n\n\t}\n\n"
            "\tgrad image arr =   vin_ImageArr 1.00\n\t{\n\t}\n\n"
            "\tr exp =            -6\n}\n");
  const vin_FullInt8Layer int8 = int8Full(rng, 4, 2, 2, 1);
  // In the 8-bit binary record r exp comes directly after class id and version, whereas the float
  // layer's text form has it last.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, int8).substr(0, 14),
            binaryClassId(0x43201C) + le32(100) + le32(static_cast<uint32>(-3)));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_FullLayer read;
    ebs_readRecord(type, ebs_record(type, layer), read);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, layer)) << type;
    vin_FullInt8Layer readInt8;
    ebs_readRecord(type, ebs_record(type, int8), readInt8);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readInt8), ebs_record(esm_IO_BINARY, int8)) << type;
  }
  // Reading refuses weights the map would index beyond, naming the class.
  vin_FullInt8Layer fewer = int8, smaller = int8;
  // The r area of 2 x 1 calls for two images, and one is left. The other copy keeps both, but its
  // second image holds 4 of the 8 values needed. One goes through the binary and one through the
  // text form, so both readers are shown to check.
  fewer.weightImageArrE.size(1, true);
  smaller.weightImageArrE[1].size(vin_ImageSize(4, 1));
  vin_FullInt8Layer read;
  EXPECT_EQ(
      vinError([&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, fewer), read); }),
      "esm_InStream& vin_FullInt8Layer::read( esm_InStream& inA ):\n1 weight images for 2 "
      "outputs");
  EXPECT_EQ(
      vinError([&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, smaller), read); }),
      "esm_InStream& vin_FullInt8Layer::read( esm_InStream& inA ):\nweight image 1 is 4 x 1, the f "
      "area 4 x 2");
  // A run beyond the input and a block beyond the result are refused.
  ebs_ObjectStack stack;
  vin_Int8Image input, out;
  // The run of 8 would start at element 1 * 4 + 1 = 5 and end at 13, one beyond the 12 values of
  // the input; from (0,1) it would just fit.
  input.init(4, 3, 1, 0);
  out.init(2, 1, 5, 0);
  EXPECT_EQ(vinError([&] { int8.fwdMap(vin_Offset(1, 1), vin_Offset(), input, out, stack); }),
            "void vin_FullInt8Layer::fwdMap( const vin_Offset& fOffA, const vin_Offset& rOffA, "
            "const vin_Int8Image& fImgA, vin_Int8Image& rImgA, ebs_ObjectStack& stackA ) const:\na "
            "run of 8 values from (1,1) does not fit into image (4,3)");
  EXPECT_NE(vinError([&] {
              // The input is in order here; the 2 x 1 result moved down one row leaves the single
              // row of the output image.
              int8.fwdMap(vin_Offset(), vin_Offset(0, 1), input, out, stack);
            }).find("does not fit into image (2,1)"),
            std::string::npos);
  EXPECT_EQ(out.arrPtrE[0], 5);
  EXPECT_EQ(out.expE, 0);  // the old values keep their exponent
  vin_Image floatOut(vin_ImageSize(1, 1), 0.0f);
  EXPECT_NE(vinError([&] {
              // The front area is 1 x 1, so an offset of one column already lies outside the
              // one-pixel input.
              layer.fwdMap(vin_Offset(1, 0), vin_Offset(), vinImage(1, 1, {1}), floatOut);
            }).find("vin_FullLayer::fwdMap"),
            std::string::npos);
}

}  // namespace
