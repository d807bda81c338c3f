// The image library's shared parts: factory and type codes, the image
// pointer, the base slots, relative rectangles, the camera and the image
// description with their records, and picture files named by records.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_camera.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Runs eim_init before each test, since the tests look classes up by name and create them through
// the factory. The call is therefore repeated when several tests run in one process.
class EimImageTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

TEST_F(EimImageTest, TheFactoryCreatesTheBuiltClasses) {
  // The low twelve bits index eim_classIdArr, so 0x400D uses entry 13, the one eim_ImageInfo
  // returns. Going from entry to name to object and back to the full number shows that table, name
  // lookup and factory agree.
  for (const uint32 number : {0x4005u, 0x4006u, 0x400Du}) {
    ebs_ObjectPtr object;
    object.create(ebs_classId(eim_classIdArr[number & 0xFFF].name));
    EXPECT_EQ(object->classId().number, number);
  }
  // Numbers 16399 and 16398 have table entries whose names the message can quote, while 16417 has
  // none and is reported by number. The delete frees the object should eim_create return one
  // instead of throwing.
  EXPECT_EQ(ebs_errorText([] { delete eim_create(16399); }),
            "ert_Error ebs_Object* eim_create( uint32 classIdA ): creation of class "
            "'eim_ImgPtrArr' is disabled or not implemented");
  EXPECT_EQ(ebs_errorText([] { delete eim_create(16398); }),
            "ert_Error ebs_Object* eim_create( uint32 classIdA ): creation of class 'removed' is "
            "disabled or not implemented");
  EXPECT_EQ(ebs_errorText([] { delete eim_create(16384 + 33); }),
            "ert_Error ebs_Object* eim_create( uint32 classIdA ): cannot create class of type "
            "number '16417' class is not registred");
  // eim_init registers the bitmap library too.
  EXPECT_EQ(ebs_classId("egr_BitmapObj").number, 0x200Au);
}

TEST_F(EimImageTest, ImagePointersCreateByClassAndTypeCode) {
  eim_ImagePtr image;
  image.create(eim_BYTE_IMAGE);
  EXPECT_EQ(image->type(), eim_BYTE_IMAGE);
  EXPECT_EQ(image->refCount(), 1);
  image.create(ebs_classId("eim_ByteImage"));
  EXPECT_STREQ(image->classId().name, "eim_ByteImage");
  const std::pair<eim_ImageType, const char*> refused[] = {{eim_RGB_FLOAT_IMAGE, "RGBFloatImage"},
                                                           {eim_UV_BYTE_IMAGE, "UVByteImage"}};
  // The pointer holds the byte image made just above. A refused create must leave that same object
  // in place, hence the comparison of addresses and not of contents.
  for (const auto& c : refused) {
    const eim_Image* held = image.get();
    EXPECT_EQ(ebs_errorText([&] { image.create(c.first); }),
              std::string("ert_Error eim_ImagePtr& eim_ImagePtr::create( eim_ImageType typeA ): "
                          "unhandled type '") +
                  c.second + "'");
    EXPECT_EQ(image.get(), held);
  }
  // Code 258 has no name, so the error comes from the operator that writes the type name and not
  // from create's own "unhandled type" message.
  EXPECT_EQ(ebs_errorText([&] { image.create(static_cast<eim_ImageType>(258)); }),
            "ert_Error ebs_String& operator<<( ebs_String& stringA, eim_ImageType imageTypeA ): "
            "undefined image type");
  EXPECT_EQ(ebs_errorText([&] { image.create(ebs_classId("eim_Camera")); }),
            "ert_Error eim_ImagePtr::create( const ebs_ClassId& classIdA ): request to create a "
            "class 'eim_Camera' that is not derived from eim_Image");
  // The camera class is registered and can be created, so these refusals are about it not being an
  // image, not about an unknown class.
  ebs_ObjectPtr camera;
  camera.create(ebs_classId("eim_Camera"));
  EXPECT_EQ(ebs_errorText([&] { image = camera; }),
            "ert_Error eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): "
            "pointer references wrong object 'eim_Camera'");
  EXPECT_STREQ(image->classId().name, "eim_ByteImage");  // unchanged
  EXPECT_EQ(eim_imageTypeName(static_cast<eim_ImageType>(769)), "StereoPyramidalByteImage");
}

TEST_F(EimImageTest, StereoTypeCodesCreateStereoImagesOfTheirComponent) {
  // Each code is 512 plus the code of the component: 513 is 512 + 1 and 769 is 512 + 257. All give
  // the same class, so type() has to return the full code for the component to be known.
  for (const int32 code : {513, 518, 520, 521, 769}) {
    SCOPED_TRACE(code);
    eim_ImagePtr image;
    image.create(static_cast<eim_ImageType>(code));
    EXPECT_STREQ(image->classId().name, "eim_StereoImage");
    EXPECT_EQ(image->type(), code);
  }
  // Code 512 names no component: the image is made, but a side of it would be
  // another such image without end, so asking for one is refused.
  eim_ImagePtr stereo;
  stereo.create(static_cast<eim_ImageType>(512));
  EXPECT_STREQ(stereo->classId().name, "eim_StereoImage");
  EXPECT_EQ(stereo->type(), 512);
  EXPECT_EQ(stereo->typeGroup(), 512);
  // Type and type group are answered without a side; width() needs one, which is where the refusal
  // appears.
  EXPECT_EQ(ebs_errorText([&] { stereo->width(); }),
            "ert_Error eim_Image& eim_StereoImage::side( eim_ImagePtr& ptrA ) const: a side "
            "cannot be a stereo image");
}

