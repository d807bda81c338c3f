#include "vision/vtp/vtp_topology_fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_test_topologies.h"

namespace {

class VtpTopologyFit : public testing::Test {
 protected:
  static void SetUpTestSuite() { vtp_init(); }
};

// One detection per node at the image of the node's mean position under
// matA, with isotropic precision 1.
vtp_Detection detectionsOf(const vtp_Topology& topologyA, const ets_Float3DMat& matA) {
  vtp_Detection detection;
  detection.init(topologyA.idArrE);
  for (int32 k = 0; k < topologyA.nodeCount(); ++k) {
    const ets_Float3DVec p = matA.map(ets_Float3DVec(
        topologyA.posVecE[3 * k], topologyA.posVecE[3 * k + 1], topologyA.posVecE[3 * k + 2]));
    detection.add(k, p.x, p.y, 1, 0, 1);
  }
  return detection;
}

const ets_Float3DMat identity(1, 0, 0, 0, 1, 0, 0, 0, 1);

TEST_F(VtpTopologyFit, NoDetectionsGiveTheMeanShapeWithNodeZeroAtTheOrigin) {
  const vtp_Topology topology = vtp_testTopology(4);
  vtp_Detection none;
  none.init(topology.idArrE);
  const vtp_TopologyFit fit;
  for (bool isotropic : {false, true}) {
    SCOPED_TRACE(isotropic);
    ets_FloatVec p;
    const float e = isotropic ? fit.isotropicFit(topology, none, p) : fit.fit(topology, none, p);
    EXPECT_NEAR(e, 0.0f, 1e-3);
    ASSERT_EQ(p.size(), 12);
    for (int32 i = 0; i < 12; ++i) {
      EXPECT_NEAR(p[i], topology.posVecE[i] - topology.posVecE[i % 3], 1e-3) << i;
    }
  }
}

TEST_F(VtpTopologyFit, DetectionsAtTheMeanShapeGiveErrorZero) {
  const vtp_Topology topology = vtp_testTopology(5);
  const vtp_Detection detection = detectionsOf(topology, identity);
  const vtp_TopologyFit fit;
  ets_FloatVec p;
  EXPECT_NEAR(fit.fit(topology, detection, p), 0.0f, 1e-3);
  for (int32 k = 0; k < 5; ++k) {
    EXPECT_NEAR(p[3 * k], topology.posVecE[3 * k], 1e-3);
    EXPECT_NEAR(p[3 * k + 1], topology.posVecE[3 * k + 1], 1e-3);
    // Depth is fixed up to a shift, node 0 at z = 0.
    EXPECT_NEAR(p[3 * k + 2], topology.posVecE[3 * k + 2] - topology.posVecE[2], 1e-3);
  }
  // The isotropic system has no unit term on z once there are detections:
  // their weights pull the depth towards 0, so only x and y follow.
  fit.isotropicFit(topology, detection, p);
  for (int32 k = 0; k < 5; ++k) EXPECT_NEAR(p[3 * k], topology.posVecE[3 * k], 1.0f);
}

// Expected values from an exact rational elimination of the same 6 x 6 and
// 2 x 2 systems (Python fractions): nodes (0, 0, 0) and (4, 2, 1), pair
// precision (2, 0.5, 0, 1, 0.25, 3), detections (1, -1 | 1, 0, 2) and
// (6, 1 | 0.5, 0.25, 1).
TEST_F(VtpTopologyFit, SmallSystemsMatchAnExactSolver) {
  vtp_Topology topology;
  topology.idArrE.append(1);
  topology.idArrE.append(2);
  for (float v : {0.0f, 0.0f, 0.0f, 4.0f, 2.0f, 1.0f}) topology.posVecE.append(v);
  for (float v : {2.0f, 0.5f, 0.0f, 1.0f, 0.25f, 3.0f}) topology.precVecE.append(v);
  vtp_Detection detection;
  detection.init(topology.idArrE);
  detection.add(0, 1, -1, 1, 0, 2);
  detection.add(1, 6, 1, 0.5f, 0.25f, 1);
  const vtp_TopologyFit fit;

  struct Case {
    bool isotropic;
    double p[6];
    double e;
  };
  const Case cases[] = {
      {false,
       {1.2782803480658222, -0.9572671663651245, 0.0, 5.41276815714655, 1.0613422934436116,
        0.9984492116826054},
       0.03901578422167786},
      {true,
       {1.2666666666666666, -1.0, -0.26666666666666666, 5.466666666666667, 1.0, 0.5333333333333333},
       0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isotropic);
    ets_FloatVec p;
    const float e =
        c.isotropic ? fit.isotropicFit(topology, detection, p) : fit.fit(topology, detection, p);
    ASSERT_EQ(p.size(), 6);
    for (int32 i = 0; i < 6; ++i) EXPECT_NEAR(p[i], c.p[i], 2e-6) << i;
    EXPECT_NEAR(e, c.e, 1e-6);
  }
}

TEST_F(VtpTopologyFit, RigidFitRecoversARotatedScaledMeanShape) {
  const vtp_Topology topology = vtp_testTopology(6);
  const vtp_TopologyFit fit;
  const float poses[][3] = {{0, 0, 0}, {0, 0, 15}, {10, -20, 5}, {-15, 25, -10}};
  for (const auto& pose : poses) {
    SCOPED_TRACE(testing::Message() << pose[0] << " " << pose[1] << " " << pose[2]);
    const ets_Float3DMat rotation =
        vde_poseMat(ets_Float3DVec(pose[0], pose[1], pose[2]), static_cast<vde_EulerConvention>(1));
    const ets_Float3DMat target = rotation * 1.5f;
    ets_Float3DMat rigid;
    const float e = fit.fit(topology, detectionsOf(topology, target), 10, rigid);
    EXPECT_LT(std::fabs(e), 1e-2);
    // The image rows (x and y) are what the detections determine.
    for (int32 r = 0; r < 2; ++r)
      for (int32 c = 0; c < 3; ++c) EXPECT_NEAR(rigid(r, c), target(r, c), 2e-3) << r << c;
    EXPECT_NEAR(rigid.det(), target.det(), 1e-2);
  }
}

TEST_F(VtpTopologyFit, SingularSystemsFail) {
  vtp_Topology flat = vtp_testTopology(3);
  flat.precVecE.fill(0.0f);
  vtp_Detection none;
  none.init(flat.idArrE);
  const vtp_TopologyFit fit;
  ets_FloatVec p;
  p.append(42.0f);
  EXPECT_EQ(fit.isotropicFit(flat, none, p), 3.4028235e38f);
  EXPECT_EQ(p.size(), 1);
  EXPECT_EQ(fit.fit(flat, none, p), 3.4028235e38f);
  ets_Float3DMat rigid(2, 0, 0, 0, 2, 0, 0, 0, 2);
  EXPECT_EQ(fit.fit(flat, none, 5, rigid), 3.4028235e38f);
  EXPECT_EQ(rigid, identity);

  // fitGraph hands the failure on and leaves its outputs.
  vtp_TopologyFit held;
  held.topologyE = flat;
  egp_SpatialGraph graph;
  graph.setNodeCount(1);
  ets_Float3DMat r(3, 0, 0, 0, 3, 0, 0, 0, 3);
  EXPECT_EQ(held.fitGraph(none, r, graph), 3.4028235e38f);
  EXPECT_EQ(graph.nodeCount(), 1);
  EXPECT_EQ(r, ets_Float3DMat(3, 0, 0, 0, 3, 0, 0, 0, 3));
}

TEST_F(VtpTopologyFit, FitGraphAndPose) {
  const vtp_Topology topology = vtp_testTopology(6);
  const ets_Float3DMat rotation =
      vde_poseMat(ets_Float3DVec(5, 20, -8), static_cast<vde_EulerConvention>(1));
  const ets_Float3DMat target = rotation * 2.0f;
  vtp_TopologyFit fit;
  fit.topologyE = topology;
  for (bool isotropic : {false, true}) {
    SCOPED_TRACE(isotropic);
    fit.isotropicFitE = isotropic;
    ets_Float3DMat rigid;
    egp_SpatialGraph graph;
    const vtp_Detection detection = detectionsOf(topology, target);
    const float e = fit.fitGraph(detection, rigid, graph);
    ASSERT_EQ(graph.nodeCount(), 6);
    if (!isotropic) {
      EXPECT_LT(e, 1e-2);
    }
    for (int32 k = 0; k < 6; ++k) {
      EXPECT_EQ(graph.node(k).id, topology.idArrE[k]);
      EXPECT_NEAR(graph.node(k).pos.x, detection.detArrE[k][0], isotropic ? 1.0f : 2e-2f) << k;
      EXPECT_NEAR(graph.node(k).pos.y, detection.detArrE[k][1], isotropic ? 1.0f : 2e-2f) << k;
    }
    for (int32 r = 0; r < 2; ++r)
      for (int32 c = 0; c < 3; ++c) EXPECT_NEAR(rigid(r, c), target(r, c), 2e-3);
  }

  // The pose of a graph is the rotation with the scale removed.
  egp_SpatialGraph faceGraph = topology.graph();
  faceGraph.map(target, 0xFFFFFFFFu);
  ets_Float3DMat pose;
  fit.process(faceGraph, pose);
  EXPECT_NEAR(pose.det(), 1.0f, 1e-4);
  for (int32 r = 0; r < 2; ++r)
    for (int32 c = 0; c < 3; ++c) EXPECT_NEAR(pose(r, c), rotation(r, c), 2e-3);

  // adaptTopology scales the held copy to the face.
  vtp_TopologyFit adapted;
  adapted.adaptTopology(topology, faceGraph);
  const vtp_Topology& scaled = dynamic_cast<const vtp_Topology&>(*adapted.topologyE.objectPtr);
  EXPECT_NEAR(scaled.posVecE[3] - scaled.posVecE[0], 2.0f * 40.0f, 0.05f);
}

TEST_F(VtpTopologyFit, RefusesMismatchedInput) {
  const vtp_Topology topology = vtp_testTopology(3);
  vtp_Detection other;
  ebs_IntArr ids;
  ids.append(10);
  other.init(ids);
  const vtp_TopologyFit fit;
  ets_FloatVec p;
  EXPECT_NE(ebs_errorText([&] { fit.fit(topology, other, p); }).find("id arrays do not match"),
            std::string::npos);
  const vtp_Topology empty;
  vtp_Detection none;
  EXPECT_NE(ebs_errorText([&] { fit.isotropicFit(empty, none, p); }).find("id array is empty"),
            std::string::npos);
  EXPECT_EQ(ebs_errorText([&] { fit.rigidMat(none); }),
            "ert_Error ets_Float3DMat vtp_TopologyFit::rigidMat( const vtp_Detection& detectionA "
            ") const:\ninvalid topology");
  vtp_TopologyFit wrong;
  wrong.topologyE = vtp_Detection();
  EXPECT_NE(ebs_errorText([&] { wrong.rigidMat(egp_SpatialGraph()); }).find("invalid topology"),
            std::string::npos);
}

TEST_F(VtpTopologyFit, RecordRoundTrip) {
  vtp_TopologyFit fit;
  fit.topologyE = vtp_testTopology(2);
  fit.defaultStdDevE = 2.5f;
  fit.rigidIterationsE = 4;
  fit.isotropicFitE = true;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(type);
    vtp_TopologyFit back;
    ebs_readRecord(type, ebs_record(type, fit), back);
    EXPECT_EQ(back.defaultStdDevE, 2.5f);
    EXPECT_EQ(back.rigidIterationsE, 4);
    EXPECT_TRUE(back.isotropicFitE);
    ASSERT_FALSE(back.topologyE.isEmpty());
    EXPECT_TRUE(dynamic_cast<const vtp_Topology&>(*back.topologyE.objectPtr).precVecE ==
                vtp_testTopology(2).precVecE);
  }
  const std::string text = ebs_record(esm_IO_ASCII, fit);
  EXPECT_NE(text.find("\trigid iterations = 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tdefault std dev =  2.5\n"), std::string::npos) << text;
  // A copy holds its own topology.
  vtp_TopologyFit copy(fit);
  EXPECT_NE(copy.topologyE.objectPtr.get(), fit.topologyE.objectPtr.get());
}

}  // namespace
