// The convolution layers against naive references: a double-precision one
// for the float form and an integer-exact one for the 8-bit form, with
// dilation and strides; the fast path against the exact one; records and
// conversion.

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_conv_layers.h"
#include "vision/vin/vin_int8_dot.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinConvTest = VinTest;

struct Shape {
  int32 f, r;
  int32 kw, kh;
  int32 dx, dy;
  int32 sx, sy;
  int32 nx, ny;
};

vin_ConvGeometry geometryOf(const Shape& sA) {
  vin_ConvGeometry g;
  g.fBundleE = sA.f;
  g.rBundleE = sA.r;
  g.kernelSizeE = vin_ImageSize(sA.kw, sA.kh);
  g.kernelSpacingE = ets_Int2DVec(sA.dx, sA.dy);
  g.stepE = ets_Int2DVec(sA.sx, sA.sy);
  g.rSizeE = vin_ImageSize(sA.nx, sA.ny);
  g.rAreaE = vin_ImageSize(sA.nx * sA.r, sA.ny);
  // The input the windows span.
  g.fAreaE = vin_ImageSize(((sA.nx - 1) * sA.sx + (sA.kw - 1) * sA.dx + 1) * sA.f,
                           (sA.ny - 1) * sA.sy + (sA.kh - 1) * sA.dy + 1);
  return g;
}

// Input value of channel c at position (x, y) relative to the input offset,
// tap (kx, ky) of output (i, j).
template <class Tensor>
double tap(const Tensor& fA, const vin_Offset& offA, const Shape& sA, int32 iA, int32 jA, int32 kxA,
           int32 kyA, int32 cA) {
  const int32 x = offA.x + (iA * sA.sx + kxA * sA.dx) * sA.f + cA;
  const int32 y = offA.y + jA * sA.sy + kyA * sA.dy;
  return fA.pixel(x, y);
}

const Shape shapes[] = {
    {2, 3, 3, 2, 2, 1, 2, 3, 3, 2},  // dilated and strided
    {2, 2, 3, 3, 1, 1, 1, 1, 4, 2},  // plain, a window of 18
    {4, 2, 2, 2, 1, 1, 1, 2, 3, 2},  // a window of 16: the fast path
    {1, 1, 3, 3, 2, 2, 3, 1, 2, 3},  // spacing (2, 2)
    {8, 3, 3, 2, 1, 1, 2, 1, 3, 2},  // a window of 48
};

TEST_F(VinConvTest, FloatMapMatchesADoubleReference) {
  std::mt19937 rng(5);
  for (const Shape& s : shapes) {
    vin_BundledConvLayer layer;
    layer.geometryE = geometryOf(s);
    layer.weightImageArrE.size(s.r);
    for (int32 r = 0; r < s.r; ++r) {
      layer.weightImageArrE[r] = randomImage(rng, s.kw * s.f, s.kh, -1, 1);
    }
    const vin_Offset fOff(s.f, 1), rOff(s.r, 2);
    const vin_Image input = randomImage(rng, layer.fArea().w + 2 * s.f, layer.fArea().h + 2, -1, 1);
    vin_Image result;
    result.init(layer.rArea().w + 2 * s.r, layer.rArea().h + 3, -9.0f);
    layer.fwdMap(fOff, rOff, input, result);
    for (int32 y = 0; y < result.heightE; ++y) {
      for (int32 x = 0; x < result.widthE; ++x) {
        const int32 i = (x - rOff.x) / s.r, r = (x - rOff.x) % s.r, j = y - rOff.y;
        if (x < rOff.x || i >= s.nx || j < 0 || j >= s.ny) {
          ASSERT_EQ(result.pixel(x, y), -9.0f) << "outside at " << x << "," << y;
          continue;
        }
        double expected = 0;
        for (int32 ky = 0; ky < s.kh; ++ky) {
          for (int32 kx = 0; kx < s.kw; ++kx) {
            for (int32 c = 0; c < s.f; ++c) {
              expected += tap(input, fOff, s, i, j, kx, ky, c) *
                          layer.weightImageArrE[r].pixel(kx * s.f + c, ky);
            }
          }
        }
        ASSERT_NEAR(result.pixel(x, y), expected, 1e-5) << x << "," << y;
      }
    }
  }
}

// The 8-bit layer of shape sA with random weights in loA .. hiA.
vin_BundledConvInt8Layer int8Layer(std::mt19937& rngA, const Shape& sA, int32 loA, int32 hiA) {
  vin_BundledConvInt8Layer layer;
  layer.rExpE = -4;
  layer.geometryE = geometryOf(sA);
  layer.weightImageArrE.size(sA.r);
  for (int32 r = 0; r < sA.r; ++r) {
    layer.weightImageArrE[r] = randomInt8Image(rngA, sA.kw * sA.f, sA.kh, -7 - r % 2, loA, hiA);
  }
  layer.updateFastPath();
  return layer;
}

