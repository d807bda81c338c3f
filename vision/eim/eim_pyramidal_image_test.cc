// Image pyramids: the levels of byte pyramids against a NumPy reshape-sum,
// RGB and segmented pyramids, the divisibility and range checks, the lazy
// levels and the record that is not implemented.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/egr_test_tools.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_pyramidal_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_test_files.h"

namespace {

// GoogleTest makes a new fixture object for each test, so dir_ is not shared between them, and
// eim_init runs again every time.
class EimPyramidTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
  TestDir dir_;
};

// Values fill the pixel array in row order. The list must hold exactly widthA * heightA values,
// because nothing here checks the count against the allocated pixels.
eim_ByteImage bytesOf(int32 widthA, int32 heightA, std::initializer_list<uint8> valuesA) {
  eim_ByteImage image(widthA, heightA, false);
  int32 i = 0;
  for (const uint8 v : valuesA) image.pixels()[i++] = v;
  return image;
}

TEST_F(EimPyramidTest, ByteLevelsMatchNumpyReshapeSum) {
  const eim_ByteImage source = eim_patternImage(48, 40, 7);
  eim_PyramidalImage pyramid;
  // The depth is set before the assignment because assigning a plain image keeps the current
  // depth, and at depth 1 no lower level would be built.
  pyramid.depth(4);
  pyramid = source;
  const std::string pgm = dir_.write("source.pgm", ebs_record(esm_IO_PGM, source));
  // The script's output is read as one run of numbers, level 1 to level 3, each in row order. For
  // 48 x 40 that is 480 + 120 + 30 = 630 values, so one missing or extra number would shift all
  // later comparisons.
  std::istringstream numpy(egr_run(std::string(EIM_REFERENCE_SCRIPT) + " pyramid 4 " + pgm));
  for (int32 k = 1; k < 4; ++k) {
    const auto& level = dynamic_cast<const eim_ByteImage&>(pyramid.image(k));
    ASSERT_EQ(level.width(), 48 >> k);
    ASSERT_EQ(level.height(), 40 >> k);
    for (int32 i = 0; i < level.size(); ++i) {
      // No pixel can equal -1, and the ASSERT on the read stops the test as soon as the output
      // runs short.
      int32 theirs = -1;
      ASSERT_TRUE(numpy >> theirs);
      EXPECT_EQ(level.pixels()[i], theirs) << k << " " << i;
    }
  }
  EXPECT_EQ(pyramid.image(0), source);
}

TEST_F(EimPyramidTest, TwoByTwoMeansRoundHalfUp) {
  // With the rounding term the sums are 12, 3, 1022 and 4, which shift down to 3, 0, 255 and 1.
  // The second case is a mean of 0.25 going down, the last a mean of 0.5 going up.
  const struct {
    std::initializer_list<uint8> pixels;
    int32 mean;
  } cases[] = {
      {{1, 2, 3, 4}, 3}, {{0, 0, 0, 1}, 0}, {{255, 255, 255, 255}, 255}, {{0, 1, 1, 0}, 1}};
  for (const auto& c : cases) {
    eim_PyramidalImage pyramid;
    pyramid.depth(2);
    pyramid = bytesOf(2, 2, c.pixels);
    EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(pyramid.image(1)).pixel(0, 0), c.mean);
  }
}

TEST_F(EimPyramidTest, SizesMustDivideByTheLowestLevel) {
  eim_PyramidalImage pyramid;
  pyramid.depth(3);
  pyramid.size(640, 480);
  EXPECT_EQ(pyramid.image(1).width(), 320);
  EXPECT_EQ(pyramid.image(2).height(), 120);
  // Depth 3 needs multiples of 4, and 642 leaves 2. The width read afterwards is still 640, which
  // shows that the refusal came before any level was resized.
  EXPECT_EQ(ebs_errorText([&] { pyramid.size(642, 480); }),
            "ert_RangeError void eim_PyramidalImage::size( int32 widthA, int32 heightA ): cannot "
            "allocate pyramid of depth 3 from width = 642 and height = 480");
  EXPECT_EQ(pyramid.width(), 640);
  eim_PyramidalImage flat;
  // At depth 1 odd sizes are accepted, and create returns without doing anything.
  flat.size(7, 3);
  flat.create();
  EXPECT_EQ(flat.width(), 7);
}

TEST_F(EimPyramidTest, RangesAndDepths) {
  eim_PyramidalImage pyramid;
  pyramid.depth(2);
  const std::string range =
      "ert_RangeError const eim_Image& eim_PyramidalImage::image( int32 indexA ) const: indexA = ";
  EXPECT_EQ(ebs_errorText([&] { pyramid.image(-1); }), range + "-1 is out of range [ 0, 1 ]");
  EXPECT_EQ(ebs_errorText([&] { pyramid.image(2); }), range + "2 is out of range [ 0, 1 ]");
  EXPECT_EQ(ebs_errorText([&] { pyramid.depth(0); }),
            "ert_RangeError void eim_PyramidalImage::depth( int32 depthA ): depthA = 0 must be "
            "higher than 0");
  // Shrinking keeps the levels beyond the new depth for a later growth.
  pyramid.depth(4);
  pyramid.size(16, 16);
  // The address is kept, not just the size, so the later comparison proves that level 3 is the
  // same object and was not made anew. Its width of 2 is 16 >> 3.
  const eim_Image* level3 = &pyramid.image(3);
  pyramid.depth(2);
  pyramid.depth(4);
  EXPECT_EQ(&pyramid.image(3), level3);
  EXPECT_EQ(pyramid.image(3).width(), 2);
  // The pyramid starts with exact allocation on; the depth changes above switched it off.
  EXPECT_FALSE(pyramid.sizePolicy());
  pyramid.free();
  EXPECT_EQ(pyramid.depth(), 1);
  EXPECT_EQ(pyramid.width(), 0);
}

