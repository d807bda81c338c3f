// Jpv pre-images: creation from grey, segmented and RGB images, restoring
// through the base interface and the images' object assignments, the shrunk
// chrominance, the contrast adaptation, the checksummed record, the self
// test and the factory.

#include "vision/vpi/vpi_pre_image.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vpi/vpi_library.h"

namespace {

class VpiPreImageTest : public testing::Test {
 protected:
  void SetUp() override { vpi_init(); }
};

eim_SegmLCByteImage colourImage(int32 widthA, int32 heightA) {
  eim_RGBByteImage rgb;
  rgb.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      rgb.pixel(x, y) = ebs_RGBByte(static_cast<uint8>(2 * x), static_cast<uint8>(3 * y),
                                    static_cast<uint8>(200 - x));
    }
  }
  return eim_SegmLCByteImage(rgb);
}

// A pre-image that keeps nothing: the base versions answer.
class EmptyPreImage : public eim_PreImage {
 public:
  int32 width() const override { return 0; }
  int32 height() const override { return 0; }
};

TEST_F(VpiPreImageTest, GreyImagesHaveNoChrominance) {
  const vpi_JpvPreImageCreator creator;
  vpi_JpvPreImage preImage;
  const eim_ByteImage grey = eim_smoothImage(40, 24);
  creator.createPreImage(grey, preImage);
  EXPECT_EQ(preImage.width(), 40);
  EXPECT_EQ(preImage.uvDataE.size(), 0);
  EXPECT_FALSE(preImage.hasUVByteImage());
  eim_RGBByteImage rgb;
  rgb = static_cast<const ebs_Object&>(preImage);
  ASSERT_EQ(rgb.width(), 40);
  eim_ByteImage back;
  back = static_cast<const ebs_Object&>(preImage);
  for (int32 i = 0; i < rgb.size(); ++i) {
    EXPECT_EQ(rgb.pixels()[i].rE, rgb.pixels()[i].gE);
    EXPECT_NEAR(back.pixels()[i], grey.pixels()[i], 6);
  }
  // The record's own length, written with binary size 0.
  vpi_JpvPreImage zero = preImage;
  zero.binarySizeE = 0;
  EXPECT_EQ(preImage.binarySize(), static_cast<int32>(ebs_record(esm_IO_BINARY, zero).size()));
}

TEST_F(VpiPreImageTest, ShrunkChrominanceIsRestoredAtFullSize) {
  vpi_JpvPreImageCreator creator;
  creator.uvScaleE = 0.5f;
  vpi_JpvPreImage preImage;
  const eim_SegmLCByteImage segm = colourImage(100, 60);
  creator.createPreImage(segm, preImage);
  eim_UVByteImage stored;
  vpi_Jpv(preImage.uvParamE).decode(preImage.uvDataE, stored);
  EXPECT_EQ(stored.width(), 50);
  EXPECT_EQ(stored.height(), 30);
  eim_UVByteImage uv;
  uv = static_cast<const ebs_Object&>(preImage);
  EXPECT_EQ(uv.width(), 100);
  EXPECT_EQ(uv.height(), 60);
  eim_SegmLCByteImage back;
  back = static_cast<const ebs_Object&>(preImage);
  EXPECT_EQ(back.width(), 100);
  EXPECT_EQ(back.uvImage().width(), 100);
  // A scale above 1 stores the chrominance unshrunk and records 1.
  creator.uvScaleE = 2.0f;
  creator.createPreImage(segm, preImage);
  EXPECT_EQ(preImage.uvScaleE, 1.0f);
  vpi_Jpv(preImage.uvParamE).decode(preImage.uvDataE, stored);
  EXPECT_EQ(stored.width(), 100);
  // A record whose width does not fit its shrunk chrominance is refused.
  creator.uvScaleE = 0.5f;
  creator.createPreImage(segm, preImage);
  preImage.widthE = 1000000;
  EXPECT_EQ(ebs_errorText([&] { preImage.getUVByteImage(uv); }),
            "ert_Error void vpi_JpvPreImage::getUVByteImage( eim_UVByteImage& imageA ) const:\n"
            "chrominance size does not match the pre image size");
}

