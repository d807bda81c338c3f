#include "vision/vlf/vlf_local_topology_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vlf/vlf_test_face.h"
#include "vision/vtp/vtp_topology_fit.h"

namespace {

// The blob feature with a pose range of its own.
class PosedBlobFeature : public vlf_BlobFeature {
 public:
  PosedBlobFeature(float panA) : vlf_BlobFeature(9, 3, 20) { specsE.panE = panA; }
  const vlf_Specs& specs() const override { return specsE; }
  void mirror(float) override { specsE.panE = -specsE.panE; }
  ebs_ObjectPtr clone() const override {
    PosedBlobFeature* copy = new PosedBlobFeature(*this);
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
  vlf_Specs specsE;
};

// A feature of a 5 x 5 patch that passes a fixed number of its stages at
// every position, with a confidence that varies with the position; it logs
// the positions it saw.
struct Visit {
  int32 x, y;
  float confidence;
};
class ScriptedFeature : public vlf_Feature {
 public:
  ScriptedFeature(int32 stagesA, int32 passedA) : stagesE(stagesA), passedE(passedA) {}
  using vlf_Feature::evaluate;
  ebs_ObjectPtr clone() const override {
    ScriptedFeature* copy = new ScriptedFeature(*this);
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
  int32 stages() const override { return stagesE; }
  int32 activeStages() const override { return stagesE; }
  int32 patchWidth() const override { return 5; }
  int32 patchHeight() const override { return 5; }
  const vlf_Specs& specs() const override { return specsE; }
  float activity(const vlf_Patch&) const override { return 0; }
  int32 evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const override {
    const float confidence = 1.0f + static_cast<float>((patchA.xE * 7 + patchA.yE * 3) % 5);
    visits->push_back({patchA.xE, patchA.yE, confidence});
    opinionA.stageE = static_cast<uint32>(passedE);
    opinionA.stagesE = static_cast<uint32>(stagesE);
    opinionA.confidenceE = confidence;
    opinionA.statusE = passedE == stagesE ? 0 : -1;
    return opinionA.statusE;
  }
  void roll(float) override {}
  void mirror(float) override {}

  int32 stagesE, passedE;
  vlf_Specs specsE;
  std::shared_ptr<std::vector<Visit>> visits = std::make_shared<std::vector<Visit>>();
};

template <class T>
ebs_ObjectPtr held(const T& objectA) {
  return objectA.clone();
}

class VlfLocalTopologyLayer : public testing::Test {
 protected:
  static void SetUpTestSuite() { vlf_init(); }

  VlfLocalTopologyLayer() {
    registry.add("LeftEye", 10);
    registry.add("RightEye", 11);
    registry.add("Nose", 12);
    topology.idArrE.append(10);
    topology.idArrE.append(11);
    topology.idArrE.append(12);
    for (float v : {-20.0f, -10.0f, 5.0f, 20.0f, -10.0f, 5.0f, 0.0f, 8.0f, -6.0f}) {
      topology.posVecE.append(v);
    }
    for (int32 pair = 0; pair < 3; ++pair) {
      for (float q : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f}) topology.precVecE.append(q);
    }
  }

  // One node at (20, 20) of a 40 x 40 crop with the identity pose; the
  // search runs the features of node 10 there.
  float searchWith(vlf_LocalTopologyLayer& layerA, const ebs_ObjectPtr& featureA,
                   vtp_Detection& detectionA) {
    layerA.featureSetE.set(int64{10}).objectPtr = featureA;
    layerA.initFeatures(false, registry);
    eim_ByteImage crop(40, 40, true);
    egp_SpatialGraph graph = vlf_graphOf({{10, {20, 20, 0}}, {11, {30, 20, 0}}, {12, {25, 30, 0}}});
    detectionA.init(topology.idArrE);
    return layerA.search(crop, topology.idArrE, graph, detectionA);
  }

  ebs_IntAssoc registry;
  vtp_Topology topology;
};

TEST_F(VlfLocalTopologyLayer, DampingDepthAndTheUnsignedStageTest) {
  // stageBase 0.3 gives M = 9: with 12 active stages positions count from 4
  // passed stages on, with weight 0.3^(12 - passed); with 8 active stages
  // (fewer than M) none counts, not even a position passing them all.
  struct Case {
    int32 stages, passed;
    double weightFactor;
  };
  const Case cases[] = {{12, 12, 1.0}, {12, 4, std::pow(0.3, 8)}, {12, 3, 0.0}, {8, 8, 0.0}};
  double fullWeight = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stages << " " << c.passed);
    vlf_LocalTopologyLayer layer;
    layer.inputActivityE = 0.0f;
    ScriptedFeature feature(c.stages, c.passed);
    vtp_Detection detection;
    const float total = searchWith(layer, held(feature), detection);
    // The held copy shares the log.
    double allWeights = 0;
    for (const Visit& v : *feature.visits) allWeights += v.confidence;
    ASSERT_FALSE(feature.visits->empty());
    if (c.stages == 12 && c.passed == 12) fullWeight = allWeights;
    EXPECT_NEAR(total, allWeights * c.weightFactor, 1e-4 * allWeights) << fullWeight;
  }
}

