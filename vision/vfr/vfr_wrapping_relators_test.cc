// Scalar-map relator: the raw value from relator, cue or scalar map, the
// affine correction and the records of both versions. SDK relator: the
// forwarded operations and the clusterer and cluster-relator queries.

#include "vision/vfr/vfr_wrapping_relators.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_cluster_relators.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_test_cues.h"

namespace {

// A cue whose own similarity is 0.75 and whose comparison features are
// {0.25, 0.5}.
class FeatureCue : public evc_Cue {
 public:
  using evc_Cue::sim;
  float sim(const evc_Cue&) const override { return 0.75f; }
  void vec(const evc_Cue&, ets_FloatVec& vecA) const override {
    vecA.size(2);
    vecA[0] = 0.25f;
    vecA[1] = 0.5f;
  }
};

// The features' sum plus one.
class SumMap : public ets_ScalarMap {
 public:
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new SumMap()); }
  float map(const ets_FloatVec& vecA) const override {
    float sum = 1.0f;
    for (int32 i = 0; i < vecA.size(); ++i) sum += vecA[i];
    return sum;
  }
};

// A relator that records what reaches it and answers with fixed values.
class ProbeRelator : public evc_Relator {
 public:
  ebs_ObjectPtr clone() const override { return vfr_testOwned(new ProbeRelator(*this)); }
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  float sim(const evc_Cue&, const evc_Cue&) const override { return 0.25f; }
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32*, int32 arr2SizeA) const override {
    return static_cast<float>(arr1A[0] + arr1SizeA * 10 + arr2SizeA * 100);
  }
  void vec(const evc_Cue&, const evc_Cue&, ets_FloatVec& vecA) const override {
    vecA.size(1);
    vecA[0] = 2.0f;
  }
  uint32 imageStamp(const evc_Cue&) const override { return 77; }
  uint32 imageStamp(const uint32*, int32 arrSizeA) const override { return 1000u + arrSizeA; }
  int32 cueFormatId() const override { return 42; }
  bool query() const override { return true; }
  int32 zeroQuery() const override { return parentE == nullptr ? 1 : 0; }
  void setParent(const ebs_Object* objectPtrA) override { parentE = objectPtrA; }
  bool isCue1Compatible(const ebs_ClassId&) const override { return false; }
  const ebs_Object* parentE = nullptr;
};

class VfrWrappingRelatorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    evc_init();
  }
};

TEST_F(VfrWrappingRelatorsTest, ScalarMapRelatorRawValueThenOffsetAndFactor) {
  const FeatureCue a;
  const FeatureCue b;
  struct Case {
    const char* what;
    bool relator;
    bool map;
    float offset;
    float factor;
    float expected;
  };
  const Case cases[] = {
      // Defaults leave the cue's own similarity unchanged.
      {"cue sim", false, false, 0.0f, 1.0f, 0.75f},
      {"cue sim corrected", false, false, -0.5f, 2.0f, 0.5f},
      {"relator sim", true, false, 0.0f, 1.0f, 0.25f},
      {"relator sim corrected", true, false, 0.25f, 3.0f, 1.5f},
      // 1 + 0.25 + 0.5 from the cue's features.
      {"map of cue features", false, true, 0.0f, 1.0f, 1.75f},
      // 1 + 2 from the relator's features.
      {"map of relator features", true, true, -1.0f, 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vfr_ScalarMapRelator relator;
    if (c.relator) relator.relatorE = ProbeRelator();
    if (c.map) relator.sclMapE = SumMap();
    relator.simOffsetE = c.offset;
    relator.simFactorE = c.factor;
    EXPECT_FLOAT_EQ(relator.sim(a, b), c.expected);
  }
}

TEST_F(VfrWrappingRelatorsTest, ScalarMapRelatorPassesTheCueErrorOn) {
  // A cue without comparison features refuses once a scalar map is attached.
  const vfr_TestSimTable table = [](int, int) { return 0.5f; };
  const vfr_TestCue a(0, &table);
  vfr_ScalarMapRelator relator;
  EXPECT_FLOAT_EQ(relator.sim(a, a), 0.5f);
  relator.sclMapE = SumMap();
  EXPECT_NE(ebs_errorText([&] { relator.sim(a, a); }).find("vec"), std::string::npos);
}

TEST_F(VfrWrappingRelatorsTest, ScalarMapRelatorRecords) {
  vfr_ScalarMapRelator relator;
  relator.relatorE = vfr_SdkRelator();
  relator.simOffsetE = -0.5f;
  relator.simFactorE = 2.0f;
  ebs_expectRecordRoundTrip(relator);

  // A copy is deep and keeps offset and factor.
  vfr_ScalarMapRelator copy(relator);
  EXPECT_NE(copy.relatorE.objectPtr.get(), relator.relatorE.objectPtr.get());
  EXPECT_FLOAT_EQ(copy.simFactorE, 2.0f);
  EXPECT_NE(ebs_errorText([&] { copy = vfr_SdkRelator(); }).find("cannot convert class"),
            std::string::npos);

  // Version 100 stops after the scalar map: offset and factor stay.
  const std::string text = ebs_record(esm_IO_ASCII, vfr_ScalarMapRelator());
  std::string old = text.substr(0, text.find("sim offset"));
  const size_t version = old.find("1.01");
  ASSERT_NE(version, std::string::npos);
  old.replace(version, 4, "1.00");
  vfr_ScalarMapRelator loaded;
  loaded.simOffsetE = 0.125f;
  ebs_readRecord(esm_IO_ASCII, old, loaded);
  EXPECT_FLOAT_EQ(loaded.simOffsetE, 0.125f);
  EXPECT_FLOAT_EQ(loaded.simFactorE, 1.0f);
  vfr_ScalarMapRelator fresh;
  ebs_readRecord(esm_IO_ASCII, old, fresh);
  EXPECT_FLOAT_EQ(fresh.simOffsetE, 0.0f);

  // A record whose scalar map is no scalar map is refused.
  vfr_ScalarMapRelator wrong;
  wrong.sclMapE = vfr_SdkRelator();
  vfr_ScalarMapRelator target;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, wrong), target);
            }).find("is no"),
            std::string::npos);
}

