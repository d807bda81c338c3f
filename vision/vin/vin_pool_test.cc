// The pooling layers against naive references: conv + pool in double
// precision (float form) and integer-exact (8-bit form, the maximum taken
// over the raw sums), max pooling per channel; the pool geometry, records,
// read-time checks and conversion.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/vin/vin_pool_layers.h"
#include "vision/vin/vin_test_support.h"

namespace {

using VinPoolTest = VinTest;

// The shapes are filled by position, in the order f, r, kw, kh, sx, sy, pw, ph, nx, ny, so moving
// or inserting a field silently changes the meaning of the braced lists in these tests.
struct PoolShape {
  int32 f, r;
  int32 kw, kh;
  int32 sx, sy;  // conv step: sx in values
  int32 pw, ph;
  int32 nx, ny;
};

// Builds the tightest geometry for a shape: both areas end exactly at the last value read or
// written. For {2, 3, 3, 2, 2, 2, 2, 2, 3, 2} the f area is 2·2·2 + 1·2 + 3·2 = 16 wide and 1·2·2
// + 1 + 2 = 7 high, and the r area is 9 x 2. The failure tests rely on this, since an image one
// row smaller must already be refused. The step counts nx and ny must be at least 1 for the f area
// to make sense.
vin_ConvPoolGeometry geometryOf(const PoolShape& sA) {
  vin_ConvPoolGeometry g;
  g.fBundleE = sA.f;
  g.rBundleE = sA.r;
  g.kernelSizeE = vin_ImageSize(sA.kw, sA.kh);
  g.convStepE = ets_Int2DVec(sA.sx, sA.sy);
  g.poolSizeE = vin_ImageSize(sA.pw, sA.ph);
  g.poolStepsE = vin_ImageSize(sA.nx, sA.ny);
  g.rAreaE = vin_ImageSize(sA.nx * sA.r, sA.ny);
  // The input the windows span: the last window of the last pool.
  g.fAreaE = vin_ImageSize((sA.nx - 1) * sA.sx * sA.pw + (sA.pw - 1) * sA.sx + sA.kw * sA.f,
                           (sA.ny - 1) * sA.sy * sA.ph + sA.ph - 1 + sA.kh);
  return g;
}

// Input column and row of value (u, v) of the window of pool tap (kx, ky).
int32 windowX(const PoolShape& sA, int32 pxA, int32 kxA, int32 uA) {
  // sx already counts values, so it is not multiplied by f here. The bundle size enters only
  // through u, which runs over kw·f values.
  return pxA * sA.sx * sA.pw + kxA * sA.sx + uA;
}
int32 windowY(const PoolShape& sA, int32 pyA, int32 kyA, int32 vA) {
  // ky is added without sy: the conv step in y spaces whole pools, while the rows inside one pool
  // are consecutive. With sy = 2 and ph = 2, pool 1 starts its windows at rows 4 and 5, not 4 and
  // 6.
  return pyA * sA.sy * sA.ph + kyA + vA;
}

// The window sizes kw·f·kh are 12, 9, 16 and 32, so both the general and the fast path of the
// 8-bit layer are run. The refusal test takes the first entry and spells out its numbers in the
// expected messages, so a change to that entry has to be carried over there.
const PoolShape poolShapes[] = {
    {2, 3, 3, 2, 2, 2, 2, 2, 3, 2},  // conv step (F, 2): pool rows 4·py and 4·py + 1
    {1, 2, 3, 3, 1, 1, 3, 2, 2, 3},  // a window of 9
    {4, 2, 2, 2, 4, 1, 2, 2, 2, 2},  // a window of 16: the fast path
    {8, 1, 2, 2, 8, 3, 1, 3, 3, 2},  // a window of 32, a 1 x 3 pool
};

// Compares the layer with a plain nested loop that sums in double and keeps the largest sum per
// output channel. Non-zero offsets into both tensors make sure that the map adds them rather than
// starting at the corner.
TEST_F(VinPoolTest, ConvPoolFloatMatchesADoubleReference) {
  std::mt19937 rng(23);
  for (const PoolShape& s : poolShapes) {
    vin_BundledConvPoolFwdLayer layer;
    layer.geometryE = geometryOf(s);
    layer.weightImageArrE.size(s.r);
    for (int32 r = 0; r < s.r; ++r) {
      layer.weightImageArrE[r] = randomImage(rng, s.kw * s.f, s.kh, -1, 1);
    }
    const vin_Offset fOff(s.f, 1), rOff(s.r, 1);
    // The input exceeds the f area by exactly the offset, so the last window of the last pool ends
    // on the last column and row. A map that reads further than its geometry says would be refused
    // here.
    const vin_Image input = randomImage(rng, layer.fArea().w + s.f, layer.fArea().h + 1, -1, 1);
    vin_Image result;
    // The block starts at row 1 and the image has ny + 2 rows, which leaves one untouched row
    // above and one below it. The fill of -9 marks what the map did not write.
    result.init(layer.rArea().w + s.r, layer.rArea().h + 2, -9.0f);
    layer.fwdMap(fOff, rOff, input, result);
    for (int32 py = 0; py < s.ny; ++py) {
      for (int32 px = 0; px < s.nx; ++px) {
        for (int32 r = 0; r < s.r; ++r) {
          double best = -DBL_MAX;
          for (int32 ky = 0; ky < s.ph; ++ky) {
            for (int32 kx = 0; kx < s.pw; ++kx) {
              double sum = 0;
              for (int32 v = 0; v < s.kh; ++v) {
                for (int32 u = 0; u < s.kw * s.f; ++u) {
                  sum +=
                      input.pixel(fOff.x + windowX(s, px, kx, u), fOff.y + windowY(s, py, ky, v)) *
                      layer.weightImageArrE[r].pixel(u, v);
                }
              }
              best = std::max(best, sum);
            }
          }
          // A tolerance is needed because the layer works in float and may round differently from
          // the double sum. The 8-bit test below compares exactly instead.
          ASSERT_NEAR(result.pixel(rOff.x + px * s.r + r, rOff.y + py), best, 1e-5)
              << px << "," << py << " channel " << r;
        }
      }
    }
    // Nothing outside the written block changes.
    EXPECT_EQ(result.pixel(0, 0), -9.0f);
    // This is the last column of the block, one row below its last row, so it catches a map that
    // runs one pool row too far.
    EXPECT_EQ(result.pixel(rOff.x + s.nx * s.r - 1, rOff.y + s.ny), -9.0f);
  }
}

TEST_F(VinPoolTest, ConvStepF2PoolsConsecutiveRows) {
  // F = 1, a 1 x 1 kernel of weight 1, conv step (1, 2), pool 2 x 2: input
  // value 10·row + column shows which windows a pool takes.
  const PoolShape s = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
  vin_BundledConvPoolFwdLayer layer;
  // The geometry spans only 4 x 6 values: pool row 0 takes rows 0 and 1, pool row 1 takes rows 4
  // and 5. The input has 8 rows so that row 6 exists and a wrongly spaced tap would read its 1000
  // instead of being refused.
  layer.geometryE = geometryOf(s);
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0] = vinImage(1, 1, {1.0f});
  vin_Image input;
  input.size(4, 8);
  for (int32 y = 0; y < 8; ++y) {
    for (int32 x = 0; x < 4; ++x) input.pixel(x, y) = static_cast<float>(10 * y + x);
  }
  // Make row 4·py + 2 (what a step of 2 rows inside the pool would take)
  // the largest: it must not be seen.
  for (int32 x = 0; x < 4; ++x) input.pixel(x, 2) = input.pixel(x, 6) = 1000;
  vin_Image result;
  result.size(2, 2);
  layer.fwdMap(vin_Offset(), vin_Offset(), input, result);
  for (int32 py = 0; py < 2; ++py) {
    for (int32 px = 0; px < 2; ++px) {
      // The largest value lies in the lower right corner of the pool, at row 4·py + 1 and column
      // 2·px + 1. The four results are therefore 11 and 13 in the first row, 51 and 53 in the
      // second.
      EXPECT_EQ(result.pixel(px, py), 10 * (4 * py + 1) + 2 * px + 1) << px << "," << py;
    }
  }
}

