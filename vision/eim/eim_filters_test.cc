// The image filters: the separable correlation against scipy's
// correlate1d, the histogram equalisation against a NumPy cumsum formula
// (also beyond 8.4 million pixels, where 255 c overflows 32 bits), the
// rectangle and polygon histograms, the boundary extractor's record, and the
// records and errors of the classes made by the factory.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "vision/eim/eim_filters.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Gives each test an eim_init() call and its own TestDir, into which the reference helpers write
// the files that the external script reads.
class EimFiltersTest : public testing::Test {
 protected:
  // Runs before each test body, so a process that runs several tests calls eim_init() several
  // times.
  void SetUp() override { eim_init(); }
  TestDir dir_;
};

// Appends the values in order. An empty list gives a vector without elements, which serves as the
// kernel with no taps.
ets_FloatVec vecOf(std::initializer_list<float> valuesA) {
  ets_FloatVec vec;
  for (const float v : valuesA) vec.append(v);
  return vec;
}

// The polygon is sized first because the points are then assigned by index; their order is the
// order of the corners.
ets_FloatPolygon polygonOf(std::initializer_list<ets_Float2DVec> pointsA) {
  ets_FloatPolygon polygon;
  polygon.size(static_cast<int32>(pointsA.size()));
  int32 i = 0;
  for (const ets_Float2DVec& p : pointsA) polygon[i++] = p;
  return polygon;
}

// Maps bytes 0..255 to -7.5..8.4375, so the sums contain terms of both signs. The steps are
// sixteenths, which a float holds exactly.
eim_FloatImage floatImageOf(int32 widthA, int32 heightA, uint32 seedA) {
  const eim_ByteImage bytes = eim_patternImage(widthA, heightA, seedA);
  eim_FloatImage image;
  // Takes the eim_Image overload of operator=, which sets the size and converts the bytes to
  // floats.
  image = bytes;
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = image.pixels()[i] / 16.0f - 7.5f;
  return image;
}

// The text file holds the x kernel on one line, the y kernel on the next, then width and height,
// then one pixel per line in storage order. The script has to read the same layout and answer with
// one number per pixel.
std::vector<double> scipyCorrelate(const TestDir& dirA, const ets_FloatVec& kxA,
                                   const ets_FloatVec& kyA, const eim_FloatImage& imageA) {
  std::ostringstream text;
  // Nine significant digits are enough to restore each float exactly, so both sides work on the
  // same input.
  text.precision(9);
  for (const ets_FloatVec* k : {&kxA, &kyA}) {
    for (int32 i = 0; i < k->size(); ++i) text << (*k)[i] << ' ';
    text << '\n';
  }
  text << imageA.width() << ' ' << imageA.height() << '\n';
  for (int32 i = 0; i < imageA.size(); ++i) text << imageA.pixels()[i] << '\n';
  const std::string file = dirA.write("correlate.txt", text.str());
  // Reading stops at the first token that is not a number, so a failed script run shows up as a
  // short vector. Callers therefore check the count before they index the result.
  std::istringstream out(egr_run(std::string(EIM_REFERENCE_SCRIPT) + " correlate " + file));
  std::vector<double> values;
  double value;
  while (out >> value) values.push_back(value);
  return values;
}

// The result is a lookup table from grey value to equalised value, not an image; the caller
// applies it to its own pixels.
std::vector<int> numpyEqualizeMap(const TestDir& dirA, const eim_ByteImage& imageA) {
  const std::string pgm = dirA.write("equalize.pgm", ebs_record(esm_IO_PGM, imageA));
  std::istringstream out(egr_run(std::string(EIM_REFERENCE_SCRIPT) + " equalize " + pgm));
  std::vector<int> map;
  int value;
  while (out >> value) map.push_back(value);
  return map;
}

// The object that the record bytesA holds, made by the factory.
ebs_ObjectPtr loaded(esm_IOType ioTypeA, const std::string& bytesA) {
  // The length is passed explicitly because a binary record may contain zero bytes.
  esm_InMemStream in(bytesA.data(), static_cast<int64>(bytesA.size()), ioTypeA);
  ebs_ObjectPtr object;
  object.load(in);
  return object;
}

