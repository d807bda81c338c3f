// The float, integer, short, complex and amplitude-phase images: type codes
// and the source types each accepts, pixel conversions, arithmetic, section
// copies, rescaling, rotation, painting and the records.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/eim/eim_test_images.h"

namespace {

// Initialises the library before each test, so that a test run alone can already create images by
// class or type code. From the second call on, eim_init returns at once.
class EimPixelImagesTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

// The message of the thrown error, without its class name.
std::string messageOf(const std::function<void()>& actionA) {
  // The text starts with the exception's class name and a space; the cut is made after the first
  // space. Without a space, find gives npos, npos + 1 is 0, and the whole text is returned.
  const std::string text = ebs_errorText(actionA);
  return text.substr(text.find(' ') + 1);
}

// Builds an image from a row-by-row list of values. pixelsA needs at least widthA * heightA
// elements, since the loop runs to the image's size and does not look at the vector's.
template <class Image, class T>
Image imageOf(int32 widthA, int32 heightA, const std::vector<T>& pixelsA) {
  Image image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = pixelsA[i];
  return image;
}

template <class Image>
auto pixelsOf(const Image& imageA) {
  using T = std::decay_t<decltype(*imageA.pixels())>;
  // The element type comes from the image's own pixel pointer, so comparing with a vector of
  // another type fails to compile instead of converting silently.
  return std::vector<T>(imageA.pixels(), imageA.pixels() + imageA.size());
}

// One 1 x 1 image of each class, made through the type-code table (the UV
// image, which that table refuses, by class).
eim_ImagePtr imageOfType(eim_ImageType typeA) {
  eim_ImagePtr image;
  if (typeA == eim_UV_BYTE_IMAGE) {
    image.create(ebs_classId("eim_UVByteImage"));
  } else {
    image.create(typeA);
  }
  image->size(1, 1);
  eim_visitPixels<eim_BYTE_IMAGE, eim_FLOAT_IMAGE, eim_COMPLEX_IMAGE, eim_ABS_PHASE_IMAGE,
                  eim_RGB_BYTE_IMAGE, eim_UV_BYTE_IMAGE, eim_INT_IMAGE, eim_SHORT_IMAGE>(
      *image, [](const auto& imageA) {
        // The visitor hands out a const reference, but the image behind it was created non-const
        // just above, so writing through the cast is allowed.
        auto& pixels = const_cast<std::decay_t<decltype(imageA)>&>(imageA);
        pixels.pixels()[0] = {};
      });
  // The segmented image is not among the visited classes; its values lie in two component images,
  // which are filled one by one.
  if (auto* segm = dynamic_cast<eim_SegmLCByteImage*>(image.get())) {
    segm->yImage().fill(0);
    segm->uvImage().fill(ebs_UVByte(128, 128));
  }
  return image;
}

// Tries three operations on each pairing of nine destination classes with nine source classes and
// compares the accepted type codes with the table. The order of types matters: codes are collected
// in that order, and the expected lists are written in the same ascending order.
TEST_F(EimPixelImagesTest, TypeCodesAndAcceptedSources) {
  const eim_ImageType types[] = {eim_BYTE_IMAGE,         eim_FLOAT_IMAGE,    eim_COMPLEX_IMAGE,
                                 eim_ABS_PHASE_IMAGE,    eim_RGB_BYTE_IMAGE, eim_UV_BYTE_IMAGE,
                                 eim_SEGM_LC_BYTE_IMAGE, eim_INT_IMAGE,      eim_SHORT_IMAGE};
  // Per destination: the class's name and the type codes of the sources of
  // assignment, arithmetic (+=) and section copy.
  const struct {
    eim_ImageType type;
    const char* className;
    std::vector<int> assign, add, copy;
  } cases[] = {
      {eim_FLOAT_IMAGE, "eim_FloatImage", {1, 2, 3, 4, 10}, {1, 2, 3, 4, 10}, {1, 2, 3, 4}},
      {eim_INT_IMAGE, "eim_IntImage", {1, 2, 10}, {1, 2, 10}, {1, 2, 10}},
      {eim_SHORT_IMAGE, "eim_ShortImage", {1, 2, 3, 6, 9, 10, 11}, {1, 2, 10, 11}, {1, 2, 11}},
      {eim_COMPLEX_IMAGE, "eim_ComplexImage", {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {eim_ABS_PHASE_IMAGE, "eim_AbsPhaseImage", {1, 2, 3, 4}, {}, {1, 2, 3, 4}},
      {eim_RGB_BYTE_IMAGE, "eim_RGBByteImage", {1, 6, 9}, {6}, {6}},
      {eim_UV_BYTE_IMAGE, "eim_UVByteImage", {8}, {}, {8}},
      {eim_SEGM_LC_BYTE_IMAGE, "eim_SegmLCByteImage", {1, 6, 9}, {}, {}},
      {eim_BYTE_IMAGE, "eim_ByteImage", {1, 2, 3, 6, 9, 10, 11}, {1, 2, 10}, {1, 2}},
  };
  // Turns a refusal into false. ert_NotImplementedError has to be caught here as well, since += on
  // an amplitude-phase image throws it and the table expects an empty list. Other exceptions
  // escape and fail the test.
  const auto accepted = [](const std::function<void()>& actionA) {
    try {
      actionA();
      return true;
    } catch (const ert_Error&) {
      return false;
    }
  };
  for (const auto& c : cases) {
    eim_ImagePtr destination = imageOfType(c.type);
    EXPECT_EQ(destination->type(), c.type);
    EXPECT_STREQ(destination->classId().name, c.className);
    std::vector<int> assign, add, copy;
    for (const eim_ImageType source : types) {
      // A fresh source each time is a different object from the destination even when the classes
      // agree, so the ban on copying an image onto itself does not interfere.
      const eim_ImagePtr from = imageOfType(source);
      if (accepted([&] { *destination = *from; })) assign.push_back(source);
      // Restores 1 x 1 whatever the assignment did, so that += cannot be refused for its size and
      // the outcome depends on the type alone.
      destination->size(1, 1);
      if (accepted([&] { *destination += *from; })) add.push_back(source);
      if (accepted([&] { destination->copy(0, 0, *from, from->rect()); })) copy.push_back(source);
    }
    EXPECT_EQ(assign, c.assign) << c.className;
    EXPECT_EQ(add, c.add) << c.className;
    EXPECT_EQ(copy, c.copy) << c.className;
  }
  // The type codes' classes come from the factory as well.
  for (const char* name :
       {"eim_FloatImage", "eim_IntImage", "eim_ShortImage", "eim_ComplexImage", "eim_AbsPhaseImage",
        "eim_RGBByteImage", "eim_UVByteImage", "eim_SegmLCByteImage"}) {
    eim_ImagePtr image;
    image.create(ebs_classId(name));
    EXPECT_STREQ(image->classId().name, name);
  }
}

TEST_F(EimPixelImagesTest, PixelConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One value per case of the float conversion: truncation on both sides of zero, overflow at both
  // ends, and NaN.
  const auto floats =
      imageOf<eim_FloatImage>(5, 1, std::vector<float>{-2.7f, 2.7f, 3.0e9f, nan, -3.0e9f});
  eim_IntImage ints;
  ints = floats;
  EXPECT_EQ(pixelsOf(ints), (std::vector<int32>{-2, 2, INT32_MAX, 0, INT32_MIN}));

  eim_ShortImage shorts;
  // Int to short wraps where float to int saturates: 70000 - 65536 = 4464, and 32768 becomes
  // -32768.
  shorts = imageOf<eim_IntImage>(3, 1, std::vector<int32>{70000, -1, 32768});
  EXPECT_EQ(pixelsOf(shorts), (std::vector<int16>{4464, -1, -32768}));

  // Both magnitudes are whole numbers, sqrt(9 + 16) = 5 and |-2| = 2, so exact comparison works
  // for the float, short and byte destinations alike.
  const auto complex = imageOf<eim_ComplexImage>(2, 1, std::vector<ebs_Complex>{{3, 4}, {-2, 0}});
  eim_FloatImage magnitude;
  magnitude = complex;
  EXPECT_EQ(pixelsOf(magnitude), (std::vector<float>{5, 2}));
  shorts = complex;
  EXPECT_EQ(pixelsOf(shorts), (std::vector<int16>{5, 2}));
  eim_ByteImage bytes;
  bytes = complex;
  EXPECT_EQ(bytes.pixels()[0], 5);

  eim_AbsPhaseImage polar;
  polar = imageOf<eim_FloatImage>(1, 1, std::vector<float>{-2});
  EXPECT_EQ(polar.pixels()[0].absE, 2);
  // The sign of -2 is dropped: the amplitude becomes 2 with phase 0, not a phase of half a turn.
  EXPECT_EQ(polar.pixels()[0].phaseE.valueE, 0);
  polar = complex;
  EXPECT_EQ(polar.pixels()[0].absE, 5);
  EXPECT_EQ(polar.pixels()[0].phaseE.valueE, ebs_Complex(3, 4).phase().valueE);
  eim_ComplexImage back;
  // A full turn is 65536 phase steps, so 16384 is a quarter turn and 2 exp(i PI/2) = 2i. The real
  // part comes from a rounded cosine, hence the tolerance.
  back = imageOf<eim_AbsPhaseImage>(1, 1, std::vector<ebs_AbsPhase>{{2, ebs_Phase(16384)}});
  EXPECT_NEAR(back.pixels()[0].realE, 0, 1e-3);
  EXPECT_NEAR(back.pixels()[0].imagE, 2, 1e-3);

  EXPECT_EQ(messageOf([&] { magnitude = eim_ShortImage(); }),
            "eim_FloatImage::operator=( const eim_Image& ): attempt to copy an unknown type");
  EXPECT_EQ(messageOf([&] { ints = complex; }),
            "eim_Image& eim_IntImage::operator=( const eim_Image& imageA ): attempt to copy an "
            "unknown type");
  // Shorts accept a complex source, as seen above, but not the amplitude-phase form of the same
  // values.
  EXPECT_EQ(messageOf([&] { shorts = polar; }),
            "eim_Image& eim_ShortImage::operator=( const eim_Image& imageA ): attempt to copy an "
            "unknown type");
}

TEST_F(EimPixelImagesTest, ShortImportsRanges) {
  const auto complex =
      imageOf<eim_ComplexImage>(2, 1, std::vector<ebs_Complex>{{2.5f, 0}, {40000.7f, 1}});
  eim_ShortImage shorts;
  // The range 0 to 65534 is shifted onto -32767 to 32767: 2.5 - 32767 = -32764.5 and 40000.7 -
  // 32767 = 7233.7, both then truncated toward zero.
  shorts.import(complex, ebs_CMPL_REAL, 0, 65534);
  EXPECT_EQ(pixelsOf(shorts), (std::vector<int16>{-32764, 7233}));
  // With these limits the mapping is the identity, so what remains visible is how the fraction of
  // 2.5 is treated. It differs between complex and amplitude-phase sources.
  shorts.import(complex, ebs_CMPL_ABS, -32767, 32767);
  EXPECT_EQ(shorts.pixels()[0], 2);  // truncated
  shorts.import(imageOf<eim_AbsPhaseImage>(1, 1, std::vector<ebs_AbsPhase>{{2.5f, ebs_Phase(0)}}),
                ebs_CMPL_ABS, -32767, 32767);
  EXPECT_EQ(shorts.pixels()[0], 3);  // rounded half up
  EXPECT_EQ(messageOf([&] { shorts.import(eim_FloatImage(), ebs_CMPL_ABS, 0, 1); }),
            "eim_ShortImage& eim_ShortImage::import( const eim_Image& imageA, ebs_CmplConvType "
            "typeA, float minA, float maxA ): only complex valued images allowed");
  // The source is acceptable here, which leaves the conversion code 4 as the sole reason for the
  // error.
  EXPECT_EQ(messageOf([&] { shorts.import(complex, static_cast<ebs_CmplConvType>(4), 0, 1); }),
            "eim_ShortImage& eim_ShortImage::import( const eim_Image& imageA, ebs_CmplConvType "
            "typeA, float minA, float maxA ): wrong conversion type");
  // The last successful import left a width of 1. The 2 is the width of the complex source, so the
  // image had already been resized when the conversion type was refused.
  EXPECT_EQ(shorts.width(), 2);
}

TEST_F(EimPixelImagesTest, ArithmeticChecksSizeBeforeType) {
  eim_FloatImage floats = imageOf<eim_FloatImage>(2, 1, std::vector<float>{1, 2});
  // The empty short image is wrong in size and in type; the message shows that size is reported
  // first.
  EXPECT_EQ(messageOf([&] { floats += eim_ShortImage(); }),
            "eim_Image& eim_FloatImage::operator+=( const eim_Image& imageA ): sizes do not fit");
  EXPECT_THROW(floats -= eim_ShortImage(), ert_RangeError);
  // The sizes agree this time, so the check reaches the type.
  EXPECT_EQ(messageOf([&] {
              floats *= imageOf<eim_ShortImage>(2, 1, std::vector<int16>{1, 1});
            }),
            "eim_Image& eim_FloatImage::operator*=( const eim_Image& imageA ): attempt to "
            "multiply with an unknown type");

  eim_IntImage ints = imageOf<eim_IntImage>(2, 1, std::vector<int32>{1, 3});
  const auto halves = imageOf<eim_FloatImage>(2, 1, std::vector<float>{1.9f, 0.5f});
  // The halves are truncated before the addition: 1 + 1 = 2 and 3 + 0 = 3.
  ints += halves;
  EXPECT_EQ(pixelsOf(ints), (std::vector<int32>{2, 3}));
  // 2 * 1.9 = 3.8 gives 3 and 3 * 0.5 = 1.5 gives 1. Truncating the factors first would give 2 and
  // 0.
  ints *= halves;  // in float, then truncated
  EXPECT_EQ(pixelsOf(ints), (std::vector<int32>{3, 1}));
  ints = imageOf<eim_IntImage>(1, 1, std::vector<int32>{INT32_MAX});
  ints += imageOf<eim_IntImage>(1, 1, std::vector<int32>{1});
  EXPECT_EQ(ints.pixels()[0], INT32_MIN);

  eim_ShortImage shorts = imageOf<eim_ShortImage>(1, 1, std::vector<int16>{32767});
  shorts += imageOf<eim_ByteImage>(1, 1, std::vector<uint8>{1});
  EXPECT_EQ(shorts.pixels()[0], -32768);

  eim_ComplexImage complex = imageOf<eim_ComplexImage>(1, 1, std::vector<ebs_Complex>{{1, 2}});
  // (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i. The steps below go on from this pixel, so
  // their order matters.
  complex *= imageOf<eim_ComplexImage>(1, 1, std::vector<ebs_Complex>{{3, 4}});
  EXPECT_EQ(complex.pixels()[0].realE, -5);
  EXPECT_EQ(complex.pixels()[0].imagE, 10);
  complex *= imageOf<eim_FloatImage>(1, 1, std::vector<float>{-2});
  EXPECT_EQ(complex.pixels()[0].realE, 10);
  EXPECT_EQ(complex.pixels()[0].imagE, -20);
  // A real source touches the real part alone: 10 - 4 = 6, while the imaginary part stays at -20
  // and becomes -19 with the next addition.
  complex -= imageOf<eim_ByteImage>(1, 1, std::vector<uint8>{4});
  EXPECT_EQ(complex.pixels()[0].realE, 6);
  complex += ebs_Complex(1, 1);
  EXPECT_EQ(complex.pixels()[0].imagE, -19);
  EXPECT_EQ(messageOf([&] { complex += eim_IntImage(); }),
            "eim_Image& eim_ComplexImage::operator+=( const eim_Image& imageA ): sizes do not fit");

  eim_AbsPhaseImage polar =
      imageOf<eim_AbsPhaseImage>(1, 1, std::vector<ebs_AbsPhase>{{2, ebs_Phase(60000)}});
  // Amplitudes multiply and phases add modulo 65536: 60000 + 10000 - 65536 = 4464.
  polar *= imageOf<eim_AbsPhaseImage>(1, 1, std::vector<ebs_AbsPhase>{{3, ebs_Phase(10000)}});
  EXPECT_EQ(polar.pixels()[0].absE, 6);
  EXPECT_EQ(polar.pixels()[0].phaseE.valueE, 4464);
  // A negative real factor scales by its magnitude, 6 * 0.5 = 3, and leaves the phase alone.
  polar *= imageOf<eim_FloatImage>(1, 1, std::vector<float>{-0.5f});
  EXPECT_EQ(polar.pixels()[0].absE, 3);
  EXPECT_EQ(polar.pixels()[0].phaseE.valueE, 4464);
  EXPECT_THROW(polar += polar, ert_NotImplementedError);
}

// Brackets the tolerances from both sides. A relative difference of 0.00005 is equal and 0.0002 is
// not; phases may be 9 steps apart but not 10. The pair i and -i shows that equal magnitudes are
// not enough.
TEST_F(EimPixelImagesTest, ComplexImagesCompareWithTolerance) {
  const struct {
    ebs_Complex a, b;
    bool equal;
  } complexCases[] = {
      {{1.0f, 0}, {1.00005f, 0}, true},
      {{1.0f, 0}, {1.0002f, 0}, false},
      {{0, 0}, {0, 0}, true},
      {{0, 1.0f}, {0, -1.0f}, false},
  };
  for (const auto& c : complexCases) {
    // The cast to the base class selects the operator== that takes an eim_Image, the overload
    // whose tolerance is being tested.
    EXPECT_EQ(imageOf<eim_ComplexImage>(1, 1, std::vector<ebs_Complex>{c.a}) ==
                  static_cast<const eim_Image&>(
                      imageOf<eim_ComplexImage>(1, 1, std::vector<ebs_Complex>{c.b})),
              c.equal)
        << c.b.realE;
  }
  const struct {
    uint16 a, b;
    bool equal;
  } phaseCases[] = {
      {65530, 3, true}, {65530, 4, false}, {3, 65530, true}, {100, 109, true}, {100, 110, false}};
  for (const auto& c : phaseCases) {
    // Phase distance is taken around the circle: from 65530 to 3 it is 6 + 3 = 9 steps, and the
    // swapped pair gives the same answer.
    EXPECT_EQ(imageOf<eim_AbsPhaseImage>(1, 1, std::vector<ebs_AbsPhase>{{1, ebs_Phase(c.a)}}) ==
                  static_cast<const eim_Image&>(imageOf<eim_AbsPhaseImage>(
                      1, 1, std::vector<ebs_AbsPhase>{{1, ebs_Phase(c.b)}})),
              c.equal)
        << c.a << " " << c.b;
  }
}

TEST_F(EimPixelImagesTest, SectionCopiesRepeatEdgesAndMissesThrowOrWarn) {
  const auto source = imageOf<eim_FloatImage>(2, 1, std::vector<float>{7, 9});
  eim_FloatImage floats = imageOf<eim_FloatImage>(5, 1, std::vector<float>{0, 0, 0, 0, 0});
  // Section columns -2 to 2 fall on a source with columns 0 and 1: the three up to column 0 read
  // 7, the two from column 1 on read 9.
  floats.copy(0, 0, source, ets_IntRect(-2, 0, 3, 1));
  EXPECT_EQ(pixelsOf(floats), (std::vector<float>{7, 7, 7, 9, 9}));
  floats.copy(5, 0, source, ets_IntRect(0, 0, 2, 1));  // starts at the width: nothing
  // One column further than the accepted call above, the miss becomes an error.
  EXPECT_EQ(messageOf([&] { floats.copy(6, 0, source, ets_IntRect(0, 0, 2, 1)); }),
            "eim_FloatImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& ): no "
            "section shared by destination and source rectangle");
  eim_FloatImage empty;
  floats.copy(0, 0, empty, ets_IntRect(0, 0, 3, 1));
  // Source and destination are the same object, yet nothing is thrown: an empty source ends the
  // call before the identity check, which the next call on a filled image runs into.
  empty.copy(0, 0, empty, ets_IntRect(0, 0, 3, 1));  // an empty source does nothing
  EXPECT_EQ(messageOf([&] { floats.copy(0, 0, floats, ets_IntRect(0, 0, 1, 1)); }),
            "eim_FloatImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& ): "
            "destination and source is the same image");
  // The section runs from x = 2 back to x = 1; a reversed rectangle is refused, unlike one that
  // merely reaches outside the source.
  EXPECT_THROW(floats.copy(0, 0, source, ets_IntRect(2, 0, 1, 1)), ert_Error);

  // Every replicated pixel carries the converted edge value.
  eim_IntImage ints;
  // The destination starts empty and takes its size from the section, 3 x 1.
  ints.copy(imageOf<eim_FloatImage>(1, 1, std::vector<float>{300.7f}), ets_IntRect(-1, 0, 2, 1));
  EXPECT_EQ(pixelsOf(ints), (std::vector<int32>{300, 300, 300}));

  eim_ShortImage shorts = imageOf<eim_ShortImage>(2, 1, std::vector<int16>{1, 2});
  {
    // For shorts the same kind of miss is a warning, not an error, and the pixels keep their
    // values. The inner scope limits the capture to this one call.
    WarningCapture warnings;
    shorts.copy(3, 0, imageOf<eim_ShortImage>(1, 1, std::vector<int16>{5}),
                ets_IntRect(0, 0, 1, 1));
    EXPECT_EQ(warnings.texts(),
              (std::vector<std::string>{
                  "void eim_ShortImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
                  "ets_IntRect& sectionA ): no section shared by destination and source "
                  "rectangle"}));
  }
  EXPECT_EQ(pixelsOf(shorts), (std::vector<int16>{1, 2}));

  // The converted top-left corner fills the part above and left of the source.
  const auto complex =
      imageOf<eim_ComplexImage>(2, 2, std::vector<ebs_Complex>{{3, 4}, {1, 0}, {0, 1}, {1, 1}});
  eim_AbsPhaseImage polar;
  // Columns and rows -1 and 0 of the source land in a 2 x 2 result. The three pixels checked lie
  // outside the source and repeat its corner 3 + 4i, with amplitude 5; pixel (1, 1) is that corner
  // itself.
  polar.copy(complex, ets_IntRect(-1, -1, 1, 1));
  for (const ebs_AbsPhase& p : {polar.pixel(0, 0), polar.pixel(1, 0), polar.pixel(0, 1)}) {
    EXPECT_EQ(p.absE, 5);
    EXPECT_EQ(p.phaseE.valueE, ebs_Complex(3, 4).phase().valueE);
  }
  eim_ComplexImage cartesian = complex;
  // At x = -5 a section two wide ends left of the image. The complex image throws on this miss,
  // and the amplitude-phase image below warns about the same one.
  EXPECT_THROW(cartesian.copy(-5, 0, complex, ets_IntRect(0, 0, 2, 2)), ert_Error);
  WarningCapture warnings;
  polar.copy(-5, 0, complex, ets_IntRect(0, 0, 2, 2));
  EXPECT_EQ(warnings.texts().size(), 1u);
}

TEST_F(EimPixelImagesTest, RescaleHalvesThenInterpolates) {
  // Halving arithmetic per class: (3, 4) and (-3, -4).
  const auto pair = [](auto imageA, auto aA, auto bA) {
    using Image = decltype(imageA);
    using T = std::decay_t<decltype(*imageA.pixels())>;
    // The casts matter: brace initialisation would otherwise reject the narrowing from int to
    // short or float.
    Image image = imageOf<Image>(2, 1, std::vector<T>{static_cast<T>(aA), static_cast<T>(bA)});
    Image half;
    half.rescale(image, 1, 1);
    return static_cast<double>(half.pixels()[0]);
  };
  // The mean is 3.5 or -3.5 in each case. Integers truncate toward zero, to 3 and -3; shorts round
  // halves up, to 4 and -3; floats keep the half.
  EXPECT_EQ(pair(eim_IntImage(), 3, 4), 3);
  EXPECT_EQ(pair(eim_IntImage(), -3, -4), -3);
  EXPECT_EQ(pair(eim_ShortImage(), 3, 4), 4);
  EXPECT_EQ(pair(eim_ShortImage(), -3, -4), -3);
  EXPECT_EQ(pair(eim_FloatImage(), 3, 4), 3.5);

  // Odd widths drop columns: 7 -> 3 -> 1 drops 3, 13 -> 6 -> 3 drops 1.
  const struct { int32 from, to, x2; } drops[] = {{7, 1, 4}, {13, 3, 12}, {8, 2, 8}};
  for (const auto& d : drops) {
    eim_FloatImage wide, out;
    wide.size(d.from, 1);
    wide.fill(1);
    // The returned rectangle tells which part of the source the result stands for. From 7 columns
    // the first halving uses six, and the second uses two of the three means, that is source
    // columns 0 to 3, so the right border is 4.
    const ets_IntRect represented = out.rescale(wide, d.to, 1);
    EXPECT_EQ(represented.vecMax.x, d.x2) << d.from;
    EXPECT_EQ(out.width(), d.to);
  }

  eim_FloatImage out;
  const ets_IntRect empty(2, 2, 2, 5);
  // A section without width is no error: the output still gets the requested 3 x 2 pixels, all
  // zero, and the section comes back unchanged.
  EXPECT_EQ(out.rescale(imageOf<eim_FloatImage>(1, 1, std::vector<float>{4}), empty, 3, 2).vecMax.y,
            5);
  EXPECT_EQ(pixelsOf(out), (std::vector<float>(6, 0)));
  out.rescale(imageOf<eim_FloatImage>(1, 1, std::vector<float>{4}), 4, 4);
  EXPECT_EQ(pixelsOf(out), (std::vector<float>(16, 4)));
  // A target width of 0 is accepted and leaves an image without pixels, whereas the negative width
  // further down throws.
  out.rescale(imageOf<eim_FloatImage>(1, 1, std::vector<float>{4}), 0, 4);
  EXPECT_EQ(out.size(), 0);
  // Enlarging interpolates between the end samples.
  out.rescale(imageOf<eim_FloatImage>(2, 1, std::vector<float>{0, 3}), 4, 1);
  // Stops the test on a wrong size, before the loop reads pixels that may not exist.
  ASSERT_EQ(out.size(), 4);
  // First and last output fall on the two source samples, so four outputs over the span 0 to 3 are
  // 0, 1, 2 and 3.
  for (int32 i = 0; i < 4; ++i) EXPECT_NEAR(out.pixels()[i], i, 1e-5);
  EXPECT_THROW(out.rescale(out, -1, 2), ert_Error);
  EXPECT_THROW(out.rescale(imageOf<eim_FloatImage>(2, 1, std::vector<float>{0, 3}),
                           ets_IntRect(2, 0, 1, 1), 2, 2),
               ert_Error);
}

TEST_F(EimPixelImagesTest, RotationWrapsAroundTheEdges) {
  eim_FloatImage source;
  source = eim_patternImage(10, 100, 4);
  eim_FloatImage same;
  // With angle 0 each output pixel falls on a source pixel, so the result has to match exactly.
  same.rotate(source, 0, 3, 4);
  EXPECT_TRUE(same == source);
  // A quarter turn about (5, 50) reaches source columns from -44 to 55:
  // they wrap with a true modulo instead of reading outside.
  eim_FloatImage turned, inPlace = source;
  turned.rotate(source, static_cast<float>(M_PI / 2), 5, 50);
  // In-place rotation has to agree with the one into a second image, which fails if pixels already
  // written are sampled again.
  inPlace.rotate(inPlace, static_cast<float>(M_PI / 2), 5, 50);
  EXPECT_TRUE(turned == inPlace);
  // Output (5, 10) samples source (45, 50), column 45 mod 10 = 5.
  EXPECT_NEAR(turned.pixel(5, 10), source.pixel(5, 50), 1e-3);

  eim_IntImage ints;
  ints = source;
  eim_IntImage intTurned;
  intTurned.rotate(ints, static_cast<float>(M_PI / 2), 10, 100);  // the far corner is accepted
  // Each centre lies one step outside the 10 x 100 image: right, below and left. The first two are
  // just past the accepted corner (10, 100).
  for (const auto& centre : {ets_Int2DVec(11, 0), ets_Int2DVec(0, 101), ets_Int2DVec(-1, 0)}) {
    EXPECT_EQ(messageOf([&] { intTurned.rotate(ints, 1, centre); }),
              "rotate: rotation center not within image : not implemented ");
  }
  EXPECT_THROW(intTurned.rotate(ints, 1, -1, 0), ert_NotImplementedError);
  // The centre (0, 0) is valid, so the float source alone causes the refusal.
  EXPECT_EQ(messageOf([&] { intTurned.rotate(source, 1, 0, 0); }),
            "rotate: only eim_IntImage allowed as first argument");
  eim_ShortImage shorts;
  shorts = ints;
  // Row 111 lies below the 100 rows; shorts share the integer image's limit on the centre.
  EXPECT_EQ(messageOf([&] { shorts.rotate(shorts, 1, 0, 11 + 100); }),
            "rotate: rotation center not within image : not implemented ");
  eim_ShortImage shortSame;
  shortSame.rotate(shorts, 0, 2, 2);
  EXPECT_TRUE(shortSame == shorts);
}

TEST_F(EimPixelImagesTest, PaintingGoesThroughBytes) {
  egr_RecordingGraphics graphics;
  const auto floats = imageOf<eim_FloatImage>(3, 1, std::vector<float>{-1, 0.5f, 2});
  // The extremes -1 and 2 are stretched to 0 and 255, so 0.5 lies halfway at 127.5 and is
  // truncated to 127.
  floats.paint(graphics, 4, 5);
  ASSERT_EQ(graphics.bitmapsE.size(), 1u);
  EXPECT_EQ(graphics.callsE[0], "drawBitmap 4 5 3 1 egr_BYTE_GRAY 3x1 src 0 0 3 1");
  EXPECT_EQ(graphics.bitmapsE[0].getPixel(0, 0), 0u);
  EXPECT_EQ(graphics.bitmapsE[0].getPixel(1, 0), 127u);
  EXPECT_EQ(graphics.bitmapsE[0].getPixel(2, 0), 255u);
  imageOf<eim_FloatImage>(2, 1, std::vector<float>{3, 3}).paint(graphics, 0, 0);
  EXPECT_EQ(graphics.bitmapsE[1].getPixel(1, 0), 0u);  // a constant image paints black
  EXPECT_THROW(floats.paint(graphics, 0, 0, 2, 2), ert_NotImplementedError);

  // Shorts are not stretched between their extremes: -5 paints as 0, and 300 paints as 300 - 256 =
  // 44.
  const auto shorts = imageOf<eim_ShortImage>(2, 1, std::vector<int16>{-5, 300});
  shorts.paint(graphics, 1, 1);
  EXPECT_EQ(graphics.bitmapsE[2].getPixel(0, 0), 0u);
  EXPECT_EQ(graphics.bitmapsE[2].getPixel(1, 0), 44u);
  // The recorded call shows a bitmap of 4 x 2 already: the image is enlarged before it is drawn,
  // and not by the graphics object.
  shorts.paint(graphics, 0, 0, 4, 2);
  EXPECT_EQ(graphics.callsE.back(), "drawBitmap 0 0 4 2 egr_BYTE_GRAY 4x2 src 0 0 4 2");
  {
    WarningCapture warnings;
    eim_ShortImage().paint(graphics, 0, 0);
    EXPECT_TRUE(warnings.texts().empty());
  }
  // Two float and two short paints were drawn. The refused scaled paint and the empty image added
  // no call.
  EXPECT_EQ(graphics.callsE.size(), 4u);
  EXPECT_THROW(eim_IntImage().paint(graphics, 0, 0), ert_NotImplementedError);

  // The extremes pass over NaN; an empty image warns.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN comes first on purpose: a search that starts from the first pixel would keep it, as each
  // comparison with NaN is false.
  const auto withNan = imageOf<eim_FloatImage>(3, 1, std::vector<float>{nan, 2, -1});
  EXPECT_EQ(withNan.max(), 2);
  EXPECT_EQ(withNan.min(), -1);
  WarningCapture warnings;
  // With no pixel to look at, max gives 0 and leaves a warning instead of throwing.
  EXPECT_EQ(eim_FloatImage().max(), 0);
  EXPECT_EQ(warnings.texts(), (std::vector<std::string>{"max: image is empty"}));
}

TEST_F(EimPixelImagesTest, RecordsMatchTheirTexts) {
  const auto floats = imageOf<eim_FloatImage>(2, 2, std::vector<float>{1.5f, -2, 0.125f, 1e10f});
  const auto ints = imageOf<eim_IntImage>(2, 1, std::vector<int32>{5, -6});
  const auto shorts = imageOf<eim_ShortImage>(2, 1, std::vector<int16>{-32768, 7});
  const auto complex =
      imageOf<eim_ComplexImage>(2, 1, std::vector<ebs_Complex>{{1, -2}, {0.5f, 3}});
  // 16384 and 49152 are a quarter and three quarters of a turn; the text record writes the second
  // as -0.5PI, so phases from half a turn on may appear negative.
  const auto polar = imageOf<eim_AbsPhaseImage>(
      2, 1, std::vector<ebs_AbsPhase>{{2, ebs_Phase(16384)}, {1.5f, ebs_Phase(49152)}});
  // image is a reference, so the images above have to outlive the table. The texts fix the
  // differing separators: commas for float and complex pixels, spaces with a trailing one for
  // integers.
  const struct {
    const eim_Image& image;
    std::string text;
  } cases[] = {
      {floats, "eim_FloatImage 1.00 width = 2\nheight = 2\n1.5, -2\n0.125, 1e+10\n"},
      {ints, "eim_IntImage 1.00 width = 2\nheight = 1\n5 -6 \n"},
      {shorts, "eim_ShortImage 1.00 width = 2\nheight = 1\n-32768 7 \n"},
      {complex, "eim_ComplexImage 1.00 width = 2\nheight = 1\n( 1 + i-2 ), ( 0.5 + i3 )\n"},
      {polar,
       "eim_AbsPhaseImage 1.00 width = 2\nheight = 1\n2 exp( 0.5PI i ) , 1.5 exp( -0.5PI i ) "
       "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ebs_record(esm_IO_ASCII, c.image), c.text);
    for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
      eim_ImagePtr back;
      // The reader is created from the type code alone, so the round trip also covers the type
      // table.
      back.create(c.image.type());
      ebs_readRecord(ioType, ebs_record(ioType, c.image), *back);
      EXPECT_TRUE(*back == c.image) << c.text << ioType;
    }
    // A binary record of version 1.01 is refused by the version check.
    std::string newer = ebs_record(esm_IO_BINARY, c.image);
    // The version takes four bytes, lowest first, at offset 6 of the binary record. Replacing them
    // in place keeps the length and the rest of the record valid.
    newer.replace(6, 4, le32(101));
    eim_ImagePtr refused;
    refused.create(c.image.type());
    const std::string name = c.image.classId().name;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, newer, *refused); }),
              "ert_Error void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId "
              "classIdA ) const: in class '" +
                  name +
                  "' of version '1.00':\nDetected data block with higher version number "
                  "'1.01'.\nProbably an update of the VXT library is required.");
  }
  // Binary: width, height, then the raw values.
  const std::string binary = ebs_record(esm_IO_BINARY, shorts);
  // The tail is 4 + 4 bytes of size and two 2-byte pixels, 12 in all. -32768 is 0x8000, stored as
  // 00 80. The explicit length 4 is needed because the literal contains zero bytes.
  EXPECT_EQ(binary.substr(binary.size() - 12),
            le32(2) + le32(1) + std::string("\x00\x80\x07\x00", 4));
  // The ascii integers need no row structure.
  eim_IntImage loose;
  // The line breaks do not match the 2 x 2 shape, and the last value has no newline after it.
  ebs_readRecord(esm_IO_ASCII, "eim_IntImage 1.00 width = 2\nheight = 2\n1 2 3\n4", loose);
  EXPECT_EQ(pixelsOf(loose), (std::vector<int32>{1, 2, 3, 4}));
  // Newer versions and sizes the data cannot hold fail before allocating.
  eim_FloatImage refused;
  EXPECT_THROW(
      ebs_readRecord(esm_IO_ASCII, "eim_FloatImage 1.01 width = 1\nheight = 1\n1\n", refused),
      ert_Error);
  std::string huge = ebs_record(esm_IO_BINARY, floats);
  // Four float pixels take 16 bytes and the two sizes 8, so the sizes start 24 bytes before the
  // end. The product 100000 * 100000 is beyond int32 as well as beyond the data.
  huge.replace(huge.size() - 24, 8, le32(100000) + le32(100000));
  EXPECT_THROW(ebs_readRecord(esm_IO_BINARY, huge, refused), ert_Error);
  // An image without pixels reads none, however many empty rows its record
  // names.
  std::string rows = ebs_record(esm_IO_BINARY, eim_FloatImage());
  // An empty image's record ends with its width and height, so the last 8 bytes are replaced.
  // Width 0 times any height is no pixels, and the large height has to survive the reading.
  rows.replace(rows.size() - 8, 8, le32(0) + le32(0x7fffffff));
  eim_FloatImage empty;
  ebs_readRecord(esm_IO_BINARY, rows, empty);
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 0x7fffffff);
  // Its text record still has one (empty) line per row, and reads back.
  eim_FloatImage narrow;
  narrow.size(0, 3);
  const std::string text = ebs_record(esm_IO_ASCII, narrow);
  // The first newline after the 3 ends the header line; the other three are the empty rows.
  EXPECT_EQ(text, "eim_FloatImage 1.00 width = 0\nheight = 3\n\n\n\n");
  // The target still has the huge height from the binary record, so reading 3 shows that the old
  // size is replaced.
  ebs_readRecord(esm_IO_ASCII, text, empty);
  EXPECT_EQ(empty.width(), 0);
  EXPECT_EQ(empty.height(), 3);
}

}  // namespace
