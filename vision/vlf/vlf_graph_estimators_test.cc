/*
 * Checks the pose estimator and the graph merger on tiny graphs whose results can be worked out by
 * hand. The models carry depth while the views they are fitted to are flat, so the depth of a
 * direction must come from the model. One extra model node, which the view does not have, serves
 * as the second point of most directions. Errors are compared by their full text, records by
 * writing, reading and writing again, and the merger by a table of id lists and balances.
 */
#include "vision/vlf/vlf_graph_estimators.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_test_face.h"

namespace {

class VlfGraphEstimatorsTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

// A non-planar model whose orthographic view is graphA's x and y.
egp_SpatialGraph model(const ets_Float3DVec& shiftA, const ets_Float3DVec& extraA) {
  // Node 5 has no partner in the view, so extraA sets the measured direction without taking part
  // in the fit. The shift below moves it together with the other nodes.
  egp_SpatialGraph g =
      vlf_graphOf({{0, {0, 0, 0}}, {1, {10, 0, 0}}, {2, {0, 10, 0}}, {3, {0, 0, 10}}, {5, extraA}});
  g.translate(shiftA);
  return g;
}

egp_SpatialGraph view(float scaleA) {
  return vlf_graphOf(
      {{0, {0, 0, 0}}, {1, {10 * scaleA, 0, 0}}, {2, {0, 10 * scaleA, 0}}, {3, {0, 0, 0}}});
}

vlf_TwoPointPoseEstimator estimator(const egp_SpatialGraph& g1A, const egp_SpatialGraph& g2A,
                                    int32 id2A, bool sphericA) {
  vlf_TwoPointPoseEstimator e;
  e.graph1E = g1A;
  e.graph2E = g2A;
  e.id1E = 0;
  e.id2E = id2A;
  e.sphericZCorrectionE = sphericA;
  return e;
}

// Rows (0, 1, 0) x d, d x (1, 0, 0) and d of the unit direction d.
void expectRowsOf(const ets_Float3DMat& matA, double dxA, double dyA, double dzA) {
  const double n = std::sqrt(dxA * dxA + dyA * dyA + dzA * dzA);
  const double d[3] = {dxA / n, dyA / n, dzA / n};
  const double expected[3][3] = {{d[2], 0, -d[0]}, {0, d[2], -d[1]}, {d[0], d[1], d[2]}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(matA(r, c), expected[r][c], 2e-4) << r << c;
  }
  // Third row unit, the first two orthogonal to it, determinant dz.
  EXPECT_NEAR(matA.det(), d[2], 2e-4);
}

TEST_F(VlfGraphEstimatorsTest, DirectionBetweenTheTwoModelPointsGivesThePoseRows) {
  ets_Float3DMat m;
  const egp_SpatialGraph plain = model({0, 0, 0}, {3, 4, 10});
  // From node 0 to node 3 the direction is (0, 0, 10), straight along z, which must give the
  // identity.
  estimator(plain, plain, 3, false).process(view(1), m);
  expectRowsOf(m, 0, 0, 1);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m(r, c), r == c ? 1 : 0, 2e-4);
  }
  estimator(plain, plain, 5, false).process(view(1), m);
  expectRowsOf(m, 3, 4, 10);

  struct Case {
    ets_Float3DVec shift2;  // graph 2 shifted: the fit cancels it, D does not
    ets_Float3DVec extra;   // node 5 of graph 2 before the shift
    float scale;
    bool spheric;
    double dx, dy, dz;
  };
  // D = |p2 - p1| in model coordinates, L the view's scale.
  const double far = std::sqrt(103.0 * 103 + 16 + 100);
  // The shift changes p2 in model coordinates. Shifted by 100 it is (103, 4, 10), so the corrected
  // depth is sqrt(10725 - 25), about 103.4, instead of 10. Shifted by (-2.5, -4, -10) it is (0.5,
  // 0, 0): a distance of 0.5 is shorter than the 5 seen in x and y, and the depth is held at 0.
  for (const Case& c : {
           // Doubling the view doubles d but keeps its direction. The corrected row agrees with
           // the plain one because the models share a frame: the rebuilt depth is sqrt(500 - 100)
           // = 20.
           Case{{0, 0, 0}, {3, 4, 10}, 2, false, 6, 8, 20},
           Case{{0, 0, 0}, {3, 4, 10}, 2, true, 6, 8, 20},
           Case{{100, 0, 0}, {3, 4, 10}, 1, false, 3, 4, 10},
           Case{{100, 0, 0}, {3, 4, 10}, 1, true, 3, 4, std::sqrt(far * far - 25)},
           Case{{-2.5f, -4, -10}, {3, 4, 10}, 1, true, 3, 4, 0},
       }) {
    estimator(plain, model(c.shift2, c.extra), 5, c.spheric).process(view(c.scale), m);
    SCOPED_TRACE(testing::Message() << c.shift2.x << " " << c.spheric);
    expectRowsOf(m, c.dx, c.dy, c.dz);
  }
}