TEST_F(VlfLocalTopologyLayer, WindowMeanAndCovarianceWithThePrior) {
  vlf_LocalTopologyLayer layer;
  layer.stageBaseE = 1e-4f;  // M = 1: a one-stage feature counts passed positions
  layer.inputActivityE = 2.0f;
  layer.inputStdDevE = 3.0f;
  layer.precisionE = 4.0f;
  layer.scanWidthE = 10;
  layer.scanHeightE = 8;
  ScriptedFeature feature(1, 1);
  vtp_Detection detection;
  const float total = searchWith(layer, held(feature), detection);

  // Two passes in double over the logged positions, offsets from the node
  // at (20, 20), the prior a point at offset 0 of weight a and variance v.
  const double a = 2.0, v = 9.0 * 0.5, px = 20, py = 20;
  double s = a, mx = 0, my = 0;
  for (const Visit& p : *feature.visits) {
    s += p.confidence;
    mx += p.confidence * (p.x + 2.5 - px);
    my += p.confidence * (p.y + 2.5 - py);
  }
  mx /= s;
  my /= s;
  double cxx = a * (mx * mx + v), cxy = a * mx * my, cyy = a * (my * my + v);
  for (const Visit& p : *feature.visits) {
    const double dx = p.x + 2.5 - px - mx, dy = p.y + 2.5 - py - my;
    cxx += p.confidence * dx * dx;
    cxy += p.confidence * dx * dy;
    cyy += p.confidence * dy * dy;
  }
  cxx /= s * 4.0;
  cxy /= s * 4.0;
  cyy /= s * 4.0;

  EXPECT_NEAR(total, s, 1e-3);
  ASSERT_EQ(detection.detArrE[0].size(), 5);
  const ets_FloatVec& d = detection.detArrE[0];
  EXPECT_NEAR(d[0], px + mx, 1e-4);
  EXPECT_NEAR(d[1], py + my, 1e-4);
  // The detection holds the inverse of the covariance.
  const double det = d[2] * d[4] - d[3] * d[3];
  EXPECT_NEAR(d[4] / det, cxx, 1e-4 * cxx);
  EXPECT_NEAR(-d[3] / det, cxy, 1e-4 * std::fabs(cxx));
  EXPECT_NEAR(d[2] / det, cyy, 1e-4 * cyy);

  // The window is a lens: the widest row is the centre row, the corner of
  // the bounding rectangle is never visited.
  int32 centreRow = 0, topRow = 0;
  for (const Visit& p : *feature.visits) {
    centreRow += p.y == 18 ? 1 : 0;
    topRow += p.y == 14 ? 1 : 0;
  }
  EXPECT_EQ(centreRow, 11);
  EXPECT_LT(topRow, centreRow);
}

TEST_F(VlfLocalTopologyLayer, NodesWithoutCountingPositionsOrPose) {
  vlf_LocalTopologyLayer layer;
  ScriptedFeature rejected(12, 0);
  vtp_Detection detection;
  searchWith(layer, held(rejected), detection);
  // Only the prior: a detection at the node with covariance v / P.
  ASSERT_EQ(detection.detArrE[0].size(), 5);
  EXPECT_EQ(detection.detArrE[0][0], 20.0f);
  EXPECT_NEAR(1.0 / detection.detArrE[0][2], 100.0 * 100.0 * 0.5 / 200.0, 1e-2);
  EXPECT_EQ(detection.detArrE[0][3], 0.0f);

  // A feature outside the pose range adds nothing.
  ScriptedFeature turned(1, 1);
  turned.specsE.panE = 40;
  layer.maxPanDevE = 30;
  searchWith(layer, held(turned), detection);
  EXPECT_EQ(detection.detectionsE, 0);
}

TEST_F(VlfLocalTopologyLayer, FeaturesOfNonZeroPanAreMirroredToTheTwin) {
  for (float pan : {0.0f, 20.0f}) {
    SCOPED_TRACE(pan);
    vlf_LocalTopologyLayer layer;
    layer.featureSetE.set(int64{10}).objectPtr = held(PosedBlobFeature(pan));
    layer.initFeatures(true, registry);
    eim_ByteImage crop(40, 40, true);
    egp_SpatialGraph graph = vlf_graphOf({{10, {12, 20, 0}}, {11, {28, 20, 0}}, {12, {20, 30, 0}}});
    vtp_Detection detection;
    detection.init(topology.idArrE);
    layer.search(crop, topology.idArrE, graph, detection);
    EXPECT_EQ(detection.detArrE[0].size(), 5);
    EXPECT_EQ(detection.detArrE[1].size(), pan == 0.0f ? 0 : 5);
  }
  vlf_LocalTopologyLayer layer;
  layer.featureSetE.set(int64{10}) = ebs_IntObj(3);
  EXPECT_NE(ebs_errorText([&] {
              layer.initFeatures(true, registry);
            }).find("unhandled feature (ebs_IntObj)"),
            std::string::npos);
}