// Every output of the layer against the exact integer sums, requantized by
// the formula floor((A + 2^(s-1)) / 2^s) and saturated.
void expectExact(const vin_BundledConvInt8Layer& layerA, const Shape& sA,
                 const vin_Int8Image& inputA, const vin_Offset& fOffA) {
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(layerA.rArea().w, layerA.rArea().h, 99, 0);
  layerA.fwdMap(fOffA, vin_Offset(), inputA, result, stack);
  EXPECT_EQ(result.expE, layerA.rExpE);
  EXPECT_EQ(stack.size(), 0);
  for (int32 j = 0; j < sA.ny; ++j) {
    for (int32 i = 0; i < sA.nx; ++i) {
      for (int32 r = 0; r < sA.r; ++r) {
        const vin_Int8Image& w = layerA.weightImageArrE[r];
        int64 acc = 0;
        for (int32 ky = 0; ky < sA.kh; ++ky) {
          for (int32 kx = 0; kx < sA.kw; ++kx) {
            for (int32 c = 0; c < sA.f; ++c) {
              acc += static_cast<int64>(tap(inputA, fOffA, sA, i, j, kx, ky, c)) *
                     w.pixel(kx * sA.f + c, ky);
            }
          }
        }
        const int32 s = layerA.rExpE - inputA.expE - w.expE;
        const double q = std::floor((acc + std::ldexp(1.0, s - 1)) / std::ldexp(1.0, s));
        ASSERT_EQ(result.pixel(i * sA.r + r, j), std::fmin(127, std::fmax(-128, q)))
            << i << "," << j << " channel " << r;
      }
    }
  }
}

TEST_F(VinConvTest, Int8MapIsIntegerExactOnBothPaths) {
  std::mt19937 rng(9);
  for (const Shape& s : shapes) {
    const vin_BundledConvInt8Layer layer = int8Layer(rng, s, -127, 127);
    const int32 count = s.kw * s.f * s.kh;
    EXPECT_EQ(layer.fastPath(), s.dx == 1 && s.dy == 1 && count % 16 == 0) << count;
    const vin_Offset fOff(s.f, 1);
    // Inputs at -128 are ordinary (pixel 0 less 128).
    vin_Int8Image input =
        randomInt8Image(rng, layer.fArea().w + 2 * s.f, layer.fArea().h + 1, -5, -128, 127);
    for (int32 k = 0; k < input.sizeE; k += 3) input.arrPtrE[k] = -128;
    expectExact(layer, s, input, fOff);
  }
}

TEST_F(VinConvTest, AMinus128WeightKeepsTheExactPath) {
  std::mt19937 rng(13);
  const Shape s = shapes[2];
  vin_BundledConvInt8Layer layer = int8Layer(rng, s, -127, 127);
  ASSERT_TRUE(layer.fastPath());
  // Weights and inputs of -128 in values i and i + 8 of a block would wrap a
  // 16-bit lane.
  vin_Int8Image& w = layer.weightImageArrE[0];
  w.arrPtrE[0] = w.arrPtrE[8] = -128;
  vin_Int8Image input;
  input.init(layer.fArea().w, layer.fArea().h, -128, -5);
  vin_Int8Image window;
  input.getSubImage(vin_Offset(), vin_ImageSize(s.kw * s.f, s.kh), window);
  ASSERT_NE(vin_dotProduct16(window.arrPtrE, w.arrPtrE, 1),
            ebs_dotProduct(window.arrPtrE, w.arrPtrE, 16));
  // A weight assigned in place takes effect with the next flag computation:
  // after every read and assignment.
  vin_BundledConvInt8Layer assigned;
  assigned = layer;
  EXPECT_FALSE(assigned.fastPath());
  vin_BundledConvInt8Layer read;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, layer), read);
  EXPECT_FALSE(read.fastPath());
  expectExact(read, s, input, vin_Offset());
  expectExact(assigned, s, input, vin_Offset());
  // A window of 24 values never takes the fast path.
  vin_BundledConvInt8Layer wide = int8Layer(rng, {2, 1, 3, 4, 1, 1, 1, 1, 1, 1}, -127, 127);
  EXPECT_FALSE(wide.fastPath());
}