// The 8-bit layer of shape sA with random weights in loA .. hiA.
vin_BundledConvPoolInt8Layer int8Layer(std::mt19937& rngA, const PoolShape& sA, int32 loA,
                                       int32 hiA) {
  vin_BundledConvPoolInt8Layer layer;
  layer.rExpE = -3;
  layer.geometryE = geometryOf(sA);
  layer.weightImageArrE.size(sA.r);
  for (int32 r = 0; r < sA.r; ++r) {
    // Even channels get the exponent -7 and odd ones -8, so that the layer has to requantize with
    // a shift per channel. With an r exponent of -3 and an input exponent of -6 the shifts are -3
    // + 6 + 7 = 10 and -3 + 6 + 8 = 11.
    layer.weightImageArrE[r] = randomInt8Image(rngA, sA.kw * sA.f, sA.kh, -7 - r % 2, loA, hiA);
  }
  // The fields are public and were written directly, so the flag has to be recomputed once the
  // geometry and the weights are in place.
  layer.updateFastPath();
  return layer;
}

// Runs the map and recomputes each output value from exact int64 sums: the maximum is taken first,
// then rounded and clamped once. The layer must have a positive or zero shift for the formula to
// be the rounding shift it checks. The offsets are zero, so inputA must cover the f area.
void expectExact(const vin_BundledConvPoolInt8Layer& layerA, const PoolShape& sA,
                 const vin_Int8Image& inputA) {
  ebs_ObjectStack stack;
  vin_Int8Image result;
  // The result starts with the value 99 and the exponent 0, so the map has to set both the values
  // and the exponent to pass.
  result.init(layerA.rArea().w, layerA.rArea().h, 99, 0);
  layerA.fwdMap(vin_Offset(), vin_Offset(), inputA, result, stack);
  EXPECT_EQ(result.expE, layerA.rExpE);
  EXPECT_EQ(stack.size(), 0);
  for (int32 py = 0; py < sA.ny; ++py) {
    for (int32 px = 0; px < sA.nx; ++px) {
      for (int32 r = 0; r < sA.r; ++r) {
        const vin_Int8Image& w = layerA.weightImageArrE[r];
        // The search starts below any possible sum, so a pool whose sums are all negative still
        // yields its largest one.
        int64 best = INT64_MIN;
        for (int32 ky = 0; ky < sA.ph; ++ky) {
          for (int32 kx = 0; kx < sA.pw; ++kx) {
            int64 acc = 0;
            for (int32 v = 0; v < sA.kh; ++v) {
              for (int32 u = 0; u < sA.kw * sA.f; ++u) {
                acc += static_cast<int64>(
                           inputA.pixel(windowX(sA, px, kx, u), windowY(sA, py, ky, v))) *
                       w.pixel(u, v);
              }
            }
            best = std::max(best, acc);
          }
        }
        // A raw sum has the exponent inputA.expE + w.expE; the shift brings it to the exponent of
        // the result.
        const int32 shift = layerA.rExpE - inputA.expE - w.expE;
        // Adds half a unit and rounds down, so halves go up: at a shift of 1, 41 becomes 21 and
        // -41 becomes -20. The sums are small enough for a double to hold them exactly, so the
        // division by a power of two adds no error.
        const double q = std::floor((best + std::ldexp(1.0, shift - 1)) / std::ldexp(1.0, shift));
        // Values outside the int8 range saturate at -128 or 127 and do not wrap.
        ASSERT_EQ(result.pixel(px * sA.r + r, py), std::fmin(127, std::fmax(-128, q)))
            << px << "," << py << " channel " << r;
      }
    }
  }
}