TEST_F(VlfLocalTopologyLayer, SyntheticFaceMovesNodesBack) {
  // The face: the topology at twice its size around (100, 90), each node a
  // bright blob; the rough graph is off by up to 2.5 pixels.
  egp_SpatialGraph truth = topology.graph();
  truth.map(ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2), 0xFFFFFFFFu);
  truth.translate(ets_Float3DVec(100, 90, 0));
  std::vector<vlf_Blob> blobs;
  for (int32 i = 0; i < 3; ++i) blobs.push_back({truth.node(i).pos.x, truth.node(i).pos.y, 3});
  const eim_ByteImage image = vlf_blobImage(200, 180, blobs);
  egp_SpatialGraph rough = truth;
  const float offsets[3][2] = {{2.5f, -1.5f}, {-2.0f, 2.0f}, {1.5f, 2.5f}};
  for (int32 i = 0; i < 3; ++i) {
    rough.node(i).pos.x += offsets[i][0];
    rough.node(i).pos.y += offsets[i][1];
  }

  vlf_LocalTopologyLayer layer;
  vtp_TopologyFit fit;
  fit.topologyE = topology;
  layer.topologyFitE = fit;
  layer.refDistanceE = vde_RefDistance(10, 11, 80.0f);
  layer.stageBaseE = 1e-4f;
  layer.scanWidthE = 16;
  layer.scanHeightE = 16;
  for (int64 id : {10, 11, 12}) layer.featureSetE.set(id).objectPtr = held(PosedBlobFeature(0));
  vlf_LocalTopologyLayerDetector detector;
  detector.topologyE = topology;
  detector.idAssocE = registry;
  detector.layerArrE.size(1);
  detector.layerArrE[0] = layer;
  detector.initFeatures();

  egp_SpatialGraph out;
  EXPECT_GT(detector.process(image, rough, out), 0.0f);
  ASSERT_EQ(out.nodeCount(), 3);
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(out.node(i).id, truth.node(i).id);
    // Blob centres sit at pixel centres: (x + 0.5, y + 0.5).
    EXPECT_NEAR(out.node(i).pos.x, truth.node(i).pos.x + 0.5f, 1.0f) << i;
    EXPECT_NEAR(out.node(i).pos.y, truth.node(i).pos.y + 0.5f, 1.0f) << i;
  }
  EXPECT_NEAR(std::sqrt(out.principalMat(0, 0) * out.principalMat(0, 0) +
                        out.principalMat(0, 1) * out.principalMat(0, 1) +
                        out.principalMat(0, 2) * out.principalMat(0, 2)),
              1.0f, 1e-4);

  // A rough graph in no group, or partly so, is warped and refined like the
  // same graph in group 1.
  const auto refine = [&](egp_GroupCase groupsA) {
    egp_SpatialGraph refined;
    detector.process(image, egp_withGroups(rough, groupsA.bits, groupsA.oddBits), refined);
    return refined;
  };
  const egp_SpatialGraph expected = refine({1, 1});
  for (const egp_GroupCase& c : egp_groupCases) {
    const egp_SpatialGraph got = refine(c);
    ASSERT_EQ(got.nodeCount(), 3);
    for (int32 i = 0; i < 3; ++i) EXPECT_EQ(got.node(i).pos, expected.node(i).pos) << c.bits << i;
  }
}

