// The pose estimator: a known rotation and scale of a synthetic 3D
// reference graph recovered from its projection, the mirror candidate, the
// tie rule, weighted averaging, the fallback fit over all nodes, the node
// map across graphs of other node orders, the errors and records 2.02 and
// older.

#include "vision/epi/epi_pose_est.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/epi/epi_library.h"

namespace {

class EpiPoseEstTest : public testing::Test {
 protected:
  void SetUp() override { epi_init(); }
};

constexpr double degree = M_PI / 180;

// Rz(z) Ry(y) Rx(x), scaled, from textbook rotations.
ets_Float3DMat rotation(double sA, double zA, double yA, double xA) {
  const double cz = std::cos(zA), sz = std::sin(zA), cy = std::cos(yA), sy = std::sin(yA),
               cx = std::cos(xA), sx = std::sin(xA);
  const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  double zy[3][3] = {}, r[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) zy[i][j] += rz[i][k] * ry[k][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += zy[i][k] * rx[k][j];
  ets_Float3DMat m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = static_cast<float>(sA * r[i][j]);
  return m;
}

// The mirror in depth: D M D with D = diag(1, 1, -1).
ets_Float3DMat mirrored(ets_Float3DMat mA) {
  mA(0, 2) = -mA(0, 2);
  mA(1, 2) = -mA(1, 2);
  mA(2, 0) = -mA(2, 0);
  mA(2, 1) = -mA(2, 1);
  return mA;
}

egp_SpatialGraph graphOf(const std::vector<ets_Float3DVec>& posA, const std::vector<int32>& idsA) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < posA.size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = idsA[i];
    node.pos = posA[i];
  }
  return graph;
}

const std::vector<ets_Float3DVec> face = {{0, 0, 0},    {30, 0, 5},   {15, 25, 10},
                                          {-10, 40, 2}, {40, 35, -8}, {20, -20, 15}};
const std::vector<ets_Float3DVec> flat = {{0, 0, 0},    {30, 0, 0},  {15, 25, 0},
                                          {-10, 40, 0}, {40, 35, 0}, {20, -20, 0}};
const std::vector<int32> ids = {10, 11, 12, 13, 14, 15};

// The projection of the reference by mA, moved by (100, 80), ids in the
// given order.
egp_SpatialGraph projected(const std::vector<ets_Float3DVec>& refA, const ets_Float3DMat& mA,
                           const std::vector<size_t>& orderA = {0, 1, 2, 3, 4, 5}) {
  std::vector<ets_Float3DVec> pos;
  std::vector<int32> nodeIds;
  for (const size_t j : orderA) {
    const ets_Float3DVec p = mA.map(refA[j]);
    pos.push_back(ets_Float3DVec(p.x + 100, p.y + 80, 0));
    nodeIds.push_back(ids[j]);
  }
  return graphOf(pos, nodeIds);
}

epi_PoseEst estimator(const std::vector<ets_Float3DVec>& refA) {
  epi_PoseEst est;
  est.refGraphE = graphOf(refA, ids);
  est.triangleArrE.size(3);
  est.triangleArrE[0] = ets_Int3DVec(0, 1, 2);
  est.triangleArrE[1] = ets_Int3DVec(0, 3, 4);
  est.triangleArrE[2] = ets_Int3DVec(1, 2, 5);
  return est;
}

ets_Float3DMat estimate(epi_PoseEst& estA, const egp_SpatialGraph& graphA) {
  epi_CommonDCR dcr;
  dcr.put(epi_MAIN_SPATIAL_GRAPH, graphA);
  dcr.setApproved(true);
  estA.in(dcr);
  return estA.dcr().spatialGraph(epi_MAIN_SPATIAL_GRAPH).principalMat;
}

void expectNear(const ets_Float3DMat& aA, const ets_Float3DMat& bA, double tolA) {
  for (int32 i = 0; i < 3; ++i)
    for (int32 j = 0; j < 3; ++j) EXPECT_NEAR(aA(i, j), bA(i, j), tolA) << i << "," << j;
}

