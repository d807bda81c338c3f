// Track filters: the Kalman filter against a textbook constant-velocity
// filter, its degenerate cases, the graph filters' weights, resets and pose
// rebuilding, and the records.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_filter.h"
#include "vision/vtr/vtr_library.h"

namespace {

class VtrFilterTest : public testing::Test {
 protected:
  void SetUp() override { vtr_init(); }
};

// The textbook two-state filter: x' = F x, P' = F P F^T + Q with
// F = [[1, dt], [0, 1]], then the scalar measurement update with H = [1, 0].
struct Textbook {
  double x = 0, v = 0, p00 = 0, p11 = 0, p01 = 0;

  // The predicted covariance, before the update.
  double pp00 = 0, pp11 = 0, pp01 = 0;

  void step(double dtA, double zA, double qxA, double qyA, double qzA, double rA) {
    const double xp = x + v * dtA;
    pp00 = p00 + 2 * dtA * p01 + dtA * dtA * p11 + qxA;
    pp01 = p01 + dtA * p11 + qzA;
    pp11 = p11 + qyA;
    const double s = pp00 + rA;
    const double k0 = pp00 / s, k1 = pp01 / s, e = zA - xp;
    x = xp + k0 * e;
    v = v + k1 * e;
    p00 = (1 - k0) * pp00;
    p01 = (1 - k0) * pp01;
    p11 = pp11 - k1 * pp01;
  }
};

vtr_KalmanScalarFilter kalman(ets_Float3DVec pInitA, ets_Float3DVec qA, float rA) {
  vtr_KalmanScalarFilter filter;
  filter.pInitE = pInitA;
  filter.qE = qA;
  filter.rE = rA;
  filter.reset();
  return filter;
}

TEST_F(VtrFilterTest, KalmanMatchesTextbookFilterWhereTheCrossTermStartsAtZero) {
  // Each step starts both filters from the same state with P01 = 0, where
  // the prediction rules agree; over a track of varying steps.
  const struct {
    double dt;
    float z;
  } steps[] = {{1.0, 3.0f}, {0.5, 4.2f}, {2.0, 3.1f}, {0.25, 9.0f}, {1.0, -2.0f}};
  vtr_KalmanScalarFilter filter = kalman({4, 2, 0}, {0.5f, 0.25f, 0.125f}, 2.0f);
  filter.process(10.0, 1.0f);
  Textbook book{1.0, 0.0, 4.0, 2.0, 0.0};
  double time = 10.0;
  for (const auto& s : steps) {
    filter.p01E = 0.0f;
    book = Textbook{filter.valueE, filter.velocityE, filter.p00E, filter.p11E, 0.0};
    time += s.dt;
    const float out = filter.process(time, s.z);
    book.step(s.dt, s.z, 0.5, 0.25, 0.125, 2.0);
    EXPECT_NEAR(out, book.x, 1e-4 * (1 + std::fabs(book.x))) << time;
    EXPECT_NEAR(filter.velocityE, book.v, 1e-4) << time;
    EXPECT_NEAR(filter.p00E, book.p00, 1e-5) << time;
    EXPECT_NEAR(filter.p11E, book.p11, 1e-5) << time;
    EXPECT_NEAR(filter.p01E, book.p01, 1e-5) << time;
  }
}

TEST_F(VtrFilterTest, KalmanPredictionLeavesThePreviousCrossTermOut) {
  vtr_KalmanScalarFilter filter = kalman({0, 0, 0}, {0.1f, 0.2f, 0.3f}, 1.0f);
  filter.process(0.0, 0.0f);
  filter.valueE = 1.0f;
  filter.velocityE = 0.5f;
  filter.p00E = 2.0f;
  filter.p11E = 1.0f;
  filter.p01E = 0.75f;
  Textbook book{1.0, 0.5, 2.0, 1.0, 0.75};
  filter.process(2.0, 3.0f);
  book.step(2.0, 3.0, 0.1, 0.2, 0.3, 1.0);

  // P00' (with the previous P01), P11' and the value update are textbook.
  EXPECT_NEAR(filter.valueE, book.x, 1e-5);
  EXPECT_NEAR(filter.p00E, book.p00, 1e-5);
  // P01' = dt P11 + q.z = 2.3, not the textbook's 3.05.
  const double pp00 = 2.0 + 0.1 + 2 * 2 * 0.75 + 4 * 1.0;
  const double k0 = pp00 / (pp00 + 1.0), k1 = 2.3 / (pp00 + 1.0);
  EXPECT_NEAR(filter.p01E, 2.3 * (1 - k0), 1e-5);
  EXPECT_NEAR(filter.p11E, 1.2 - k1 * 2.3, 1e-5);
  EXPECT_NEAR(filter.velocityE, 0.5 + k1 * (3.0 - 2.0), 1e-5);
  EXPECT_GT(std::fabs(filter.p01E - book.p01), 0.05);
}

TEST_F(VtrFilterTest, KalmanStartsTakesMeansAndSkipsTheCorrectionWithoutVariance) {
  // After reset the first value is the state; at dt = 0 two values average.
  vtr_KalmanScalarFilter mean = kalman({1, 0, 0}, {0, 0, 0}, 1.0f);
  EXPECT_FLOAT_EQ(mean.process(5.0, 2.0f), 2.0f);
  EXPECT_FLOAT_EQ(mean.valueE, 2.0f);
  EXPECT_FLOAT_EQ(mean.process(5.0, 4.0f), 3.0f);
  EXPECT_FLOAT_EQ(mean.predict(5.0), 3.0f);

  // S = 0: the prediction becomes the value, the covariance stays zero.
  vtr_KalmanScalarFilter blind = kalman({0, 0, 0}, {0, 0, 0}, 0.0f);
  blind.process(0.0, 5.0f);
  blind.velocityE = 2.0f;
  EXPECT_FLOAT_EQ(blind.process(1.5, 100.0f), 8.0f);
  EXPECT_FLOAT_EQ(blind.predict(2.5), 10.0f);
  EXPECT_EQ(blind.p00E, 0.0f);
  EXPECT_EQ(blind.p11E, 0.0f);
  EXPECT_EQ(blind.p01E, 0.0f);

  // A newly built filter is not reset: its first value is an update from
  // a zero state at time 0.
  vtr_KalmanScalarFilter fresh;
  fresh.pInitE = ets_Float3DVec(1, 0, 0);
  fresh.rE = 1.0f;
  EXPECT_FLOAT_EQ(fresh.process(1.0, 7.0f), 0.0f);
  fresh.reset();
  EXPECT_DOUBLE_EQ(fresh.lastTimeE, -3.4028234663852886e38);
}

struct N {
  int32 id;
  float x, y, z;
};

egp_SpatialGraph graphOf(const std::vector<N>& nodesA) {
  egp_SpatialGraph graph;
  for (const N& n : nodesA) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.pos = ets_Float3DVec(n.x, n.y, n.z);
  }
  return graph;
}

