// The activation layers and vin_fastFermi: the worked values, the logistic
// and tanh against the C library, the 8-bit exponents and saturation, bias
// windows and records.

#include <cmath>

#include "vision/vin/vin_activation_layers.h"
#include "vision/vin/vin_fast_fermi.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinActivationTest = VinTest;

// The table covers -10 up to 10. From 10 on the result is fixed at 0.99999 and below -10 at 1e-5.
// The left end still belongs to the table, so -10 gives 4.53979e-05 while -10.1 already gives
// 1e-5.
TEST(VinFastFermiTest, WorkedValuesAndTheFixedEnds) {
  EXPECT_EQ(vin_fastFermi(0), 0.5f);
  EXPECT_EQ(vin_fastFermi(-10), 4.53979e-05f);
  EXPECT_EQ(vin_fastFermi(-10.1f), 1e-5f);
  EXPECT_NEAR(vin_fastFermi(9.9f), 0.999949f, 1e-6f);
  EXPECT_EQ(vin_fastFermi(10), 0.99999f);
  EXPECT_EQ(vin_fastFermi(32768), 0.99999f);
  EXPECT_EQ(vin_fastFermi(-32768), 1e-5f);
  // Infinite and huge arguments have to reach the fixed ends without becoming a segment index,
  // because converting such a float to an integer is undefined.
  EXPECT_EQ(vin_fastFermi(INFINITY), 0.99999f);
  EXPECT_EQ(vin_fastFermi(-INFINITY), 1e-5f);
  EXPECT_EQ(vin_fastFermi(3e38f), 0.99999f);
  // The segment starts are the table's values.
  for (int32 s = 0; s < 40; ++s) {
    // The starts are multiples of 0.5, which a float holds exactly, so equality can be demanded; s
    // = 20 is x = 0 with the value 0.5.
    EXPECT_EQ(vin_fastFermi(-10.0f + 0.5f * static_cast<float>(s)), vin_fermiTable[s].value) << s;
  }
}

TEST(VinFastFermiTest, StaysCloseToTheLogistic) {
  // The walk runs past -10 and 10, so the fixed end values are measured against the logistic as
  // well.
  for (float x = -12.0f; x <= 12.0f; x += 0.001f) {
    const double logistic = 1.0 / (1.0 + std::exp(-static_cast<double>(x)));
    // Straight lines over segments 0.5 wide miss the logistic by up to 0.5²/8 · 0.0962, about
    // 0.0030, which this tolerance just admits.
    ASSERT_NEAR(vin_fastFermi(x), logistic, 0.0031) << x;
  }
}

// A layer of class Layer over areaA.
template <class Layer>
Layer layerOf(const vin_ImageSize& areaA) {
  Layer layer;
  // Only the area is set, so a test of a biased layer assigns biasE itself before it maps.
  layer.rAreaE = areaA;
  return layer;
}

TEST_F(VinActivationTest, FloatFunctions) {
  const vin_Image input = vinImage(5, 1, {-3, -1, 0.5f, 1, 2});
  vin_Image result = vinImage(5, 1, {});
  layerOf<vin_ClinActLayer>(vin_ImageSize(5, 1)).map(input, result);
  const float clipped[] = {-1, -1, 0.5f, 1, 1};
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(result.arrPtrE[i], clipped[i]);
  layerOf<vin_RlinActLayer>(vin_ImageSize(5, 1)).map(input, result);
  const float rectified[] = {0, 0, 0.5f, 1, 2};
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(result.arrPtrE[i], rectified[i]);
  layerOf<vin_TanhLayer>(vin_ImageSize(5, 1)).map(input, result);
  for (int32 i = 0; i < 5; ++i) {
    // Floats just below 1 lie 6e-8 apart, so 2e-7 leaves about three steps for rounding.
    EXPECT_NEAR(result.arrPtrE[i], std::tanh(input.arrPtrE[i]), 2e-7) << i;
  }
  // Where e^z leaves the range of double the formula would give NaN.
  const vin_Image far = vinImage(3, 1, {800, -800, 3e38f});
  vin_Image farResult = vinImage(3, 1, {});
  layerOf<vin_TanhLayer>(vin_ImageSize(3, 1)).map(far, farResult);
  EXPECT_EQ(farResult.arrPtrE[0], 1.0f);
  EXPECT_EQ(farResult.arrPtrE[1], -1.0f);
  EXPECT_EQ(farResult.arrPtrE[2], 1.0f);
  // The cut-off changes nothing where the formula holds.
  for (double z = 19; z <= 25; z += 0.125) {
    // e^19 is about 1.8e8, where doubles lie 3e-8 apart. Adding or subtracting e^-19, about 6e-9,
    // is lost in rounding, so the quotient of difference and sum is already exactly 1.
    EXPECT_EQ(vin_tanh(z), 1.0) << z;
    EXPECT_EQ(vin_tanh(-z), -1.0) << z;
  }
  // A NaN must come out as NaN and not be taken by the cut-off for a large argument.
  EXPECT_TRUE(std::isnan(vin_tanh(NAN)));
}

