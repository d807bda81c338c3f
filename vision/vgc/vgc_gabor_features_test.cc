#include "vision/vgc/vgc_gabor_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/vgc/vgc_library.h"
#include "vision/vgc/vgc_test_fixtures.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/vpf_patch_feature.h"

namespace {

class VgcGaborTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// The reference graph in patch coordinates and the face graph that the
// feature's normalisation makes of it (centred, scaled by 128 / 32, moved
// to the work image's middle): the alignment is the identity.
egp_SpatialGraph refGraph() { return vgc_graph({{8, 12}, {24, 12}, {16, 24}}); }
egp_SpatialGraph identityFace() { return vgc_graph({{32, 48}, {96, 48}, {64, 96}}); }

TEST_F(VgcGaborTest, SquashIsTanhOfHalfAPercent) {
  const struct {
    float activity;
    double expected;
  } rows[] = {{0, 0.0},
              {100, std::tanh(0.5)},
              {-100, -std::tanh(0.5)},
              {2000, std::tanh(10.0)},
              {-1e5f, -1.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.activity);
    EXPECT_NEAR(vgc_squash(row.activity), row.expected, 1e-7);
  }
  EXPECT_NEAR(vgc_squash(100), 0.462f, 5e-4);
}

// Levels 2, orientations 3, tiles of 2 x 2 over 2 x 2 grid points in a
// 4 x 6 patch: tile (l, o) at column 2 l, row 2 o shows response l + 2 o.
TEST_F(VgcGaborTest, JetPatchTilesAndByteConversion) {
  const int32 levels = 2, orientations = 3, jetSize = levels * orientations;
  std::vector<ebs_AbsPhase> jets(4 * jetSize);
  // Point 0: magnitudes 0.5, 1.0, 1.5, 0.2, 0.999, 0 by response.
  const float point0[] = {0.5f, 1.0f, 1.5f, 0.2f, 0.999f, 0.0f};
  for (int32 c = 0; c < jetSize; ++c) jets[c].absE = point0[c];
  // Point 3 (grid x 1, y 1): response c has magnitude c / 10.
  for (int32 c = 0; c < jetSize; ++c) jets[3 * jetSize + c].absE = static_cast<float>(c) / 10;
  std::vector<uint8> patch(4 * 6, 77);
  vgc_fillJetPatch(jets.data(), levels, orientations, 2, 2, 4, patch.data());

  const struct {
    int32 x, y;
    int expected;
  } rows[] = {
      {0, 0, 127},  // l 0, o 0, point 0: 0.5 truncates to 127
      {2, 0, 255},  // l 1, o 0: response 1, 1.0
      {0, 2, 255},  // l 0, o 1: response 2, 1.5 limited
      {2, 2, 51},   // l 1, o 1: response 3, 0.2
      {0, 4, 254},  // l 0, o 2: response 4, 0.999
      {2, 4, 0},    // l 1, o 2: response 5, 0
      {1, 1, 0},    // l 0, o 0, point 3: response 0
      {3, 1, 25},   // l 1, o 0, point 3: response 1, 0.1
      {1, 3, 51},   // l 0, o 1, point 3: response 2, 0.2
      {3, 5, 127},  // l 1, o 2, point 3: response 5, 0.5
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    EXPECT_EQ(patch[row.y * 4 + row.x], row.expected);
  }
}

TEST_F(VgcGaborTest, DefaultPreparationLaysOutTheGrid) {
  vgc_GaborGenderFeature feature;
  feature.prepare();
  EXPECT_EQ(feature.gridStepE, 32);
  ASSERT_EQ(feature.gridE.size(), 16);
  const float at[] = {16, 48, 80, 112};
  for (int32 j = 0; j < 4; ++j) {
    for (int32 i = 0; i < 4; ++i) {
      EXPECT_EQ(feature.gridE[i + j * 4].x, at[i]);
      EXPECT_EQ(feature.gridE[i + j * 4].y, at[j]);
    }
  }
  EXPECT_EQ(feature.jetPatchE.size(), 32 * 32);
  EXPECT_EQ(feature.gaborParamE.size(), 64);
  EXPECT_FLOAT_EQ(feature.gaborParamE.maximumE, 1.4f);
  EXPECT_FLOAT_EQ(feature.gaborParamE.factorE, 0.8333f);
  EXPECT_FLOAT_EQ(feature.gaborParamE.sigmaE, 4.63f);
  EXPECT_FLOAT_EQ(feature.gaborParamE.precisionE, 6.0f);
}

// Layouts whose tiles would leave the jet patch, read jets past the grid
// or divide by nothing are refused, in code and when a record is read.
TEST_F(VgcGaborTest, PreparationRefusesLayoutsOutsideThePatch) {
  const struct {
    int32 levels, orientations, width, height;
    const char* error;  // nullptr: accepted
  } rows[] = {
      {8, 8, 32, 32, nullptr},
      {4, 8, 32, 32, nullptr},      // t 4, tiles 16 x 32
      {1, 1, 12, 12, nullptr},      // g 12, n 12, t 12: last jet 143 of 144
      {16, 8, 32, 32, "leave"},     // 16 levels of 4 pixels in 32 columns
      {8, 8, 32, 16, "leave"},      // 8 orientations of 4 pixels in 16 rows
      {1, 1, 13, 13, "read past"},  // g 13, n 14, t 13: jet 180 of 169
      {0, 8, 32, 32, "out of range"},
      {8, -1, 32, 32, "out of range"},
      {8, 8, 0, 32, "out of range"},
      {8, 8, 32, 5000, "out of range"},
      {300, 300, 4000, 4000, "out of range"},  // 90000 kernels
      {8, 8, 7, 32, "grid points"},            // no grid point
      {1, 1, 200, 200, "grid points"},         // denser than the pixels
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.levels << " x " << row.orientations << " in "
                                    << row.width << " x " << row.height);
    vgc_GaborGenderFeature feature;
    feature.levelsE = row.levels;
    feature.orientationsE = row.orientations;
    feature.patchWidthE = row.width;
    feature.patchHeightE = row.height;
    const std::string error = ebs_errorText([&] { feature.prepare(); });
    if (row.error == nullptr) {
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find("void vgc_GaborGenderFeature::prepare() const:\n"), std::string::npos)
        << error;
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    EXPECT_FALSE(feature.preparedE);
    // The same layout fails while its record is read.
    vgc_GaborGenderFeature copy;
    const std::string record = ebs_record(esm_IO_BINARY, feature);
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, record, copy); }), "");
  }
}