TEST_F(VinPoolTest, ConvPoolInt8IsIntegerExactOnBothPaths) {
  std::mt19937 rng(29);
  for (const PoolShape& s : poolShapes) {
    vin_BundledConvPoolInt8Layer layer = int8Layer(rng, s, -127, 127);
    EXPECT_EQ(layer.fastPath(), s.kw * s.f * s.kh % 16 == 0);
    vin_Int8Image input = randomInt8Image(rng, layer.fArea().w, layer.fArea().h, -6, -128, 127);
    // Puts the lowest input value at every third position, so that it meets changing places in the
    // blocks of 16. Weights stay within -127 .. 127 here, which the fast path requires.
    for (int32 k = 0; k < input.sizeE; k += 3) input.arrPtrE[k] = -128;
    expectExact(layer, s, input);
    if (!layer.fastPath()) continue;
    // A -128 weight keeps the exact path: with inputs of -128 in values i
    // and i + 8 of a block the lanes would wrap.
    layer.weightImageArrE[0].arrPtrE[0] = layer.weightImageArrE[0].arrPtrE[8] = -128;
    vin_BundledConvPoolInt8Layer assigned;
    // The weights were changed without a call to updateFastPath(), so the flag of the source is
    // out of date. Assignment has to derive the flag from the weights it takes over, not copy it.
    assigned = layer;
    EXPECT_FALSE(assigned.fastPath());
    // Inputs of -128 throughout bring the two altered weights to their largest products in
    // whichever window is taken. The exponent stays -6, so the shifts are the same as before.
    input.fill(-128, -6);
    expectExact(assigned, s, input);
  }
}