TEST_F(EpiPoseEstTest, RecoversAKnownRotationAndItsMirror) {
  const ets_Float3DMat truth = rotation(2, 10 * degree, -20 * degree, 15 * degree);
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror);
    const ets_Float3DMat pose = mirror ? mirrored(truth) : truth;
    // Best pose, and the weighted mean of the poses within 0.5 pixels.
    for (const float threshold : {0.0f, 0.5f}) {
      epi_PoseEst est = estimator(face);
      est.maxAvgNodeDeviationE = threshold;
      expectNear(estimate(est, projected(face, pose)), pose, 2e-3);
      EXPECT_TRUE(est.poseFound());
    }
  }
  // A perfect fit without rotation: twice the identity.
  epi_PoseEst est = estimator(face);
  expectNear(estimate(est, projected(face, rotation(2, 0, 0, 0))), rotation(2, 0, 0, 0), 1e-4);
}

TEST_F(EpiPoseEstTest, TiesKeepTheEarlierCandidate) {
  // On a flat reference a pose and its mirror project alike: P F wins,
  // the solution with the positive (2, 0) entry.
  const ets_Float3DMat truth = rotation(1.5, 5 * degree, -25 * degree, 10 * degree);
  ASSERT_GT(truth(2, 0), 0);
  epi_PoseEst est = estimator(flat);
  expectNear(estimate(est, projected(flat, mirrored(truth))), truth, 2e-3);
}

TEST_F(EpiPoseEstTest, FallsBackToTheFitOverAllNodes) {
  const ets_Float3DMat truth = rotation(2, 10 * degree, -20 * degree, 15 * degree);
  egp_SpatialGraph noisy = projected(face, truth);
  noisy.node(3).pos.x += 6;
  noisy.node(5).pos.y -= 4;
  ets_Float3DVecArr src, dst;
  src.size(6);
  dst.size(6);
  for (int32 j = 0; j < 6; ++j) {
    src[j] = face[j];
    dst[j] = noisy.node(j).pos;
  }
  const ets_Float3DMat fitted = egp_transformMat(src, dst, true);

  // Every error above a tiny threshold: nothing averaged, the fit.
  epi_PoseEst strict = estimator(face);
  strict.maxAvgNodeDeviationE = 1e-6f;
  expectNear(estimate(strict, noisy), fitted, 1e-5);

  // No usable triangle: each one has a corner outside the select groups.
  egp_SpatialGraph ungrouped = noisy;
  for (const int32 j : {0, 1}) ungrouped.node(j).bf = 0x2u;
  epi_PoseEst unusable = estimator(face);
  unusable.selectGroupMaskE = 0x1u;
  expectNear(estimate(unusable, ungrouped), fitted, 1e-5);
}

TEST_F(EpiPoseEstTest, NodeMapFollowsTheGraphsNodeOrder) {
  const ets_Float3DMat truth = rotation(1, -12 * degree, 18 * degree, 8 * degree);
  epi_PoseEst est = estimator(face);
  expectNear(estimate(est, projected(face, truth)), truth, 2e-3);
  expectNear(estimate(est, projected(face, truth, {5, 3, 1, 0, 2, 4})), truth, 2e-3);
  // A graph lacking a node: the other triangles still decide.
  expectNear(estimate(est, projected(face, truth, {0, 1, 2, 3, 4})), truth, 2e-3);
}