TEST_F(VlfGraphEstimatorsTest, NodesInNoGroupAreFittedLikeAnyOther) {
  const egp_SpatialGraph plain = model({0, 0, 0}, {3, 4, 10});
  ets_Float3DMat expected;
  estimator(plain, plain, 5, true).process(view(2), expected);
  for (const egp_GroupCase& c : egp_groupCases) {
    const egp_SpatialGraph g = egp_withGroups(plain, c.bits, c.oddBits);
    ets_Float3DMat m;
    estimator(g, g, 5, true).process(egp_withGroups(view(2), c.bits, c.oddBits), m);
    for (int r = 0; r < 3; ++r) {
      // The group bits must not enter the arithmetic at all, hence exact equality instead of a
      // tolerance.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(m(r, k), expected(r, k)) << c.bits << c.oddBits;
    }
  }
}

TEST_F(VlfGraphEstimatorsTest, MissingGraphsAndIdsAreRefused) {
  const egp_SpatialGraph plain = model({0, 0, 0}, {3, 4, 10});
  ets_Float3DMat m;
  const char* signature =
      "ert_Error void vlf_TwoPointPoseEstimator::process( const egp_SpatialGraph& graphA, "
      "ets_Float3DMat& outPoseMatA ) const:\n";
  vlf_TwoPointPoseEstimator e;
  EXPECT_EQ(ebs_errorText([&] { e.process(view(1), m); }),
            std::string(signature) + "missing or incorrect graph 1");
  e.graph1E = plain;
  // An object of another class is refused with the same words as an empty reference.
  e.graph2E = ebs_IntArr();
  EXPECT_EQ(ebs_errorText([&] { e.process(view(1), m); }),
            std::string(signature) + "missing or incorrect graph 2");
  vlf_TwoPointPoseEstimator noId1 = estimator(plain, plain, 3, false);
  // The model has nodes 0, 1, 2, 3 and 5, so 7 here and 9 below are unknown ids.
  noId1.id1E = 7;
  EXPECT_EQ(ebs_errorText([&] { noId1.process(view(1), m); }),
            std::string(signature) + "id 1 (7) is no node of graph 1");
  EXPECT_EQ(ebs_errorText([&] { estimator(plain, plain, 9, false).process(view(1), m); }),
            std::string(signature) + "id 2 (9) is no node of graph 2");
}

TEST_F(VlfGraphEstimatorsTest, RecordsRoundTrip) {
  // Graph 2 has no node 5, yet the record is valid: ids are looked up in process, not when writing
  // or reading. Using two different graphs also reveals a swap of the two fields.
  vlf_TwoPointPoseEstimator e = estimator(model({0, 0, 0}, {1, 2, 3}), view(2), 5, true);
  vlf_SelectiveGraphMerger g;
  g.idArr1E.append(4);
  g.idArr2E.append(7);
  g.matBalanceE = 0.25f;
  g.nodeBalanceE = 0.75f;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vlf_TwoPointPoseEstimator e2;
    const std::string record = ebs_record(io, e);
    ebs_readRecord(io, record, e2);
    EXPECT_EQ(ebs_record(io, e2), record);
    vlf_SelectiveGraphMerger g2;
    ebs_readRecord(io, ebs_record(io, g), g2);
    EXPECT_EQ(ebs_record(io, g2), ebs_record(io, g));
  }
  const std::string text = ebs_record(esm_IO_ASCII, e);
  EXPECT_NE(text.find("\nid 2 =                 5\nspheric z correction = true\n"),
            std::string::npos)
      << text;
  // The merger's labels are optional: only the node balance here.
  vlf_SelectiveGraphMerger partial;
  ebs_readRecord(esm_IO_ASCII, "vlf_SelectiveGraphMerger 1.00 node balance = 0.125", partial);
  EXPECT_EQ(partial.nodeBalanceE, 0.125f);
  EXPECT_EQ(partial.matBalanceE, 0.0f);
  EXPECT_EQ(partial.idArr1E.size(), 0);
}

