#include "vision/vgc/vgc_classifiers.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vgc/vgc_gabor_features.h"
#include "vision/vgc/vgc_rect_feature.h"
#include "vision/vgc/vgc_test_fixtures.h"
#include "vision/vision_libraries.h"

namespace {

class VgcClassifiersTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// Class 1 and class 2 of the carrier's class information, and its size.
struct ClassValues {
  float class1, class2;
  int32 entries;
};
ClassValues classValues(const epi_CommonDCR& carrierA) {
  const auto& info = dynamic_cast<const ebs_ObjectSet&>(carrierA.object(epi_CLASS_INFO));
  const auto value = [&](int32 idA) {
    return dynamic_cast<const ebs_FloatObj&>(info.objectRef(idA).object(ebs_FloatObj().classId()))
        .valueE;
  };
  return {value(1), value(2), info.size()};
}

// A classifier over features of set values (held, not cloned).
vgc_Classifier constClassifier(const std::vector<float>& valuesA) {
  vgc_Classifier classifier;
  classifier.genderFeatureArrE.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) {
    classifier.genderFeatureArrE[static_cast<int32>(i)].objectPtr =
        vgc_adopt(new ConstGenderFeature(valuesA[i]));
  }
  return classifier;
}

// A binary classifier answering scoreE; keeps the class of the image it
// was handed.
class SpyBinClassifier : public vcl_BinClassifier {
 public:
  explicit SpyBinClassifier(float scoreA) : scoreE(scoreA) {}
  using vcl_BinClassifier::operator=;
  const char* classTag() const override { return "gender"; }
  float process(eim_Image& imageA, const egp_SpatialGraph&) const override {
    imageClassE = imageA.classId().name;
    return scoreE;
  }
  float scoreE;
  mutable std::string imageClassE;
};

TEST_F(VgcClassifiersTest, WeightsDefaultToOneOverNAndDivideBySum) {
  const struct {
    std::vector<float> weights;  // as read; empty: none stored
    std::vector<float> prepared;
    float sum;
    float class1, class2;  // for feature values 1 and -1
  } rows[] = {
      {{}, {0.5f, 0.5f}, 1.0f, 0.5f, 0.5f},
      {{2, 6}, {2, 6}, 8.0f, 0.75f, 0.25f},  // s = (2 - 6) / 8
      {{3}, {0.5f, 0.5f}, 1.0f, 0.5f, 0.5f},
      {{1, 0}, {1, 0}, 1.0f, 0.0f, 1.0f},  // s = 1
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.weights.size());
    // Two creatable features in the record; their values come from the
    // set-value features swapped in after reading.
    vgc_Classifier stored;
    stored.genderFeatureArrE.size(2);
    stored.genderFeatureArrE[0] = vgc_RectGenderFeature();
    stored.genderFeatureArrE[1] = vgc_LogLossGaborFeature();
    stored.weightArrE.size(static_cast<int32>(row.weights.size()));
    for (size_t i = 0; i < row.weights.size(); ++i) {
      stored.weightArrE[static_cast<int32>(i)] = row.weights[i];
    }
    vgc_Classifier classifier;
    ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, stored), classifier);
    ASSERT_EQ(classifier.weightArrE.size(), 2);
    EXPECT_EQ(classifier.weightArrE[0], row.prepared[0]);
    EXPECT_EQ(classifier.weightArrE[1], row.prepared[1]);
    EXPECT_EQ(classifier.weightSumE, row.sum);
    EXPECT_TRUE(classifier.preparedE);

    classifier.genderFeatureArrE[0].objectPtr = vgc_adopt(new ConstGenderFeature(1));
    classifier.genderFeatureArrE[1].objectPtr = vgc_adopt(new ConstGenderFeature(-1));
    classifier.in(vcl_faceCarrier());
    const ClassValues values = classValues(classifier.out());
    EXPECT_FLOAT_EQ(values.class1, row.class1);
    EXPECT_FLOAT_EQ(values.class2, row.class2);
  }
}

TEST_F(VgcClassifiersTest, OtherClassesAddNothingButKeepTheirWeight) {
  vgc_Classifier classifier = constClassifier({0.6f, 0.0f});
  classifier.genderFeatureArrE[1] = ebs_FloatObj(5);
  classifier.prepareWeights();
  classifier.in(vcl_faceCarrier());
  // s = 0.5 x 0.6 / 1.0
  const ClassValues values = classValues(classifier.out());
  EXPECT_FLOAT_EQ(values.class1, 0.35f);
  EXPECT_FLOAT_EQ(values.class2, 0.65f);
  EXPECT_EQ(values.entries, 2);
}