TEST_F(EimPyramidTest, RgbImagesChangeTheBaseClassAndAverageEachChannel) {
  eim_RGBByteImage rgb;
  rgb.size(2, 2);
  // The channels differ so that mixing them would show. Red sums to 10 and gives 12 >> 2 = 3,
  // green gives 3 >> 2 = 0, and blue gives 1021 >> 2 = 255.
  const ebs_RGBByte pixels[] = {{1, 0, 255}, {2, 0, 255}, {3, 0, 255}, {4, 1, 254}};
  for (int32 i = 0; i < 4; ++i) rgb.pixels()[i] = pixels[i];
  eim_PyramidalImage pyramid;
  pyramid.depth(2);
  pyramid = rgb;
  EXPECT_STREQ(pyramid.baseImageClass().name, "eim_RGBByteImage");
  EXPECT_STREQ(pyramid.image(1).classId().name, "eim_RGBByteImage");
  const ebs_RGBByte mean = dynamic_cast<const eim_RGBByteImage&>(pyramid.image(1)).pixel(0, 0);
  EXPECT_EQ(mean, ebs_RGBByte(3, 0, 255));
  // The type code stays the same whatever class the levels have, so baseImageClass is the way to
  // tell an RGB pyramid from a byte one.
  EXPECT_EQ(pyramid.type(), eim_PYRAMIDAL_BYTE_IMAGE);
}

TEST_F(EimPyramidTest, SegmentedLevelsHalveBothPlanes) {
  eim_SegmLCByteImage segm(eim_smoothImage(16, 8));
  eim_PyramidalImage pyramid;
  pyramid.depth(3);
  pyramid = segm;
  const auto& level2 = dynamic_cast<const eim_SegmLCByteImage&>(pyramid.image(2));
  EXPECT_EQ(level2.width(), 4);
  // Both planes are 16 >> 2 = 4 wide at level 2, so chrominance is reduced along with luminance.
  EXPECT_EQ(level2.uvImage().width(), 4);
}

TEST_F(EimPyramidTest, AssignmentsAndComparisons) {
  eim_PyramidalImage a, b;
  a.depth(2);
  a = eim_patternImage(8, 4);
  // The target starts at depth 1 and takes over depth 2 from the source; its level 1 is recomputed
  // from the copied level 0, not copied.
  b = a;
  EXPECT_EQ(b.depth(), 2);
  EXPECT_EQ(b.image(1), a.image(1));
  EXPECT_EQ(ebs_errorText([&] { (void)(a == static_cast<const eim_Image&>(b)); }),
            "ert_NotImplementedError bool eim_PyramidalImage::operator==( const "
            "eim_PyramidalImage& /* pyramidalImageA */ ) const: not impleneted");
  // A plain image has another type code, so the comparison answers false before it reaches the
  // throw.
  EXPECT_FALSE(a == static_cast<const eim_Image&>(eim_patternImage(8, 4)));
  eim_PyramidalImage c;
  c.depth(2);
  c = eim_patternImage(4, 4);
  // Here the pyramids are 8 x 4 and 4 x 4. The size test precedes the arithmetic, so a is left
  // unchanged.
  EXPECT_EQ(ebs_errorText([&] { a += c; }),
            "ert_RangeError eim_Image& eim_PyramidalImage::operator+=( const eim_Image& imageA ): "
            "images differ in size");
  // A float image is accepted as level 0 and then refused by the rebuild.
  eim_FloatImage floats;
  floats.size(4, 4);
  EXPECT_EQ(ebs_errorText([&] { c = floats; }),
            "ert_Error void eim_PyramidalImage::create() : instance of baseImageL "
            "'eim_FloatImage' is not handled");
  EXPECT_STREQ(c.image(0).classId().name, "eim_FloatImage");
  eim_PyramidalImage single;
  // The same float image is accepted at depth 1, where create returns before it looks at the
  // class.
  single = floats;
  EXPECT_EQ(single.width(), 4);
}

TEST_F(EimPyramidTest, RecordsThrowAfterTheHeader) {
  eim_PyramidalImage pyramid;
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_ASCII, pyramid); }),
            "ert_NotImplementedError write(esm_OutStream& outA) not yet implemented");
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_BINARY, pyramid); }),
            "ert_NotImplementedError write( esm_OutStream& outA ) not yet implemented");
  // The header carries the class id and version 100, the same version the reader compares with, so
  // reading passes the version check and gets to the final throw.
  const std::string header = binaryClassId(0x4012) + le32(100);
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, header, pyramid); }),
            "ert_NotImplementedError read( esm_InStream& inA ) not yet implemented");
  ebs_ObjectPtr made;
  // A pyramid can be made by class name or, further down, by type code, and starts with one level.
  made.create(ebs_classId("eim_PyramidalImage"));
  EXPECT_EQ(dynamic_cast<eim_PyramidalImage&>(*made).depth(), 1);
  eim_ImagePtr typed;
  typed.create(eim_PYRAMIDAL_BYTE_IMAGE);
  EXPECT_EQ(typed->typeGroup(), eim_PYRAMIDAL_IMAGE);
}

}  // namespace
