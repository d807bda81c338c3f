// The background tone-down: the border band, rectangle and polygon forms
// checked pixel by pixel against w p + (1 - w) a with w = f^distance, the
// averages, the text forms of the pixel average type and the record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/eim/eim_tone_down.h"

namespace {

// SetUp runs before each test, so eim_init is called repeatedly within one process and has to
// allow that.
class EimToneDownTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

// The expected byte. The pixel comparisons are exact, so the rounding matters: fma rounds the sum
// once in double before eim_toByte converts it. With p = 100, w = 0.25 and a = 60 the value is 25
// + 45 = 70.
uint8 toned(uint8 pA, double weightA, double aA) {
  return eim_toByte(std::fma(weightA, static_cast<double>(pA), (1 - weightA) * aA));
}

// With p = a = 200 the blend w p + (1 - w) a is 200 for any weight, so a change in a pixel would
// point to the average or to the rounding.
TEST_F(EimToneDownTest, UniformImageStaysUniform) {
  eim_ByteImage image(10, 10, false);
  image.fill(200);
  eim_ToneDownBckSpp suppressor;
  suppressor.toneDecFactor(0.5);
  suppressor.suppress(image, 2);
  EXPECT_EQ(suppressor.avgGrayValueE, 200);
  for (int32 i = 0; i < image.size(); ++i) EXPECT_EQ(image.pixels()[i], 200) << i;
}

TEST_F(EimToneDownTest, BorderRingsKeepPowersOfTheFactor) {
  const eim_ByteImage source = eim_patternImage(12, 9, 4);
  eim_ToneDownBckSpp suppressor;
  suppressor.toneDecFactor(0.5);
  eim_ByteImage out;
  suppressor.suppress(source, 2, out);
  // k = ln 0.1 / ln 0.5 = 3.32, so the average is taken on ring d = 2: rows
  // 2 and 6 over columns 2 .. 8, columns 2 and 9 over rows 3 .. 4.
  double sum = 0;
  // Counts steps, not pixels: each step adds two opposite pixels. Seven columns and two rows make
  // 9 pairs, so the sum is divided by 18. The ring's pixels (9, 2), (9, 6), (2, 5) and (9, 5) are
  // not part of this average.
  int32 pairs = 0;
  for (int32 x = 2; x <= 8; ++x, ++pairs) sum += source.pixel(x, 2) + source.pixel(x, 6);
  for (int32 y = 3; y <= 4; ++y, ++pairs) sum += source.pixel(2, y) + source.pixel(9, y);
  const double a = sum / (2 * pairs);
  EXPECT_DOUBLE_EQ(suppressor.avgGrayValueE, a);
  for (int32 y = 0; y < 9; ++y) {
    for (int32 x = 0; x < 12; ++x) {
      // The distance to the nearest image edge, 0 on the outermost pixels.
      const int32 ring = std::min({x, y, 11 - x, 8 - y});
      // The exponent counts from the kept region outwards, t = 2 - ring: ring 0 gets 0.5^2 = 0.25,
      // ring 1 gets 0.5, and from ring 2 on the pixel is kept.
      const double weight = ring == 0 ? 0.25 : ring == 1 ? 0.5 : 1.0;
      EXPECT_EQ(out.pixel(x, y), toned(source.pixel(x, y), weight, a)) << x << "," << y;
    }
  }
}

TEST_F(EimToneDownTest, RectangleTonesByChebyshevDistance) {
  const eim_ByteImage source = eim_patternImage(16, 12, 6);
  eim_ToneDownBckSpp suppressor;
  eim_ByteImage out;
  // Width 2 around (3, 2) .. (13, 10): the inner rectangle is (5, 4) .. (11, 8).
  suppressor.suppress(source, ets_IntRect(3, 2, 13, 10), 2, out);
  // The average is taken over from the suppressor, so this test checks the weights and the
  // geometry but not the average itself.
  const double a = suppressor.avgGrayValueE;
  for (int32 y = 0; y < 12; ++y) {
    for (int32 x = 0; x < 16; ++x) {
      // The comparisons are strict: a pixel on the edge of the inner rectangle is already toned,
      // with c = 0 and weight 0.8.
      const bool inside = x > 5 && x < 11 && y > 4 && y < 8;
      // The larger of the horizontal and vertical distances beyond the inner rectangle. Pixel (2,
      // 6) has c = max(3, -9, -2, -2, 0) = 3 and so the weight 0.8^4 = 0.4096.
      const int32 c = std::max({5 - x, x - 11, 4 - y, y - 8, 0});
      const uint8 expected =
          inside ? source.pixel(x, y) : toned(source.pixel(x, y), std::pow(0.8, 1 + c), a);
      EXPECT_EQ(out.pixel(x, y), expected) << x << "," << y;
    }
  }
  // n = 0: only the copy.
  out.size(0, 0);
  // Shrinking columns 3 .. 4 by 2 on each side gives 5 .. 2, which leaves no rectangle. As out was
  // emptied before, its equality with the source must come from this call.
  suppressor.suppress(source, ets_IntRect(3, 2, 4, 10), 2, out);
  EXPECT_TRUE(out == source);
}

TEST_F(EimToneDownTest, PolygonKeepsItsInsideAndIgnoresVertexOrder) {
  eim_FloatImage source;
  source = eim_smoothImage(40, 30);
  ets_IntPolygon polygon(ets_IntRect(12, 8, 28, 22));
  ets_IntPolygon reversed(polygon);
  // The same outline run through in the opposite direction. The two results must agree exactly,
  // not just within a tolerance.
  std::reverse(reversed.arrPtrE, reversed.arrPtrE + reversed.size());
  for (const eim_PixelAvgType avgType : {PixelAvgBackground, PixelAvgNodes}) {
    eim_ToneDownBckSpp suppressor;
    suppressor.pixelAvgTypeE = avgType;
    eim_FloatImage out, outReversed;
    suppressor.suppress(source, polygon, out);
    suppressor.suppress(source, reversed, outReversed);
    EXPECT_TRUE(out == outReversed) << avgType;
    // The average left by the latest call, the one with the reversed polygon. Pixel (0, 0) is at
    // least 12 pixels from the polygon, where the weight is at most 0.8^12 = 0.069, well under the
    // 0.2 allowed below.
    const double a = suppressor.avgGrayValueE;
    EXPECT_EQ(out.pixel(20, 15), source.pixel(20, 15));
    // Far from the polygon a pixel lies close to the average.
    EXPECT_LT(std::fabs(out.pixel(0, 0) - a), 0.2 * std::fabs(source.pixel(0, 0) - a) + 1e-3);
    EXPECT_NE(out.pixel(39, 29), source.pixel(39, 29));
  }
  // The vertices' own pixels for PixelAvgNodes; one outside the image counts
  // for nothing.
  eim_ToneDownBckSpp suppressor;
  suppressor.pixelAvgTypeE = PixelAvgNodes;
  // In the 40 x 30 image the two vertices at x = 50 fall outside, so the sum is divided by 2 and
  // not by 4.
  ets_IntPolygon nodes(ets_IntRect(2, 3, 50, 9));
  suppressor.compAvgGrayValue(source, nodes);
  EXPECT_DOUBLE_EQ(suppressor.avgGrayValueE, (source.pixel(2, 3) + source.pixel(2, 9)) / 2.0);

  eim_ByteImage bytes = eim_patternImage(20, 20, 1);
  // The two-argument polygon form takes a const image yet changes its pixels, so the comparison
  // needs a copy made beforehand.
  const eim_ByteImage before = bytes;
  suppressor.suppress(bytes, ets_IntPolygon(ets_IntRect(5, 5, 15, 15)));
  EXPECT_FALSE(bytes == before);
  EXPECT_EQ(bytes.pixel(10, 10), before.pixel(10, 10));
  EXPECT_EQ(ebs_errorText([&] { suppressor.suppress(source, polygon); }),
            "ert_Error void eim_ToneDownBckSpp::suppress( const eim_Image& imageA, const "
            "ets_IntPolygon& polygonA ): image type \"FloatImage\" not supported");
  eim_IntImage ints;
  ints.size(4, 4);
  eim_IntImage intsOut;
  // The signature in the message belongs to the averaging method: for a border band it is the
  // averaging that rejects the image type.
  EXPECT_EQ(ebs_errorText([&] { suppressor.suppress(ints, 1, intsOut); }),
            "ert_Error void eim_ToneDownBckSpp::computeAvgBackgroundGrayValue( const eim_Image& "
            "imageA, int32 borderDistanceA ) const: unsupported image type \"IntImage\"");
}

TEST_F(EimToneDownTest, DegenerateAndFarAwayRegions) {
  const eim_ByteImage source = eim_patternImage(9, 7, 3);
  eim_ToneDownBckSpp suppressor;
  // 2^30 fits an int32, but the side of the square from -far to far is 2^31, one more than
  // INT32_MAX.
  const int32 far = 1 << 30;
  // No point, one point, a segment, three equal points, a square around the whole image and a
  // triangle at the limits of int32. The loop asks just that each call returns with an image of
  // the source's size. One suppressor serves them all, so state left by one case is present in the
  // next.
  const std::vector<std::vector<ets_Int2DVec>> polygons = {
      {},
      {{4, 3}},
      {{1, 1}, {6, 5}},
      {{2, 2}, {2, 2}, {2, 2}},
      {{-far, -far}, {far, -far}, {far, far}, {-far, far}},
      {{INT32_MIN, 0}, {INT32_MAX, 3}, {0, INT32_MAX}},
  };
  for (const auto& points : polygons) {
    ets_IntPolygon polygon;
    polygon.size(static_cast<int32>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) polygon[static_cast<int32>(i)] = points[i];
    for (const eim_PixelAvgType avgType : {PixelAvgBackground, PixelAvgNodes}) {
      suppressor.pixelAvgTypeE = avgType;
      eim_ByteImage out;
      suppressor.suppress(source, polygon, out);
      EXPECT_EQ(out.size(), source.size()) << points.size();
    }
  }
  // Shrinking by INT32_MAX strains the arithmetic: for the second rectangle -2^30 + 40 - INT32_MAX
  // lies below INT32_MIN. The third has its corners swapped.
  for (const ets_IntRect& rect : {ets_IntRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                                  ets_IntRect(-far, 2, -far + 40, 6), ets_IntRect(5, 5, 3, 3)}) {
    eim_ByteImage out;
    suppressor.suppress(source, rect, INT32_MAX, out);
    EXPECT_EQ(out.size(), source.size());
  }
  eim_ByteImage out;
  suppressor.suppress(source, INT32_MAX, out);
  // out still holds the result of the previous call, so equality with the source shows that the
  // copy replaces it.
  suppressor.suppress(source, INT32_MIN, out);
  EXPECT_TRUE(out == source);  // n <= 0: only the copy

  // A factor without a logarithm (as a record may hold) gives no sampling
  // distance: the averages take the outermost ring.
  for (const double factor : {-0.5, 0.0, std::nan("")}) {
    // The logarithm is NaN for -0.5 and for NaN, and minus infinity for 0, so samplingDistance()
    // yields NaN, NaN and 0. None of these may be used unchecked as a pixel count.
    eim_ToneDownBckSpp odd;
    odd.toneDecFactor(factor);
    eim_ByteImage band, box;
    odd.suppress(source, 2, band);
    odd.suppress(source, ets_IntRect(1, 1, 8, 6), 2, box);
    EXPECT_EQ(band.size(), source.size()) << factor;
    EXPECT_EQ(box.size(), source.size()) << factor;
  }
}

TEST_F(EimToneDownTest, PixelAverageTypeNames) {
  eim_PixelAvgType type = PixelAvgBackground;
  ebs_String("PixelAvgNodes") >> type;
  EXPECT_EQ(type, PixelAvgNodes);
  // The names are case-sensitive.
  EXPECT_EQ(ebs_errorText([&] { ebs_String("pixelavgnodes") >> type; }),
            "ert_Error const ebs_String& operator>>( const ebs_String& stringA, eim_PixelAvgType& "
            "pixelAvgTypeA ): could not parse 'pixelavgnodes'");
  EXPECT_STREQ(eim_string(PixelAvgBackground).cStr(), "PixelAvgBackground");
  // The enum has int32 as its fixed underlying type, so the cast to 2 is well defined and reaches
  // the check for unknown values.
  EXPECT_NE(ebs_errorText([&] {
              eim_string(static_cast<eim_PixelAvgType>(2));
            }).find("undefined pixel average type"),
            std::string::npos);
}

TEST_F(EimToneDownTest, RecordsAndOldFormat) {
  eim_ToneDownBckSpp suppressor;
  // 0.625 is 5/8, exact in binary and short in decimal, so the text record loses nothing.
  suppressor.toneDecFactor(0.625);
  suppressor.pixelAvgTypeE = PixelAvgNodes;
  const std::string ascii = ebs_record(esm_IO_ASCII, suppressor);
  EXPECT_NE(ascii.find("tone decrease factor per pixel = 0.625\npixel average type = "
                       "PixelAvgNodes\n"),
            std::string::npos)
      << ascii;
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Starts with 0.8 and PixelAvgBackground, so both expected values must come from the record.
    eim_ToneDownBckSpp read;
    ebs_readRecord(io, ebs_record(io, suppressor), read);
    EXPECT_DOUBLE_EQ(read.toneDecFactor(), 0.625) << io;
    EXPECT_EQ(read.pixelAvgTypeE, PixelAvgNodes);
  }
  // A record of another class is not read.
  WarningCapture warnings;
  eim_ToneDownBckSpp unchanged;
  const std::string other = ebs_record(esm_IO_ASCII, eim_HistEqualization());
  EXPECT_EQ(ebs_readRecord(esm_IO_ASCII, other, unchanged), 0);
  EXPECT_EQ(unchanged.toneDecFactor(), 0.8);
  // Comparing the whole list also demands that there is exactly one warning.
  EXPECT_EQ(warnings.texts(), std::vector<std::string>{"esm_InStream& eim_ToneDownBckSpp::read( "
                                                       "esm_InStream& inA ): old format detected"});
  EXPECT_EQ(unchanged.query(), 1);
  EXPECT_EQ(ebs_errorText([&] { unchanged = static_cast<const ebs_Object&>(eim_ByteImage()); }),
            "ert_Error ebs_Object& eim_ToneDownBckSpp::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'eim_ByteImage&' into 'eim_ToneDownBckSpp&'");
}

}  // namespace