TEST_F(VpiPreImageTest, ContrastAdaptsTheLuminanceSteps) {
  vpi_JpvPreImageCreator creator;
  vpi_JpvPreImage preImage;
  creator.createPreImage(eim_smoothImage(32, 32), preImage);
  EXPECT_EQ(preImage.yParamE.factorE, 7.0f);
  EXPECT_EQ(preImage.yParamE.baseE, 40.0f);
  creator.yRefContrastE = 10.0f;
  eim_ByteImage flat(16, 16, false);
  flat.fill(90);
  creator.createPreImage(flat, preImage);
  EXPECT_EQ(preImage.yParamE.factorE, 0.0f);
  EXPECT_EQ(preImage.yParamE.baseE, 0.0f);
  EXPECT_EQ(preImage.yParamE.floorE, 10.0f);
  // Half the pixels 0, half 100: deviation 50 over the whole ellipse.
  eim_ByteImage stripes(20, 20, false);
  for (int32 i = 0; i < stripes.size(); ++i) stripes.pixels()[i] = (i % 2) ? 100 : 0;
  EXPECT_NEAR(vpi_contrastFactor(stripes, 100, 10.0f), 5.0f, 0.01f);
  EXPECT_EQ(vpi_contrastFactor(stripes, 0, 10.0f), 0.0f);
  EXPECT_EQ(vpi_contrastFactor(stripes, 100, -1.0f), 1.0f);
}

TEST_F(VpiPreImageTest, CreationRefusals) {
  const vpi_JpvPreImageCreator creator;
  const std::string head =
      "ert_Error void vpi_JpvPreImageCreator::createPreImage( const eim_Image& imageA, "
      "eim_PreImage& preImageA ) const:\n";
  EmptyPreImage other;
  EXPECT_EQ(ebs_errorText([&] { creator.createPreImage(eim_smoothImage(4, 4), other); }),
            head + "incorrect preImageA (eim_PreImage)");
  vpi_JpvPreImage preImage;
  eim_FloatImage floats;
  EXPECT_EQ(ebs_errorText([&] { creator.createPreImage(floats, preImage); }),
            head + "unsupported imageA (eim_FloatImage)");
  eim_SegmLCByteImage subsampled = colourImage(16, 16);
  subsampled.log2SizeRatio(1);
  EXPECT_EQ(ebs_errorText([&] { creator.createPreImage(subsampled, preImage); }),
            head + "Luminance and crominance images differ in size.");
  vpi_JpvPreImageCreator grey;
  grey.allowColorE = false;
  grey.createPreImage(subsampled, preImage);
  EXPECT_FALSE(preImage.hasUVByteImage());
}

TEST_F(VpiPreImageTest, BaseInterface) {
  const EmptyPreImage empty;
  eim_ByteImage grey;
  eim_UVByteImage uv;
  eim_SegmLCByteImage segm;
  eim_FloatImage floats;
  EXPECT_EQ(ebs_errorText([&] { empty.getByteImage(grey); }),
            "ert_Error void eim_PreImage::getByteImage( eim_ByteImage& imageA ) const:\n"
            "Function is not available in eim_PreImage");
  EXPECT_EQ(ebs_errorText([&] { empty.getUVByteImage(uv); }),
            "ert_Error void eim_PreImage::getUVByteImage( eim_UVByteImage& imageA ) const:\n"
            "Function is not available in eim_PreImage");
  EXPECT_EQ(ebs_errorText([&] { empty.getSegmLCByteImage(segm); }),
            "ert_Error void eim_PreImage::getSegmLCByteImage( eim_SegmLCByteImage& imageA ) "
            "const:\npre image has no byte image");
  EXPECT_EQ(ebs_errorText([&] { empty.getImage(floats); }),
            "ert_Error void eim_PreImage::getImage( eim_Image& imageA ) const:\n"
            "cannot convert to image eim_FloatImage");
  vpi_JpvPreImage preImage;
  vpi_JpvPreImageCreator().createPreImage(colourImage(8, 8), preImage);
  eim_RGBByteImage rgb;
  preImage.getImage(rgb);
  EXPECT_EQ(rgb.width(), 8);
  EXPECT_TRUE(empty == static_cast<const ebs_Object&>(preImage));
  EXPECT_EQ(ebs_errorText([&] { preImage = static_cast<const ebs_Object&>(grey); }),
            "ert_Error ebs_Object& vpi_JpvPreImage::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'eim_ByteImage&' into 'vpi_JpvPreImage&'");
}

