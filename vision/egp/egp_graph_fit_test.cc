// Graph metrics and fits over shared landmarks: the pairing rules, the
// similarity, the least-squares matrix and its completion, the rigid fit's
// flag cases and the two records.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"

namespace {

class EgpGraphFitTest : public testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so egp_init runs before every one of them and has
  // to tolerate repeated calls in one process.
  void SetUp() override { egp_init(); }
};

// One landmark for graphOf. The default bf is non-empty, so a node written with four values can
// pair; a fifth value of 0 takes it out of every group.
struct N {
  int32 id;
  float x, y, z;
  uint32 bf = 0x80000000u;
};

// Nodes are inserted in list order, so a position in the braces is the node index that the pairing
// test expects. The static cast relies on insertNode creating egp_SpatialNode objects in a spatial
// graph.
egp_SpatialGraph graphOf(const std::vector<N>& nodesA) {
  egp_SpatialGraph graph;
  for (const N& n : nodesA) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = n.id;
    node.bf = n.bf;
    node.pos = ets_Float3DVec(n.x, n.y, n.z);
  }
  return graph;
}

// The array is sized before it is filled by index. An empty list gives an empty array, which some
// tests use as a start and resize themselves.
ets_Float3DVecArr points(const std::vector<ets_Float3DVec>& pointsA) {
  ets_Float3DVecArr arr;
  arr.size(static_cast<int32>(pointsA.size()));
  for (size_t i = 0; i < pointsA.size(); ++i) arr[static_cast<int32>(i)] = pointsA[i];
  return arr;
}

// The streamed index is 3 * row + column, so a failure at 5 means row 1, column 2. A tolerance of
// 0 asks for exact equality.
void expectMat(const ets_Float3DMat& matA, const ets_Float3DMat& expectedA, float toleranceA) {
  for (int32 i = 0; i < 9; ++i) EXPECT_NEAR(matA.arrE[i], expectedA.arrE[i], toleranceA) << i;
}

TEST_F(EgpGraphFitTest, PairingKeepsSharedNonNegativeIdsOfGroupedNodesInSourceOrder) {
  const egp_SpatialGraph g1 = graphOf(
      {{7, 0, 0, 0}, {-1, 0, 0, 0}, {3, 0, 0, 0}, {5, 0, 0, 0, 0}, {9, 0, 0, 0}, {4, 0, 0, 0}});
  const egp_SpatialGraph g2 =
      graphOf({{4, 0, 0, 0}, {3, 0, 0, 0}, {-1, 0, 0, 0}, {5, 0, 0, 0}, {7, 0, 0, 0}});
  ebs_IntArr i1, i2;
  egp_pairNodes(g1, g2, i1, i2);
  // Id 5 has an empty group field in g1, id 9 is only in g1, -1 never pairs.
  ASSERT_EQ(i1.size(), 3);
  // Read as columns: id 7 is node 0 of g1 and node 4 of g2, id 3 is 2 and 1, id 4 is 5 and 0. The
  // first graph sets the order, although g2 lists these ids the other way round.
  const int32 expected1[] = {0, 2, 5}, expected2[] = {4, 1, 0};
  for (int32 k = 0; k < 3; ++k) {
    EXPECT_EQ(i1[k], expected1[k]);
    EXPECT_EQ(i2[k], expected2[k]);
  }
}