TEST_F(EimImageTest, LoadTakesOnlyImageRecords) {
  eim_ByteImage byte(2, 1, false);
  byte.fill(9);
  const std::string record = ebs_record(esm_IO_BINARY, byte);
  esm_InMemStream in(record.data(), static_cast<int64>(record.size()), esm_IO_BINARY);
  eim_ImagePtr image;
  // The pointer starts out empty, so load has to create the image from the class named in the
  // record.
  image.load(in);
  EXPECT_TRUE(*image == static_cast<const eim_Image&>(byte));

  const std::string camera = ebs_record(esm_IO_BINARY, eim_Camera());
  esm_InMemStream cameraIn(camera.data(), static_cast<int64>(camera.size()), esm_IO_BINARY);
  EXPECT_EQ(ebs_errorText([&] { image.load(cameraIn); }),
            "ert_Error esm_InStream& eim_ImagePtr::load( esm_InStream& inA ): unsupported file "
            "format");
  // The refused record leaves the stream at its start, so a caller can still read it as something
  // else.
  EXPECT_EQ(cameraIn.tellg(), 0);
}

TEST_F(EimImageTest, BaseSlotsRefuse) {
  BareImage image;
  const eim_ByteImage other;
  // The text begins with the exception's type, so these checks also tell ert_Error from
  // ert_NotImplementedError. The whole message is compared, and a change of wording has to be made
  // here too.
  EXPECT_EQ(ebs_errorText([&] { image.rescale(other, 2, 2); }),
            "ert_Error rescale( const eim_Image&, int32, int32 ) not implementd for 'eim_Image'");
  EXPECT_EQ(ebs_errorText([&] { image.mirrorX(); }),
            "ert_NotImplementedError mirrorX() not implemented for 'eim_Image'");
  EXPECT_EQ(ebs_errorText([&] { image += other; }),
            "ert_NotImplementedError operator+=( const eim_Image& ) not implemented for "
            "'eim_Image'");
  EXPECT_EQ(ebs_errorText([&] { image.warp(other, ets_Float2DAlt(), 1, 1); }),
            "ert_NotImplementedError eim_Image::warp( const eim_Image&, const ets_Float2Alt&, "
            "int32, int32 ) not implemented for eim_Image");
  EXPECT_FALSE(image == static_cast<const eim_Image&>(other));  // the type codes differ
  EXPECT_TRUE(image == static_cast<const eim_Image&>(BareImage()));
}

TEST_F(EimImageTest, RelativeRectanglesTruncateTheirOffsets) {
  // The rectangle is 100 by 50. The lower corner moves from the minimum, 10 + 0.25 * 100 = 35 and
  // 10 + 0.5 * 50 = 35; the upper corner moves from the maximum, 110 - 0.25 * 100 = 85 and 60 - 0
  // = 60.
  EXPECT_TRUE(
      eim_relativeRect(ets_IntRect(10, 10, 110, 60), ets_FloatRect(0.25f, 0.5f, 0.75f, 1)) ==
      static_cast<const ebs_Object&>(ets_IntRect(35, 35, 85, 60)));
  const ets_IntRect odd =
      eim_relativeRect(ets_IntRect(0, 0, 7, 3), ets_FloatRect(0.5f, 0.5f, 0.5f, 0.5f));
  // Truncation goes towards zero from each edge, so 3.5 becomes 3 at the left and -3.5 becomes -3
  // at the right. A relative width of zero thus gives a rectangle one unit wide, from 3 to 4.
  EXPECT_EQ(odd.vecMin.x, 3);
  EXPECT_EQ(odd.vecMax.x, 4);  // 7 + trunc(-3.5)
  EXPECT_EQ(odd.vecMax.y, 2);
  const ets_FloatRect f =
      eim_relativeRect(ets_FloatRect(10, 10, 110, 60), ets_FloatRect(0.25f, 0.5f, 0.75f, 1));
  EXPECT_FLOAT_EQ(f.vecMin.x, 35);
  EXPECT_FLOAT_EQ(f.vecMax.x, 85);
}