// Features set up in code, never read: the weights are prepared on first
// use instead of reading past the weight array.
TEST_F(VgcClassifiersTest, UnpreparedClassifierGetsOneWeightPerFeature) {
  vgc_Classifier classifier = constClassifier({0.2f, 0.4f, 0.9f});
  epi_CommonDCR carrier = vcl_faceCarrier();
  carrier.put(epi_CLASS_INFO, ebs_ObjectSet());
  dynamic_cast<ebs_ObjectSet&>(carrier.object(epi_CLASS_INFO)).set(7, ebs_FloatObj(1));
  classifier.in(carrier);
  const ClassValues values = classValues(classifier.out());
  EXPECT_NEAR(values.class1, (1 - 0.5) * 0.5, 1e-6);
  EXPECT_NEAR(values.class2, (1 + 0.5) * 0.5, 1e-6);
  // The earlier module's class information is replaced, not extended.
  EXPECT_EQ(values.entries, 2);
}

TEST_F(VgcClassifiersTest, ResetClearsPreparedAndKeepsTheWeightSum) {
  vgc_Classifier stored;
  stored.genderFeatureArrE.size(1);
  stored.genderFeatureArrE[0] = vgc_RectGenderFeature();
  stored.weightArrE.size(1);
  stored.weightArrE[0] = 4;
  vgc_Classifier classifier;
  ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, stored), classifier);
  EXPECT_TRUE(classifier.preparedE);
  epi_Module& module = classifier;
  module.reset();
  EXPECT_FALSE(classifier.preparedE);
  EXPECT_EQ(classifier.weightSumE, 4.0f);
}

// A second record read into a classifier that the first one prepared
// brings its own weights, and the sum must be theirs.
TEST_F(VgcClassifiersTest, ReadingAgainPreparesTheNewWeights) {
  const auto record = [](float firstA, float secondA) {
    vgc_Classifier stored;
    stored.genderFeatureArrE.size(2);
    stored.genderFeatureArrE[0] = vgc_RectGenderFeature();
    stored.genderFeatureArrE[1] = vgc_RectGenderFeature();
    stored.weightArrE.size(2);
    stored.weightArrE[0] = firstA;
    stored.weightArrE[1] = secondA;
    return ebs_record(esm_IO_BINARY, stored);
  };
  vgc_Classifier classifier;
  ebs_readRecord(esm_IO_BINARY, record(2, 6), classifier);
  EXPECT_EQ(classifier.weightSumE, 8.0f);
  ebs_readRecord(esm_IO_BINARY, record(1, 1), classifier);
  EXPECT_EQ(classifier.weightSumE, 2.0f);
  EXPECT_TRUE(classifier.preparedE);
}

TEST_F(VgcClassifiersTest, ModulesRefuseMissingGraphAndClassifier) {
  epi_CommonDCR noGraph = vcl_faceCarrier();
  noGraph.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));

  vgc_Classifier classifier = constClassifier({1});
  EXPECT_EQ(ebs_errorText([&] {
              classifier.dcrE = noGraph;
              classifier.inProcess();
            }),
            "ert_Error void vgc_Classifier::inProcess() const:\nGraph missing!\nThis module "
            "should be placed behind a landmarker module.\n");

  vgc_VclClassifier vcl;
  EXPECT_EQ(ebs_errorText([&] {
              vcl.dcrE = noGraph;
              vcl.inProcess();
            }),
            "ert_Error void vgc_VclClassifier::inProcess() const:\ndetector is missing");
  vcl.binClassifierE = ebs_FloatObj(1);
  EXPECT_EQ(ebs_errorText([&] {
              vcl.dcrE = noGraph;
              vcl.inProcess();
            }),
            "ert_Error void vgc_VclClassifier::inProcess() const:\nincorrect classifier attached "
            "(ebs_FloatObj); must be vcl_BinClassifier");
  vcl.binClassifierE = vcl_constClassifier(0.5f, "");
  EXPECT_EQ(ebs_errorText([&] {
              vcl.dcrE = noGraph;
              vcl.inProcess();
            }),
            "ert_Error void vgc_VclClassifier::inProcess() const:\nepi_MAIN_SPATIAL_GRAPH missing "
            "in dcr");
  EXPECT_FALSE(noGraph.contains(epi_CLASS_INFO));

  // A carrier without byte image fails in the lookup of the entries.
  epi_CommonDCR noImage = vcl_faceCarrier();
  noImage.objectSet().remove(static_cast<int32>(epi_MAIN_BYTE_IMAGE));
  const char* missingImage =
      "ert_Error ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '45057' is not "
      "contained";
  EXPECT_EQ(ebs_errorText([&] {
              classifier.dcrE = noImage;
              classifier.inProcess();
            }),
            missingImage);
  EXPECT_EQ(ebs_errorText([&] {
              vcl.dcrE = noImage;
              vcl.inProcess();
            }),
            missingImage);
  EXPECT_FALSE(vcl.canExecute("get class tag"));
  EXPECT_FALSE(classifier.canExecute("get class tag"));
}