TEST_F(VinConvTest, EmptyOutputsAndFailuresLeaveTheStackBalanced) {
  std::mt19937 rng(17);
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(4, 4, 7, 0);
  // r size 0 x 0 writes nothing but sets the exponent.
  vin_BundledConvInt8Layer empty = int8Layer(rng, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, 1);
  empty.geometryE.rSizeE = vin_ImageSize(0, 0);
  empty.fwdMap(vin_Offset(), vin_Offset(), result, result, stack);
  EXPECT_EQ(result.expE, -4);
  EXPECT_EQ(result.arrPtrE[0], 7);

  const Shape s = shapes[0];
  const vin_BundledConvInt8Layer layer = int8Layer(rng, s, -127, 127);
  // One column short: only the last window of each row reaches beyond it.
  // The refusal names that window and leaves the result as it was.
  vin_Int8Image small;
  small.init(layer.fArea().w - 1, layer.fArea().h, 0, 0);
  vin_Int8Image out;
  out.init(layer.rArea().w, layer.rArea().h, 5, 3);
  EXPECT_EQ(vinError([&] { layer.fwdMap(vin_Offset(), vin_Offset(), small, out, stack); }),
            "void vin_Int8Image::getSubImage( const vin_Offset& offsetA, const ets_Int2DVec& "
            "stepA, const vin_ImageSize& sizeA, int32 xBundleA, vin_Int8Image& imageA ) "
            "const:\noffset (8,0) and area (10,2) does not fit into image (17,5)");
  EXPECT_EQ(stack.size(), 0);
  EXPECT_EQ(out.expE, 3);
  EXPECT_EQ(std::count(out.arrPtrE, out.arrPtrE + out.sizeE, 5), out.sizeE);
  // The float map stops at that window: outputs 0 and 1 of row 0 are
  // written, the rest keep their values.
  vin_BundledConvLayer floatLayer;
  floatLayer.geometryE = layer.geometryE;
  floatLayer.weightImageArrE.size(s.r);
  for (int32 r = 0; r < s.r; ++r) {
    floatLayer.weightImageArrE[r] = randomImage(rng, s.kw * s.f, s.kh, 1, 2);
  }
  vin_Image floatOut;
  floatOut.init(layer.rArea().w, layer.rArea().h, -5.0f);
  EXPECT_NE(vinError([&] {
              floatLayer.fwdMap(vin_Offset(), vin_Offset(),
                                randomImage(rng, small.widthE, small.heightE, 1, 2), floatOut);
            }).find("offset (8,0) and area (10,2) does not fit into image (17,5)"),
            std::string::npos);
  for (int32 k = 0; k < floatOut.sizeE; ++k) {
    EXPECT_EQ(floatOut.arrPtrE[k] > 0, k < 2 * s.r) << k;
  }
  // A result too small for the written block, too few weight images, or a
  // weight image shorter than the window are refused before anything is
  // written.
  vin_Int8Image input;
  input.init(layer.fArea().w, layer.fArea().h, 1, 0);
  vin_Int8Image tooSmall;
  tooSmall.init(layer.rArea().w - 1, layer.rArea().h, 5, 0);
  EXPECT_NE(vinError([&] {
              layer.fwdMap(vin_Offset(), vin_Offset(), input, tooSmall, stack);
            }).find("does not fit into image"),
            std::string::npos);
  EXPECT_EQ(tooSmall.arrPtrE[0], 5);
  EXPECT_EQ(tooSmall.expE, 0);  // the old values keep their exponent
  vin_BundledConvInt8Layer fewer = layer;
  fewer.weightImageArrE.size(s.r - 1, true);
  EXPECT_NE(vinError([&] {
              fewer.fwdMap(vin_Offset(), vin_Offset(), input, out, stack);
            }).find("weight images for"),
            std::string::npos);
  vin_BundledConvInt8Layer shorter = layer;
  shorter.weightImageArrE[1].size(vin_ImageSize(1, 1));
  EXPECT_NE(vinError([&] {
              shorter.fwdMap(vin_Offset(), vin_Offset(), input, out, stack);
            }).find("weight image 1 holds 1 values"),
            std::string::npos);
  EXPECT_EQ(stack.size(), 0);

  vin_BundledConvLayer unweighted;
  EXPECT_EQ(unweighted.minWeight(), 0.0f);
  EXPECT_EQ(unweighted.maxWeight(), 0.0f);
  EXPECT_FALSE(unweighted.containsNan());
}

