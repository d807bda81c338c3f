/*
 * Checks the box parameters, the estimators, the reference distance, the graph merger and the
 * landmarker module on small graphs whose results can be worked out by hand. The module tests
 * share a fixture with a grey image and a square face in a carrier; run() passes the carrier to
 * in() and returns what out() gives. A scripted detector shifts the face by a fixed step, reports
 * a set confidence and notes the class of the image it was given, which makes the module's own
 * steps predictable. Record tests go through ASCII and binary form and also read texts or bytes
 * put together by hand.
 */
#include "vision/vde/vde_landmarker_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_pose.h"

namespace {

// Hands a new object over to refA: unref() gives up the count the object was created with, so the
// reference becomes its sole owner. The returned pointer is for setting fields in place and is
// valid as long as a reference holds the object.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// Ids are given explicitly because the merger, the distance and the template tests depend on which
// ids two graphs share; the nodes keep the order of the list.
egp_SpatialGraph graphOf(const std::vector<std::pair<int32, ets_Float3DVec>>& nodesA) {
  egp_SpatialGraph graph;
  for (const auto& n : nodesA) {
    egp_SpatialNode& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.first;
    node.pos = n.second;
  }
  return graph;
}

// The corners of a 10 x 10 square, ids 0 to 3.
egp_SpatialGraph square() {
  return graphOf({{0, {0, 0, 0}}, {1, {10, 0, 0}}, {2, {10, 10, 0}}, {3, {0, 10, 0}}});
}

// SetUpTestSuite() runs once ahead of a suite's first test. VdeLandmarkerModule derives from this
// class and so gets the same set-up for its own suite.
class VdeEstimators : public testing::Test {
 protected:
  static void SetUpTestSuite() { esa_init(); }
};

TEST_F(VdeEstimators, BoxParamSizesByTheSpread) {
  vde_BoxParam param;
  ets_FloatRect box = param.box(square());
  // Each corner lies (5, 5) from the centre, up to sign, so the mean squared distance is 25 + 25 =
  // 50. With scale and aspect ratio 1 both sides of the box equal its root.
  const float side = std::sqrt(50.0f);
  EXPECT_FLOAT_EQ(box.vecMax.x - box.vecMin.x, side);
  EXPECT_FLOAT_EQ(box.vecMax.y - box.vecMin.y, side);
  EXPECT_FLOAT_EQ((box.vecMin.x + box.vecMax.x) / 2, 5);
  EXPECT_FLOAT_EQ((box.vecMin.y + box.vecMax.y) / 2, 5);
  param.aspectRatioE = 2;
  box = param.box(square());
  // The aspect ratio doubles the width and halves the height, so the area stays at 50.
  EXPECT_FLOAT_EQ(box.vecMax.x - box.vecMin.x, 2 * side);
  EXPECT_FLOAT_EQ(box.vecMax.y - box.vecMin.y, side / 2);
  // The pose offset turns with the head: a quarter turn about z moves the
  // offset (1, 0, 0) to (0, 1, 0), scaled by the spread.
  param.aspectRatioE = 1;
  param.poseOffsetE = ets_Float3DVec(1, 0, 0);
  egp_SpatialGraph turned = square();
  turned.principalMat = ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1);
  box = param.box(turned);
  // The shift is one spread long, about 7.07, and goes entirely into y: the centre moves from (5,
  // 5) to (5, 12.07).
  EXPECT_NEAR((box.vecMin.x + box.vecMax.x) / 2, 5, 1e-4);
  EXPECT_NEAR((box.vecMin.y + box.vecMax.y) / 2, 5 + side, 1e-4);
  box = param.box(egp_SpatialGraph());
  EXPECT_EQ(box.vecMax.x, 0);
  EXPECT_EQ(box.vecMin.y, 0);
  // A node in no group is one of the landmarks all the same: the box stays
  // centred on all four corners.
  egp_SpatialGraph ungrouped = square();
  // If the centroid left this corner out, the other three would put it at 20 / 3 = 6.67 in x and y
  // instead of 5.
  ungrouped.node(0).bf = ebs_BitField(0u);
  box = vde_BoxParam().box(ungrouped);
  EXPECT_FLOAT_EQ((box.vecMin.x + box.vecMax.x) / 2, 5);
  EXPECT_FLOAT_EQ((box.vecMin.y + box.vecMax.y) / 2, 5);
  EXPECT_FLOAT_EQ(box.vecMax.x - box.vecMin.x, side);
}