TEST_F(VgcClassifiersTest, VclClassifierScoreGoesToTheClassOfItsType) {
  const struct {
    int32 classType;
    float class1, class2;
  } rows[] = {{2, 0.2f, 0.8f}, {0, 0.8f, 0.2f}, {1, 0.8f, 0.2f}, {3, 0.8f, 0.2f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.classType);
    vgc_VclClassifier module;
    module.binClassifierE.objectPtr = vgc_adopt(new SpyBinClassifier(0.8f));
    module.classTypeE = row.classType;
    module.in(vcl_faceCarrier());
    const ClassValues values = classValues(module.out());
    EXPECT_FLOAT_EQ(values.class1, row.class1);
    EXPECT_FLOAT_EQ(values.class2, row.class2);
  }
}

TEST_F(VgcClassifiersTest, VclClassifierPassesColourOnlyWithChrominance) {
  vgc_VclClassifier module;
  auto* spy = new SpyBinClassifier(0.3f);
  module.binClassifierE.objectPtr = vgc_adopt(spy);
  module.passColorImageE = true;
  module.in(vcl_faceCarrier());
  EXPECT_EQ(spy->imageClassE, "eim_ByteImage");

  epi_CommonDCR colour = vcl_faceCarrier();
  eim_UVByteImage uv;
  uv.size(8, 8);
  colour.put(epi_MAIN_UV_IMAGE, uv);
  module.in(colour);
  EXPECT_EQ(spy->imageClassE, "eim_SegmLCByteImage");
  module.passColorImageE = false;
  module.in(colour);
  EXPECT_EQ(spy->imageClassE, "eim_ByteImage");
}

TEST_F(VgcClassifiersTest, RecordsRoundTripWithTheirHeaders) {
  vgc_Classifier classifier;
  classifier.genderFeatureArrE.size(2);
  vgc_GaborGenderFeature gabor;
  gabor.levelsE = 4;
  classifier.genderFeatureArrE[0] = gabor;
  classifier.genderFeatureArrE[1] = vgc_RectGenderFeature();
  classifier.weightArrE.size(2);
  classifier.weightArrE[0] = 0.25f;
  classifier.weightArrE[1] = 1.5f;
  ebs_expectRecordRoundTrip(classifier);
  const std::string text = ebs_record(esm_IO_ASCII, classifier);
  EXPECT_NE(text.find("vgc_Classifier version = 1.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("gender feature arr = "), std::string::npos);
  EXPECT_NE(text.find("weight arr = "), std::string::npos);

  vgc_VclClassifier vcl;
  vcl.binClassifierE = vcl_constClassifier(0.7f, "female");
  vcl.classTypeE = 2;
  vcl.passColorImageE = true;
  ebs_expectRecordRoundTrip(vcl);
  const std::string vclText = ebs_record(esm_IO_ASCII, vcl);
  for (const char* key :
       {"\n1.00\n", "bin classifier =   ", "class type =       2\n", "pass color image = true\n"}) {
    EXPECT_NE(vclText.find(key), std::string::npos) << key << " in\n" << vclText;
  }

  vgc_VclClassifier copy;
  ebs_Object& asObject = copy;
  asObject = static_cast<const ebs_Object&>(vcl);
  EXPECT_EQ(copy.classTypeE, 2);
  EXPECT_FALSE(copy.binClassifierE.isEmpty());
  EXPECT_EQ(ebs_errorText([&] { asObject = classifier; }),
            "ert_Error ebs_Object& vgc_VclClassifier::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'vgc_Classifier&' into 'vgc_VclClassifier&'");
}

}  // namespace
