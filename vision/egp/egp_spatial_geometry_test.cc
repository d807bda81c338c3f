// Spatial graph geometry: moves and the principal matrix, measures, the
// convex polygon, depth sampling rings, the similarity warp and painting,
// each against values worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egp/egp_library.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_short_image.h"

namespace {

class EgpGeometryTest : public testing::Test {
 protected:
  void SetUp() override {
    egp_init();
    eim_init();
  }
};

struct P {
  float x, y, z;
  uint32 bf = 0x80000000u;
};

egp_SpatialGraph graphOf(const std::vector<P>& pointsA) {
  egp_SpatialGraph graph;
  int32 id = 0;
  for (const P& p : pointsA) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = id++;
    node.bf = p.bf;
    node.pos = ets_Float3DVec(p.x, p.y, p.z);
  }
  return graph;
}

void expectPos(const egp_SpatialGraph& graphA, int32 iA, float xA, float yA, float zA) {
  SCOPED_TRACE(iA);
  EXPECT_NEAR(graphA.node(iA).pos.x, xA, 1e-5);
  EXPECT_NEAR(graphA.node(iA).pos.y, yA, 1e-5);
  EXPECT_NEAR(graphA.node(iA).pos.z, zA, 1e-5);
}

TEST_F(EgpGeometryTest, GroupMovesUpdateThePrincipalMatrixOnlyWhenEveryNodeMoves) {
  // Node 1 is in group 1 only; node 0 only in the all-nodes group.
  egp_SpatialGraph graph = graphOf({{1, 2, 3}, {4, 5, 6, 0x80000001u}});
  graph.translate(ets_Float3DVec(1, 1, 1), 0x10u);  // no node shares the mask
  expectPos(graph, 0, 1, 2, 3);
  graph.translate(ets_Float3DVec(1, 1, 1), 1u);
  expectPos(graph, 0, 1, 2, 3);
  expectPos(graph, 1, 5, 6, 7);
  graph.translateXY(ets_Float2DVec(-1, -1), 0xFFFFFFFFu);
  expectPos(graph, 0, 0, 1, 3);
  expectPos(graph, 1, 4, 5, 7);

  const ets_Float3DAlt doubling(ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2), ets_Float3DVec(1, 0, 0));
  graph.transformInPlace(doubling, 1u);
  expectPos(graph, 1, 9, 10, 14);
  EXPECT_EQ(graph.principalMat, ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));
  graph.transformInPlace(doubling, 0xFFFFFFFFu);
  expectPos(graph, 0, 1, 2, 6);
  EXPECT_EQ(graph.principalMat, ets_Float3DMat(2, 0, 0, 0, 2, 0, 0, 0, 2));

  graph.scale(ets_Float3DVec(1, 2, 6), 0xFFFFFFFFu, 0.5f);
  expectPos(graph, 0, 1, 2, 6);
  expectPos(graph, 1, 10, 11, 17);
  EXPECT_EQ(graph.principalMat, ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));

  // transform from another graph takes its nodes first.
  egp_SpatialGraph target;
  target.transform(doubling, graph, 0xFFFFFFFFu);
  ASSERT_EQ(target.nodeCount(), 2);
  expectPos(target, 1, 21, 22, 34);
}

void expectMat(const ets_Float3DMat& matA, const ets_Float3DMat& expectedA) {
  for (int32 i = 0; i < 9; ++i) EXPECT_NEAR(matA.arrE[i], expectedA.arrE[i], 1e-5) << i;
}