TEST_F(VinPoolTest, ConvPoolInt8RequantizesTheLargestSumOnce) {
  // Two pool taps with sums 40 and 41 at a shift of 1: (41 + 1) >> 1 = 21.
  vin_BundledConvPoolInt8Layer layer;
  layer.rExpE = 1;
  // One output channel and one pool of two taps over a 1 x 1 kernel, with a weight of 1: the raw
  // sums are the two input values themselves.
  layer.geometryE = geometryOf({1, 1, 1, 1, 1, 1, 2, 1, 1, 1});
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0] = vinInt8Image(1, 1, 0, {1});
  layer.updateFastPath();
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(1, 1, 0, 0);
  layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(2, 1, 0, {40, 41}), result, stack);
  EXPECT_EQ(result.arrPtrE[0], 21);
  EXPECT_EQ(result.expE, 1);

  // An empty pool writes the start of the running maximum: -FLT_MAX, or
  // -2^31 requantized.
  layer.geometryE.poolSizeE = vin_ImageSize(0, 0);
  // Requantizing -2^31 at a shift of 1 gives -2^30, which saturates to -128.
  layer.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(2, 1, 0, {40, 41}), result, stack);
  EXPECT_EQ(result.arrPtrE[0], -128);
  vin_BundledConvPoolFwdLayer floatLayer;
  // This layer has no weight images at all. With an empty pool convolves() is false while writes()
  // is still true, so the map fills the result without reading weights.
  floatLayer.geometryE = layer.geometryE;
  vin_Image floatResult(vin_ImageSize(1, 1), 0.0f);
  floatLayer.fwdMap(vin_Offset(), vin_Offset(), vinImage(2, 1, {1, 2}), floatResult);
  EXPECT_EQ(floatResult.arrPtrE[0], -FLT_MAX);
}

TEST_F(VinPoolTest, ConvPoolFailuresAreRefusedBeforeWriting) {
  std::mt19937 rng(31);
  const PoolShape s = poolShapes[0];
  const vin_BundledConvPoolInt8Layer layer = int8Layer(rng, s, -127, 127);
  ebs_ObjectStack stack;
  vin_Int8Image input;
  // The windows are 6 x 2 and the input has 6 rows instead of 7. In pool row 1 the taps with ky =
  // 0 cover rows 4 and 5 and fit; the first tap with ky = 1 starts at (0, 5) and needs row 6,
  // which gives the offset in the message.
  input.init(layer.fArea().w, layer.fArea().h - 1, 1, 0);
  // One row short: only the windows of the last pool row reach beyond it.
  // The refusal names the first of them and leaves the result as it was,
  // in both forms.
  vin_Int8Image out;
  // The fill of 5 and the exponent 3 both differ from what the map would set (its r exponent is
  // -3), so a partial write of either one shows.
  out.init(layer.rArea().w, layer.rArea().h, 5, 3);
  EXPECT_EQ(vinError([&] { layer.fwdMap(vin_Offset(), vin_Offset(), input, out, stack); }),
            "void vin_Int8Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& "
            "sizeA, vin_Int8Image& imageA ) const:\noffset (0,5) and area (6,2) does not fit "
            "into image (16,6)");
  // The object stack must come back empty after a refused map as well as after a successful one.
  EXPECT_EQ(stack.size(), 0);
  EXPECT_EQ(out.expE, 3);
  EXPECT_EQ(std::count(out.arrPtrE, out.arrPtrE + out.sizeE, 5), out.sizeE);
  vin_BundledConvPoolFwdLayer floatLayer;
  // With the same geometry and image size the float form must refuse the same window, so the two
  // messages differ only in the class names.
  floatLayer.geometryE = layer.geometryE;
  floatLayer.weightImageArrE.size(s.r);
  for (int32 r = 0; r < s.r; ++r) {
    floatLayer.weightImageArrE[r] = randomImage(rng, s.kw * s.f, s.kh, -1, 1);
  }
  vin_Image floatOut;
  floatOut.init(layer.rArea().w, layer.rArea().h, 5.0f);
  EXPECT_EQ(vinError([&] {
              floatLayer.fwdMap(vin_Offset(), vin_Offset(),
                                randomImage(rng, input.widthE, input.heightE, -1, 1), floatOut);
            }),
            "void vin_Image::getSubImage( const vin_Offset& offsetA, const vin_ImageSize& "
            "sizeA, vin_Image& imageA ) const:\noffset (0,5) and area (6,2) does not fit into "
            "image (16,6)");
  EXPECT_EQ(std::count(floatOut.arrPtrE, floatOut.arrPtrE + floatOut.sizeE, 5.0f), floatOut.sizeE);
  // The input has its full size again, so that the result, one row too short, is the only reason
  // left to refuse.
  input.init(layer.fArea().w, layer.fArea().h, 1, 0);
  vin_Int8Image tooSmall;
  tooSmall.init(layer.rArea().w, layer.rArea().h - 1, 5, 0);
  EXPECT_NE(vinError([&] {
              layer.fwdMap(vin_Offset(), vin_Offset(), input, tooSmall, stack);
            }).find("vin_BundledConvPoolInt8Layer::fwdMap"),
            std::string::npos);
  EXPECT_EQ(tooSmall.arrPtrE[0], 5);
  EXPECT_EQ(tooSmall.expE, 0);  // the old values keep their exponent

  // Reading refuses what the map would index beyond, naming the class, and
  // leaves the layer it reads into as it was.
  struct Case {
    // Each case damages a copy of the valid layer in one way and gives the text that follows the
    // signature of read() in the refusal.
    const char* what;
    std::function<void(vin_BundledConvPoolInt8Layer&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"fewer weight images", [](auto& l) { l.weightImageArrE.size(2, true); },
       "2 weight images for 3 output channels"},
      {"a short weight image", [](auto& l) { l.weightImageArrE[1].size(vin_ImageSize(5, 1)); },
       "weight image 1 holds 5 values, the window 12"},
      {"a narrow r area", [](auto& l) { l.geometryE.rAreaE.w = 8; },
       "r area 8 x 2 does not hold the 9 x 2 results"},
      {"a negative pool", [](auto& l) { l.geometryE.poolSizeE.w = -1; }, "invalid layer shape"},
      {"a window beyond any range",
       [](auto& l) {
         // The window would hold 2^60 values. That fits into 64 bits but is 0 modulo 2^32, so a
         // product taken in 32 bits would pass for an empty window.
         l.geometryE.kernelSizeE = vin_ImageSize(1 << 20, 1 << 20);
         l.geometryE.fBundleE = 1 << 20;
       },
       "invalid layer shape"},
  };
  for (const Case& c : cases) {
    vin_BundledConvPoolInt8Layer bad = layer;
    c.change(bad);
    // The target starts as a valid layer, so its record afterwards shows whether a refused read
    // changed it. The same object serves both formats, and the second read starts from what the
    // first one left.
    vin_BundledConvPoolInt8Layer read = layer;
    for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      EXPECT_EQ(vinError([&] { ebs_readRecord(type, ebs_record(type, bad), read); }),
                std::string("esm_InStream& vin_BundledConvPoolInt8Layer::read( esm_InStream& inA "
                            "):\n") +
                    c.message)
          << c.what;
      EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, layer)) << c.what;
    }
  }
}

