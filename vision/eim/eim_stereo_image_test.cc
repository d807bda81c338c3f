// The stereo image: its type codes, painting side by side with a 4-pixel
// gap, arithmetic on both sides, assignment and comparison, and the record
// with its checks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_stereo_image.h"
#include "vision/eim/eim_test_images.h"

namespace {

class EimStereoImageTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

// left() and right() return references to the sides, which are created as empty byte images on
// first use, so each assignment goes through the virtual operator= and fills a side in place.
eim_StereoImage stereoOf(const eim_ByteImage& leftA, const eim_ByteImage& rightA) {
  eim_StereoImage stereo;
  stereo.left() = leftA;
  stereo.right() = rightA;
  return stereo;
}

TEST_F(EimStereoImageTest, TypesAndLazySides) {
  // width() and left() work on a const object too, because the side is created through a mutable
  // pointer; it is made empty, hence the width of 0.
  const eim_StereoImage stereo;
  EXPECT_EQ(stereo.type(), 513);
  EXPECT_STREQ(eim_imageTypeName(stereo.type()).cStr(), "StereoByteImage");
  EXPECT_EQ(stereo.typeGroup(), 512);
  EXPECT_EQ(stereo.width(), 0);
  EXPECT_EQ(stereo.left().type(), eim_BYTE_IMAGE);
  // A stereo code is the group 512 plus the code of the component, so 518 stands for 512 plus the
  // RGB byte type and 514 for 512 plus float.
  EXPECT_EQ(eim_StereoImage(static_cast<eim_ImageType>(518)).componentTypeE, eim_RGB_BYTE_IMAGE);
  EXPECT_EQ(eim_StereoImage(eim_FLOAT_IMAGE).type(), 514);
  eim_ImagePtr made;
  made.create(static_cast<eim_ImageType>(518));
  EXPECT_EQ(made->type(), 518);
}

TEST_F(EimStereoImageTest, PaintsSideBySide) {
  eim_StereoImage stereo = stereoOf(eim_patternImage(100, 20, 1), eim_patternImage(100, 20, 2));
  egr_RecordingGraphics graphics;
  // The right image starts at 10 + 100 + 4 = 114. With a target width of 200 the gap comes off
  // first: (200 - 4) / 2 = 98 for a side, and the right one starts at 98 + 4 = 102.
  stereo.paint(graphics, 10, 5);
  stereo.paint(graphics, 0, 0, 200, 30);
  // Another count ends the test here, so the indexing below stays within the vector.
  ASSERT_EQ(graphics.callsE.size(), 4u);
  EXPECT_EQ(graphics.callsE[0], "drawBitmap 10 5 100 20 egr_BYTE_GRAY 100x20 src 0 0 100 20");
  EXPECT_EQ(graphics.callsE[1], "drawBitmap 114 5 100 20 egr_BYTE_GRAY 100x20 src 0 0 100 20");
  EXPECT_EQ(graphics.callsE[2], "drawBitmap 0 0 98 30 egr_BYTE_GRAY 98x30 src 0 0 98 30");
  EXPECT_EQ(graphics.callsE[3], "drawBitmap 102 0 98 30 egr_BYTE_GRAY 98x30 src 0 0 98 30");
}

TEST_F(EimStereoImageTest, ArithmeticAssignmentAndComparison) {
  eim_ByteImage ones(3, 2, false), twos(3, 2, false);
  ones.fill(1);
  twos.fill(2);
  eim_StereoImage stereo = stereoOf(ones, twos);
  // The sides start with different values, so mixed-up sides would show: 1 + 2 = 3 on the left, 2
  // + 2 = 4 on the right.
  stereo += stereoOf(twos, twos);
  EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(stereo.left()).pixel(0, 0), 3);
  EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(stereo.right()).pixel(0, 0), 4);
  stereo += ones;  // a plain image acts on both sides
  EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(stereo.left()).pixel(2, 1), 4);
  EXPECT_EQ(dynamic_cast<const eim_ByteImage&>(stereo.right()).pixel(2, 1), 5);
  stereo.size(5, 4);
  // The stereo image's own width() answers for the left side, so the right one is asked directly.
  EXPECT_EQ(stereo.right().width(), 5);

  // Each side keeps its class and converts.
  eim_StereoImage floats(eim_FLOAT_IMAGE);
  // The cast selects the overload for eim_Image; without it the one for eim_StereoImage would be
  // called.
  floats = static_cast<const eim_Image&>(stereo);
  EXPECT_EQ(floats.type(), 514);
  EXPECT_EQ(floats.left().width(), 5);

  EXPECT_EQ(ebs_errorText([&] { stereo = static_cast<const eim_Image&>(ones); }),
            "ert_Error operator=( const eim_Image& ) cannot copy image of type 'ByteImage'into "
            "StereoImage");
  EXPECT_FALSE(stereo == static_cast<const eim_Image&>(ones));
  EXPECT_NE(ebs_errorText([&] {
              return stereo == static_cast<const eim_Image&>(stereo);
            }).find("not impleneted"),
            std::string::npos);
}

TEST_F(EimStereoImageTest, RecordsCheckTheirSides) {
  const eim_StereoImage stereo = stereoOf(eim_patternImage(6, 4, 1), eim_patternImage(6, 4, 2));
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_StereoImage read;
    ebs_readRecord(io, ebs_record(io, stereo), read);
    // Compared side by side, since == between two stereo images of one type throws.
    EXPECT_TRUE(read.left() == stereo.left());
    EXPECT_TRUE(read.right() == stereo.right());
    EXPECT_EQ(read.type(), 513);
  }
  // A fresh stereo image writes two empty byte images.
  eim_StereoImage fresh;
  eim_StereoImage read;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, fresh), read);
  EXPECT_EQ(read.right().size(), 0);

  // Sides of different width can be written; the check comes when the record is read.
  const eim_StereoImage uneven = stereoOf(eim_patternImage(6, 4, 1), eim_patternImage(7, 4, 2));
  EXPECT_EQ(
      ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, uneven), read); }),
      "ert_Error esm_InStream& eim_StereoImage::read( esm_InStream& inA ): left and right "
      "image have different settings ");

  // A side that is itself a stereo image is refused before it is read.
  const std::string nested = ebs_written(esm_IO_ASCII, [&](esm_OutStream& outA) {
    // The qualified call bypasses the stereo override and writes the base part alone. The version
    // and two whole stereo records, where the sides belong, are then added by hand.
    eim_StereoImage().ebs_Object::write(outA);
    ebs_Version(100).write(outA);
    stereo.write(outA);
    stereo.write(outA);
  });
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, nested, read);
            }).find("a side cannot be a stereo image"),
            std::string::npos);
}

}  // namespace