// A model centred at (10, 20, 5), not planar.
egp_SpatialGraph model() {
  return graphOf({{0, 0, 10, 0}, {1, 20, 10, 10}, {2, 20, 30, 0}, {3, 0, 30, 10}, {4, 10, 20, 5}});
}

// modelA centred, mapped by (matA, vecA).
egp_SpatialGraph placed(const egp_SpatialGraph& modelA, const ets_Float3DMat& matA,
                        const ets_Float3DVec& vecA) {
  egp_SpatialGraph graph = modelA;
  const ets_Float3DVec c = graph.center(0xFFFFFFFFu);
  for (int32 i = 0; i < graph.nodeCount(); ++i)
    graph.node(i).pos = matA.map(graph.node(i).pos - c) + vecA;
  return graph;
}

void expectNodes(const egp_SpatialGraph& graphA, const egp_SpatialGraph& expectedA, float tolA) {
  ASSERT_EQ(graphA.nodeCount(), expectedA.nodeCount());
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    EXPECT_NEAR(graphA.node(i).pos.x, expectedA.node(i).pos.x, tolA) << i;
    EXPECT_NEAR(graphA.node(i).pos.y, expectedA.node(i).pos.y, tolA) << i;
    EXPECT_NEAR(graphA.node(i).pos.z, expectedA.node(i).pos.z, tolA) << i;
  }
}