TEST_F(VpiPreImageTest, RecordsCarryAChecksum) {
  vpi_JpvPreImage preImage;
  vpi_JpvPreImageCreator().createPreImage(colourImage(20, 12), preImage);
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(io, preImage);
    vpi_JpvPreImage back;
    ebs_readRecord(io, record, back);
    EXPECT_EQ(back.yDataE, preImage.yDataE);
    EXPECT_EQ(back.uvDataE, preImage.uvDataE);
    EXPECT_EQ(back.binarySize(), preImage.binarySize());
  }
  const std::string binary = ebs_record(esm_IO_BINARY, preImage);
  // Class id, version, payload length; then the payload's first field.
  const size_t payload = binaryClassId(0x42D005).size() + 4 + 4;
  EXPECT_EQ(binary.substr(payload - 4, 8),
            le32(static_cast<uint32>(binary.size() - payload - 4)) + le32(20));
  for (const size_t at : {payload, payload + 40, binary.size() - 5}) {
    std::string bad = binary;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    vpi_JpvPreImage back;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, bad, back); }),
              "ert_Error esm_InStream& vpi_JpvPreImage::read( esm_InStream& inA ):\n"
              "checksum test failed")
        << at;
    EXPECT_EQ(back.widthE, 0);
  }
  vpi_JpvPreImageCreator creator;
  creator.allowColorE = false;
  creator.uvScaleE = 0.25f;
  creator.yRefContrastE = 12.5f;
  const std::string text = ebs_record(esm_IO_ASCII, creator);
  EXPECT_NE(text.find("allow color =  false\nuv scale = 0.25\ny param =  "), std::string::npos)
      << text;
  vpi_JpvPreImageCreator back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_FALSE(back.allowColorE);
  EXPECT_EQ(back.yRefContrastE, 12.5f);
}

TEST_F(VpiPreImageTest, SelfTest) {
  vpi_PreImageTest test;
  EXPECT_EQ(ebs_errorText([&] { test.run(); }),
            "ert_Error void vpi_PreImageTest::run() const:\nmissing or incorrect pre image "
            "creator");
  test.preImageCreatorE = ebs_ObjectRef(vpi_JpvPreImageCreator());
  test.run();
  // Coarse enough steps make the picture deviate.
  vpi_JpvPreImageCreator coarse;
  coarse.yParamE.floorE = coarse.uvParamE.floorE = 30000.0f;
  test.preImageCreatorE = ebs_ObjectRef(coarse);
  EXPECT_EQ(ebs_errorText([&] { test.run(); }),
            "ert_Error void vpi_PreImageTest::run() const:\nimages deviate significantly");
  const std::string record = ebs_record(esm_IO_ASCII, test);
  EXPECT_NE(record.find("pre image creator = "), std::string::npos);
  vpi_PreImageTest back;
  ebs_readRecord(esm_IO_ASCII, record, back);
  EXPECT_STREQ(back.preImageCreatorE.objectPtr->classId().name, "vpi_JpvPreImageCreator");
}

TEST_F(VpiPreImageTest, Factory) {
  for (const uint32 number : {0x42D003u, 0x42D004u, 0x42D005u, 0x42D006u, 0x42D007u}) {
    ebs_Object* object = vpi_create(number);
    EXPECT_EQ(object->classId().number, number);
    delete object;
  }
  EXPECT_EQ(ebs_errorText([] { delete vpi_create(0x42D001); }),
            "ert_Error ebs_Object* vpi_create( uint32 classIdA ): creation of class "
            "'vpi_SclPreImage' is disabled or not implemented");
  const vpi_JpvPreImageCreator creator;
  const ebs_ObjectRef made = creator.createPreImage(eim_smoothImage(9, 9));
  EXPECT_STREQ(made.objectPtr->classId().name, "vpi_JpvPreImage");
}

}  // namespace
