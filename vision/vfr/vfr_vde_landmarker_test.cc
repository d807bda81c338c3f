/*
 * Exercises refinement, pose, template fitting, error texts and record versions with parts whose
 * results are known in advance. The scripted detector moves landmarks by a fixed offset and
 * returns a chosen confidence, and the pose estimator returns one constant matrix, so expected
 * values can be worked out by hand. A test attaches the parts, passes a carrier to in(), which
 * triggers the run, and inspects out(). Old records are made by editing the text of a current one.
 */
#include "vision/vfr/vfr_vde_landmarker.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/testing/vde_scripted_parts.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_local_detector.h"

namespace {

// A pose estimator that reports one fixed pose.
class FixedPose : public vde_PoseEstimator {
 public:
  using vde_PoseEstimator::process;
  // Declaring this override hides the base's other process overloads in this class, and the using
  // declaration brings them back. inProcess calls the one that also takes the image, through the
  // base class.
  void process(const egp_SpatialGraph&, ets_Float3DMat& outPoseMatA) const override {
    outPoseMatA = vde_poseMat({10, -20, 30}, vde_EULER_CONVENTION_1);
  }
};

// The fixed pose estimator as a shared object: its class has no factory,
// so it is attached without a clone.
ebs_ObjectPtr fixedPose() {
  FixedPose* pose = new FixedPose;
  pose->unref();
  return ebs_ObjectPtr(pose);
}

egp_SpatialGraph graphOf(std::initializer_list<ets_Float3DVec> positionsA) {
  egp_SpatialGraph graph;
  graph.setNodeCount(static_cast<int32>(positionsA.size()));
  int32 i = 0;
  for (const ets_Float3DVec& p : positionsA) {
    // The id equals the index, so nodes at the same index in a template and a landmark graph share
    // an id.
    graph.node(i).id = i;
    graph.node(i).pos = p;
    ++i;
  }
  return graph;
}

class VfrVdeLandmarker : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vfr_init();
    vpf_init();
    esa_init();
  }

  VfrVdeLandmarker() {
    eim_patternImage(64, 48) >> carrier;
    // A detector from attach() moves these to (25, 27), (45, 27) and (35, 42).
    carrier.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{20, 20, 0}, {40, 20, 0}, {30, 35, 0}}));
  }

  void attach(float confA) {
    landmarker.detectorE = esa_ScriptedLocalDetector(confA, ets_Float3DVec(5, 7, 0));
  }

  vfr_VdeLandmarker landmarker;
  epi_CommonDCR carrier;
};

TEST_F(VfrVdeLandmarker, RefinesTheGraphAndStoresThePoweredConfidence) {
  // The stored value is detectorConf raised to exponent: 0.5 squared is 0.25, and 0.81 to the
  // power 0.5 is 0.9, so an exponent below 1 lifts a confidence between 0 and 1.
  struct Case {
    float exponent;
    float detectorConf;
    float stored;
  } cases[] = {{1.0f, 0.5f, 0.5f}, {2.0f, 0.5f, 0.25f}, {0.5f, 0.81f, 0.9f}, {3.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exponent);
    // Each case needs a fresh carrier because the run moves the landmarks in place; a second run
    // on the same one would end at x = 30, not 25.
    epi_CommonDCR face;
    eim_patternImage(64, 48) >> face;
    face.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{20, 20, 0}}));
    face.setApproved(true);
    attach(c.detectorConf);
    landmarker.confExpE = c.exponent;
    landmarker.in(face);
    EXPECT_TRUE(landmarker.hasRun());
    const epi_CommonDCR out = landmarker.out();
    EXPECT_TRUE(out.approved());
    EXPECT_NEAR(out.confidence(), c.stored, 1e-6);
    const auto& attributes = dynamic_cast<const ebs_ObjectSSet&>(out.object(epi_ATTRIBUTES));
    EXPECT_NEAR(attributes.toFloat(ebs_String("lm-conf")), c.stored, 1e-6);
    // Refined in place: the caller's carrier holds the moved graph.
    EXPECT_EQ(face.spatialGraph(epi_MAIN_SPATIAL_GRAPH).node(0).pos.x, 25);
    EXPECT_FALSE(out.contains(epi_POSE_INFO));
  }
  landmarker.reset();
  EXPECT_FALSE(landmarker.hasRun());
}

TEST_F(VfrVdeLandmarker, PoseEstimatorSetsPrincipalMatrixAndPoseAngles) {
  attach(0.7f);
  landmarker.poseEstimatorE.objectPtr = fixedPose();
  EXPECT_EQ(ebs_errorText([&] { landmarker.in(carrier); }), "");
  const epi_CommonDCR out = landmarker.out();
  const auto& pose = dynamic_cast<const ets_FloatVec&>(out.object(epi_POSE_INFO));
  ASSERT_EQ(pose.size(), 3);
  EXPECT_NEAR(pose[0], 10, 1e-3);
  EXPECT_NEAR(pose[1], -20, 1e-3);
  EXPECT_NEAR(pose[2], 30, 1e-3);
  const ets_Float3DMat expected = vde_poseMat({10, -20, 30}, vde_EULER_CONVENTION_1);
  EXPECT_NEAR(out.spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMat(1, 2), expected(1, 2), 1e-6);
}