TEST_F(VtrFilterTest, RigidFilterWithoutScalarFiltersPlacesTheModelAtTheMeasuredPose) {
  vtr_RigidFilter filter;
  filter.refGraphE = model();
  const ets_Float3DMat rotation = vde_poseMat({12, -8, 20}, vde_EULER_CONVENTION_1);
  const egp_SpatialGraph in = placed(model(), rotation * 1.5f, {100, 80, 0});
  egp_SpatialGraph out;
  EXPECT_FLOAT_EQ(filter.process(0.7f, 1.0, in, out), 0.7f);
  EXPECT_NEAR(filter.tiltE, 12, 1e-3);
  EXPECT_NEAR(filter.panE, -8, 1e-3);
  EXPECT_NEAR(filter.rollE, 20, 1e-3);
  EXPECT_NEAR(filter.scaleE, std::log(std::pow(3.375f, 0.333f)), 1e-5);
  // exp(0.999 ln 1.5) is 0.06 % short of 1.5.
  const float scale = std::exp(filter.scaleE);
  expectNodes(out, placed(model(), rotation * scale, {100, 80, 0}), 1e-3f);
  expectNodes(out, in, 0.02f);

  // predict without filters repeats the stored pose.
  egp_SpatialGraph predictedGraph;
  EXPECT_FLOAT_EQ(filter.predict(9.0, predictedGraph), 0.7f);
  expectNodes(predictedGraph, out, 1e-4f);
}

TEST_F(VtrFilterTest, PlanarFilterScaleOfADoubledFaceIsTheThirdRootOfItsDeterminant) {
  vtr_RigidPlanarFilter filter;
  filter.refGraphE = graphOf({{0, 0, 0, 0}, {1, 40, 0, 0}, {2, 40, 50, 0}, {3, 0, 50, 0}});
  const float angle = 0.3f;
  const ets_Float3DMat turn(2 * std::cos(angle), -2 * std::sin(angle), 0, 2 * std::sin(angle),
                            2 * std::cos(angle), 0, 0, 0, 2);
  const egp_SpatialGraph face =
      graphOf({{0, 0, 0, 0}, {1, 40, 0, 0}, {2, 40, 50, 0}, {3, 0, 50, 0}});
  const egp_SpatialGraph in = placed(face, turn, {200, 150, 0});
  egp_SpatialGraph out;
  filter.process(1.0f, 0.0, in, out);
  EXPECT_NEAR(filter.xE, 200, 1e-3);
  EXPECT_NEAR(filter.yE, 150, 1e-3);
  EXPECT_NEAR(filter.rollE, angle, 1e-5);
  EXPECT_NEAR(filter.scaleE, std::log(std::pow(4.0f, 0.333f)), 1e-5);
  // The rebuilt face is 1.59 times the model, not twice.
  const ets_Float3DVec d = out.node(1).pos - out.node(0).pos;
  EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y) / 40.0f, 1.586f, 1e-3);
  EXPECT_NEAR(std::atan2(d.y, d.x), angle, 1e-5);
}