TEST_F(EgpGraphFitTest, SpatialSimilarityFallsWithDisplacementRelativeToTheSmallerSet) {
  // The shared landmarks lie at x = 0 and x = 2, so their mean is 1 and their rms radius is 1. The
  // node with id -1 lies far off and would change every expected value if it took part.
  const egp_SpatialGraph base = graphOf({{1, 0, 0, 0}, {2, 2, 0, 0}, {-1, 50, 50, 0}});
  struct Case {
    const char* name;
    egp_SpatialGraph other;
    float sim;
  };
  // The first case swaps the node order and gives other z values but still expects 1: nodes are
  // matched by id and only x and y count. In the point-like case s is 0, so the quotient is 0
  // whatever the displacement. In the last case each node moves by (10, 10), so the mean squared
  // displacement is 200.
  const Case cases[] = {
      {"identical", graphOf({{2, 2, 0, 5}, {1, 0, 0, 9}}), 1},
      // rms radius 1, every node moved by 1
      {"shifted by the radius", graphOf({{1, 1, 0, 0}, {2, 3, 0, 0}}), 0.5f},
      {"one shared node", graphOf({{1, 0, 0, 0}, {3, 2, 0, 0}}), 0},
      {"point-like set", graphOf({{1, 4, 4, 0}, {2, 4, 4, 0}}), 0},
      // s is the smaller rms radius (1, not 3); e = 16 over k = 2.
      {"larger second set", graphOf({{1, 0, 0, 0}, {2, 6, 0, 0}}), 1 / (std::sqrt(8.0f) + 1)},
      {"moved far", graphOf({{1, 10, 10, 0}, {2, 12, 10, 0}}), 1 / (std::sqrt(200.0f) + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(egp_spatialSim(base, c.other), c.sim);
    // Swapping the graphs must not change the result, since s is the smaller of the two radii.
    EXPECT_FLOAT_EQ(egp_spatialSim(c.other, base), c.sim);
  }
  egp_StdGraphMetric metric;
  EXPECT_FLOAT_EQ(metric.similarity(base, cases[1].other), 0.5f);
  // A graph of another class is refused by sim itself, even when only the second argument is
  // wrong.
  egp_RawGraph raw;
  EXPECT_EQ(ebs_errorText([&] { metric.sim(base, raw); }),
            "ert_Error float egp_StdGraphMetric::sim( const egp_Graph& graph1A, const egp_Graph& "
            "graph2A ) const:\nboth graphs must be egp_SpatialGraph");
}

TEST_F(EgpGraphFitTest, TransformMatFitsAndCompletesScaledRotations) {
  // The points spread in all three directions. In a common plane they would leave the matrix
  // undetermined.
  const ets_Float3DVecArr src = points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}});
  expectMat(egp_transformMat(src, src, true), ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), 1e-5f);

  // Twice a rotation by 30 degrees about x, observed without z: the
  // completion recovers the whole matrix; a mirrored image gives the
  // negated third row.
  const float c = std::cos(static_cast<float>(M_PI / 6)),
              s = std::sin(static_cast<float>(M_PI / 6));
  // A scaled rotation has as third row the cross product of the first two divided by the scale:
  // (2, 0, 0) x (0, 2c, -2s) = (0, 4s, 4c), and half of it is (0, 2s, 2c). Negating the second row
  // negates this result, which is the mirrored case.
  const ets_Float3DMat turn(2, 0, 0, 0, 2 * c, -2 * s, 0, 2 * s, 2 * c);
  ets_Float3DVecArr flat = points({});
  ets_Float3DVecArr mirrored = points({});
  flat.size(src.size());
  mirrored.size(src.size());
  for (int32 i = 0; i < src.size(); ++i) {
    const ets_Float3DVec p = turn.map(src[i]);
    // The offsets 5 and -1 vanish when the means are subtracted. The constant z of 7 has no
    // spread, so the fitted third row is zero just as with z = 0.
    flat[i] = ets_Float3DVec(p.x + 5, p.y - 1, 7);
    mirrored[i] = ets_Float3DVec(p.x, -p.y, 0);
  }
  expectMat(egp_transformMat(src, flat, false), ets_Float3DMat(2, 0, 0, 0, 2 * c, -2 * s, 0, 0, 0),
            1e-5f);
  expectMat(egp_transformMat(src, flat, true), turn, 1e-4f);
  expectMat(egp_transformMat(src, mirrored, true),
            ets_Float3DMat(2, 0, 0, 0, -2 * c, 2 * s, 0, -2 * s, -2 * c), 1e-4f);

  // A third row of exactly the float nearest to 1e-20, which lies below
  // 1e-20, counts as zero and is completed.
  const float tiny = 1e-20f;
  // The points are symmetric about the origin, so both means are zero. The x values have a square
  // sum of 2 and their products with the destination z sum to 2 * tiny, which makes entry (2, 0)
  // exactly tiny.
  const ets_Float3DVecArr axes =
      points({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
  const ets_Float3DVecArr tilted =
      points({{1, 0, tiny}, {-1, 0, -tiny}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, 0}});
  // The case only tests the threshold if the uncompleted fit really holds this exact value, so the
  // test stops here otherwise.
  ASSERT_EQ(egp_transformMat(axes, tilted, false)(2, 0), tiny);
  expectMat(egp_transformMat(axes, tilted, true), ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), 1e-6f);

  // Empty input is an error only when completion is asked for; without it the result is the
  // default matrix.
  expectMat(egp_transformMat(points({}), points({}), false), ets_Float3DMat(), 0);
  // Without spread there is no rotation to complete.
  const ets_Float3DVecArr same = points({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  for (const ets_Float3DVecArr& arr : {same, points({})}) {
    EXPECT_EQ(ebs_errorText([&] { egp_transformMat(arr, arr, true); }),
              "ert_Error egp_transformMat(): the fitted map is degenerate; its third row cannot "
              "be completed");
  }
  // Five source points against three destination points are refused whatever the completion flag
  // says.
  EXPECT_EQ(ebs_errorText([&] { egp_transformMat(src, same, false); }),
            "ert_Error egp_transformMat(): position arrays have different size");
}

// The least-squares M of b = M a over centred points, from the normal
// equations M A = B solved in double by Cramer's rule.
ets_Float3DMat leastSquaresMat(const ets_Float3DVecArr& srcA, const ets_Float3DVecArr& dstA) {
  // A reference for the fit under test, computed independently of it. The source points must not
  // lie in one plane, which takes at least four of them; otherwise the determinant divided by
  // below is zero.
  const int32 n = srcA.size();
  double cs[3] = {}, cd[3] = {};
  for (int32 i = 0; i < n; ++i) {
    const double s[3] = {srcA[i].x, srcA[i].y, srcA[i].z}, d[3] = {dstA[i].x, dstA[i].y, dstA[i].z};
    for (int r = 0; r < 3; ++r) cs[r] += s[r] / n, cd[r] += d[r] / n;
  }
  // After centring, a sums the products of source with source and b those of destination with
  // source, so any constant shift between the sets drops out.
  double a[3][3] = {}, b[3][3] = {};
  for (int32 i = 0; i < n; ++i) {
    const double s[3] = {srcA[i].x - cs[0], srcA[i].y - cs[1], srcA[i].z - cs[2]};
    const double d[3] = {dstA[i].x - cd[0], dstA[i].y - cd[1], dstA[i].z - cd[2]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] += s[r] * s[c], b[r][c] += d[r] * s[c];
  }
  // Expansion along the first row.
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  // A is symmetric, so row r of M solves A x = (row r of B).
  ets_Float3DMat m;
  const double da = det(a);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double replaced[3][3];
      // Column c of A is replaced by row r of B. For dst = 2 src, row r of B is twice column r of
      // A: with c = r the determinant doubles and the entry is 2, otherwise two columns are
      // proportional and the entry is 0.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) replaced[i][j] = j == c ? b[r][i] : a[i][j];
      m.arrE[3 * r + c] = static_cast<float>(det(replaced) / da);
    }
  }
  return m;
}