TEST_F(VdeEstimators, BoxParamRecords) {
  vde_BoxParam param;
  // Values that differ from the defaults, so a field the record lost would be noticed.
  param.scaleE = 1.5f;
  param.offsetE = ets_Float2DVec(0.25f, -0.5f);
  param.poseOffsetE = ets_Float3DVec(0, 0, 2);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_BoxParam read;
    ebs_readRecord(type, ebs_record(type, param), read);
    EXPECT_FLOAT_EQ(read.scaleE, 1.5f);
    EXPECT_FLOAT_EQ(read.offsetE.y, -0.5f);
    EXPECT_FLOAT_EQ(read.poseOffsetE.z, 2);
  }
  // Braced, without the optional pose offset.
  vde_BoxParam read;
  // Preset to ones, so the zero expected below can only come from read() clearing the field.
  read.poseOffsetE = ets_Float3DVec(1, 1, 1);
  const std::string text = ebs_record(esm_IO_ASCII, vde_BoxParam());
  // Cuts the text ahead of the pose offset and puts braces around the fields from the aspect ratio
  // on; the header in front of them stays outside the braces.
  std::string braced = text.substr(0, text.find("pose offset"));
  const size_t body = braced.find("aspect");
  braced = braced.substr(0, body) + "{ " + braced.substr(body) + "}\n";
  ebs_readRecord(esm_IO_ASCII, braced, read);
  EXPECT_FLOAT_EQ(read.poseOffsetE.x, 0);
}

TEST_F(VdeEstimators, LinearPoseRemovesTheScale) {
  vde_LinearPoseEstimator estimator;
  ets_Float3DMat m;
  // The error is raised for a missing reference graph, whatever the landmarks are, and the text is
  // compared in full.
  EXPECT_EQ(ebs_errorText([&] { estimator.process(square(), m); }),
            "ert_Error void vde_LinearPoseEstimator::process( const egp_SpatialGraph& graphA, "
            "ets_Float3DMat& outPoseMatA ) const:\nref graph missing");
  // A 3D reference; the landmarks are the reference at twice its size.
  egp_SpatialGraph ref = graphOf(
      {{0, {0, 0, 0}}, {1, {10, 0, 1}}, {2, {10, 10, -1}}, {3, {0, 10, 2}}, {4, {5, 5, 4}}});
  egp_SpatialGraph face = ref;
  for (int32 i = 0; i < face.nodeCount(); ++i) {
    // The face is the reference at twice its size with the depth removed, as landmarks found in an
    // image have none. The pose must still be the identity: neither the factor 2 nor the flat
    // input may show in the matrix.
    face.node(i).pos *= 2;
    face.node(i).pos.z = 0;
  }
  estimator.refGraphE = ref;
  estimator.process(eim_ByteImage(4, 4, true), face, m);
  const ets_Float3DMat identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
  for (int32 i = 0; i < 9; ++i) EXPECT_NEAR(m.arrE[i], identity.arrE[i], 1e-3) << i;
}

TEST_F(VdeEstimators, SurfaceTurnsTheTemplate) {
  vde_StdSurfaceEstimator estimator;
  EXPECT_NE(ebs_errorText([&] { estimator.process(square()); }).find("graphE not defined"),
            std::string::npos);
  estimator.graphE = graphOf({{1, {1, 2, 3}}});
  egp_SpatialGraph face = square();
  // The face still has its default matrix here, so the template comes back unturned.
  EXPECT_TRUE(estimator.process(face).node(0).pos == ets_Float3DVec(1, 2, 3));
  // A quarter turn about z takes (x, y, z) to (-y, x, z), so (1, 2, 3) becomes (-2, 1, 3). The
  // surface also takes over the face's matrix.
  face.principalMat = ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1);
  const egp_SpatialGraph surface = estimator.process(face);
  EXPECT_FLOAT_EQ(surface.node(0).pos.x, -2);
  EXPECT_FLOAT_EQ(surface.node(0).pos.y, 1);
  EXPECT_FLOAT_EQ(surface.node(0).pos.z, 3);
  EXPECT_TRUE(surface.principalMat == face.principalMat);
  // The braced record, read back in both forms.
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_StdSurfaceEstimator read;
    ebs_readRecord(type, ebs_record(type, estimator), read);
    EXPECT_TRUE(read.process(face).node(0).pos == surface.node(0).pos);
  }
  vde_StdSurfaceEstimator read;
  std::string text = ebs_record(esm_IO_ASCII, estimator);
  // Misspells the key at equal length. The reader does not know the word and reports that it
  // expected the closing brace.
  text.replace(text.find("graph ="), 5, "grahp");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, text, read); }).find("'}' expected"),
            std::string::npos);
}