// Taps beyond the border add nothing, and the remaining weights are not scaled up: column 0 gives
// 0.5 * 4 + 0.25 * 8 = 4 and column 3 gives 0.25 * 4 + 0.5 * 8 = 5. These weights are exact in
// binary, which permits the comparison without a tolerance.
TEST_F(EimFiltersTest, BorderColumnsLoseTheMissingTaps) {
  eim_FloatImage image;
  image.size(4, 1);
  const float row[] = {4, 8, 4, 8};
  std::copy(row, row + 4, image.pixels());
  eim_Sep2DConvolution convolution;
  convolution.xKernelE = vecOf({0.25f, 0.5f, 0.25f});
  convolution.yKernelE = vecOf({1.0f});
  eim_FloatImage out;
  convolution.process(image, out);
  ASSERT_EQ(out.width(), 4);
  EXPECT_EQ(std::vector<float>(out.pixels(), out.pixels() + 4), (std::vector<float>{4, 6, 6, 5}));
}

// The asymmetric kernels tell a correlation from a convolution, which would mirror them: {-1, 0,
// 1} would change its sign. The lengths run from 1 to 11 taps, and in the 9 pixel wide image the 9
// tap x kernel fits completely at column 4 only.
TEST_F(EimFiltersTest, CorrelationMatchesScipy) {
  const struct {
    int32 width, height;
    ets_FloatVec kx, ky;
  } cases[] = {
      {23, 17, vecOf({0.25f, 0.5f, 0.25f}), vecOf({-1, 0, 1})},
      {31, 12, vecOf({1, -2, 3, 0.5f, -4}), vecOf({0.1f, 0.2f, 0.4f, 0.2f, 0.1f, 0.3f, -0.7f})},
      {19, 25, vecOf({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f}),
       vecOf({2.0f})},
      {9, 14, vecOf({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       vecOf({0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.5f})},
  };
  for (const auto& c : cases) {
    const eim_FloatImage image = floatImageOf(c.width, c.height, c.width);
    eim_Sep2DConvolution convolution;
    convolution.xKernelE = c.kx;
    convolution.yKernelE = c.ky;
    eim_FloatImage out;
    convolution.process(image, out);
    const std::vector<double> theirs = scipyCorrelate(dir_, c.kx, c.ky, image);
    // Guards the index into theirs in the loop below.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(out.size())) << c.width;
    ASSERT_EQ(out.width(), c.width);
    for (int32 i = 0; i < out.size(); ++i) {
      // The tolerance is 1e-4 absolute near zero and grows with the size of the expected value.
      EXPECT_NEAR(out.pixels()[i], theirs[i], 1e-4 * (1 + std::fabs(theirs[i])))
          << c.width << " at " << i;
    }
  }
}

// A kernel longer than the image in its own direction, 7 taps over 6 columns or 9 over 8 rows,
// gives an image of zeros in the source's size, not partial sums.
TEST_F(EimFiltersTest, KernelLongerThanTheImageGivesZero) {
  for (const bool across : {true, false}) {
    eim_Sep2DConvolution convolution;
    // The other kernel is the single tap 1, which changes nothing, so each round tests one
    // direction.
    convolution.xKernelE = across ? vecOf({1, 1, 1, 1, 1, 1, 1}) : vecOf({1});
    convolution.yKernelE = across ? vecOf({1}) : vecOf({1, 1, 1, 1, 1, 1, 1, 1, 1});
    eim_FloatImage out;
    convolution.process(floatImageOf(6, 8, 2), out);
    ASSERT_EQ(out.width(), 6);
    ASSERT_EQ(out.height(), 8);
    for (int32 i = 0; i < out.size(); ++i) EXPECT_EQ(out.pixels()[i], 0.0f) << across;
  }
}

TEST_F(EimFiltersTest, CorrelationRefusesWrongImagesAndKernels) {
  eim_Sep2DConvolution convolution;
  convolution.xKernelE = vecOf({1});
  convolution.yKernelE = vecOf({1});
  const eim_FloatImage image = floatImageOf(4, 4, 1);
  eim_ByteImage bytes(4, 4, false);
  const std::string head =
      "ert_Error void eim_Sep2DConvolution::process( const eim_Image& inImageA, eim_Image& "
      "outImageA ) "
      "const:";
  EXPECT_EQ(ebs_errorText([&] { convolution.process(image, bytes); }),
            head + "outImageA (eim_ByteImage) must be eim_FloatImage\n");
  eim_FloatImage out;
  EXPECT_EQ(ebs_errorText([&] { convolution.process(bytes, out); }),
            head + "inImageA (eim_ByteImage) must be eim_FloatImage\n");
  // No taps and an even number of taps are refused with the same text.
  for (const ets_FloatVec& kernel : {vecOf({}), vecOf({0.5f, 0.5f})}) {
    convolution.xKernelE = kernel;
    EXPECT_NE(ebs_errorText([&] { convolution.process(image, out); }).find("odd number of taps"),
              std::string::npos);
  }
  // Entry 9 is the id that eim_FloatImage::classId() returns; the output class has to match as
  // well as the input class.
  EXPECT_TRUE(convolution.accepts(eim_classIdArr[9], eim_classIdArr[9]));
  EXPECT_FALSE(convolution.accepts(eim_classIdArr[9], eim_classIdArr[5]));
}

// All 30 pixels share one grey value, so c(100) = n = 30 and the mapping gives 255 * 30 / 30 =
// 255, whatever the grey value was.
TEST_F(EimFiltersTest, UniformImageEqualisesToWhite) {
  eim_ByteImage image(6, 5, false);
  image.fill(100);
  eim_HistEqualization equalization;
  eim_ByteImage out;
  equalization.equalize(image, out);
  ASSERT_EQ(out.size(), 30);
  for (int32 i = 0; i < out.size(); ++i) EXPECT_EQ(out.pixels()[i], 255);
}

// The large image has 8,700,000 pixels, and 255 times that is 2,218,500,000, above the signed
// 32-bit limit of 2,147,483,647. The small one stays far below it.
TEST_F(EimFiltersTest, EqualisationMatchesNumpyAlsoBeyondThirtyTwoBits) {
  // 3000 x 2900 pixels: 255 c exceeds 2^31 for the upper grey values.
  for (const auto& size : {std::pair<int32, int32>{37, 23}, {3000, 2900}}) {
    const eim_ByteImage image = eim_patternImage(size.first, size.second, 5);
    const std::vector<int> map = numpyEqualizeMap(dir_, image);
    // The loop indexes map with pixel values up to 255, so all entries have to be there.
    ASSERT_EQ(map.size(), 256u);
    eim_ByteImage out;
    eim_HistEqualization().process(image, out);
    ASSERT_EQ(out.size(), image.size());
    // Counting keeps a failure to one message instead of one for each wrong pixel.
    int32 mismatches = 0;
    for (int32 i = 0; i < image.size(); ++i) {
      mismatches += out.pixels()[i] != map[image.pixels()[i]];
    }
    EXPECT_EQ(mismatches, 0) << size.first;
  }
}

TEST_F(EimFiltersTest, RectangleAndPolygonHistograms) {
  // Left half dark (10), right half bright (200).
  eim_ByteImage image(8, 6, false);
  for (int32 y = 0; y < 6; ++y) {
    for (int32 x = 0; x < 8; ++x) image.pixel(x, y) = x < 4 ? 10 : 200;
  }
  eim_HistEqualization equalization;
  eim_ByteImage out;
  // A section of dark pixels only: every value maps to 255.
  equalization.equalize(image, ets_IntRect(0, 0, 4, 6), out);
  EXPECT_EQ(out.pixel(0, 0), 255);
  EXPECT_EQ(out.pixel(7, 5), 255);
  // The whole image limited to width - 1 and height - 1: 4 x 5 dark and
  // 3 x 5 bright pixels, so dark maps to 255 * 20 / 35.
  equalization.equalize(image, ets_IntRect(-3, -3, 100, 100), out);
  // Integer division drops the fraction: 5100 / 35 gives 145.
  EXPECT_EQ(out.pixel(0, 0), 255 * 20 / 35);
  EXPECT_EQ(out.pixel(7, 0), 255);
  // The inside of a triangle over the bright half.
  const ets_FloatPolygon triangle = polygonOf({{4.5f, 0.5f}, {7.5f, 0.5f}, {7.5f, 5.5f}});
  // No pixel of value 10 lies inside, so c(10) = 0 maps the dark half to 0, while c(200) = n gives
  // 255.
  equalization.equalize(image, triangle, out);
  EXPECT_EQ(out.pixel(0, 0), 0);
  EXPECT_EQ(out.pixel(7, 3), 255);

  // An empty rectangle and a polygon of area 0 copy the image.
  for (const bool rect : {true, false}) {
    // Emptying the output first makes a call that writes nothing fail the comparison.
    out.size(0, 0);
    const ets_FloatPolygon line = polygonOf({{1, 1}, {5, 5}});
    if (rect) {
      equalization.equalize(image, ets_IntRect(2, 2, 2, 5), out);
    } else {
      equalization.equalize(image, line, out);
    }
    EXPECT_TRUE(out == image) << rect;
  }

  eim_FloatImage floats;
  EXPECT_EQ(ebs_errorText([&] { equalization.equalize(floats, out); }),
            "ert_Error eim_HistEqualization::equalize( const eim_Image&, eim_Image& ): image type "
            "\"FloatImage\" not supported");
}

TEST_F(EimFiltersTest, RecordsRoundTripThroughTheFactory) {
  eim_Sep2DConvolution convolution;
  convolution.xKernelE = vecOf({0.25f, 0.5f, 0.25f});
  convolution.yKernelE = vecOf({-1, 0, 1});
  eim_BoundaryExtractor extractor;
  // Differs from the default of 2, so a read that leaves the field alone is noticed.
  extractor.maxArcErrorE = 3.5f;
  const eim_HistEqualization equalization;
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const ebs_ObjectPtr readConvolution = loaded(io, ebs_record(io, convolution));
    // The cast to a reference throws if the factory made an object of another class.
    const auto& c = dynamic_cast<const eim_Sep2DConvolution&>(*readConvolution);
    EXPECT_TRUE(c.xKernelE == convolution.xKernelE);
    EXPECT_TRUE(c.yKernelE == convolution.yKernelE);
    const ebs_ObjectPtr readExtractor = loaded(io, ebs_record(io, extractor));
    EXPECT_EQ(dynamic_cast<const eim_BoundaryExtractor&>(*readExtractor).maxArcErrorE, 3.5f);
    // The equalisation has no fields, so its class is all there is to check.
    EXPECT_TRUE(loaded(io, ebs_record(io, equalization))->isKindOf(eim_classIdArr[11]));
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, convolution);
  EXPECT_NE(ascii.find("1.00\nx kernel = "), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\ny kernel = "), std::string::npos) << ascii;
  EXPECT_NE(ebs_record(esm_IO_ASCII, extractor)
                .find("eim_BoundaryExtractor version = 1.00\nmax arc error = 3.5\n"),
            std::string::npos);

  // The extractor's kernel is set, not stored; any extractor compares equal.
  EXPECT_EQ(extractor.kernelE.pixel(1, 1), 1.0f);
  // A corner, which carries the same weight as the direct neighbours; the nine weights add up to 1
  // - 8 * 0.125 = 0.
  EXPECT_EQ(extractor.kernelE.pixel(0, 2), -0.125f);
  // The max arc errors are 3.5 and 2 here, and the two still compare equal.
  EXPECT_TRUE(extractor == eim_BoundaryExtractor());
  EXPECT_EQ(ebs_errorText([&] { return convolution == convolution; }),
            "ert_NotImplementedError eim_Sep2DConvolution::operator==( const ebs_Object& objectA ) "
            "const\n");
  // Assignment through ebs_Object checks the class at run time, and the message names both
  // classes.
  EXPECT_EQ(ebs_errorText([&] { convolution = static_cast<const ebs_Object&>(extractor); }),
            "ert_Error ebs_Object& eim_Sep2DConvolution::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'eim_BoundaryExtractor&' into 'eim_Sep2DConvolution&'");
}

}  // namespace
