// Channel arrays: the channels init derives from the features for a roll
// window, activation and matching, and the checks of the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_channel_arr.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

class VcfChannelArrTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

std::string faceWithPose(float panA, float rollA, float rollDevA) {
  vcf_TestRectFeature f = vcf_faceFeature();
  f.specs.pan = panA;
  f.specs.roll = rollA;
  f.specs.rollDev = rollDevA;
  return vcf_rectFeatureRecord(f);
}

// A scan image patch at (xA, yA) of a picture.
struct ScanPatch {
  ScanPatch(const eim_SegmLCByteImage& pictureA, int32 xA, int32 yA) {
    image = pictureA;
    image.integrate(lin, sqr);
    patch.widthE = patch.heightE = 24;
    patch.imgWidthE = image.widthE;
    patch.imgHeightE = image.heightE;
    patch.intWidthE = 4 * (image.widthE + 1);
    patch.xE = xA;
    patch.yE = yA;
    const int64 offset = static_cast<int64>(yA) * patch.intWidthE + 4 * xA;
    patch.linOriginE = reinterpret_cast<const uint32*>(lin.pixels()) + offset;
    patch.sqrOriginE = reinterpret_cast<const uint32*>(sqr.pixels()) + offset;
  }
  vcf_Image3C image;
  eim_IntImage lin, sqr;
  vcf_Patch patch;
};

TEST_F(VcfChannelArrTest, ChannelsCoverTheRollWindow) {
  struct Case {
    float pan, roll, rollDev, start, range;
    int32 channels;
    std::vector<float> rolls;
  };
  const Case cases[] = {
      {0, 0, 15, -45, 90, 1, {0}},
      {0, 0, 15, -180, 360, 4, {0, 90, 180, -90}},
      {30, 0, 15, -180, 360, 8, {0, 90, 180, -90, 0, 90, 180, -90}},
      // A range of 0 is widened to 1 degree.
      {0, 0, 1, -0.5f, 0, 1, {0}},
      {0, 90, 15, -45, 90, 1, {0}},
  };
  for (const Case& c : cases) {
    vcf_ChannelArr arr;
    vcf_readAscii(vcf_channelArrRecord({faceWithPose(c.pan, c.roll, c.rollDev)}), arr);
    arr.init(c.start, c.range, 24, 24);
    ASSERT_EQ(arr.channelCount(), c.channels) << c.pan << " " << c.start;
    for (int32 i = 0; i < c.channels; ++i) {
      EXPECT_EQ(arr.channel(i).specs().rollE, c.rolls[i]) << i;
      EXPECT_EQ(arr.channel(i).specs().panE, i < 4 ? c.pan : -c.pan) << i;
    }
    EXPECT_EQ(arr.activeCount(), 0);
  }
  vcf_ChannelArr arr;
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(0, 0, 15)}), arr);
  arr.init(-180, 360, 24, 24);
  // The rolled copies are real turned features: their atom moves.
  const auto& turned = dynamic_cast<const vcf_RectFeature&>(arr.channel(1));
  EXPECT_EQ(turned.atomArrE[0].x, 0);
  EXPECT_EQ(turned.atomArrE[0].shape(), 6);
}

TEST_F(VcfChannelArrTest, RecordAndInitErrors) {
  vcf_TestRectFeature small = vcf_acceptAllFeature();
  small.patchWidth = 20;
  vcf_ChannelArr arr;
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(0, 0, 15), vcf_rectFeatureRecord(small)}), arr);
  EXPECT_THAT(ebs_errorText([&] { arr.init(-45, 90, 24, 24); }),
              HasSubstr("void vcf_ChannelArr::init( float rollStartA, float rollRangeA, int32 "
                        "patchWidthA, int32 patchHeightA ) const:\ninconsistent feature patch "
                        "size"));
  EXPECT_THAT(ebs_errorText([&] {
                vcf_readAscii(
                    "vcf_ChannelArr 1.00\nfeature list = ebs_ObjectList \nebs_ObjectRef "
                    "to NULL\nend_of_list\n",
                    arr);
              }),
              HasSubstr("esm_InStream& vcf_ChannelArr::read( esm_InStream& inA ):\nmissing "
                        "feature"));
  // A refused list leaves the array as it was: its features still make
  // channels.
  vcf_ChannelArr held;
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(0, 0, 15)}), held);
  const std::string before = ebs_record(esm_IO_BINARY, held);
  EXPECT_THAT(
      ebs_errorText([&] { vcf_readAscii(vcf_channelArrRecord({vcf_specsRecord({})}), held); }),
      HasSubstr("esm_InStream& vcf_ChannelArr::read( esm_InStream& inA ):\ninvalid "
                "feature (vcf_Specs); must inherit vcf_Feature"));
  EXPECT_EQ(ebs_record(esm_IO_BINARY, held), before);
  held.init(-45, 90, 24, 24);
  EXPECT_EQ(held.channelCount(), 1);
}

TEST_F(VcfChannelArrTest, ActivationAndMatching) {
  vcf_ChannelArr pre, main;
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(0, 0, 15)}), pre);
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(0, 0, 15), faceWithPose(0, 90, 15)}), main);
  pre.init(-180, 360, 24, 24);
  main.init(-180, 360, 24, 24);
  ASSERT_EQ(main.channelCount(), 8);

  const ScanPatch face(vcf_faceImage(24, 24, {{0, 0, 24}}), 0, 0);
  EXPECT_EQ(pre.activate(face.patch, 1), 4);
  // Every turn of the face model accepts the centred face.
  main.activateMatching(pre);
  EXPECT_EQ(main.activeCount(), 8);

  const ScanPatch flat(vcf_faceImage(24, 24, {}), 0, 0);
  EXPECT_EQ(pre.activate(flat.patch, 0.5f), 0);
  // The active list stays as it was.
  EXPECT_EQ(pre.activeCount(), 4);
  // A patch of one colour has variance 0, not above a min variance of 0,
  // at every grey level: inv area Q - m^2 must not round above 0.
  for (int grey = 0; grey < 256; ++grey) {
    const ScanPatch even(vcf_testImage(24, 24,
                                       [&](int, int, uint8& yA, uint8& uA, uint8& vA) {
                                         yA = static_cast<uint8>(grey);
                                         uA = vA = 128;
                                       }),
                         0, 0);
    EXPECT_EQ(pre.activate(even.patch, 0), 0) << "grey " << grey;
    EXPECT_EQ(pre.activeCount(), 4) << "grey " << grey;  // left as it was
  }

  vcf_ChannelArr none;
  vcf_readAscii(vcf_channelArrRecord({faceWithPose(40, 0, 15)}), none);
  none.init(-45, 90, 24, 24);
  main.activateMatching(none);
  EXPECT_EQ(main.activeCount(), 0);

  main.reduceStages(1);
  EXPECT_EQ(main.channel(3).activeStages(), 0);
  // Assignment copies the features only.
  vcf_ChannelArr copy;
  copy = main;
  EXPECT_EQ(copy.channelCount(), 0);
  EXPECT_EQ(copy.featureListE.size(), 2);
}

}  // namespace