TEST_F(EgpGraphFitTest, TransformMatIsTheLeastSquaresFitOfNoisyPoints) {
  // The fixed seed repeats the same trials on every run of one build, so a failing trial number
  // can be reproduced.
  std::mt19937 rng(37);
  std::uniform_real_distribution<float> spread(-10, 10), entry(-2, 2);
  std::normal_distribution<float> noise(0, 0.05f);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    ets_Float3DMat truth;
    for (float& e : truth.arrE) e = entry(rng);
    const ets_Float3DVec shift(spread(rng), spread(rng), spread(rng));
    ets_Float3DVecArr src = points({}), dst = points({});
    // The trials use 5 to 24 points, always more than the four a full fit needs, so the noise
    // cannot be fitted exactly and the least-squares property is really tested.
    src.size(5 + trial);
    dst.size(src.size());
    for (int32 i = 0; i < src.size(); ++i) {
      src[i] = ets_Float3DVec(spread(rng), spread(rng), spread(rng));
      const ets_Float3DVec p = truth.map(src[i]);
      dst[i] = ets_Float3DVec(p.x + shift.x + noise(rng), p.y + shift.y + noise(rng),
                              p.z + shift.z + noise(rng));
    }
    expectMat(egp_transformMat(src, dst, false), leastSquaresMat(src, dst), 2e-4f);
    // The random matrix gives the destination a spread in z, so its third row is not zero and
    // asking for completion must leave the fit as it is.
    expectMat(egp_transformMat(src, dst, true), leastSquaresMat(src, dst), 2e-4f);
  }
}