TEST_F(VinPoolTest, ConvPoolRecordsAndConversion) {
  vin_BundledConvPoolFwdLayer layer;
  layer.geometryE = geometryOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  layer.weightImageArrE.size(1);
  layer.weightImageArrE[0] = vinImage(1, 1, {-0.5f});
  layer.rExpE = -5;
  // Pins the text form: the order of the keys, the padding that aligns the values and the blank
  // line after a nested object. A change to any of these changes what is stored.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layer),
            "vin_BundledConvPoolFwdLayer 1.00\n{\n"
            "\tf bundle =         1\n"
            "\tr bundle =         1\n"
            "\tkernel size =      vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tf area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tconv step =        ( 1, 1 )\n"
            "\tpool size =        vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tpool steps =       vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tr area =           vin_ImageSize 1.00\n\t{\n\t\tw = 1\n\t\th = 1\n\t}\n\n"
            "\tweight image arr = vin_ImageArr 1.00\n\t{\n\t\tvin_Image 1.00 width = "
            "1\n\t\theight = 1\n\t\t-0.5\n\n\t}\n\n"
            "\tr exp =            -5\n}\n");
  const ebs_ObjectRef twin = layer.convertToInt8();
  // The reference points into the object that twin holds, so twin has to stay in scope while it is
  // used. The cast throws if the conversion returns another class.
  const auto& int8 = dynamic_cast<const vin_BundledConvPoolInt8Layer&>(*twin.objectPtr);
  EXPECT_EQ(int8.rExpE, -5);
  EXPECT_EQ(int8.fBundle(), 1);
  EXPECT_EQ(int8.rBundle(), 1);
  EXPECT_EQ(int8.geometryE.poolStepsE.w, 1);
  ASSERT_EQ(int8.weightImageArrE.size(), 1);
  EXPECT_EQ(int8.weightImageArrE[0].expE, -7);
  // -64 · 2^-7 = -0.5. The value -128 at the exponent -8 would stand for the same weight, but a
  // weight of -128 rules out the fast path.
  EXPECT_EQ(int8.weightImageArrE[0].arrPtrE[0], -64);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_BundledConvPoolFwdLayer readFloat;
    ebs_readRecord(type, ebs_record(type, layer), readFloat);
    // Equality is judged by the binary records, which cover the stored fields in one comparison.
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readFloat), ebs_record(esm_IO_BINARY, layer)) << type;
    vin_BundledConvPoolInt8Layer readInt8;
    ebs_readRecord(type, ebs_record(type, int8), readInt8);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readInt8), ebs_record(esm_IO_BINARY, int8)) << type;
  }
  // The conv step defaults differ: (1, 1) in float, (0, 0) in 8 bits.
  vin_BundledConvPoolFwdLayer floatKeyed;
  // The keys may come in another order than they are written, and absent ones keep the defaults of
  // the constructor. With r bundle and pool steps left at 0 nothing would be written, so the 0 x 0
  // r area is accepted.
  ebs_readRecord(esm_IO_ASCII, "vin_BundledConvPoolFwdLayer 1.00 { r exp = -2 f bundle = 3 }",
                 floatKeyed);
  EXPECT_EQ(floatKeyed.geometryE.convStepE.x, 1);
  EXPECT_EQ(floatKeyed.geometryE.convStepE.y, 1);
  EXPECT_EQ(floatKeyed.rExpE, -2);
  vin_BundledConvPoolInt8Layer int8Keyed;
  ebs_readRecord(esm_IO_ASCII, "vin_BundledConvPoolInt8Layer 1.00 { f bundle = 3 r exp = -1 }",
                 int8Keyed);
  EXPECT_EQ(int8Keyed.geometryE.convStepE.x, 0);
  EXPECT_EQ(int8Keyed.geometryE.convStepE.y, 0);
  EXPECT_EQ(int8Keyed.fBundle(), 3);
  // "step" is only the end of the key "conv step" and does not match it; the reader then expects
  // the closing brace.
  EXPECT_NE(vinError([&] {
              ebs_readRecord(esm_IO_ASCII, "vin_BundledConvPoolFwdLayer 1.00 { step = 1 }",
                             floatKeyed);
            }).find("'}' expected"),
            std::string::npos);
}