TEST_F(VdeEstimators, RefDistance) {
  const egp_SpatialGraph graph = graphOf({{0, {0, 0, 0}}, {1, {3, 4, 0}}});
  // The nodes lie (3, 4, 0) apart, which gives 5. An id that the graph lacks and a pair of equal
  // ids both yield -1 instead of an error.
  EXPECT_FLOAT_EQ(vde_RefDistance().distance(graph), 5);
  EXPECT_FLOAT_EQ(vde_RefDistance(0, 2, 0).distance(graph), -1);
  EXPECT_FLOAT_EQ(vde_RefDistance(1, 1, 0).distance(graph), -1);
  vde_RefDistance read;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_readRecord(type, ebs_record(type, vde_RefDistance(7, 9, 2.5f)), read);
    EXPECT_EQ(read.id2E, 9);
    EXPECT_FLOAT_EQ(read.valueE, 2.5f);
  }
}

TEST_F(VdeEstimators, GraphMerger) {
  egp_SpatialGraph a = graphOf({{1, {0, 0, 0}}, {2, {10, 0, 0}}});
  egp_SpatialGraph b = graphOf({{1, {4, 2, 0}}, {3, {7, 7, 7}}});
  b.principalMat = ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2);
  vde_StdGraphMerger merger;
  // With the default settings a node in both graphs lands halfway, (0, 0, 0) and (4, 2, 0) giving
  // (2, 1, 0). Node 2, found only in the first graph, is kept, node 3 of the second is dropped,
  // and the matrix is that of the first.
  egp_SpatialGraph out = merger.merge(a, b);
  ASSERT_EQ(out.nodeCount(), 2);
  EXPECT_TRUE(out.node(0).pos == ets_Float3DVec(2, 1, 0));
  EXPECT_EQ(out.node(1).id, 2);
  EXPECT_TRUE(out.principalMat == a.principalMat);
  // Balance 1 takes positions and matrix wholly from the second graph, and the swapped flags keep
  // node 3 instead of node 2.
  merger.nodeBalanceE = 1;
  merger.matBalanceE = 1;
  merger.useUnmatched1E = false;
  merger.useUnmatched2E = true;
  merger.merge(a, b, a);  // in place
  ASSERT_EQ(a.nodeCount(), 2);
  EXPECT_TRUE(a.node(0).pos == ets_Float3DVec(4, 2, 0));
  EXPECT_EQ(a.node(1).id, 3);
  EXPECT_TRUE(a.principalMat == b.principalMat);
  // The merger keeps its base's equality, a kind test: settings do not count.
  EXPECT_TRUE(merger == vde_StdGraphMerger());
  EXPECT_FALSE(merger == a);

  // Every label is optional.
  std::string text = ebs_record(esm_IO_ASCII, vde_StdGraphMerger());
  // Removes the fields from the first flag on and adds a lone node balance, so the other settings
  // have to keep the values that read already has.
  text = text.substr(0, text.find("use unmatched 1")) + "node balance = 0.25\n";
  vde_StdGraphMerger read;
  read.matBalanceE = 0;
  ebs_readRecord(esm_IO_ASCII, text, read);
  EXPECT_TRUE(read.useUnmatched1E);
  EXPECT_FALSE(read.useUnmatched2E);
  EXPECT_FLOAT_EQ(read.matBalanceE, 0);
  EXPECT_FLOAT_EQ(read.nodeBalanceE, 0.25f);
}

// Fixture for the module tests. The constructor leaves the optional components empty, so a test
// starts from the smallest module that can run and adds what it needs.
class VdeLandmarkerModule : public VdeEstimators {
 protected:
  VdeLandmarkerModule() {
    // The detector will report confidence 0.75 and move the nodes by (1, 2, 0). local stays usable
    // because the module's reference owns the object.
    local = hold(module.localDetectorE, new esa_ScriptedLocalDetector(0.75f, {1, 2, 0}));
    eim_ByteImage image(32, 24, true);
    carrier.put(epi_MAIN_BYTE_IMAGE, image);
    face = square();
    // Known angles go in as a matrix, so a test can tell that the module reads the pose from the
    // graph when there is no pose estimator.
    face.principalMat = vde_poseMat({10, -20, 5}, vde_EULER_CONVENTION_1);
    carrier.put(epi_MAIN_SPATIAL_GRAPH, face);
    carrier.setApproved(true);
  }