TEST_F(EgpGeometryTest, EveryWholeGraphMoveUpdatesThePrincipalMatrixOnlyWhenAllNodesAreInTheGroup) {
  const ets_Float3DMat start(1, 2, 0, 0, 1, 0, 0, 0, 3);
  const ets_Float3DMat quarter(0, -1, 0, 1, 0, 0, 0, 0, 1);  // a quarter turn about z
  const ets_Float3DVec centre(1, 1, 0);
  using Move = std::function<void(egp_SpatialGraph&, ebs_BitField)>;
  struct Case {
    const char* name;
    Move move;
    ets_Float3DMat whole;  // the principal matrix after a move of every node
  };
  const Case cases[] = {
      {"transform",
       [&](egp_SpatialGraph& g, ebs_BitField bf) {
         g.transformInPlace(ets_Float3DAlt(quarter, ets_Float3DVec(5, 5, 5)), bf);
       },
       quarter * start},
      {"transformAbout",
       [&](egp_SpatialGraph& g, ebs_BitField bf) { g.transformAboutInPlace(quarter, centre, bf); },
       quarter * start},
      {"scale", [&](egp_SpatialGraph& g, ebs_BitField bf) { g.scale(centre, bf, 2); },
       start * 2.0f},
      {"rotate",
       [&](egp_SpatialGraph& g, ebs_BitField bf) {
         const egp_SpatialGraph source(g);
         g.rotate(centre, source, bf, M_PI / 2);
       },
       quarter * start},
      // The columns taken as points: the map's matrix and its translation.
      {"map",
       [&](egp_SpatialGraph& g, ebs_BitField bf) {
         g.map(ets_Float3DAlt(quarter, ets_Float3DVec(1, 2, 3)), bf);
       },
       ets_Float3DMat(1, 0, 1, 3, 4, 2, 3, 3, 6)},
      {"mapXY",
       [&](egp_SpatialGraph& g, ebs_BitField bf) {
         g.mapXY(ets_Float2DAlt(ets_Float2DMat(0, -1, 1, 0), ets_Float2DVec(1, 2)), bf);
       },
       ets_Float3DMat(1, 0, 1, 3, 4, 2, 0, 0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nodes 0 and 1 are in group 1, node 2 is not.
    egp_SpatialGraph graph = graphOf({{0, 0, 0, 0x80000001u}, {2, 1, 1, 0x80000001u}, {3, 3, 3}});
    graph.principalMat = start;
    c.move(graph, 1u);
    EXPECT_NE(graph.node(1).pos, ets_Float3DVec(2, 1, 1));
    EXPECT_EQ(graph.principalMat, start);
    c.move(graph, 0xFFFFFFFFu);
    EXPECT_NE(graph.node(2).pos, ets_Float3DVec(3, 3, 3));
    expectMat(graph.principalMat, c.whole);
    // An empty graph counts as all in group.
    egp_SpatialGraph empty;
    empty.principalMat = start;
    c.move(empty, 0u);
    expectMat(empty.principalMat, c.whole);
  }
}

TEST_F(EgpGeometryTest, RotateRescaleAndMapsFollowTheirFormulas) {
  egp_SpatialGraph graph = graphOf({{1, 0, 5}, {2, 2, 1, 0x80000001u}});
  const egp_SpatialGraph source(graph);
  graph.rotate(ets_Float3DVec(0, 0, 0), source, 1u, M_PI / 2);
  expectPos(graph, 0, 1, 0, 5);  // outside the group: not touched
  expectPos(graph, 1, -2, 2, 1);
  graph.rotate(ets_Float3DVec(0, 0, 0), source, 0xFFFFFFFFu, M_PI / 2);
  expectPos(graph, 0, 0, 1, 5);
  EXPECT_NEAR(graph.principalMat(1, 0), 1, 1e-6);
  EXPECT_NEAR(graph.principalMat(0, 1), -1, 1e-6);
  EXPECT_NEAR(graph.inPlaneAngle(), M_PI / 2, 1e-6);

  // Section (10, 20)-(20, 40) onto 100 x 50: sx 10, sy 2.5, z by 6.25.
  egp_SpatialGraph framed;
  framed.rescale(graphOf({{10, 20, 2}, {15, 30, 0}}), ets_IntRect(10, 20, 20, 40), 100, 50);
  expectPos(framed, 0, 0, 0, 12.5f);
  expectPos(framed, 1, 50, 25, 0);
  EXPECT_EQ(framed.principalMat, ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1));

  // map moves positions and the principal columns as points; mapXY
  // flattens positions and keeps the columns' z.
  egp_SpatialGraph mapped = graphOf({{1, 2, 3}});
  mapped.map(ets_Float3DAlt(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1), ets_Float3DVec(1, 1, 1)),
             0xFFFFFFFFu);
  expectPos(mapped, 0, 2, 3, 4);
  EXPECT_EQ(mapped.principalMat, ets_Float3DMat(2, 1, 1, 1, 2, 1, 1, 1, 2));
  mapped.mapXY(ets_Float2DAlt(ets_Float2DMat(2, 0, 0, 2), ets_Float2DVec(0, 0)), 0xFFFFFFFFu);
  expectPos(mapped, 0, 4, 6, 0);
  EXPECT_EQ(mapped.principalMat, ets_Float3DMat(4, 2, 2, 2, 4, 2, 1, 1, 2));
}

