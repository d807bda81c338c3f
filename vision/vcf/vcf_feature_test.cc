// The stage model of the cascade features and vcf_Sequence.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcf/testing/vcf_test_models.h"
#include "vision/vcf/vcf_feature.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vision_libraries.h"

namespace {

using testing::HasSubstr;

// A textured 24 x 24 patch with its integral images.
class PatchFixture {
 public:
  PatchFixture() {
    std::mt19937 random(7);
    image.size(24, 24);
    for (int32 i = 0; i < image.dataE.size(); ++i) image.dataE[i] = static_cast<uint8>(random());
    image.integrate(lin, sqr);
    patch.widthE = patch.heightE = 24;
    patch.imgWidthE = patch.imgHeightE = 24;
    patch.intWidthE = 4 * 25;
    patch.linOriginE = reinterpret_cast<const uint32*>(lin.pixels());
    patch.sqrOriginE = reinterpret_cast<const uint32*>(sqr.pixels());
  }
  vcf_Image3C image;
  eim_IntImage lin, sqr;
  vcf_Patch patch;
};

// Stage sums of 3277 and 6554 units of 2^-16 (0.05 and 0.1) over stages of
// 3 and 5 atoms, thresholds -0.1 and 0.2.
vcf_TestRectFeature twoStageFeature(int activeStagesA) {
  vcf_TestRectFeature f;
  f.stageSizes = {3, 5};
  f.rejThr = {-0.1f, 0.2f};
  f.activeStages = activeStagesA;
  f.atoms = {vcf_constantAtom(102, 5), vcf_constantAtom(13, 0), vcf_constantAtom(0, 0),
             vcf_constantAtom(102, 6), vcf_constantAtom(26, 0)};
  for (int i = 0; i < 3; ++i) f.atoms.push_back(vcf_constantAtom(0, 0));
  return f;
}

class VcfFeatureTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
  PatchFixture fixture;
};

TEST_F(VcfFeatureTest, RunningTotalMeetsEachStageThreshold) {
  struct Case {
    int activeStages;
    int32 status;
    float activity;
    uint32 stage, stages;
  };
  for (const Case& c : {Case{2, -1, 0.15f, 1, 2}, Case{1, 0, 0.05f, 1, 1}}) {
    vcf_RectFeature feature;
    vcf_readAscii(vcf_rectFeatureRecord(twoStageFeature(c.activeStages)), feature);
    vcf_Opinion opinion;
    EXPECT_EQ(feature.evaluate(fixture.patch, opinion), c.status);
    EXPECT_EQ(opinion.statusE, c.status);
    EXPECT_NEAR(opinion.activityE, c.activity, 1e-4);
    EXPECT_EQ(opinion.stageE, c.stage);
    EXPECT_EQ(opinion.stagesE, c.stages);
    EXPECT_NEAR(opinion.confidenceE, 0.15, 1e-4);
    EXPECT_EQ(feature.evaluate(fixture.patch), c.status);
  }
  vcf_RectFeature feature;
  vcf_readAscii(vcf_rectFeatureRecord(twoStageFeature(-1)), feature);
  // A negative count runs every stage for the activity and rejects otherwise.
  EXPECT_NEAR(feature.activity(fixture.patch), 0.15, 1e-4);
  vcf_Opinion opinion;
  EXPECT_EQ(feature.evaluate(fixture.patch, opinion), -1);
  feature.activeStages(6);
  EXPECT_EQ(feature.activeStages(), 2);
}

TEST_F(VcfFeatureTest, BaseSlotErrors) {
  vcf_RectFeature feature;
  EXPECT_THAT(ebs_errorText([&] { feature.fpr(1); }),
              HasSubstr("float vcf_Feature::fpr( int32 stagesA ) const:\nfunction is not "
                        "available in vcf_RectFeature"));
  vcf_Sequence sequence;
  EXPECT_THAT(ebs_errorText([&] { sequence.specs(); }),
              HasSubstr("const vcf_Specs& vcf_Sequence::specs() const:\nsequence is empty"));
  EXPECT_THAT(ebs_errorText([&] { sequence.activeStages(0); }), HasSubstr("stagesA <= 0"));
  EXPECT_EQ(sequence.evaluate(fixture.patch), -1);
  EXPECT_EQ(sequence.scanStep(), 1);
}