  // Nothing resets the carrier between runs, so a second run starts from the face that the first
  // one already moved.
  epi_CommonDCR run() const {
    module.in(carrier);
    return module.out();
  }

  vde_LandmarkerModule module;
  esa_ScriptedLocalDetector* local;
  epi_CommonDCR carrier;
  egp_SpatialGraph face;
};

TEST_F(VdeLandmarkerModule, OnlyALocalDetector) {
  module.moduleIdE = 0x4711;
  const epi_CommonDCR out = run();
  EXPECT_TRUE(out.approved());
  EXPECT_FLOAT_EQ(out.confidence(), 0.75f);
  const egp_SpatialGraph& refined = out.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // The corner (10, 10, 0) plus the detector's step (1, 2, 0).
  EXPECT_TRUE(refined.node(2).pos == ets_Float3DVec(11, 12, 0));
  // Without a template the toolkit graph is the refined graph itself.
  EXPECT_TRUE(out.spatialGraph(epi_TOOLKIT_GRAPH).contentEqual(refined));
  ebs_FloatArr pose;
  pose = out.object(epi_FACE_POSE_INFO);
  ASSERT_EQ(pose.size(), 3);
  // The angles the fixture put into the matrix come back in the order tilt, pan, roll; the
  // detector did not disturb them.
  EXPECT_NEAR(pose[0], 10, 1e-3);
  EXPECT_NEAR(pose[1], -20, 1e-3);
  EXPECT_NEAR(pose[2], 5, 1e-3);
  const ebs_ObjectSSet& attributes =
      dynamic_cast<const ebs_ObjectSSet&>(out.object(epi_ATTRIBUTES));
  EXPECT_FLOAT_EQ(attributes.toFloat("lm-conf"), 0.75f);
  EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(out.object(epi_LM_ID)).valueE, 0x4711);
  // A component that is not set leaves no entry in the carrier, so a reader has to ask contains()
  // first.
  EXPECT_FALSE(out.contains(epi_TOOLKIT_BOUNDING_BOX));
  EXPECT_FALSE(out.contains(epi_LIGHT_INFO));
  EXPECT_STREQ(local->lastImageClassE.c_str(), "eim_ByteImage");
}

TEST_F(VdeLandmarkerModule, EveryComponent) {
  // Runs after the detector and adds 1 in z, so the refined corner ends at (11, 12, 1).
  hold(module.graphOperatorE, new esa_ScriptedGraphOperator)->offsetE = ets_Float3DVec(0, 0, 1);
  egp_SpatialGraph ref = square();
  // Lifts one corner out of the plane, so the reference the pose is fitted to has some depth.
  ref.node(0).pos.z = 3;
  hold(module.poseEstimatorE, new vde_LinearPoseEstimator)->refGraphE = ref;
  hold(module.lightEstimatorE, new esa_ScriptedLightEstimator);
  hold(module.surfaceEstimatorE, new vde_StdSurfaceEstimator)->graphE = graphOf({{9, {1, 0, 0}}});
  // Maps the detector's 0.75 to 2 * 0.75 - 1 = 0.5.
  hold(module.confMapE, new esa_LinearScalarOperator(2, -1));
  // The template: the square at half size; it is warped onto the refined
  // landmarks.
  egp_SpatialGraph sdk = square();
  for (int32 i = 0; i < sdk.nodeCount(); ++i) sdk.node(i).pos *= 0.5f;
  module.sdkGraphE = sdk;
  hold(module.boxParamE, new vde_BoxParam);

  const epi_CommonDCR out = run();
  const egp_SpatialGraph& refined = out.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  EXPECT_TRUE(refined.node(2).pos == ets_Float3DVec(11, 12, 1));
  // The linear estimator fitted a frontal reference: the pose is near 0.
  ebs_FloatArr pose;
  pose = out.object(epi_FACE_POSE_INFO);
  EXPECT_NEAR(pose[2], 0, 1.0);
  ebs_FloatArr light;
  light = out.object(epi_LIGHT_INFO);
  EXPECT_FLOAT_EQ(light[0], 32);
  EXPECT_FLOAT_EQ(light[2], 4);
  EXPECT_EQ(out.spatialGraph(epi_SURFACE_GRAPH).node(0).id, 9);
  const egp_SpatialGraph& toolkit = out.spatialGraph(epi_TOOLKIT_GRAPH);
  // The fit pairs the four template corners with the landmarks, so at these nodes the warp has to
  // reproduce the refined positions, although the template started at half their size.
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(toolkit.node(i).pos.x, refined.node(i).pos.x, 1e-3) << i;
    EXPECT_NEAR(toolkit.node(i).pos.y, refined.node(i).pos.y, 1e-3) << i;
  }
  EXPECT_TRUE(toolkit.principalMat == refined.principalMat);
  const ets_FloatRect box(out.object(epi_TOOLKIT_BOUNDING_BOX));
  // The box is measured on the warped template: the centre 5 moves with the detector's step of 1
  // to 6, and the width is the spread of the full-size square, not of the half-size one.
  EXPECT_NEAR((box.vecMin.x + box.vecMax.x) / 2, 6, 1e-3);
  EXPECT_NEAR(box.vecMax.x - box.vecMin.x, std::sqrt(50.0f), 1e-3);
  // The mapped confidence, in the carrier and the attribute.
  EXPECT_FLOAT_EQ(out.confidence(), 0.5f);
  EXPECT_FLOAT_EQ(
      dynamic_cast<const ebs_ObjectSSet&>(out.object(epi_ATTRIBUTES)).toFloat("lm-conf"), 0.5f);
}