TEST_F(VgcGaborTest, ValueScoresTheJetPatchOfTheGrid) {
  vgc_GaborGenderFeature feature;
  feature.refGraphE = refGraph();
  auto* spy = new SpyPatchFeature(32, 32, 100);
  feature.featureArrE.size(1);
  feature.featureArrE[0].objectPtr = vgc_adopt(spy);

  const eim_ByteImage picture = vgc_texturedPicture(128, 128);
  EXPECT_NEAR(feature.value(picture, identityFace()), std::tanh(0.5), 1e-6);
  ASSERT_EQ(spy->windowE.size(), 32u * 32u);
  EXPECT_EQ(spy->imageWidthE, 32);

  // The expected patch from jets taken directly at the grid points of the
  // unchanged picture with the feature's Gabor bank.
  egc_GaborParam param;
  param.init(8, 8, 1.4, 0.8333, 4.63, 6.0);
  egc_APhSpcCueImg cueImage;
  cueImage.init(picture, param);
  int32 checked = 0;
  for (int32 py = 0; py < 4; ++py) {
    for (int32 px = 0; px < 4; ++px) {
      const egc_APhCue& jet = cueImage.cue(ets_Float2DVec(16.0f + 32 * px, 16.0f + 32 * py));
      for (int32 o = 0; o < 8; ++o) {
        for (int32 l = 0; l < 8; ++l) {
          const float magnitude = jet.dataPtrE[l + o * 8].absE;
          const int expected = std::min(255, static_cast<int>(magnitude * 255.0f));
          EXPECT_EQ(spy->windowE[(o * 4 + py) * 32 + l * 4 + px], expected)
              << "level " << l << " orientation " << o << " point " << px << ", " << py;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 1024);
  // The comparison is only worth something when the patch is not flat.
  EXPECT_GT(std::count_if(spy->windowE.begin(), spy->windowE.end(), [](uint8 v) { return v > 20; }),
            100);
}

// A reference node in no group counts in the centroid the reference is
// normalised about like any other: an extra node the face lacks (so the fit
// pairs the same landmarks) gives the patch of the same node in group 1.
TEST_F(VgcGaborTest, AReferenceNodeInNoGroupIsCentredLikeAnyOther) {
  const eim_ByteImage picture = vgc_texturedPicture(128, 128);
  std::vector<std::vector<uint8>> windows;
  for (const uint32 bits : {1u, 0u}) {
    egp_SpatialGraph ref = vgc_graph({{8, 12}, {24, 12}, {16, 24}, {16, 4}});
    ref.node(3).bf = ebs_BitField(bits);
    vgc_GaborGenderFeature feature;
    feature.refGraphE = ref;
    auto* spy = new SpyPatchFeature(32, 32, 100);
    feature.featureArrE.size(1);
    feature.featureArrE[0].objectPtr = vgc_adopt(spy);
    feature.value(picture, identityFace());
    windows.push_back(spy->windowE);
    EXPECT_EQ(feature.refGraphE.node(3).bf.bitsE, bits);
  }
  ASSERT_EQ(windows[0].size(), 32u * 32u);
  EXPECT_EQ(windows[1], windows[0]);
}

TEST_F(VgcGaborTest, ValueRefusesMissingOrOversizedPatchFeatures) {
  const eim_ByteImage picture = vgc_texturedPicture(128, 128);
  vgc_GaborGenderFeature feature;
  feature.refGraphE = refGraph();
  EXPECT_NE(ebs_errorText([&] { feature.value(picture, identityFace()); }).find("missing feature"),
            std::string::npos);
  feature.featureArrE.size(1);
  feature.featureArrE[0].objectPtr = vgc_adopt(new SpyPatchFeature(33, 8, 0));
  EXPECT_NE(ebs_errorText([&] {
              feature.value(picture, identityFace());
            }).find("patch feature of 33 x 8 does not fit the 32 x 32 jet patch"),
            std::string::npos);
}

// Two locations of 8 x 8 responses: dimension 128.
vgc_LogLossGaborFeature twoLocationFeature() {
  vgc_LogLossGaborFeature feature;
  feature.gaborLocationsE.size(2);
  feature.gaborLocationsE[0] = ets_Float2DVec(40, 50);
  feature.gaborLocationsE[1] = ets_Float2DVec(80, 70);
  feature.featureDimensionE = 128;
  return feature;
}

TEST_F(VgcGaborTest, LogLossPreparationChecksDimensionAndIndices) {
  constexpr const char* prefix = "ert_Error void vgc_LogLossGaborFeature::prepare() const:\n";
  const struct {
    int32 dimension;
    std::vector<ets_Int2DVec> pairs;
    int32 weights;
    const char* error;  // nullptr: accepted
  } rows[] = {
      {128, {{127, -1}}, 1, nullptr},
      {128, {{0, 127}, {5, 5}}, 2, nullptr},
      {128, {{128, -1}}, 1, "vgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n"},
      {128, {{0, -2}}, 1, "vgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n"},
      {128, {{-1, 3}}, 1, "vgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n"},
      {128, {{0, 128}}, 1, "vgc_LogLossGaborFeature:: featureIndicesE contains invalid index\n"},
      {127, {}, 0, "vgc_LogLossGaborFeature:: parameters dimension do not match\n"},
      {128,
       {{1, -1}},
       2,
       "vgc_LogLossGaborFeature:: featureIndicesE.size() != featureWeightsE.size() \n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error != nullptr ? row.error : "valid");
    vgc_LogLossGaborFeature feature = twoLocationFeature();
    feature.featureDimensionE = row.dimension;
    feature.featureIndicesE.size(static_cast<int32>(row.pairs.size()));
    for (size_t k = 0; k < row.pairs.size(); ++k) {
      feature.featureIndicesE[static_cast<int32>(k)] = row.pairs[k];
    }
    feature.featureWeightsE.size(row.weights);
    feature.featureWeightsE.fill(1.0f);
    const std::string error = ebs_errorText([&] { feature.prepare(); });
    EXPECT_EQ(error, row.error == nullptr ? "" : std::string(prefix) + row.error);
    EXPECT_EQ(feature.preparedE, row.error == nullptr);
    if (row.error != nullptr) {
      vgc_LogLossGaborFeature copy;
      const std::string record = ebs_record(esm_IO_ASCII, feature);
      EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, record, copy); }), error);
    }
  }
}