TEST_F(EgpGeometryTest, CenterBoxAndClusters) {
  const egp_SpatialGraph graph = graphOf({{0, 0, 0}, {2, 4, 6, 0x80000001u}, {-2, 1, 0}});
  EXPECT_EQ(graph.center(0x10u), ets_Float3DVec(0, 0, 0));
  EXPECT_EQ(graph.center(1u), ets_Float3DVec(2, 4, 6));
  EXPECT_NEAR(graph.center(0xFFFFFFFFu).y, 5.0f / 3, 1e-6);
  EXPECT_EQ(egp_SpatialGraph().boundingBox(0xFFFFFFFFu).vecMax, ets_Float2DVec(0, 0));
  const ege_Cluster2D group = graph.cluster2D(1u);
  ASSERT_EQ(group.size(), 1);
  EXPECT_EQ(group[0], ets_Float2DVec(2, 4));
  ebs_IntArr order;
  order.append(2);
  order.append(0);
  const ege_Cluster3D picked = graph.cluster3DOf(order);
  ASSERT_EQ(picked.size(), 2);
  EXPECT_EQ(picked[0], ets_Float3DVec(-2, 1, 0));
}

TEST_F(EgpGeometryTest, BoundingPolygonWrapsTheHullFromTheLowestNode) {
  struct Case {
    const char* name;
    std::vector<P> points;
    std::vector<ets_Float2DVec> hull;
  };
  const Case cases[] = {
      {"square and centre",
       {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 0}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      // Among equal lowest nodes the highest index starts unless node 0 is one.
      {"lowest tie without node 0",
       {{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {1, 2, 0}},
       {{2, 0}, {1, 2}, {0, 0}}},
      {"one node", {{3, 4, 0}}, {{3, 4}}},
      {"coincident nodes", {{3, 4, 0}, {3, 4, 0}}, {{3, 4}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ets_FloatPolygon polygon = graphOf(c.points).boundingPolygon();
    ASSERT_EQ(polygon.size(), static_cast<int32>(c.hull.size()));
    for (int32 k = 0; k < polygon.size(); ++k) EXPECT_EQ(polygon[k], c.hull[k]) << k;
  }
}

// Andrew's monotone chain: the hull counter-clockwise (y up) from the
// lowest-leftmost point, without collinear points.
std::vector<ets_Float2DVec> monotoneChainHull(std::vector<ets_Float2DVec> pointsA) {
  std::sort(pointsA.begin(), pointsA.end(), [](const ets_Float2DVec& a, const ets_Float2DVec& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  auto cross = [](const ets_Float2DVec& o, const ets_Float2DVec& a, const ets_Float2DVec& b) {
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
  };
  std::vector<ets_Float2DVec> hull(2 * pointsA.size());
  size_t k = 0;
  for (size_t i = 0; i < pointsA.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], pointsA[i]) <= 0) --k;
    hull[k++] = pointsA[i];
  }
  for (size_t i = pointsA.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], pointsA[i]) <= 0) --k;
    hull[k++] = pointsA[i];
  }
  hull.resize(k - 1);
  return hull;
}

TEST_F(EgpGeometryTest, BoundingPolygonMatchesAnIndependentHullOnRandomPoints) {
  std::mt19937 rng(20261227);
  std::uniform_real_distribution<float> coordinate(-50, 50);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const int32 count = 3 + trial % 40;
    std::vector<P> points;
    std::vector<ets_Float2DVec> xy;
    for (int32 i = 0; i < count; ++i) {
      points.push_back({coordinate(rng), coordinate(rng), 0});
      xy.emplace_back(points.back().x, points.back().y);
    }
    std::vector<ets_Float2DVec> expected = monotoneChainHull(xy);
    // The gift wrap starts at the lowest node and turns the same way.
    std::rotate(expected.begin(),
                std::min_element(
                    expected.begin(), expected.end(),
                    [](const ets_Float2DVec& a, const ets_Float2DVec& b) { return a.y < b.y; }),
                expected.end());
    const ets_FloatPolygon polygon = graphOf(points).boundingPolygon();
    ASSERT_EQ(polygon.size(), static_cast<int32>(expected.size()));
    for (int32 k = 0; k < polygon.size(); ++k) EXPECT_EQ(polygon[k], expected[k]) << k;
  }
}