TEST_F(VtrFilterTest, GraphFilterWeightsResetsAndPrediction) {
  vtr_RigidPlanarFilter filter;
  filter.refGraphE = graphOf({{0, 0, 0, 0}, {1, 40, 0, 0}, {2, 40, 50, 0}, {3, 0, 50, 0}});
  filter.xFilterE = kalman({1, 0, 0}, {0, 0, 0}, 1.0f);
  egp_SpatialGraph out;
  // Before any measurement: 0 and the centred model.
  EXPECT_EQ(filter.predict(0.0, out), 0.0f);
  EXPECT_NEAR(out.node(0).pos.x, -20, 1e-5);
  EXPECT_NEAR(out.node(0).pos.y, -25, 1e-5);
  EXPECT_EQ(filter.xE, 0.0f);

  const auto at = [](float xA) {
    return placed(graphOf({{0, 0, 0, 0}, {1, 40, 0, 0}, {2, 40, 50, 0}, {3, 0, 50, 0}}),
                  ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), {xA, 0, 0});
  };
  // Weight = smoothness / confidence: 2 / 0.5 = 4, so K0 = 1 / (1 + 4).
  filter.smoothness(2.0f);
  filter.process(0.5f, 1.0, at(10), out);
  filter.process(0.5f, 1.0, at(20), out);
  EXPECT_NEAR(filter.xE, 12.0f, 1e-4);
  // Confidence 0: the weight is the smoothness, K0 = P00 / (P00 + 2).
  filter.process(0.0f, 1.0, at(30), out);
  const float p00 = 1.0f - 1.0f / 5.0f;
  EXPECT_NEAR(filter.xE, 12.0f + p00 / (p00 + 2.0f) * 18.0f, 1e-4);
  EXPECT_NEAR(out.center(0xFFFFFFFFu).x, filter.xE, 1e-4);
  EXPECT_FLOAT_EQ(filter.predict(1.0, out), 0.0f);  // the last confidence

  // Setting the smoothness restarts the scalar filters: the next value is
  // taken as it is.
  filter.smoothness(1.0f);
  filter.process(1.0f, 2.0, at(50), out);
  EXPECT_FLOAT_EQ(filter.xE, 50.0f);
  filter.reset();
  EXPECT_EQ(filter.predict(3.0, out), 0.0f);
}

// A model node in no group is one of the model's nodes all the same: it is
// centred with the others and placed at the pose, and the principal matrix
// follows the pose; the result is that of the model with every node in a
// group.
TEST_F(VtrFilterTest, GraphFiltersPlaceAModelNodeInNoGroupLikeAnyOther) {
  const ets_Float3DMat rotation = vde_poseMat({12, -8, 20}, vde_EULER_CONVENTION_1);
  const egp_SpatialGraph in = placed(model(), rotation * 1.5f, {100, 80, 0});
  egp_SpatialGraph grouped = model();
  for (int32 i = 0; i < grouped.nodeCount(); ++i) grouped.node(i).bf = ebs_BitField(1u);
  egp_SpatialGraph ungrouped = grouped;
  ungrouped.node(0).bf = ebs_BitField(0u);
  const auto expectSame = [](const egp_SpatialGraph& aA, const egp_SpatialGraph& bA) {
    expectNodes(aA, bA, 1e-3f);
    for (int32 r = 0; r < 3; ++r)
      for (int32 c = 0; c < 3; ++c) EXPECT_NEAR(aA.principalMat(r, c), bA.principalMat(r, c), 1e-5);
  };
  vtr_RigidFilter rigid, rigidGrouped;
  vtr_RigidPlanarFilter planar, planarGrouped;
  rigid.refGraphE = ungrouped;
  rigidGrouped.refGraphE = grouped;
  planar.refGraphE = ungrouped;
  planarGrouped.refGraphE = grouped;
  egp_SpatialGraph out, expected;
  // The centred model before any measurement.
  rigid.predict(0.0, out);
  rigidGrouped.predict(0.0, expected);
  expectSame(out, expected);
  EXPECT_NEAR(out.node(0).pos.x, -10, 1e-5);
  planar.predict(0.0, out);
  expectSame(out, expected);
  rigid.process(1.0f, 1.0, in, out);
  rigidGrouped.process(1.0f, 1.0, in, expected);
  expectSame(out, expected);
  // The planar fit is exact for a turn in the image plane.
  const egp_SpatialGraph turned =
      placed(model(), vde_poseMat({0, 0, 20}, vde_EULER_CONVENTION_1) * 1.5f, {100, 80, 0});
  planar.process(1.0f, 1.0, turned, out);
  planarGrouped.process(1.0f, 1.0, turned, expected);
  expectSame(out, expected);
  planar.predict(2.0, out);
  planarGrouped.predict(2.0, expected);
  expectSame(out, expected);
}