TEST_F(VfrWrappingRelatorsTest, SdkRelatorForwardsToTheInnerRelator) {
  vfr_SdkRelator relator;
  relator.relatorRefE = ProbeRelator();
  const FeatureCue cue;
  const uint32 words[3] = {5, 6, 7};
  EXPECT_FLOAT_EQ(relator.sim(cue, cue), 0.25f);
  EXPECT_FLOAT_EQ(relator.sim(words, 3, words, 2), 5.0f + 30.0f + 200.0f);
  ets_FloatVec features;
  relator.vec(cue, cue, features);
  ASSERT_EQ(features.size(), 1);
  EXPECT_FLOAT_EQ(features[0], 2.0f);
  EXPECT_EQ(relator.imageStamp(cue), 77u);
  EXPECT_EQ(relator.imageStamp(words, 3), 1003u);
  EXPECT_EQ(relator.cueFormatId(), 42);
  EXPECT_TRUE(relator.query());
  EXPECT_FALSE(relator.isCue1Compatible(cue.classId()));
  // The inner relator still waits for its plug-in until setParent reaches it.
  EXPECT_EQ(relator.zeroQuery(), 1);
  relator.setParent(&cue);
  EXPECT_EQ(relator.zeroQuery(), 0);
  EXPECT_EQ(dynamic_cast<const ProbeRelator&>(*relator.relatorRefE.objectPtr).parentE, &cue);
}

TEST_F(VfrWrappingRelatorsTest, SdkRelatorWithoutInnerRelator) {
  vfr_SdkRelator relator;
  const FeatureCue cue;
  EXPECT_FALSE(relator.query());
  EXPECT_EQ(relator.zeroQuery(), 0);
  relator.setParent(&cue);
  EXPECT_NE(ebs_errorText([&] { relator.sim(cue, cue); }).find("no relator attached"),
            std::string::npos);
}

TEST_F(VfrWrappingRelatorsTest, SdkRelatorQueriesReturnTheHeldObjects) {
  vfr_SdkRelator relator;
  EXPECT_EQ(relator.clusterer(), nullptr);
  EXPECT_EQ(relator.clusterRelator(), nullptr);
  relator.relatorRefE = vfr_ScalarMapRelator();
  relator.clustererRefE = vfr_SowGrowClusterer();
  relator.clusterRelatorRefE = vfr_StdClusterRelator();
  EXPECT_EQ(relator.clusterer(), relator.clustererRefE.objectPtr.get());
  EXPECT_EQ(relator.clusterRelator(), relator.clusterRelatorRefE.objectPtr.get());
  ebs_expectRecordRoundTrip(relator);

  // The typed assignment copies deeply.
  vfr_SdkRelator copy;
  copy = static_cast<const ebs_Object&>(relator);
  ASSERT_NE(copy.clusterer(), nullptr);
  EXPECT_NE(copy.clusterer(), relator.clusterer());
  EXPECT_STREQ(copy.clusterer()->classId().name, "vfr_SowGrowClusterer");

  // A clusterer slot holding something else is refused when read.
  vfr_SdkRelator wrong;
  wrong.clustererRefE = vfr_StdClusterRelator();
  vfr_SdkRelator target;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, wrong), target);
            }).find("is no"),
            std::string::npos);
  EXPECT_EQ(target.clusterer(), nullptr);
}

}  // namespace