TEST_F(VcfFeatureTest, SequenceActiveStagesWalk) {
  vcf_TestRectFeature five = twoStageFeature(2);
  five.stageSizes = {1, 1, 1, 1, 1};
  five.rejThr = {-1, -1, -1, -1, -1};
  five.activeStages = -1000;
  vcf_TestRectFeature three = five;
  three.stageSizes = {1, 1, 1};
  three.rejThr = {-1, -1, -1};
  five.atoms.resize(5);
  three.atoms.resize(3);
  const std::string record =
      vcf_sequenceRecord({vcf_rectFeatureRecord(three), vcf_rectFeatureRecord(five)}, 2);
  struct Case {
    int32 stages, first, second, activeSize, total;
  };
  for (const Case& c :
       {Case{7, 3, 4, 2, 7}, Case{3, 3, 5, 1, 3}, Case{9, 3, 5, 2, 8}, Case{2, 2, 5, 1, 2}}) {
    vcf_Sequence sequence;
    vcf_readAscii(record, sequence);
    sequence.activeStages(c.stages);
    EXPECT_EQ(sequence.element(0).activeStages(), c.first) << c.stages;
    EXPECT_EQ(sequence.element(1).activeStages(), c.second) << c.stages;
    EXPECT_EQ(sequence.activeSizeE, c.activeSize) << c.stages;
    EXPECT_EQ(sequence.activeStages(), c.total) << c.stages;
  }
  vcf_Sequence sequence;
  vcf_readAscii(record, sequence);
  EXPECT_EQ(sequence.stages(), 8);
  EXPECT_EQ(sequence.atoms(), 8);
  // An opinion runs through both features and accumulates their stages.
  vcf_Opinion opinion;
  EXPECT_EQ(sequence.evaluate(fixture.patch, opinion), 0);
  EXPECT_EQ(opinion.stagesE, 8u);
  vcf_Sequence copy;
  copy = sequence;
  copy.element(0).activeStages(1);
  EXPECT_EQ(sequence.element(0).activeStages(), 3);
}

TEST_F(VcfFeatureTest, SequenceElementsMustBeFeaturesInsideTheFirstPatch) {
  EXPECT_THAT(ebs_errorText([] {
                vcf_Sequence sequence;
                vcf_readAscii(vcf_sequenceRecord({vcf_specsRecord({})}, 1), sequence);
              }),
              HasSubstr("esm_InStream& vcf_Sequence::read( esm_InStream& inA ):\ninvalid "
                        "feature (vcf_Specs); must inherit vcf_Feature"));
  vcf_TestRectFeature small = vcf_acceptAllFeature();
  small.patchWidth = 20;
  EXPECT_THAT(ebs_errorText([&] {
                vcf_Sequence sequence;
                vcf_readAscii(vcf_sequenceRecord({vcf_rectFeatureRecord(small),
                                                  vcf_rectFeatureRecord(vcf_faceFeature())},
                                                 2),
                              sequence);
              }),
              HasSubstr("inconsistent feature patch size"));
  // A later feature of a smaller patch reads inside the first one's.
  vcf_TestRectFeature inner = twoStageFeature(1);
  inner.patchWidth = 20;
  inner.patchHeight = 16;
  vcf_Sequence sequence;
  vcf_readAscii(vcf_sequenceRecord(
                    {vcf_rectFeatureRecord(twoStageFeature(1)), vcf_rectFeatureRecord(inner)}, 2),
                sequence);
  EXPECT_EQ(sequence.patchWidth(), 24);
  EXPECT_EQ(sequence.patchHeight(), 24);
  vcf_Opinion opinion;
  EXPECT_EQ(sequence.evaluate(fixture.patch, opinion), 0);
  EXPECT_EQ(opinion.stagesE, 2u);
}

TEST_F(VcfFeatureTest, SequenceRecordRoundTrip) {
  vcf_Sequence sequence;
  vcf_readAscii(vcf_sequenceRecord({vcf_rectFeatureRecord(vcf_faceFeature())}, 1), sequence);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vcf_Sequence back;
    ebs_readRecord(type, ebs_record(type, sequence), back);
    ASSERT_EQ(back.arrE.size(), 1);
    EXPECT_EQ(back.activeSizeE, 1);
    // Ascii keeps six significant digits of the floats.
    if (type == esm_IO_BINARY) {
      EXPECT_EQ(ebs_record(esm_IO_BINARY, back), ebs_record(esm_IO_BINARY, sequence));
    } else {
      EXPECT_EQ(ebs_record(esm_IO_ASCII, back), ebs_record(esm_IO_ASCII, sequence));
    }
  }
}

}  // namespace