TEST_F(VgcGaborTest, LogLossPreparationBoundsSizesBeforeAllocating) {
  for (const auto& [levels, orientations, workSize] :
       {std::tuple{300, 300, 128}, std::tuple{-1, 8, 128}, std::tuple{8, 8, 0},
        std::tuple{8, 8, 100000}}) {
    vgc_LogLossGaborFeature feature;
    feature.levelsE = levels;
    feature.orientationsE = orientations;
    feature.workSizeE = workSize;
    EXPECT_NE(ebs_errorText([&] { feature.prepare(); }), "");
  }
}

// The magnitudes read against jets taken directly at the locations of the
// unchanged picture (reference graph = face graph).
TEST_F(VgcGaborTest, LogLossValueWeighsMagnitudesAndProducts) {
  const eim_ByteImage picture = vgc_texturedPicture(128, 128);
  vgc_LogLossGaborFeature feature = twoLocationFeature();
  feature.refGraphE = identityFace();

  // The stored parameters are floats.
  egc_GaborParam param;
  param.init(8, 8, 1.4f, 0.8333f, 4.63f, 6.0f);
  egc_APhSpcCueImg cueImage;
  cueImage.init(picture, param);
  const float m3 = cueImage.cue(ets_Float2DVec(40, 50)).dataPtrE[3].absE;
  const float m70 = cueImage.cue(ets_Float2DVec(80, 70)).dataPtrE[70 - 64].absE;
  ASSERT_GT(m3, 0.0f);

  feature.featureIndicesE.size(1);
  feature.featureIndicesE[0] = ets_Int2DVec(3, -1);
  feature.featureWeightsE.size(1);
  feature.featureWeightsE[0] = 2.0f;
  EXPECT_NEAR(feature.value(picture, identityFace()), 0.2f * m3, 1e-9);

  vgc_LogLossGaborFeature products = feature;
  products.featureIndicesE.size(2);
  products.featureIndicesE[0] = ets_Int2DVec(3, -1);
  products.featureIndicesE[1] = ets_Int2DVec(3, 70);
  products.featureWeightsE.size(2);
  products.featureWeightsE[0] = 2.0f;
  products.featureWeightsE[1] = -0.5f;
  products.scoreAdjustFactorE = 1.0f;
  EXPECT_NEAR(products.value(picture, identityFace()), 2.0f * m3 - 0.5f * m3 * m70, 1e-9);
}