// Every node of the template is moved through the fitted map, also one in no
// group: it lands where the same node in a group lands.
TEST_F(VdeLandmarkerModule, TemplateNodeInNoGroupIsMovedLikeAnyOther) {
  std::vector<ets_Float3DVec> moved;
  // The first pass puts the extra node into the corners' group, the second into none; the two
  // results are compared at the end.
  for (uint32 bits : {1u, 0u}) {
    SCOPED_TRACE(bits);
    egp_SpatialGraph sdk = square();
    for (int32 i = 0; i < sdk.nodeCount(); ++i) {
      sdk.node(i).pos *= 0.5f;
      sdk.node(i).bf = ebs_BitField(1u);
    }
    egp_SpatialNode& extra = dynamic_cast<egp_SpatialNode&>(sdk.insertNode());
    // Id 7 does not occur in the face, so this node has no partner in the fit and is moved by the
    // interpolation between the corners alone.
    extra.id = 7;
    extra.pos = ets_Float3DVec(2.5f, 1, 0);
    extra.bf = ebs_BitField(bits);
    module.sdkGraphE = sdk;
    const epi_CommonDCR out = run();
    const egp_SpatialGraph& toolkit = out.spatialGraph(epi_TOOLKIT_GRAPH);
    ASSERT_EQ(toolkit.nodeCount(), 5);
    // The module selects all nodes for the warp; the template's own group bits, also an empty set,
    // must be back afterwards.
    EXPECT_EQ(toolkit.node(4).bf.bitsE, bits);
    // Where it lies against the first corner (the scripted detector moves
    // the face on every call).
    moved.push_back(toolkit.node(4).pos - toolkit.node(0).pos);
  }
  EXPECT_NEAR(moved[1].x, moved[0].x, 1e-4);
  EXPECT_NEAR(moved[1].y, moved[0].y, 1e-4);
  // Mapped, not left at its template position (2.5, 1) against (0, 0).
  EXPECT_GT(std::abs(moved[1].x - 2.5f) + std::abs(moved[1].y - 1), 1);
}

TEST_F(VdeLandmarkerModule, NegativeConfidenceIsStillApproved) {
  // Set through the pointer kept by the fixture; the module sees it because its reference holds
  // the same object. The value passes through unchanged, as no confidence map is set.
  local->confE = -0.25f;
  const epi_CommonDCR out = run();
  EXPECT_TRUE(out.approved());
  EXPECT_FLOAT_EQ(out.confidence(), -0.25f);
}

TEST_F(VdeLandmarkerModule, ColourWhenAllowed) {
  eim_UVByteImage uv;
  // The colour plane has the size of the 32 x 24 grey image it is combined with.
  uv.size(32, 24);
  carrier.put(epi_MAIN_UV_IMAGE, uv);
  run();
  // A colour plane in the carrier is not enough; the switch is still off, so the detector gets the
  // grey image.
  EXPECT_STREQ(local->lastImageClassE.c_str(), "eim_ByteImage");
  module.allowColorE = true;
  run();
  EXPECT_STREQ(local->lastImageClassE.c_str(), "eim_SegmLCByteImage");
}