TEST_F(EimImageTest, CameraProjectsThroughItsFocalLength) {
  const eim_Camera camera;
  // Half the image width divided by the tangent of half the horizontal angle gives the focal
  // length in pixels. The offsets -160 and -120 below are half of 320 and 240, negated.
  const double f = 320 / (2 * std::tan(0.5026548245743669 / 2));
  EXPECT_NEAR(f, 623.16, 0.01);
  const double rows[9] = {f, 0, -160, 0, -f, -120, 0, 0, -1};
  for (int32 i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(camera.projectionMatE.arrE[i], rows[i]) << i;
  eim_Camera right;
  // At a right angle the tangent of the half angle is 1, so the focal length is simply 320 / 2 =
  // 160.
  right.computeProjectionMatrix(320, 240, M_PI / 2);
  EXPECT_NEAR(right.projectionMatE(0, 0), 160, 1e-9);
  EXPECT_NEAR(right.projectionMatE(1, 1), -160, 1e-9);
  EXPECT_EQ(ebs_errorText([&] { right.computeProjectionMatrix(1, 1, 0); }),
            "ert_RangeError void eim_Camera::computeProjectionMatrix( double, double, double ): "
            "horizontal visual angle is zero");
  // An angle of zero would make the divisor zero. It is refused before the matrix is touched, so
  // the earlier 160 is still there.
  EXPECT_NEAR(right.projectionMatE(0, 0), 160, 1e-9);
  eim_Camera near = camera, far = camera;
  // The two widths fall on either side of the tolerance that equals applies.
  near.baseWidthE = 0.080001;
  far.baseWidthE = 0.08001;
  EXPECT_TRUE(camera.equals(near));
  EXPECT_FALSE(camera.equals(far));
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_Camera back;
    // Makes the target differ from the source beforehand; otherwise a read that skipped the base
    // width would go unnoticed.
    back.baseWidthE = 1;
    ebs_readRecord(type, ebs_record(type, right), back);
    EXPECT_TRUE(back.equals(right)) << type;
  }
  // The 36 characters end at the opening bracket, so the class name, version and label are fixed
  // here but not the format of the numbers.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, camera).substr(0, 36),
            "eim_Camera 1.00 projection matrix:\n(");
}

TEST_F(EimImageTest, ImageInfoRecordsKeepTheirFields) {
  eim_ImageInfo info;
  info.idE = 7;
  info.sequenceNumberE = 3;
  info.imageNumberE = 11;
  info.boundingBoxE.set(1, 2, 30.5f, 40);
  info.boundingPolygonE.size(2);
  info.boundingPolygonE[0] = ets_Float2DVec(1, 2);
  info.boundingPolygonE[1] = ets_Float2DVec(5, 9);
  // The two leading blanks separate the formats: binary keeps them, text does not.
  info.imageTagE = "  holiday 2026";
  info.confidenceE = 0.75;
  info.histogramEqualizationE = true;
  info.cameraE.baseWidthE = 0.1;
  info.acquisitionTimeE.secondsE = 1767000000.25;

  eim_ImageInfo binary;
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, info), binary);
  EXPECT_TRUE(binary == info);
  EXPECT_EQ(binary.imageTagE, "  holiday 2026");

  const std::string text = ebs_record(esm_IO_ASCII, info);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("eim_ImageInfo version = 2.00 \nacquisition time = ", 0), 0u) << text;
  eim_ImageInfo back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  // The tag now differs from the original, so comparing the whole objects would fail; the fields
  // are checked one by one instead.
  EXPECT_EQ(back.imageTagE, "holiday 2026");  // leading blanks are lost
  EXPECT_EQ(back.idE, 7);
  EXPECT_EQ(back.imageNumberE, 11);
  EXPECT_TRUE(back.boundingBoxE == info.boundingBoxE);
  EXPECT_EQ(back.boundingPolygonE.size(), 2);
  EXPECT_TRUE(back.histogramEqualizationE);
  EXPECT_TRUE(back.cameraE.equals(info.cameraE));

  // A line break in the tag would let its rest be read as the next fields.
  info.imageTagE = "x\nid =               99";
  // Written as it stands, this tag would come back as "x" and the id as 99 instead of 7.
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_ASCII, info); }),
            "ert_Error esm_OutStream& eim_ImageInfo::write( esm_OutStream& outA ) const: the image "
            "tag holds a line break, which a text record cannot store");
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, info), binary);
  EXPECT_EQ(binary.imageTagE, info.imageTagE);
  EXPECT_EQ(info.infoKind(), 106);
}

// A record's file reference to a PGM picture loads a real byte image.
TEST_F(EimImageTest, FileReferencesToPicturesGiveImages) {
  TestDir dir;
  // The length covers 13 header bytes and 6 pixels, two rows of three. Pixel (2, 1) is the last of
  // them, 1 * 3 + 2 = index 5, with the value 6.
  dir.write("face.pgm", std::string("P5\n#\n3 2\n255\n\1\2\3\4\5\6", 19));
  esm_InFStream in(dir.write("ref.txt", "ebs_ObjectFRef to \"./face.pgm\"").c_str(), esm_IO_DETECT);
  ebs_ObjectFRef ref;
  ref.read(in);
  // ref still owns the object and image only borrows it, so ref has to outlive the checks. A
  // failed cast gives null, and ASSERT_NE stops the test before it is used.
  const auto* image = dynamic_cast<const eim_ByteImage*>(ref.ptrE.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width(), 3);
  EXPECT_EQ(image->pixel(2, 1), 6);
}

}  // namespace