TEST_F(VtrFilterTest, GraphFiltersWithoutReferenceGraphNameTheOperation) {
  vtr_RigidFilter rigid;
  vtr_RigidPlanarFilter planar;
  egp_SpatialGraph out;
  const egp_SpatialGraph in = model();
  EXPECT_EQ(ebs_errorText([&] { rigid.process(1, 0, in, out); }),
            "ert_Error float vtr_RigidFilter::process( float confidenceA, double timeStampA, const "
            "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\nreference graph "
            "missing");
  EXPECT_EQ(ebs_errorText([&] { rigid.predict(0, out); }),
            "ert_Error float vtr_RigidFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) "
            "const:\nreference graph missing");
  EXPECT_EQ(
      ebs_errorText([&] { planar.process(1, 0, in, out); }),
      "ert_Error float vtr_RigidPlanarFilter::process( float confidenceA, double timeStampA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\nreference graph "
      "missing");
  EXPECT_EQ(
      ebs_errorText([&] { planar.predict(0, out); }),
      "ert_Error float vtr_RigidPlanarFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) "
      "const:\nreference graph missing");
}

TEST_F(VtrFilterTest, RecordsRoundTripAndCopyOnlyTheParameters) {
  vtr_RigidFilter filter;
  filter.refGraphE = model();
  filter.xFilterE = kalman({1, 2, 3}, {0.5f, 0.25f, 0.125f}, 4.0f);
  filter.rollFilterE = kalman({9, 8, 7}, {0, 0, 0}, 0.5f);
  filter.smoothnessE = 3.5f;
  filter.resetFlagE = false;
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, filter);
    vtr_RigidFilter back;
    ebs_readRecord(type, bytes, back);
    EXPECT_EQ(ebs_record(type, back), bytes);
    EXPECT_TRUE(back.yFilterE.isEmpty());
    const auto& x = static_cast<const vtr_KalmanScalarFilter&>(
        back.xFilterE.object(vtr_KalmanScalarFilter().classId()));
    EXPECT_FLOAT_EQ(x.qE.y, 0.25f);
    EXPECT_FLOAT_EQ(x.rE, 4.0f);
    EXPECT_FLOAT_EQ(back.smoothnessE, 3.5f);
  }
  const std::string text = ebs_record(esm_IO_ASCII, filter);
  for (const char* label : {"\nref graph =    ", "\nx filter =     ", "\nscale filter = ",
                            "\ntilt filter =  ", "\nsmoothness = 3.5"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  const std::string kalmanText =
      ebs_record(esm_IO_ASCII, filter.xFilterE.object(vtr_KalmanScalarFilter().classId()));
  for (const char* label : {"\np init = ", "\nq =      ", "\nr =      4"})
    EXPECT_NE(kalmanText.find(label), std::string::npos) << label;

  // A binary 1.00 record carries a second version header.
  std::string old = ebs_record(esm_IO_BINARY, filter);
  ASSERT_EQ(old.substr(6, 4), le32(101));
  old.replace(6, 4, le32(100) + le32(100));
  vtr_RigidFilter fromOld;
  EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, old, fromOld), static_cast<int64>(old.size()));
  EXPECT_FLOAT_EQ(fromOld.smoothnessE, 3.5f);

  // Assignment: deep copies and the smoothness; the working state stays.
  vtr_RigidFilter copy;
  copy = filter;
  EXPECT_TRUE(copy.resetFlagE);
  static_cast<vtr_KalmanScalarFilter&>(copy.xFilterE.object(vtr_KalmanScalarFilter().classId()))
      .rE = 99.0f;
  EXPECT_FLOAT_EQ(static_cast<const vtr_KalmanScalarFilter&>(
                      filter.xFilterE.object(vtr_KalmanScalarFilter().classId()))
                      .rE,
                  4.0f);

  vtr_RigidPlanarFilter planar;
  planar.refGraphE = model();
  planar.scaleFilterE = kalman({1, 1, 1}, {0, 0, 0}, 1.0f);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytes = ebs_record(type, planar);
    vtr_RigidPlanarFilter back;
    ebs_readRecord(type, bytes, back);
    EXPECT_EQ(ebs_record(type, back), bytes);
  }
  EXPECT_EQ(ebs_record(esm_IO_ASCII, planar).find("pan filter"), std::string::npos);
}

}  // namespace