TEST_F(EpiPoseEstTest, Errors) {
  const egp_SpatialGraph graph = projected(face, rotation(1, 0, 0, 0));
  epi_PoseEst empty = estimator(face);
  empty.triangleArrE.size(0);
  epi_PoseEst colinear =
      estimator({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}, {1, 1, 1}, {2, 2, 5}});
  epi_PoseEst writer = estimator(face);
  writer.outGraphIdE = epi_AUX1_SPATIAL_GRAPH;
  epi_PoseEst noReference = estimator(face);
  noReference.refGraphE.ptrE.clear();
  const struct {
    epi_PoseEst* est;
    const char* error;
  } cases[] = {
      {&empty,
       "ert_RangeError void epi_PoseEst::linearRansacInit() const: cannot apply RANSAC "
       "algorithm because triangle array is empty"},
      {&colinear, "because vectors are colinear"},
      {&writer, "cannot write result to graph object of type 'epi_AUX1_SPATIAL_GRAPH'"},
      {&noReference, "no reference graph specified, or file '' not accessible"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(ebs_errorText([&] { estimate(*c.est, graph); }).find(c.error), std::string::npos)
        << c.error;
  }
  epi_PoseEst est = estimator(face);
  epi_CommonDCR raw;
  raw.put(epi_MAIN_SPATIAL_GRAPH, egp_RawGraph());
  raw.setApproved(true);
  EXPECT_NE(ebs_errorText([&] {
              est.in(raw);
            }).find("cannot determine node positions from input RAW graph"),
            std::string::npos);
  epi_CommonDCR none;
  none.setApproved(true);
  EXPECT_NE(ebs_errorText([&] {
              est.in(none);
            }).find("input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier"),
            std::string::npos);
}

TEST_F(EpiPoseEstTest, Records202AndOlder) {
  epi_PoseEst est = estimator(face);
  est.selectGroupMaskE = 0x7u;
  est.maxAvgNodeDeviationE = 1.5f;
  const std::string text = ebs_record(esm_IO_ASCII, est);
  for (const char* part :
       {"epi_PoseEst version =            2.02 \nin graph id =                    "
        "epi_MAIN_SPATIAL_GRAPH\n",
        "select group mask =              0X7\n",
        "pose estimation mode =           epi_LINEAR_RANSAC\nreference graph ebs_ObjectFRef to "
        "egp_SpatialGraph",
        "triangle arr =                   ", "maximal average node deviation = 1.5\n",
        "#### END OF epi_PoseEst ####\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  const ets_Float3DMat truth = rotation(2, 10 * degree, -20 * degree, 15 * degree);
  for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_PoseEst back;
    ebs_readRecord(type, ebs_record(type, est), back);
    EXPECT_EQ(back.selectGroupMaskE.bitsE, 7u);
    EXPECT_FLOAT_EQ(back.maxAvgNodeDeviationE, 1.5f);
    EXPECT_EQ(back.triangleArrE.size(), 3);
    back.selectGroupMaskE = 0xFFFFFFFFu;
    expectNear(estimate(back, projected(face, truth)), truth, 2e-3);
  }
  // 2.01 carries a trafo threshold before the deviation, read and dropped.
  std::string v201 = text;
  v201.replace(v201.find("2.02"), 4, "2.01");
  v201.insert(v201.find("maximal average"), "trafo threshold = 9\n");
  epi_PoseEst old;
  ebs_readRecord(esm_IO_ASCII, v201, old);
  EXPECT_FLOAT_EQ(old.maxAvgNodeDeviationE, 1.5f);
  std::string v203 = text;
  v203.replace(v203.find("2.02"), 4, "2.03");
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, v203, old); }), "");

  // A binary mode without a name is refused before the estimator takes it.
  std::string binary = ebs_record(esm_IO_BINARY, est);
  const std::string masks = le32(0x7u) + le32(0xFFFFFFFFu) + le32(epi_LINEAR_RANSAC);
  const size_t at = binary.find(masks);
  ASSERT_NE(at, std::string::npos);
  binary.replace(at + 8, 4, le32(9));
  epi_PoseEst kept;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, binary, kept); }), "");
  EXPECT_EQ(kept.poseEstModeE, epi_LINEAR_RANSAC);
}

}  // namespace