TEST_F(EgpGeometryTest, ImportAveragesNonZeroPixelsOnGrowingRings) {
  eim_ByteImage image(7, 5, true);
  image.pixel(5, 3) = 8;
  image.pixel(1, 2) = 20;
  image.pixel(2, 2) = 10;
  egp_SpatialGraph graph = graphOf({{5.9f, 3.2f, 9}, {2, 2, 9}, {-3, 1, 9}, {1, 2, 9}});
  graph.import(image, 0.5f, 1);
  EXPECT_FLOAT_EQ(graph.node(0).pos.z, 4);  // pixel (5, 3) alone
  EXPECT_FLOAT_EQ(graph.node(1).pos.z, 5);
  EXPECT_FLOAT_EQ(graph.node(2).pos.z, 0);  // outside the image
  EXPECT_EQ(graph.node(0).pos.x, 5.9f);

  // Three pixels at (2, 2): ring 0 finds 10; ring 1 finds 20 and 10 again
  // (its middle row is the whole row), 40 / 3.
  graph.import(image, 1, 3);
  EXPECT_FLOAT_EQ(graph.node(1).pos.z, 40.0f / 3);

  // Rings past the image's border visit the whole image again and again: a
  // lone pixel is counted until there are enough, and an image without a
  // non-zero pixel ends the search instead of letting it grow forever.
  eim_ByteImage dark(4, 3, true);
  graph.import(dark, 1, 5);
  EXPECT_EQ(graph.node(1).pos.z, 0);
  dark.pixel(0, 0) = 6;
  graph.import(dark, 1, 1000000);
  EXPECT_FLOAT_EQ(graph.node(1).pos.z, 6);
  EXPECT_EQ(graph.node(2).pos.z, 0);
  // At (2, 2) of the 7 x 5 image: rings 0 to 4 find 10, 20 + 10, 20 + 10,
  // then 20 + 10 + 8 twice (11 pixels); ring 5 is the whole image again.
  graph.import(image, 1, 12);
  EXPECT_FLOAT_EQ(graph.node(1).pos.z, (10 + 30 + 30 + 38 + 38 + 38.0f) / 14);

  eim_FloatImage depth;
  depth.size(3, 3);
  for (int32 i = 0; i < 9; ++i) depth.pixels()[i] = 0;
  depth.pixel(2, 2) = -1.5f;
  egp_SpatialGraph corner = graphOf({{2, 2, 0}});
  corner.import(depth, 2, 1);
  EXPECT_FLOAT_EQ(corner.node(0).pos.z, -3);

  const std::string minText = ebs_errorText([&] { corner.import(depth, 1, 0); });
  EXPECT_EQ(minText,
            "ert_RangeError egp_SpatialGraph::import( const eim_Image&, float, int32 ): "
            "minAveragePixelsA < 1");
  eim_ShortImage shorts;
  const std::string typeText = ebs_errorText([&] { corner.import(shorts, 1, 1); });
  EXPECT_EQ(typeText.rfind("ert_Error egp_SpatialGraph::import( const eim_Image&, float, int32 ): "
                           "unhandled image type: ",
                           0),
            0u)
      << typeText;
  EXPECT_FLOAT_EQ(corner.node(0).pos.z, -3);
}