TEST_F(VinActivationTest, BiasedLayersReadTheBiasWindowOfTheirOwnRows) {
  vin_BiasedTanhLayer tanh = layerOf<vin_BiasedTanhLayer>(vin_ImageSize(3, 2));
  // The bias is one column wider than the layer. The 9s lie outside its area and would be added to
  // the second row if the bias were read as one dense run of six values.
  tanh.biasE = vinImage(4, 2, {0.1f, 0.2f, 0.3f, 9, -0.1f, -0.2f, -0.3f, 9});
  const vin_Image input = vinImage(4, 3, {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  vin_Image result = vinImage(5, 3, {});
  // No tanh yields -7, so an element that still holds it was not written.
  result.fill(-7);
  tanh.fwdMap(vin_Offset(1, 1), vin_Offset(2, 1), input, result);
  for (int32 y = 0; y < 2; ++y) {
    for (int32 x = 0; x < 3; ++x) {
      // The input window starts at (1, 1) and the result window at (2, 1), while the bias is read
      // from its own origin: x = 0, y = 1 gives 6 - 0.1 = 5.9.
      const float z = input.pixel(1 + x, 1 + y) + tanh.biasE.pixel(x, y);
      EXPECT_NEAR(result.pixel(2 + x, 1 + y), std::tanh(z), 2e-7) << x << "," << y;
    }
  }
  EXPECT_EQ(result.pixel(1, 1), -7);
  EXPECT_EQ(result.pixel(2, 0), -7);
  // The extremes are taken over the whole bias image, so the 9 outside the layer's area counts
  // here.
  EXPECT_EQ(tanh.minWeight(), -0.3f);
  EXPECT_EQ(tanh.maxWeight(), 9);
  EXPECT_FALSE(tanh.containsNan());
  EXPECT_EQ(layerOf<vin_TanhLayer>(vin_ImageSize(1, 1)).minWeight(), 0.0f);

  vin_BiasedFermiLayer fermi = layerOf<vin_BiasedFermiLayer>(vin_ImageSize(2, 1));
  fermi.biasE = vinImage(2, 1, {-2, 5});
  EXPECT_EQ(fermi.minWeight(), -2.0f);
  vin_Image out = vinImage(2, 1, {});
  fermi.map(vinImage(2, 1, {2, 0}), out);
  EXPECT_EQ(out.arrPtrE[0], 0.5f);
  EXPECT_EQ(out.arrPtrE[1], vin_fastFermi(5));

  // A bias that does not cover the window, and windows outside the tensors,
  // are refused before anything is written.
  fermi.biasE = vinImage(1, 1, {0});
  EXPECT_NE(vinError([&] {
              fermi.map(vinImage(2, 1, {2, 0}), out);
            }).find("does not fit"),
            std::string::npos);
  vin_Image small = vinImage(1, 1, {0});
  // First the input is too small for the layer's area, then the result is; either must raise an
  // error.
  EXPECT_NE(vinError([&] { layerOf<vin_RlinActLayer>(vin_ImageSize(2, 1)).map(small, out); }), "");
  EXPECT_NE(vinError([&] {
              layerOf<vin_RlinActLayer>(vin_ImageSize(2, 1)).map(vinImage(2, 1, {1, 1}), small);
            }),
            "");
}

TEST_F(VinActivationTest, Int8FunctionsAndExponents) {
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(4, 1, 0, 0);
  const vin_ImageSize four(4, 1);

  // At exponent -5 the value 1.0 is 32 steps, so -100 becomes -32 and 40 becomes 32, while 10
  // passes unchanged.
  layerOf<vin_ClinActInt8Layer>(four).map(vinInt8Image(4, 1, -5, {-100, -32, 10, 40}), result,
                                          stack);
  EXPECT_EQ(result.expE, -5);
  const int32 clipped[] = {-32, -32, 10, 32};
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(result.arrPtrE[i], clipped[i]);
  // From exponent -7 on, 1.0 lies beyond every element.
  for (int32 e : {-7, -8, -40}) {
    // Exponent -40 puts 1.0 at 2^40 steps, more than an int32 can hold, so the limit cannot simply
    // be an int32 shift.
    layerOf<vin_ClinActInt8Layer>(four).map(vinInt8Image(4, 1, e, {-128, -100, 100, 127}), result,
                                            stack);
    EXPECT_EQ(result.arrPtrE[0], -128) << e;
    EXPECT_EQ(result.arrPtrE[3], 127) << e;
  }
  // Above exponent 0 one step exceeds 1.0: every element clips to 0.
  layerOf<vin_ClinActInt8Layer>(four).map(vinInt8Image(4, 1, 3, {-1, 5, 0, 1}), result, stack);
  EXPECT_EQ(result.expE, 3);
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(result.arrPtrE[i], 0);

  layerOf<vin_RlinActInt8Layer>(vin_ImageSize(3, 1))
      .map(vinInt8Image(3, 1, -2, {-5, 0, 7}), result, stack);
  EXPECT_EQ(result.expE, -2);
  EXPECT_EQ(result.arrPtrE[0], 0);
  EXPECT_EQ(result.arrPtrE[1], 0);
  EXPECT_EQ(result.arrPtrE[2], 7);

  // The result has exponent -7 whatever the input's is: 3 gives 128 · tanh(3) = 127.4, rounded to
  // 127.
  layerOf<vin_TanhInt8Layer>(four).map(vinInt8Image(4, 1, 0, {3, 0, -3, 1}), result, stack);
  EXPECT_EQ(result.expE, -7);
  EXPECT_EQ(result.arrPtrE[0], 127);
  EXPECT_EQ(result.arrPtrE[1], 0);
  EXPECT_EQ(result.arrPtrE[2], -127);
  EXPECT_EQ(result.arrPtrE[3], static_cast<int8>(std::nearbyint(128 * std::tanh(1.0))));
  // Every q at several exponents against the C library's tanh.
  for (int32 e : {-30, -7, -3, 0, 4}) {
    vin_Int8Image all;
    all.init(256, 1, 0, e);
    // The element at index q + 128 holds q, so the 256 elements cover the whole range of int8.
    for (int32 q = -128; q < 128; ++q) all.arrPtrE[q + 128] = static_cast<int8>(q);
    vin_Int8Image out;
    out.init(256, 1, 0, 0);
    layerOf<vin_TanhInt8Layer>(vin_ImageSize(256, 1)).map(all, out, stack);
    for (int32 q = -128; q < 128; ++q) {
      const double x = 128 * std::tanh(std::ldexp(q, e));
      // Near 1.0 the product passes 127, as with q = 4 at exponent 0, where it is 127.9. Rounding
      // would give 128, which int8 lacks, so it is cut to 127.
      const int32 expected =
          x > 127 ? 127 : (x < -128 ? -128 : static_cast<int32>(std::nearbyint(x)));
      ASSERT_NEAR(out.arrPtrE[q + 128], expected, 1) << q << " at " << e;
    }
  }

  vin_BiasedTanhInt8Layer biased = layerOf<vin_BiasedTanhInt8Layer>(vin_ImageSize(1, 1));
  biased.biasE = vinInt8Image(1, 1, -6, {-64});
  vin_Int8Image one;
  // The result starts at 9, so the 0 below comes from the map: 64 and the bias -64, both at
  // exponent -6, are 1.0 and -1.0 and cancel.
  one.init(1, 1, 9, 0);
  biased.map(vinInt8Image(1, 1, -6, {64}), one, stack);
  EXPECT_EQ(one.arrPtrE[0], 0);
  EXPECT_EQ(one.expE, -7);
  // The layers must leave the caller's stack as they found it.
  EXPECT_EQ(stack.size(), 0);
}

TEST_F(VinActivationTest, RecordsAreKeyedAndRefuseBadBiasExponents) {
  vin_BiasedTanhLayer layer = layerOf<vin_BiasedTanhLayer>(vin_ImageSize(2, 1));
  layer.biasE = vinImage(2, 1, {0.5f, -1});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layerOf<vin_TanhLayer>(vin_ImageSize(2, 1))),
            "vin_TanhLayer 1.00\n{\n\tr area = vin_ImageSize 1.00\n\t{\n\t\tw = 2\n\t\th = "
            "1\n\t}\n}\n");
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_BiasedTanhLayer read;
    ebs_readRecord(type, ebs_record(type, layer), read);
    EXPECT_EQ(read.rAreaE.w, 2) << type;
    // The cast selects the comparison with a general ebs_Object.
    EXPECT_TRUE(read.biasE == static_cast<const ebs_Object&>(layer.biasE)) << type;
  }
  vin_BiasedTanhInt8Layer read;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_BiasedTanhInt8Layer 1.00 { bias = vin_Int8Image 1.00 { width = 1 height = 1 "
                 "exp = -30 5 } r area = vin_ImageSize 1.00 { w = 1 h = 1 } }",
                 read);
  EXPECT_EQ(read.rAreaE.w, 1);
  EXPECT_EQ(read.biasE.expE, -30);
  // These are the nearest exponents outside the range on either side; the lower bound -30 itself
  // was accepted above.
  for (const char* exp : {"1", "-31"}) {
    const std::string text = std::string(
                                 "vin_BiasedTanhInt8Layer 1.00 { bias = vin_Int8Image 1.00 { "
                                 "width = 1 height = 1 exp = ") +
                             exp + " 5 } }";
    EXPECT_NE(vinError([&] {
                ebs_readRecord(esm_IO_ASCII, text, read);
              }).find("bias exponent " + std::string(exp) + " lies outside -30 .. 0"),
              std::string::npos);
  }
  // A key the layer does not know ends the list of fields, so it is reported as a missing closing
  // brace.
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_TanhLayer 1.00 { r size = 1 }", layer);
            }).find("'}' expected"),
            std::string::npos);
}