TEST_F(VinConvTest, ConversionQuantisesEachWeightImage) {
  vin_BundledConvLayer layer;
  layer.geometryE = geometryOf(shapes[0]);
  layer.rExpE = -5;
  layer.weightImageArrE.size(3);
  layer.weightImageArrE[0] = vinImage(2, 1, {1.0f, -0.5f});
  layer.weightImageArrE[1] = vinImage(1, 1, {0.0f});
  layer.weightImageArrE[2] = vinImage(1, 1, {-3.0f});
  EXPECT_EQ(layer.minWeight(), -3.0f);
  EXPECT_EQ(layer.maxWeight(), 1.0f);
  const ebs_ObjectRef twin = layer.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_BundledConvInt8Layer&>(*twin.objectPtr);
  EXPECT_EQ(int8.rExpE, -5);
  EXPECT_EQ(int8.geometryE.kernelSpacingE.x, 2);
  EXPECT_EQ(int8.rArea().w, layer.rArea().w);
  EXPECT_EQ(int8.fArea().h, layer.fArea().h);
  ASSERT_EQ(int8.weightImageArrE.size(), 3);
  EXPECT_EQ(int8.weightImageArrE[0].expE, -6);
  EXPECT_EQ(int8.weightImageArrE[0].pixel(0, 0), 64);
  EXPECT_EQ(int8.weightImageArrE[0].pixel(1, 0), -32);
  EXPECT_EQ(int8.weightImageArrE[1].expE, -7);
  EXPECT_EQ(int8.weightImageArrE[2].expE, -5);
}

TEST_F(VinConvTest, RecordsInBothFormsAndAnyKeyOrder) {
  vin_BundledConvLayer layer;
  layer.geometryE = geometryOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0] = vinImage(1, 1, {0.5f});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layer),
            "vin_BundledConvLayer 1.00\n{\n"
            "\tf bundle =         1\n"
            "\tr bundle =         1\n"
            "\tkernel size =      vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tkernel spacing =   ( 1, 1 )\n"
            "\tf area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tstep =             ( 1, 1 )\n"
            "\tr size =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tr area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tweight image arr = vin_ImageArr 1.00\n\t{\n\t\tvin_Image 1.00 width = "
            "1\n\t\theight = 1\n\t\t0.5\n\n\t}\n\n"
            "\tr exp =            -6\n}\n");
  std::mt19937 rng(19);
  const vin_BundledConvInt8Layer int8 = int8Layer(rng, shapes[0], -127, 127);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_BundledConvLayer readFloat;
    ebs_readRecord(type, ebs_record(type, layer), readFloat);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readFloat), ebs_record(esm_IO_BINARY, layer)) << type;
    vin_BundledConvInt8Layer readInt8;
    ebs_readRecord(type, ebs_record(type, int8), readInt8);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readInt8), ebs_record(esm_IO_BINARY, int8)) << type;
  }
  const std::string binary = ebs_record(esm_IO_BINARY, int8);
  EXPECT_EQ(binary.substr(0, 18),
            binaryClassId(0x432017) + le32(100) + le32(static_cast<uint32>(-4)) + le32(2));
  // "r exp" before "f bundle", fields left out keep their values.
  vin_BundledConvInt8Layer keyed;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_BundledConvInt8Layer 1.00 { step = ( 2, 3 ) r exp = -3 f bundle = 4 }",
                 keyed);
  EXPECT_EQ(keyed.rExpE, -3);
  EXPECT_EQ(keyed.geometryE.fBundleE, 4);
  EXPECT_EQ(keyed.geometryE.stepE.y, 3);
  EXPECT_EQ(keyed.geometryE.kernelSpacingE.x, 1);
  // A window beyond any range reads without overflowing its value count
  // and is refused by the map.
  vin_BundledConvInt8Layer huge;
  ebs_readRecord(esm_IO_ASCII,
                 "vin_BundledConvInt8Layer 1.00 { f bundle = 1048576 kernel size = vin_ImageSize "
                 "1.00 { w = 1048576 h = 1048576 } }",
                 huge);
  EXPECT_FALSE(huge.fastPath());
  vin_Int8Image none;
  ebs_ObjectStack stack;
  EXPECT_NE(vinError([&] {
              huge.fwdMap(vin_Offset(), vin_Offset(), none, none, stack);
            }).find("invalid layer shape"),
            std::string::npos);
  vin_BundledConvLayer floatKeyed;
  ebs_readRecord(esm_IO_ASCII, "vin_BundledConvLayer 1.00 { r exp = -2 f bundle = 3 }", floatKeyed);
  EXPECT_EQ(floatKeyed.rExpE, -2);
  EXPECT_EQ(floatKeyed.geometryE.fBundleE, 3);
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_BundledConvLayer 1.00 { bias = 1 }", floatKeyed);
            }).find("'}' expected"),
            std::string::npos);
  EXPECT_NE(
      vinError([&] { ebs_readRecord(esm_IO_ASCII, "vin_BundledConvLayer 1.01 { }", floatKeyed); }),
      "");
}

}  // namespace