TEST_F(VfrVdeLandmarker, FitsTheTemplateGraphOntoTheLandmarks) {
  attach(0.7f);
  // The template is the refined graph moved by (-3, 2) plus a node of its
  // own: a rigid fit is exact, so every template node moves by (3, -2).
  landmarker.sdkGraphE = graphOf({{22, 29, 4}, {42, 29, 4}, {32, 44, 4}, {10, 10, 4}});
  landmarker.in(carrier);
  const epi_CommonDCR out = landmarker.out();
  const egp_SpatialGraph& toolkit = out.spatialGraph(epi_TOOLKIT_GRAPH);
  ASSERT_EQ(toolkit.nodeCount(), 4);
  // Landmark 0 goes from (20, 20) to (25, 27), and template node 0 has to travel from (22, 29) to
  // the same spot.
  EXPECT_NEAR(toolkit.node(0).pos.x, 25, 1e-3);
  EXPECT_NEAR(toolkit.node(0).pos.y, 27, 1e-3);
  // Node 3 has no landmark at its index and still follows the map, from (10, 10) to (13, 8).
  EXPECT_NEAR(toolkit.node(3).pos.x, 13, 1e-3);
  EXPECT_NEAR(toolkit.node(3).pos.y, 8, 1e-3);
}

// A template node in no group is turned about the centroid of all nodes and
// mapped like any other: the template comes out as that of a template whose
// nodes are all in a group.
TEST_F(VfrVdeLandmarker, TemplateNodeInNoGroupIsTurnedAndMappedLikeAnyOther) {
  // Indexed by the group bits of node 3: results[1] is the reference with every node in group 1,
  // results[0] has node 3 in no group.
  egp_SpatialGraph results[2];
  for (const uint32 bits : {1u, 0u}) {
    vfr_VdeLandmarker module;
    module.detectorE = esa_ScriptedLocalDetector(0.7f, ets_Float3DVec(5, 7, 0));
    // The fixed pose makes the turn matter. The centroid of all four template nodes is (26.5, 28),
    // against (32, 34) for the first three, and a node 3 left unturned would enter the map at its
    // original position.
    module.poseEstimatorE.objectPtr = fixedPose();
    module.depthSdkGraphE = true;
    egp_SpatialGraph sdk = graphOf({{22, 29, 4}, {42, 29, 4}, {32, 44, 4}, {10, 10, 4}});
    for (int32 i = 0; i < sdk.nodeCount(); ++i) sdk.node(i).bf = ebs_BitField(1u);
    sdk.node(3).bf = ebs_BitField(bits);
    module.sdkGraphE = sdk;
    epi_CommonDCR face;
    eim_patternImage(64, 48) >> face;
    face.put(epi_MAIN_SPATIAL_GRAPH, graphOf({{20, 20, 0}, {40, 20, 0}, {30, 35, 0}}));
    module.in(face);
    results[bits] = module.out().spatialGraph(epi_TOOLKIT_GRAPH);
  }
  ASSERT_EQ(results[0].nodeCount(), 4);
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(results[0].node(i).pos.x, results[1].node(i).pos.x, 1e-3) << i;
    EXPECT_NEAR(results[0].node(i).pos.y, results[1].node(i).pos.y, 1e-3) << i;
  }
}

TEST_F(VfrVdeLandmarker, RefusesMissingOrForeignParts) {
  const std::string prefix = "void vfr_VdeLandmarker::inProcess() const:\n";
  EXPECT_NE(ebs_errorText([&] { landmarker.in(carrier); }).find(prefix + "detector is missing"),
            std::string::npos);
  landmarker.detectorE = ebs_FloatObj();
  EXPECT_NE(ebs_errorText([&] {
              landmarker.in(carrier);
            }).find(prefix + "Incorrect detector attached 'ebs_FloatObj'"),
            std::string::npos);
  // The detector is checked before the estimator, so a valid one must be attached for the run to
  // reach the estimator's message.
  attach(0.5f);
  landmarker.poseEstimatorE = ebs_FloatObj();
  EXPECT_NE(ebs_errorText([&] {
              landmarker.in(carrier);
            }).find(prefix + "Incorrect pose estimator attached 'ebs_FloatObj'"),
            std::string::npos);
}