// ---------------------------------------------------------------- max pool

struct MaxShape {
  int32 f;
  int32 pw, ph;
  // These steps count positions of f values each, unlike the conv step of PoolShape, whose sx
  // counts single values.
  int32 sx, sy;
  int32 nx, ny;
};

// The tightest geometry again, with the whole width scaled by f: {3, 2, 2, 2, 2, 3, 2} gives an f
// area of (2·2 + 2)·3 = 18 by 1·2 + 2 = 4 and an r area of 9 x 2.
vin_MaxPoolGeometry maxGeometryOf(const MaxShape& sA) {
  vin_MaxPoolGeometry g;
  g.fBundleE = sA.f;
  g.poolAreaE = vin_ImageSize(sA.pw, sA.ph);
  g.stepE = ets_Int2DVec(sA.sx, sA.sy);
  g.stepsE = vin_ImageSize(sA.nx, sA.ny);
  g.rAreaE = vin_ImageSize(sA.nx * sA.f, sA.ny);
  g.fAreaE = vin_ImageSize(((sA.nx - 1) * sA.sx + sA.pw) * sA.f, (sA.ny - 1) * sA.sy + sA.ph);
  return g;
}

TEST_F(VinPoolTest, MaxPoolTakesEachChannelsLargestValue) {
  const MaxShape shapes[] = {
      {3, 2, 2, 2, 2, 3, 2},  // columns 6x + c and 6x + 3 + c, rows 2y and 2y + 1
      {2, 3, 3, 2, 1, 2, 3},  // the 3 x 3 form
      {1, 2, 3, 1, 2, 4, 2},  // the general form
      {4, 1, 2, 1, 1, 3, 2},
  };
  std::mt19937 rng(37);
  for (const MaxShape& s : shapes) {
    vin_BundledMaxPoolLayer layer;
    layer.geometryE = maxGeometryOf(s);
    const vin_Offset fOff(s.f, 1), rOff(s.f, 2);
    const vin_Image input = randomImage(rng, layer.fArea().w + s.f, layer.fArea().h + 1, -1, 1);
    vin_Image result(vin_ImageSize(layer.rArea().w + s.f, layer.rArea().h + 3), -9.0f);
    layer.fwdMap(fOff, rOff, input, result);
    // The converted layer is run with the same geometry and offsets as the float one, so a field
    // lost in the conversion shows as a wrong maximum.
    const ebs_ObjectRef twin = layer.convertToInt8();
    const auto& int8 = dynamic_cast<const vin_BundledMaxPoolInt8Layer&>(*twin.objectPtr);
    const vin_Int8Image int8Input =
        randomInt8Image(rng, layer.fArea().w + s.f, layer.fArea().h + 1, -3, -128, 127);
    vin_Int8Image int8Result;
    int8Result.init(result.widthE, result.heightE, 99, 0);
    ebs_ObjectStack stack;
    int8.fwdMap(fOff, rOff, int8Input, int8Result, stack);
    // Taking a maximum needs no requantization, so the result takes over the exponent of the input
    // in place of its own 0.
    EXPECT_EQ(int8Result.expE, -3);
    for (int32 y = 0; y < s.ny; ++y) {
      for (int32 x = 0; x < s.nx; ++x) {
        for (int32 c = 0; c < s.f; ++c) {
          float best = -FLT_MAX;
          // -128 is the lowest int8 value, so starting there never hides an input.
          int32 bestInt8 = -128;
          for (int32 v = 0; v < s.ph; ++v) {
            for (int32 u = 0; u < s.pw; ++u) {
              const int32 col = fOff.x + (x * s.sx + u) * s.f + c, row = fOff.y + y * s.sy + v;
              best = std::max(best, input.pixel(col, row));
              bestInt8 = std::max<int32>(bestInt8, int8Input.pixel(col, row));
            }
          }
          const int32 outCol = rOff.x + x * s.f + c, outRow = rOff.y + y;
          // Exact equality holds even in float, because a maximum is one of the inputs and nothing
          // is computed from them.
          ASSERT_EQ(result.pixel(outCol, outRow), best) << x << "," << y << " channel " << c;
          ASSERT_EQ(int8Result.pixel(outCol, outRow), bestInt8) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(result.pixel(0, 0), -9.0f);
    EXPECT_EQ(int8Result.pixel(rOff.x + s.nx * s.f, rOff.y), 99);
    EXPECT_EQ(int8Result.pixel(rOff.x, rOff.y + s.ny), 99);
  }
}

TEST_F(VinPoolTest, MaxPoolEdgesAndFailures) {
  // F = 3, pool 2 x 2, step (2, 2): output channel c of position x is the
  // maximum of columns 6x + c and 6x + 3 + c; a large value elsewhere is
  // not seen.
  vin_BundledMaxPoolLayer layer;
  layer.geometryE = maxGeometryOf({3, 2, 2, 2, 2, 2, 1});
  vin_Image input(vin_ImageSize(12, 3), 0.0f);
  input.pixel(3 + 1, 1) = 5;   // channel 1 of position 0
  input.pixel(6 + 2, 0) = 7;   // channel 2 of position 1
  input.pixel(3 + 1, 2) = 50;  // row 2 lies below the window
  vin_Image result(vin_ImageSize(6, 1), -1.0f);
  layer.fwdMap(vin_Offset(), vin_Offset(), input, result);
  const float expected[] = {0, 5, 0, 0, 0, 7};
  for (int32 k = 0; k < 6; ++k) EXPECT_EQ(result.arrPtrE[k], expected[k]) << k;
  // A NaN never replaces the running maximum.
  input.pixel(0, 0) = NAN;
  layer.fwdMap(vin_Offset(), vin_Offset(), input, result);
  EXPECT_EQ(result.arrPtrE[0], 0.0f);

  // An empty pool writes -FLT_MAX or -128.
  layer.geometryE.poolAreaE = vin_ImageSize(0, 0);
  layer.fwdMap(vin_Offset(), vin_Offset(), input, result);
  EXPECT_EQ(result.arrPtrE[5], -FLT_MAX);
  // The conversion is made after the pool was emptied, so the 8-bit layer carries the empty pool
  // too.
  const ebs_ObjectRef twin = layer.convertToInt8();
  const auto& int8 = dynamic_cast<const vin_BundledMaxPoolInt8Layer&>(*twin.objectPtr);
  vin_Int8Image int8Result;
  int8Result.init(6, 1, 9, 0);
  ebs_ObjectStack stack;
  int8.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(12, 2, -4, {}), int8Result, stack);
  EXPECT_EQ(int8Result.arrPtrE[5], -128);
  EXPECT_EQ(int8Result.expE, -4);

  // Windows beyond the input and a block beyond the result are refused.
  layer.geometryE.poolAreaE = vin_ImageSize(2, 2);
  // The windows need 12 x 2 values: two positions with step 2 and pool 2 span 4 bundles of 3. One
  // column less is refused as a whole span, not window by window.
  vin_Image narrow(vin_ImageSize(11, 2), 0.0f);
  EXPECT_NE(vinError([&] { layer.fwdMap(vin_Offset(), vin_Offset(), narrow, result); })
                .find("vin_BundledMaxPoolLayer::fwdMap( const vin_Offset& fOffA, const "
                      "vin_Offset& rOffA, const vin_Image& fImgA, vin_Image& rImgA ) "
                      "const:\noffset (0,0) and area (12,2) does not fit into image (11,2)"),
            std::string::npos);
  // The written block is 2·3 = 6 values wide, one more than this result holds; the input is large
  // enough.
  vin_Image shortResult(vin_ImageSize(5, 1), -1.0f);
  EXPECT_NE(vinError([&] {
              layer.fwdMap(vin_Offset(), vin_Offset(), input, shortResult);
            }).find("does not fit into image (5,1)"),
            std::string::npos);
  EXPECT_EQ(shortResult.arrPtrE[0], -1.0f);

  // An 8-bit map refused for its windows leaves the output whole: its old
  // values with its old exponent. F 2, pool 2 x 2, step (2, 2), 3 x 3 steps
  // need 10 x 6 inputs, not 4 x 4.
  vin_BundledMaxPoolInt8Layer refusing;
  refusing.geometryE = maxGeometryOf({2, 2, 2, 2, 2, 3, 3});
  vin_Int8Image kept;
  kept.init(6, 3, 9, 4);
  EXPECT_NE(vinError([&] {
              refusing.fwdMap(vin_Offset(), vin_Offset(), vinInt8Image(4, 4, -3, {}), kept, stack);
            }).find("does not fit into image (4,4)"),
            std::string::npos);
  EXPECT_EQ(kept.expE, 4);
  EXPECT_EQ(kept.arrPtrE[0], 9);
}

TEST_F(VinPoolTest, MaxPoolRecordsMatchWholeKeys) {
  vin_BundledMaxPoolInt8Layer layer;
  layer.geometryE = maxGeometryOf({3, 2, 2, 2, 2, 2, 1});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, layer),
            "vin_BundledMaxPoolInt8Layer 1.00\n{\n"
            "\tf bundle =  3\n"
            "\tf area =    vin_ImageSize 1.00\n\t{\n\t\tw = 12\n\t\th = 2\n\t}\n\n"
            "\tpool area = vin_ImageSize 1.00\n\t{\n\t\tw = 2\n\t\th = 2\n\t}\n\n"
            "\tstep =      ( 2, 2 )\n"
            "\tr area =    vin_ImageSize 1.00\n\t{\n\t\tw = 6\n\t\th = 1\n\t}\n\n"
            "\tsteps =     vin_ImageSize 1.00\n\t{\n\t\tw = 2\n\t\th = 1\n\t}\n\n"
            "}\n");
  // The last four of these 14 bytes are the f bundle of 3, the first field after the class id and
  // the number 100.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, layer).substr(0, 14),
            binaryClassId(0x432019) + le32(100) + le32(3));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vin_BundledMaxPoolLayer floatLayer, read;
    floatLayer.geometryE = layer.geometryE;
    ebs_readRecord(type, ebs_record(type, floatLayer), read);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, read), ebs_record(esm_IO_BINARY, floatLayer)) << type;
    vin_BundledMaxPoolInt8Layer readInt8;
    ebs_readRecord(type, ebs_record(type, layer), readInt8);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, readInt8), ebs_record(esm_IO_BINARY, layer)) << type;
  }
  // "steps" is not taken for "step": a record without a "step" line reads.
  vin_BundledMaxPoolLayer keyed;
  // The record has no f area either and is still accepted: reading checks the r area against the
  // block of 3·2 = 6 by 1 values, while the input span is checked when a map is run.
  ebs_readRecord(esm_IO_ASCII,
                 "vin_BundledMaxPoolLayer 1.00 { f bundle = 2 steps = vin_ImageSize 1.00 { w = 3 "
                 "h = 1 } r area = vin_ImageSize 1.00 { w = 6 h = 1 } }",
                 keyed);
  EXPECT_EQ(keyed.geometryE.stepsE.w, 3);
  EXPECT_EQ(keyed.geometryE.stepE.x, 0);
  EXPECT_EQ(keyed.geometryE.fBundleE, 2);
  // Reading refuses an r area that does not hold the written block.
  vin_BundledMaxPoolLayer narrow;
  // Without an "r area" key the area keeps its default of 0 x 0, while 3 steps of 2 channels write
  // 6 x 1 values.
  EXPECT_EQ(vinError([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "vin_BundledMaxPoolLayer 1.00 { f bundle = 2 steps = vin_ImageSize "
                             "1.00 { w = 3 h = 1 } }",
                             narrow);
            }),
            "esm_InStream& vin_BundledMaxPoolLayer::read( esm_InStream& inA ):\nr area 0 x 0 "
            "does not hold the 6 x 1 results");
}

}  // namespace