TEST_F(VlfLocalTopologyLayer, RecordsAndErrors) {
  vlf_LocalTopologyLayer layer;
  vtp_TopologyFit fit;
  fit.topologyE = topology;
  layer.topologyFitE = fit;
  layer.refDistanceE = vde_RefDistance(10, 11, 80.0f);
  layer.scanWidthE = 14;
  layer.stageBaseE = 0.25f;
  layer.precisionE = 50.0f;
  layer.replaceDetectionsE = true;
  vlf_LocalTopologyLayerDetector detector;
  detector.topologyE = topology;
  detector.idAssocE = registry;
  detector.mirrorPanE = false;
  detector.layerArrE.size(1);
  detector.layerArrE[0] = layer;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    vlf_LocalTopologyLayer layerBack;
    ebs_readRecord(type, ebs_record(type, layer), layerBack);
    EXPECT_EQ(layerBack.scanWidthE, 14);
    EXPECT_EQ(layerBack.refDistanceE.valueE, 80.0f);
    EXPECT_EQ(layerBack.stageBaseE, 0.25f);
    EXPECT_EQ(layerBack.precisionE, 50.0f);
    EXPECT_TRUE(layerBack.replaceDetectionsE);
    EXPECT_FALSE(layerBack.resetDetectionE);
    EXPECT_FALSE(layerBack.topologyFitE.isEmpty());

    vlf_LocalTopologyLayerDetector detectorBack;
    ebs_readRecord(type, ebs_record(type, detector), detectorBack);
    EXPECT_FALSE(detectorBack.mirrorPanE);
    ASSERT_EQ(detectorBack.layerArrE.size(), 1);
    EXPECT_EQ(dynamic_cast<const vlf_LocalTopologyLayer&>(*detectorBack.layerArrE[0].objectPtr)
                  .scanWidthE,
              14);
  }
  const std::string text = ebs_record(esm_IO_ASCII, layer);
  EXPECT_NE(text.find("\tstage base =         0.25\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\treplace detections = true\n"), std::string::npos) << text;

  // Keys in any order, missing keys keep their defaults; a stage base
  // outside (0, 1) is refused.
  const std::string head = text.substr(0, text.find("{"));
  vlf_LocalTopologyLayer keyed;
  ebs_readRecord(esm_IO_ASCII, head + "{ precision = 7 scan height = 5 }", keyed);
  EXPECT_EQ(keyed.precisionE, 7.0f);
  EXPECT_EQ(keyed.scanHeightE, 5);
  EXPECT_EQ(keyed.scanWidthE, 12);
  for (const char* base : {"0", "1", "-0.5", "2"}) {
    EXPECT_NE(ebs_errorText([&] {
                ebs_readRecord(esm_IO_ASCII, head + "{ stage base = " + base + " }", keyed);
              }).find("outside (0, 1)"),
              std::string::npos)
        << base;
  }

  // A detector without layers and association (the default) reads back; one
  // with layers and no association is refused when read.
  ebs_expectRecordRoundTrip(vlf_LocalTopologyLayerDetector());
  // Window sizes that are negative or wider than 16 bits are refused when
  // read; a topology scaled past the float range has no crop to warp.
  for (const char* size : {"-1", "65536", "2147483647"}) {
    for (const char* key : {"scan width", "scan height"}) {
      EXPECT_NE(ebs_errorText([&] {
                  ebs_readRecord(esm_IO_ASCII, head + "{ " + key + " = " + size + " }", keyed);
                }).find("outside [0, 65535]"),
                std::string::npos)
          << key << " " << size;
    }
  }
  // The refused records left the last layer read as it was.
  EXPECT_EQ(keyed.precisionE, 7.0f);
  EXPECT_EQ(keyed.stageBaseE, 0.3f);
  EXPECT_EQ(keyed.scanWidthE, 12);
  {
    vlf_LocalTopologyLayer huge = layer;
    huge.refDistanceE = vde_RefDistance(10, 11, 3e38f);
    for (int64 id : {10, 11}) huge.featureSetE.set(id).objectPtr = held(PosedBlobFeature(0));
    huge.initFeatures(false, registry);
    egp_SpatialGraph graph = vlf_graphOf({{10, {20, 20, 0}}, {11, {30, 20, 0}}, {12, {25, 30, 0}}});
    vtp_Detection detection;
    const std::string error = ebs_errorText(
        [&] { huge.process(eim_ByteImage(40, 40, true), topology, graph, detection); });
    EXPECT_NE(error.find("cannot be warped"), std::string::npos) << error;
  }

  vlf_LocalTopologyLayerDetector noAssoc;
  noAssoc.layerArrE.size(1);
  noAssoc.layerArrE[0] = layer;
  EXPECT_NE(ebs_errorText([&] { noAssoc.initFeatures(); }).find("missing or incorrect idAssocE"),
            std::string::npos);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_LocalTopologyLayerDetector back;
    EXPECT_NE(ebs_errorText([&] {
                ebs_readRecord(type, ebs_record(type, noAssoc), back);
              }).find("missing or incorrect idAssocE"),
              std::string::npos);
  }
  vlf_LocalTopologyLayerDetector noTopology;
  egp_SpatialGraph out;
  EXPECT_NE(ebs_errorText([&] {
              noTopology.process(eim_ByteImage(), egp_SpatialGraph(), out);
            }).find("missing or incorrect topologyE"),
            std::string::npos);
  vtp_Detection detection;
  EXPECT_NE(ebs_errorText([&] {
              layer.process(eim_ByteImage(), topology, out, detection);
            }).find("no working features available (was initFeatures() executed?)"),
            std::string::npos);
}

}  // namespace