TEST_F(VgcGaborTest, RecordsRoundTripAndNameTheirKeys) {
  vgc_GaborGenderFeature gabor;
  gabor.refGraphE = refGraph();
  vpf_PixelFeature pixels;
  pixels.patchWidthE = 2;
  pixels.patchHeightE = 2;
  pixels.thrArrE.size(4);
  pixels.thrArrE.fill(0.5f);
  pixels.wgtArrE.size(4);
  pixels.wgtArrE.fill(-1.0f);
  gabor.featureArrE.size(1);
  gabor.featureArrE[0] = pixels;
  gabor.levelsE = 4;
  ebs_expectRecordRoundTrip(gabor);
  const std::string gaborText = ebs_record(esm_IO_ASCII, gabor);
  for (const char* key : {"1.01\n", "patch width = 32\n", "levels = 4\n", "orientations = 8\n"}) {
    EXPECT_NE(gaborText.find(key), std::string::npos) << key << " in\n" << gaborText;
  }

  vgc_LogLossGaborFeature logLoss = twoLocationFeature();
  logLoss.refGraphE = identityFace();
  logLoss.featureIndicesE.size(2);
  logLoss.featureIndicesE[0] = ets_Int2DVec(127, -1);
  logLoss.featureIndicesE[1] = ets_Int2DVec(4, 9);
  logLoss.featureWeightsE.size(2);
  logLoss.featureWeightsE[0] = 0.25f;
  logLoss.featureWeightsE[1] = -3.0f;
  logLoss.scoreAdjustFactorE = 0.5f;
  ebs_expectRecordRoundTrip(logLoss);
  const std::string logLossText = ebs_record(esm_IO_ASCII, logLoss);
  for (const char* key : {"1.00\n", "feature dimension = 128\n", "maximum = 1.4\n",
                          "work size = 128\n", "score adjust factor = 0.5\n"}) {
    EXPECT_NE(logLossText.find(key), std::string::npos) << key << " in\n" << logLossText;
  }

  // A record newer than the class is refused.
  std::string newer = gaborText;
  newer.replace(newer.find("1.01"), 4, "1.02");
  vgc_GaborGenderFeature copy;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, newer, copy);
            }).find("version number '102' of stream data is newer than version number '101'"),
            std::string::npos);
}

TEST_F(VgcGaborTest, AssignmentCopiesFieldsAndUnprepares) {
  vgc_GaborGenderFeature source;
  source.levelsE = 4;
  source.refGraphE = refGraph();
  vgc_GaborGenderFeature target;
  target.prepare();
  ebs_Object& asObject = target;
  asObject = static_cast<const ebs_Object&>(source);
  EXPECT_EQ(target.levelsE, 4);
  EXPECT_EQ(target.refGraphE.nodeCount(), 3);
  EXPECT_FALSE(target.preparedE);

  vgc_LogLossGaborFeature logLoss;
  EXPECT_EQ(ebs_errorText([&] { asObject = logLoss; }),
            "ert_Error ebs_Object& vgc_GaborGenderFeature::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'vgc_LogLossGaborFeature&' into 'vgc_GaborGenderFeature&'");
}

}  // namespace