ebs_IntArr ids(std::initializer_list<int32> idsA) {
  ebs_IntArr arr;
  for (int32 id : idsA) arr.append(id);
  return arr;
}

TEST_F(VlfGraphEstimatorsTest, MergerTakesListedNodesAndBlends) {
  egp_SpatialGraph g1 = vlf_graphOf({{1, {0, 0, 0}}, {2, {10, 0, 0}}, {3, {0, 10, 0}}});
  egp_SpatialGraph g2 = vlf_graphOf({{2, {20, 0, 0}}, {3, {0, 30, 0}}, {4, {5, 5, 5}}});
  // With this matrix, element (0, 1) of the blend equals the mat balance and (0, 0) equals 1 minus
  // it, since graph 1 contributes 0 and 1 there.
  g2.principalMat = ets_Float3DMat(0, 1, 0, -1, 0, 0, 0, 0, 1);
  struct Case {
    ebs_IntArr arr1, arr2;
    float matBalance, nodeBalance;
    std::vector<std::pair<int32, ets_Float3DVec>> nodes;
    float mat01;  // element (0, 1) of the blended principal matrix
  };
  // In the first row node 2 is 0.5 * 10 + 0.5 * 20 = 15 and node 3 is 5 + 15 = 20, while 1 and 4
  // come from their single source. Empty lists still blend the matrices: a balance of 0.25 gives
  // 0.25 with no nodes at all.
  const Case cases[] = {
      {ids({1, 2, 3}),
       ids({2, 3, 4}),
       0,
       0.5f,
       {{1, {0, 0, 0}}, {2, {15, 0, 0}}, {3, {0, 20, 0}}, {4, {5, 5, 5}}},
       0},
      {ids({2, 3}), ids({2, 3}), 0, 0, {{2, {10, 0, 0}}, {3, {0, 10, 0}}}, 0},
      {ids({2, 3}), ids({2, 3}), 1, 1, {{2, {20, 0, 0}}, {3, {0, 30, 0}}}, 1},
      {ids({}), ids({}), 0.25f, 0.5f, {}, 0.25f},
      // Listed for both, present only in graph 2: taken unblended.
      {ids({4}), ids({4}), 0, 0.5f, {{4, {5, 5, 5}}}, 0},
      // Each id from the one graph that lists it.
      {ids({2}), ids({3}), 0, 0.5f, {{2, {10, 0, 0}}, {3, {0, 30, 0}}}, 0},
  };
  for (const Case& c : cases) {
    vlf_SelectiveGraphMerger merger;
    merger.idArr1E = c.arr1;
    merger.idArr2E = c.arr2;
    merger.matBalanceE = c.matBalance;
    merger.nodeBalanceE = c.nodeBalance;
    // Made anew for each row, because merge overwrites it.
    egp_SpatialGraph out = g1;  // the output may be an input
    merger.merge(out, g2, out);
    // An assertion rather than an expectation, since the loop below indexes c.nodes by the node
    // count of the output.
    ASSERT_EQ(out.nodeCount(), static_cast<int32>(c.nodes.size()));
    for (int32 i = 0; i < out.nodeCount(); ++i) {
      EXPECT_EQ(out.node(i).id, c.nodes[i].first);
      EXPECT_TRUE(out.node(i).pos == c.nodes[i].second) << c.nodes[i].first;
    }
    EXPECT_FLOAT_EQ(out.principalMat(0, 1), c.mat01);
    EXPECT_FLOAT_EQ(out.principalMat(0, 0), 1 - c.matBalance);
  }
}

}  // namespace