TEST_F(VdeLandmarkerModule, Errors) {
  vde_LandmarkerModule empty;
  EXPECT_NE(ebs_errorText([&] {
              empty.in(carrier);
            }).find("void vde_LandmarkerModule::inProcess() const:\ndetector is missing"),
            std::string::npos);
  // An object of the wrong class can be stored without complaint; the error comes when the module
  // runs and names the class it found.
  module.localDetectorE = ebs_FloatArr();
  EXPECT_NE(ebs_errorText([&] { run(); }).find("ebs_FloatArr"), std::string::npos);
}

TEST_F(VdeLandmarkerModule, RecordRoundTrip) {
  // Both switch and components differ from a new module, so the values checked after reading must
  // come from the record.
  module.allowColorE = true;
  hold(module.boxParamE, new vde_BoxParam)->scaleE = 2;
  hold(module.confMapE, new esa_LinearScalarOperator(2, -1));
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_LandmarkerModule read;
    ebs_readRecord(type, ebs_record(type, module), read);
    EXPECT_TRUE(read.allowColorE);
    // An empty reference is written too and has to come back empty, not as some default component.
    EXPECT_TRUE(read.graphOperatorE.isEmpty());
    EXPECT_FLOAT_EQ(dynamic_cast<const vde_BoxParam&>(*read.boxParamE.objectPtr).scaleE, 2);
    EXPECT_FLOAT_EQ(
        dynamic_cast<const esa_ScriptedLocalDetector&>(*read.localDetectorE.objectPtr).confE,
        0.75f);
  }
  // Keys in any order; a key not given keeps its value.
  const std::string text = ebs_record(esm_IO_ASCII, module);
  // Keeps the header and replaces the body, so the short texts below are still records of this
  // class.
  const size_t brace = text.find("{\n");
  ASSERT_NE(brace, std::string::npos);
  vde_LandmarkerModule read;
  ebs_readRecord(esm_IO_ASCII, text.substr(0, brace) + "{\nallow color = true\n}\n", read);
  EXPECT_TRUE(read.allowColorE);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, text.substr(0, brace) + "{\ncolour = true\n}\n", read);
            }).find("'}' expected"),
            std::string::npos);
}

// Version 101 binary records hold neither the graph operator nor the
// surface estimator.
TEST_F(VdeLandmarkerModule, BinaryVersion101) {
  hold(module.confMapE, new esa_LinearScalarOperator(2, -1));
  hold(module.boxParamE, new vde_BoxParam)->scaleE = 3;
  // Writes a single reference in binary form, without the module's header, to serve as a building
  // block for the records below.
  auto refBytes = [](const ebs_ObjectRef& refA) {
    return ebs_written(esm_IO_BINARY, [&](esm_OutStream& outA) { refA.write(outA); });
  };
  const std::string nullRef = refBytes(ebs_ObjectRef());
  // The end of the record: confidence map, an empty template graph and the box parameters.
  const std::string tail = refBytes(module.confMapE) + nullRef + refBytes(module.boxParamE);
  const std::string current = ebs_record(esm_IO_BINARY, module);
  // The zero byte is allowColorE, which is false here; the detector follows it in versions old and
  // new.
  const std::string body = std::string(1, '\0') + refBytes(module.localDetectorE);
  // Length of what precedes the module's own version number: the record less 4 bytes of version,
  // the body, four empty references (graph operator, pose, light, surface) and the tail.
  const size_t prefix = current.size() - 4 - body.size() - 4 * nullRef.size() - tail.size();
  // Confirms this layout on a current record first, so that a failure further down points to
  // reading the old version and not to wrongly cut bytes.
  ASSERT_EQ(current.substr(prefix),
            le32(103) + body + nullRef + nullRef + nullRef + nullRef + tail);
  // The two empty references left are pose and light.
  const std::string old = current.substr(0, prefix) + le32(101) + body + nullRef + nullRef + tail;
  vde_LandmarkerModule read;
  // Set beforehand, to show that reading an old record does not clear a component the record knows
  // nothing of.
  hold(read.graphOperatorE, new esa_ScriptedGraphOperator);
  // The whole length must be consumed: a reader that looked for the newer fields would take bytes
  // of the next ones and end elsewhere.
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, old, read), static_cast<int64>(old.size()));
  EXPECT_FALSE(read.graphOperatorE.isEmpty());  // not in the record: kept
  EXPECT_FLOAT_EQ(dynamic_cast<const vde_BoxParam&>(*read.boxParamE.objectPtr).scaleE, 3);
  EXPECT_FLOAT_EQ(dynamic_cast<const esa_LinearScalarOperator&>(*read.confMapE.objectPtr).aE, 2);
}

}  // namespace