TEST_F(EgpGeometryTest, WarpSimilarCarriesTheReferenceWarpOver) {
  const egp_SpatialGraph ref = graphOf({{0, 0, 0}, {2, 0, 0}});
  // The reference turned by 90 degrees about its centroid (1, 0) and moved
  // by (10, 0).
  const egp_SpatialGraph warped = graphOf({{11, -1, 0}, {11, 1, 0}});
  egp_SpatialGraph graph;
  graph.warpSimilar(graphOf({{1, 1, 7}, {0, 0, 7}}), ref, warped, 0xFFFFFFFFu);
  expectPos(graph, 0, 10, 0, 0);
  expectPos(graph, 1, 11, -1, 0);  // on a reference point: lands on its image

  // Three pairs: the general linear fit, here a shear, reproduced exactly.
  graph.warpSimilar(graphOf({{1, 1, 2}, {0.5f, 0, 2}}), graphOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                    graphOf({{5, 5, 0}, {7, 5, 0}, {6, 8, 0}}), 0xFFFFFFFFu);
  expectPos(graph, 0, 8, 8, 0);
  expectPos(graph, 1, 6, 5, 0);

  // Four pairs warped other than linearly: the fit is [[1.125, 0.125],
  // [0.125, 1.125]] with residuals +-(0.25, 0.25), interpolated by inverse
  // square distance. A node on a reference point lands on its image; the
  // centre, as far from every reference point, gets the mean residual (zero
  // for a least-squares fit) and lands on the warped centroid; (1, 0) gets
  // the fit's (0.875, -0.125) plus the residuals weighted 1, 1/9, 1/25, 1/17.
  graph.warpSimilar(graphOf({{0, 0, 3}, {4, 0, 3}, {4, 4, 3}, {0, 4, 3}, {2, 2, 3}, {1, 0, 3}}),
                    graphOf({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}),
                    graphOf({{0, 0, 0}, {4, 0, 0}, {5, 5, 0}, {0, 4, 0}}), 0xFFFFFFFFu);
  expectPos(graph, 0, 0, 0, 0);
  expectPos(graph, 1, 4, 0, 0);
  expectPos(graph, 2, 5, 5, 0);
  expectPos(graph, 3, 0, 4, 0);
  expectPos(graph, 4, 2.25f, 2.25f, 0);
  expectPos(graph, 5, 1.0547753f, 0.0547753f, 0);

  // One pair: a translation that keeps z.
  graph.warpSimilar(graphOf({{1, 1, 7}}), ref, warped, 0u);
  expectPos(graph, 0, 1, 1, 7);  // no pairs: a copy
  egp_SpatialGraph single = graphOf({{0, 0, 0}, {5, 5, 0, 0x80000001u}});
  graph.warpSimilar(graphOf({{1, 1, 7}}), single, graphOf({{0, 0, 0}, {6, 3, 0}}), 1u);
  expectPos(graph, 0, 2, -1, 7);

  // Coincident reference points: a warning, the identity fit and the
  // residuals interpolated.
  {
    WarningCapture warnings;
    graph.warpSimilar(graphOf({{4, 4, 1}}), graphOf({{1, 1, 0}, {1, 1, 0}}),
                      graphOf({{2, 1, 0}, {2, 1, 0}}), 0xFFFFFFFFu);
    EXPECT_EQ(warnings.texts(),
              std::vector<std::string>{"egp_SpatialGraph::warpSimilar(): refGraph is degenerate"});
  }
  expectPos(graph, 0, 5, 4, 0);

  const egp_SpatialGraph before(graph);
  EXPECT_EQ(ebs_errorText([&] {
              graph.warpSimilar(ref, ref, graphOf({{0, 0, 0}}), 1u);
            }),
            "ert_Error egp_SpatialGraph::warpSimilarXY(): refGraph and warpedRefGraph have "
            "different topologies");
  EXPECT_TRUE(graph.contentEqual(before));
}

// A surface whose clones record into it, so that colours set on the clone
// and drawing on the surface itself form one sequence.
class SharedSurface : public egr_RecordingGraphics {
 public:
  SharedSurface() = default;
  explicit SharedSurface(const SharedSurface* ownerA) : ownerE(ownerA) {}
  ebs_ObjectPtr clone() const override {
    SharedSurface* copy = new SharedSurface(ownerE != nullptr ? ownerE : this);
    copy->unref();
    return ebs_ObjectPtr(copy);
  }
  void setColor(int32 rA, int32 gA, int32 bA) const override {
    if (ownerE != nullptr) return ownerE->setColor(rA, gA, bA);
    egr_RecordingGraphics::setColor(rA, gA, bA);
  }
  const SharedSurface* ownerE = nullptr;
};