TEST_F(VinActivationTest, TwinsKeepTheAreaAndQuantiseTheBias) {
  const vin_ImageSize area(3, 2);
  struct Case {
    ebs_ObjectRef twin;
    uint32 number;
  } cases[] = {
      {layerOf<vin_TanhLayer>(area).convertToInt8(), 0x43201F},
      {layerOf<vin_ClinActLayer>(area).convertToInt8(), 0x43201B},
      {layerOf<vin_RlinActLayer>(area).convertToInt8(), 0x43201E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.twin.objectPtr->classId().number, c.number);
    // The cast to a reference throws if the twin is not an 8-bit net.
    const auto& net = dynamic_cast<const vin_Int8Net&>(*c.twin.objectPtr);
    EXPECT_EQ(net.rArea().w, 3);
    EXPECT_EQ(net.fArea().h, 2);
  }
  vin_BiasedTanhLayer biased = layerOf<vin_BiasedTanhLayer>(vin_ImageSize(2, 1));
  biased.biasE = vinImage(2, 1, {1.0f, -0.5f});
  // int8 below refers to the object held by twin, so twin has to stay alive as long as int8 is
  // used.
  const ebs_ObjectRef twin = biased.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_BiasedTanhInt8Layer&>(*twin.objectPtr);
  // At exponent -6 the bias 1.0 is 64 and -0.5 is -32. Exponent -7 would need 128 for 1.0, one
  // more than int8 holds.
  EXPECT_EQ(int8.biasE.expE, -6);
  EXPECT_EQ(int8.biasE.pixel(1, 0), -32);
  // An all-zero bias is ordinary model content.
  biased.biasE.fill(0);
  EXPECT_EQ(
      dynamic_cast<const vin_BiasedTanhInt8Layer&>(*biased.convertToInt8().objectPtr).biasE.expE,
      -7);
  EXPECT_EQ(vinError([] { layerOf<vin_BiasedFermiLayer>(vin_ImageSize(1, 1)).convertToInt8(); }),
            "ebs_ObjectRef vin_Net::convertToInt8() const:\nfunction is not available in "
            "vin_BiasedFermiLayer");
  // Assignment takes the own class only.
  vin_TanhLayer tanh;
  // The cast selects the assignment from a general object, which checks the class at run time;
  // without it the typed assignment would be chosen.
  static_cast<ebs_Object&>(tanh) = layerOf<vin_TanhLayer>(area);
  EXPECT_EQ(tanh.rAreaE.w, 3);
  EXPECT_NE(vinError([&] { static_cast<ebs_Object&>(tanh) = layerOf<vin_ClinActLayer>(area); })
                .find("ebs_Object& vin_TanhLayer::operator=( const ebs_Object& objectA ) : cannot "
                      "convert class 'vin_ClinActLayer&' into 'vin_TanhLayer&'"),
            std::string::npos);
}

}  // namespace