TEST_F(EgpGraphFitTest, StdRigidFitFlagCases) {
  const egp_SpatialGraph src =
      graphOf({{0, 0, 0, 0}, {1, 4, 0, 1}, {2, 0, 3, 2}, {3, 1, 1, 5}, {-1, 100, 100, 100}});
  // In the plane: twice a rotation by 90 degrees, moved by (10, 20).
  egp_SpatialGraph plane;
  // This first transform turns without scaling: (4, 0, 1) goes to (10, 24, 31). The doubled one
  // follows below.
  ets_Float3DAlt turn(ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1), ets_Float3DVec(10, 20, 30));
  plane.transform(turn, src, 0xFFFFFFFFu);

  egp_StdRigidFit fit;
  const ets_Float3DAlt rigid = fit.alt(src, plane);
  expectMat(rigid.mat, turn.mat, 1e-4f);
  EXPECT_NEAR(rigid.vec.z, 30, 1e-3);

  // The plane is doubled but z is not: (4, 0, 1) now goes to (10, 28, 31).
  ets_Float3DAlt scaled(ets_Float3DMat(0, -2, 0, 2, 0, 0, 0, 0, 1), ets_Float3DVec(10, 20, 30));
  plane.transform(scaled, src, 0xFFFFFFFFu);
  fit.limitSrcToXYE = fit.limitDstToXYE = true;
  const ets_Float3DAlt flat = fit.alt(src, plane);
  // With both sides limited to (x, y) the depth of the data is not looked at. Both plane scales
  // are 2, so their geometric mean 2 becomes the z scale, not the 1 used to build the data, and
  // the z offset is exactly 0.
  expectMat(flat.mat, ets_Float3DMat(0, -2, 0, 2, 0, 0, 0, 0, 2), 1e-4f);
  EXPECT_NEAR(flat.vec.x, 10, 1e-3);
  EXPECT_EQ(flat.vec.z, 0);

  fit.limitSrcToXYE = false;
  // Only the image position is checked, because a projection onto (x, y) says nothing about the
  // destination's depth.
  const ets_Float3DAlt projected = fit.alt(src, plane);
  const ets_Float3DVec p = projected.map(src.node(1).pos);
  EXPECT_NEAR(p.x, plane.node(1).pos.x, 1e-3);
  EXPECT_NEAR(p.y, plane.node(1).pos.y, 1e-3);

  fit.limitSrcToXYE = true;
  fit.limitDstToXYE = false;
  EXPECT_EQ(ebs_errorText([&] { fit.alt(src, plane); }),
            "ert_Error ets_Float3DAlt egp_StdRigidFit::alt( const egp_SpatialGraph& srcA, const "
            "egp_SpatialGraph& dstA ) const:\nlimitSrcToXYE && !limitDstToXYE is not implemented");
}

TEST_F(EgpGraphFitTest, RecordsOfTheMetricAndTheRigidFit) {
  egp_StdRigidFit fit;
  fit.limitDstToXYE = true;
  const std::string text = ebs_record(esm_IO_ASCII, fit);
  EXPECT_EQ(text, "egp_StdRigidFit 1.00\nlimit src to xy = false\nlimit dst to xy = true\n");
  // Version 1.00 is stored as the integer 100, followed by one byte per flag, source first. The
  // explicit length 2 keeps the leading zero byte, which would otherwise end the string.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, fit),
            binaryClassId(0x7019) + le32(100) + std::string("\0\1", 2));

  struct Case {
    const char* name;
    std::string record;
    esm_IOType type;
    bool src, dst;
  };
  const Case cases[] = {
      {"text", text, esm_IO_ASCII, false, true},
      {"labels left out keep the flags", "egp_StdRigidFit 1.00\n", esm_IO_ASCII, true, false},
      {"upper case", "egp_StdRigidFit 1.00 limit dst to xy = TRUE", esm_IO_ASCII, true, true},
      {"binary non-zero", binaryClassId(0x7019) + le32(100) + std::string("\2\0", 2), esm_IO_BINARY,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    egp_StdRigidFit read;
    // The object starts with true and false, so a kept flag can be told from a read one: the full
    // text must turn the source flag off, while a record without its label leaves it on.
    read.limitSrcToXYE = true;
    ebs_readRecord(c.type, c.record, read);
    EXPECT_EQ(read.limitSrcToXYE, c.src);
    EXPECT_EQ(read.limitDstToXYE, c.dst);
  }
  egp_StdRigidFit newer;
  // A version above 1.00 is refused; only the presence of an error is checked, not its wording.
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, "egp_StdRigidFit 1.01\n", newer); }),
            "");

  egp_StdGraphMetric metric;
  EXPECT_EQ(ebs_record(esm_IO_ASCII, metric), "egp_StdGraphMetric 1.00\n");
  // The record ends after the version, and the test passes if reading it raises no error.
  ebs_readRecord(esm_IO_BINARY, binaryClassId(0x7015) + le32(100), metric);

  // Assignments check the kind; equality is the class test.
  egp_StdGraphMetric other;
  EXPECT_TRUE(metric == other);
  // The flags differ here, as fit has limitDstToXYE set and the new object has not, yet the two
  // compare equal.
  EXPECT_TRUE(fit == egp_StdRigidFit());
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(fit) = metric; }),
            "ert_Error ebs_Object& egp_StdRigidFit::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egp_StdGraphMetric&' into 'egp_StdRigidFit&'");
  egp_StdRigidFit copy;
  // Assigning through the base reference reaches the derived assignment by virtual dispatch, so
  // the flags are copied too.
  static_cast<ebs_Object&>(copy) = fit;
  EXPECT_TRUE(copy.limitDstToXYE);
}

}  // namespace