TEST_F(EgpGeometryTest, PaintDrawsEdgesThenNodesColouredByGroup) {
  egp_SpatialGraph graph = graphOf(
      {{0, 0, 0, 0x80000001u}, {40, 0, 0, 0x80000002u}, {40, 20.5f, 0, 0xC0000000u}, {0, 20, 0}});
  graph.connect(0, 1);
  graph.connect(2, 3);
  SharedSurface surface;
  graph.paint(surface, 10, 20);
  // r = trunc(0.25 sqrt(40 * 20.5 / 4)) = 3, drawn with radius 2.
  EXPECT_EQ(surface.callsE, (std::vector<std::string>{
                                "setColor 0 64 -64", "drawLine 10 20 50 20", "drawLine 50 41 10 40",
                                "setColor -1 0 0", "drawCircle 10 20 2", "setColor -1 -1 0",
                                "drawCircle 50 20 2", "setColor -1 0 -1", "drawCircle 50 41 2",
                                "setColor 0 -1 0", "drawCircle 10 40 2"}));

  // Into 79 x 39 from the box (0, 0)-(40, 20): (79 - 1) / (40 - 1) and
  // (39 - 1) / (20 - 1), two pixels per unit.
  SharedSurface stretched;
  graph.paint(stretched, 100, 200, 79, 39);
  EXPECT_EQ(stretched.callsE[1], "drawLine 100 200 180 200");
  EXPECT_EQ(stretched.callsE[4], "drawCircle 100 200 2");
  EXPECT_EQ(stretched.callsE[8], "drawCircle 180 241 2");

  WarningCapture warnings;
  SharedSurface thin;
  graphOf({{0, 0, 0}, {1, 5, 0}}).paint(thin, 0, 0, 50, 50);
  EXPECT_TRUE(thin.callsE.empty());
  EXPECT_EQ(warnings.texts(),
            std::vector<std::string>{
                "egp_SpatialGraph::paint( const egr_Graphics&, int32, int32, int32, bool ): width "
                "(1) or height (5) of bounding box illegal, unable to expand"});

  SharedSurface axes;
  graphOf({{1, 1, 0}, {3, 3, 0}}).paintAxes(0, 0, axes);
  EXPECT_EQ(axes.callsE, (std::vector<std::string>{"setColor -1 0 0", "drawLine 2 2 34 2",
                                                   "setColor 0 -1 0", "drawLine 2 2 2 34",
                                                   "setColor 0 -1 -1", "drawLine 2 2 2 2"}));

  // The axes end at the rounded centre plus 32 times the column: from
  // (20.4, 30.4) rounded to (20, 30), 32 * 0.853125 = 27.3 gives 47 and 57
  // (rounding the unrounded centre plus 27.3 would give 48 and 58).
  SharedSurface fractional;
  egp_SpatialGraph offCentre = graphOf({{20, 30, 0}, {20.8f, 30.8f, 0}});
  offCentre.principalMat = ets_Float3DMat(0.853125f, 0, 0, 0, 0.853125f, 0, 0, 0, 0);
  offCentre.paintAxes(0, 0, fractional);
  EXPECT_EQ(fractional.callsE,
            (std::vector<std::string>{"setColor -1 0 0", "drawLine 20 30 47 30", "setColor 0 -1 0",
                                      "drawLine 20 30 20 57", "setColor 0 -1 -1",
                                      "drawLine 20 30 20 30"}));
}

TEST_F(EgpGeometryTest, PaintRadiusFollowsTheNodeSpacingAndColoursFollowTheFirstGroupBit) {
  struct Radius {
    const char* name;
    float side;        // two nodes at the corners of a square of this side
    int32 width;       // 0: painted at a point, else into a width x 50 rectangle
    std::string last;  // the last drawing call
  };
  const Radius radii[] = {
      {"r 0", 1, 0, "drawCircle 1 1 1"},        {"r 1", 8, 0, "drawCircle 8 8 1"},
      {"r 2", 16, 0, "drawCircle 16 16 2"},     {"r 7", 40, 0, "drawCircle 40 40 2"},
      {"narrow", 10, 64, "drawCircle 70 54 1"}, {"wide", 10, 65, "drawCircle 71 54 2"},
  };
  for (const Radius& c : radii) {
    SCOPED_TRACE(c.name);
    SharedSurface surface;
    const egp_SpatialGraph graph = graphOf({{0, 0, 0}, {c.side, c.side, 0}});
    if (c.width == 0) {
      graph.paint(surface, 0, 0);
    } else {
      graph.paint(surface, 0, 0, c.width, 50);
    }
    ASSERT_FALSE(surface.callsE.empty());
    EXPECT_EQ(surface.callsE.back(), c.last);
  }

  struct Colour {
    uint32 bf;
    std::string colour;
  };
  const Colour colours[] = {{0x00000003u, "setColor -1 0 0"},
                            {0x40000002u, "setColor -1 -1 0"},
                            {0x40000004u, "setColor -1 0 -1"},
                            {0x00000004u, "setColor 0 -1 0"}};
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.bf);
    SharedSurface surface;
    graphOf({{2, 3, 0, c.bf}}).paint(surface, 0, 0);
    EXPECT_EQ(surface.callsE,
              (std::vector<std::string>{"setColor 0 64 -64", c.colour, "drawCircle 2 3 1"}));
  }
}

}  // namespace