TEST_F(VfrVdeLandmarker, RecordVersion105AndOlderVersions) {
  attach(0.5f);
  landmarker.depthSdkGraphE = true;
  landmarker.confExpE = 2.5f;
  landmarker.allowColorE = true;
  const std::string text = ebs_record(esm_IO_ASCII, landmarker);
  const std::string tail =
      "1.05\n"
      "detector =        ebs_ObjectRef to esa_ScriptedLocalDetector";
  ASSERT_NE(text.find(tail), std::string::npos) << text;
  // The leading newline ties each key to the start of a line, so "sdk graph" cannot match inside
  // "depth sdk graph".
  for (const char* line :
       {"\npose estimator =  ebs_ObjectRef to NULL \n",
        "\nsdk graph =       ebs_ObjectRef to NULL \n", "\ndepth sdk graph = true\n",
        "\nconf exp =        2.5\n", "\nallow color =     true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vfr_VdeLandmarker back;
    ebs_readRecord(io, ebs_record(io, landmarker), back);
    EXPECT_TRUE(back.depthSdkGraphE);
    EXPECT_EQ(back.confExpE, 2.5f);
    EXPECT_TRUE(back.allowColorE);
    EXPECT_EQ(back.detectorE.objectPtr->classId().name, std::string("esa_ScriptedLocalDetector"));
  }

  // 1.04 lacks the depth flag; 1.02 the pose estimator and the colour flag.
  auto without = [&](std::string recordA, const char* versionA,
                     std::initializer_list<const char*> keysA) {
    recordA.replace(recordA.find("1.05\n"), 4, versionA);
    for (const char* key : keysA) {
      // Erases from the key through the next newline, which suits only fields that fit on one
      // line; the pose estimator does here because its reference is NULL. A key that is not in the
      // record makes erase throw std::out_of_range.
      const size_t at = recordA.find(key);
      recordA.erase(at, recordA.find('\n', at) + 1 - at);
    }
    return recordA;
  };
  vfr_VdeLandmarker v104;
  ebs_readRecord(esm_IO_ASCII, without(text, "1.04", {"depth sdk graph ="}), v104);
  EXPECT_FALSE(v104.depthSdkGraphE);
  EXPECT_TRUE(v104.allowColorE);
  vfr_VdeLandmarker v102;
  // Attached beforehand to show that a 1.02 record, having no estimator key, does not clear an
  // estimator that is already there.
  v102.poseEstimatorE.objectPtr = fixedPose();
  ebs_readRecord(esm_IO_ASCII,
                 without(text, "1.02", {"pose estimator =", "depth sdk graph =", "allow color ="}),
                 v102);
  EXPECT_FALSE(v102.poseEstimatorE.isEmpty());  // kept
  EXPECT_FALSE(v102.allowColorE);
  EXPECT_EQ(v102.confExpE, 2.5f);

  // 1.01 with a detector list of one local detector and one feature
  // collection: a sequence of two, the second a patch-feature detector.
  vfr_VdeLandmarker listed;
  ebs_ObjectList detectors;
  detectors.append() = esa_ScriptedLocalDetector(0.5f, ets_Float3DVec());
  // The inner list is itself a collection, so it takes the merging branch of the conversion, while
  // the scripted detector is appended as it is.
  ebs_ObjectList features;
  features.append() = vpf_LocalDetector();
  detectors.append() = features;
  listed.detectorE = detectors;
  vfr_VdeLandmarker converted;
  ebs_readRecord(esm_IO_ASCII,
                 without(ebs_record(esm_IO_ASCII, listed), "1.01",
                         {"pose estimator =", "depth sdk graph =", "allow color ="}),
                 converted);
  ASSERT_EQ(converted.detectorE.objectPtr->classId().name,
            std::string("vde_LocalDetectorSequence"));
  const auto& sequence =
      dynamic_cast<const vde_LocalDetectorSequence&>(*converted.detectorE.objectPtr);
  ASSERT_EQ(sequence.sequenceE.size(), 2);
  EXPECT_EQ(sequence.sequenceE.elementObject(0).classId().name,
            std::string("esa_ScriptedLocalDetector"));
  EXPECT_EQ(sequence.sequenceE.elementObject(1).classId().name, std::string("vpf_LocalDetector"));

  // A list element that is no detector is refused.
  vfr_VdeLandmarker wrong;
  // ebs_FloatObj is neither a collection nor a local detector, so the conversion throws at the
  // first element. The conf exp line is erased as well, since read() expects that key only from
  // 1.01 on.
  ebs_ObjectList bad;
  bad.append() = ebs_FloatObj();
  wrong.detectorE = bad;
  vfr_VdeLandmarker refused;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(
                  esm_IO_ASCII,
                  without(ebs_record(esm_IO_ASCII, wrong), "1.00",
                          {"pose estimator =", "depth sdk graph =", "conf exp =", "allow color ="}),
                  refused);
            }).find("Invalid detector object (ebs_FloatObj)"),
            std::string::npos);
}

}  // namespace
