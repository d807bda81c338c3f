// The mesh: the coverage rule against an independent rasteriser, the
// editing operations, the surface queries, the record and its refusal of
// inconsistent arrays.

#include "vision/vtp/vtp_mesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_scan.h"
#include "vision/vtp/vtp_test_geometry.h"

namespace {

class VtpMeshTest : public testing::Test {
 protected:
  void SetUp() override { vtp_init(); }
};

std::vector<int> coverage(const ets_Float3DVec& aA, const ets_Float3DVec& bA,
                          const ets_Float3DVec& cA, int wA, int hA) {
  std::vector<int> covered(static_cast<size_t>(wA * hA), 0);
  vtp_scanTriangle(aA, bA, cA, wA, hA, [&](int32 yA, int32 x0A, int32 x1A) {
    ASSERT_GE(x0A, 0);
    ASSERT_LE(x1A, wA);
    for (int32 x = x0A; x < x1A; ++x) covered[static_cast<size_t>(yA * wA + x)] += 1;
  });
  return covered;
}

TEST_F(VtpMeshTest, ScanConversionMatchesReferenceRasteriser) {
  const struct {
    ets_Float3DVec a, b, c;
  } cases[] = {
      {{1.2f, 0.7f, 0}, {9.6f, 3.3f, 0}, {4.1f, 8.8f, 0}},      {{0, 0, 0}, {11, 0, 0}, {0, 9, 0}},
      {{2.25f, 1.75f, 0}, {6.75f, 1.75f, 0}, {4.5f, 7.25f, 0}},  // flat top
      {{3.3f, 0.2f, 0}, {0.4f, 9.9f, 0}, {10.9f, 9.9f, 0}},      // flat bottom
      {{-4.3f, -2.1f, 0}, {15.7f, 3.2f, 0}, {5.2f, 14.6f, 0}},   // clipped on all sides
      {{0.5f, 0.5f, 0}, {10.5f, 2.5f, 0}, {5.5f, 9.5f, 0}},      // half-pixel corners
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coverage(c.a, c.b, c.c, 12, 10), vtp_referenceCoverage(c.a, c.b, c.c, 12, 10));
    // The vertex order does not change the coverage.
    EXPECT_EQ(coverage(c.c, c.a, c.b, 12, 10), vtp_referenceCoverage(c.a, c.b, c.c, 12, 10));
  }
}

TEST_F(VtpMeshTest, SharedEdgesAreCoveredOnce) {
  // A fan around an off-grid centre tiles its hexagon: every pixel inside
  // is covered exactly once, none twice.
  const ets_Float3DVec centre(7.3f, 6.6f, 0);
  const ets_Float3DVec ring[6] = {{1.1f, 6.5f, 0},  {4.2f, 0.9f, 0},   {10.4f, 1.3f, 0},
                                  {13.6f, 6.9f, 0}, {10.2f, 12.4f, 0}, {4.5f, 12.1f, 0}};
  std::vector<int> sum(16 * 14, 0);
  for (int k = 0; k < 6; ++k) {
    const std::vector<int> one = coverage(centre, ring[k], ring[(k + 1) % 6], 16, 14);
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
  }
  int inside = 0;
  for (int v : sum) {
    EXPECT_LE(v, 1);
    inside += v;
  }
  // A square split along its diagonal, which runs through pixel centres,
  // covers its 8 x 8 pixels once.
  std::vector<int> square = coverage({0, 0, 0}, {8, 0, 0}, {8, 8, 0}, 8, 8);
  const std::vector<int> other = coverage({0, 0, 0}, {8, 8, 0}, {0, 8, 0}, 8, 8);
  for (size_t i = 0; i < square.size(); ++i) EXPECT_EQ(square[i] + other[i], 1) << i;
  EXPECT_GT(inside, 100);
}

TEST_F(VtpMeshTest, SpansRoundTiesToEven) {
  // The left edge is the vertical x = xl: 2.5 starts at column 2, 3.5 at 4.
  for (const auto& c : {std::pair<float, int32>{2.5f, 2}, {3.5f, 4}}) {
    int32 first = -1;
    vtp_scanTriangle({c.first, 0, 0}, {c.first, 4, 0}, {9, 4, 0}, 10, 4,
                     [&](int32 yA, int32 x0A, int32) {
                       if (yA == 3) first = x0A;
                     });
    EXPECT_EQ(first, c.second) << c.first;
  }
  // Two coinciding vertices cover nothing.
  bool called = false;
  EXPECT_FALSE(vtp_scanTriangle({1, 1, 0}, {1, 1, 5}, {6, 7, 0}, 10, 10,
                                [&](int32, int32, int32) { called = true; }));
  EXPECT_FALSE(called);
  // Far-away coordinates are clipped, never wrapped.
  const std::vector<int> huge = coverage({-3e9f, -3e9f, 0}, {3e9f, -2e9f, 0}, {0, 3e9f, 0}, 6, 5);
  for (int v : huge) EXPECT_EQ(v, 1);
}

vtp_Mesh twoTriangles() {
  // (0, 1, 2) and (2, 1, 3) share the edge (1, 2); both face the viewer.
  return vtp_testMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{0, 1, 2}, {2, 1, 3}});
}

TEST_F(VtpMeshTest, SplitEdgeAndTriangle) {
  vtp_Mesh mesh = twoTriangles();
  mesh.splitEdge(ets_Int2DVec(1, 2), {5, 5, 0}, 7);
  ASSERT_EQ(mesh.vertexCount(), 5);
  EXPECT_EQ(mesh.idArrE[4], 7);
  EXPECT_EQ(mesh.symMapE[4], -1);
  const ets_Int3DVec split[4] = {{0, 4, 2}, {2, 4, 3}, {0, 1, 4}, {4, 1, 3}};
  ASSERT_EQ(mesh.triangleCount(), 4);
  for (int32 t = 0; t < 4; ++t) {
    EXPECT_EQ(mesh.triangleArrE[t].x, split[t].x) << t;
    EXPECT_EQ(mesh.triangleArrE[t].y, split[t].y) << t;
    EXPECT_EQ(mesh.triangleArrE[t].z, split[t].z) << t;
    EXPECT_GT(mesh.normal(t).z, 0) << t;
  }
  // An edge in no triangle adds only the vertex.
  mesh.splitEdge(ets_Int2DVec(0, 3), {1, 1, 0}, -1);
  EXPECT_EQ(mesh.vertexCount(), 6);
  EXPECT_EQ(mesh.triangleCount(), 4);

  vtp_Mesh fan = twoTriangles();
  fan.splitTriangle(1, {7, 7, 0}, 3);
  ASSERT_EQ(fan.triangleCount(), 4);
  const ets_Int3DVec three[3] = {{4, 1, 3}, {2, 4, 3}, {2, 1, 4}};
  for (int32 k = 0; k < 3; ++k) {
    const ets_Int3DVec& t = fan.triangleArrE[k == 0 ? 1 : k + 1];
    EXPECT_EQ(t.x, three[k].x);
    EXPECT_EQ(t.y, three[k].y);
    EXPECT_EQ(t.z, three[k].z);
  }
}

TEST_F(VtpMeshTest, RemoveVertexRenumbersTheLast) {
  vtp_Mesh mesh = twoTriangles();
  mesh.symMapE[0] = 3;
  mesh.symMapE[3] = 0;
  mesh.symMapE[1] = 2;
  mesh.symMapE[2] = 1;
  EXPECT_FALSE(mesh.removeVertex(-1));
  EXPECT_FALSE(mesh.removeVertex(4));
  ASSERT_TRUE(mesh.removeVertex(0));
  // Triangle (0, 1, 2) is gone; vertex 3 became 0.
  ASSERT_EQ(mesh.vertexCount(), 3);
  ASSERT_EQ(mesh.triangleCount(), 1);
  EXPECT_EQ(mesh.triangleArrE[0].x, 2);
  EXPECT_EQ(mesh.triangleArrE[0].y, 1);
  EXPECT_EQ(mesh.triangleArrE[0].z, 0);
  EXPECT_EQ(mesh.posArrE[0].x, 10);
  EXPECT_EQ(mesh.posArrE[0].y, 10);
  // The mirror of the removed vertex is cleared; the others follow.
  EXPECT_EQ(mesh.symMapE[0], -1);
  EXPECT_EQ(mesh.symMapE[1], 2);
  EXPECT_EQ(mesh.symMapE[2], 1);

  // Removing the last vertex renumbers nothing.
  vtp_Mesh last = twoTriangles();
  ASSERT_TRUE(last.removeVertex(3));
  EXPECT_EQ(last.vertexCount(), 3);
  ASSERT_EQ(last.triangleCount(), 1);
  EXPECT_EQ(last.triangleArrE[0].z, 2);
}

TEST_F(VtpMeshTest, CommonSurface) {
  const vtp_Mesh mesh;
  const struct {
    ets_Int3DVec t1, t2;
    bool expected;
  } cases[] = {
      {{0, 1, 2}, {2, 1, 3}, true},
      {{0, 1, 2}, {1, 2, 3}, false},
      {{0, 1, 2}, {3, 0, 1}, false},
      {{0, 1, 2}, {3, 1, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(mesh.commonSurface(c.t1, c.t2), c.expected);
  EXPECT_EQ(ebs_errorText([&] {
              mesh.commonSurface({0, 1, 2}, {3, 4, 5});
            }),
            "ert_Error bool vtp_Mesh::commonSurface( const ets_Int3DVec& t1A, const ets_Int3DVec& "
            "t2A ):\n"
            "triangles (0,1,2) and (3,4,5) have no common edge");
}

TEST_F(VtpMeshTest, QueriesAndErrors) {
  vtp_Mesh mesh = twoTriangles();
  mesh.idArrE[0] = 5;
  mesh.idArrE[3] = 6;
  EXPECT_FLOAT_EQ(mesh.distance(5, 6), std::sqrt(200.0f));
  const char* signature = "float vtp_Mesh::distance( int32 id1A, int32 id2A ) const";
  EXPECT_EQ(ebs_errorText([&] { mesh.distance(8, 9); }),
            "ert_Error " + std::string(signature) + ":\nid1 (8) not in mesh");
  EXPECT_EQ(ebs_errorText([&] { mesh.distance(5, 9); }),
            "ert_Error " + std::string(signature) + ":\nid2 (9) not in mesh");

  EXPECT_EQ(mesh.triangleAt({2, 2}), 0);
  EXPECT_EQ(mesh.triangleAt({8, 8}), 1);
  EXPECT_EQ(mesh.triangleAt({12, 2}), -1);
  EXPECT_TRUE(mesh.isBorderEdge({0, 1}));
  EXPECT_FALSE(mesh.isBorderEdge({1, 2}));
  EXPECT_FALSE(mesh.isBorderEdge({0, 3}));

  // Back-facing triangles are never found, so extend starts nowhere.
  vtp_Mesh back = vtp_testMesh({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {{0, 1, 2}});
  EXPECT_EQ(back.triangleAt({2, 2}), -1);
  EXPECT_FALSE(back.extend({2, 2}, {20, 20}, 1));

  ets_Int3DVec mirror(9, 9, 9);
  EXPECT_FALSE(mesh.symmetricTriangle(0, mirror));
  EXPECT_EQ(mirror.x, 9);
  mesh.symMapE[0] = 3;
  mesh.symMapE[1] = 2;
  mesh.symMapE[2] = 1;
  ASSERT_TRUE(mesh.symmetricTriangle(0, mirror));
  EXPECT_EQ(mirror.x, 3);
  EXPECT_EQ(mirror.y, 2);
  EXPECT_EQ(mirror.z, 1);

  const ets_FloatRect empty = vtp_Mesh().boundingBox();
  EXPECT_GT(empty.vecMin.x, empty.vecMax.x);
  const ets_Float3DVec centre = mesh.center();
  EXPECT_FLOAT_EQ(centre.x, 5);
  EXPECT_FLOAT_EQ(centre.y, 5);
}

TEST_F(VtpMeshTest, ExtendTowardsAnOutsidePoint) {
  vtp_Mesh mesh = vtp_testMesh({{0, 0, 2}, {10, 0, 2}, {0, 10, 2}}, {{0, 1, 2}});
  ASSERT_TRUE(mesh.extend({2, 2}, {20, 20}, 4));
  // The line crosses the border edge (1, 2): the new triangle is (3, 2, 1).
  ASSERT_EQ(mesh.vertexCount(), 4);
  ASSERT_EQ(mesh.triangleCount(), 2);
  EXPECT_EQ(mesh.triangleArrE[1].x, 3);
  EXPECT_EQ(mesh.triangleArrE[1].y, 2);
  EXPECT_EQ(mesh.triangleArrE[1].z, 1);
  EXPECT_EQ(mesh.posArrE[3].x, 20);
  EXPECT_EQ(mesh.posArrE[3].z, 2);
  EXPECT_EQ(mesh.idArrE[3], 4);
  EXPECT_GT(mesh.normal(1).z, 0);
  // Now the end point lies on the mesh and no gap is left to bridge.
  EXPECT_FALSE(mesh.extend({2, 2}, {12, 12}, 5));

  // An end point beyond the int32 range: its truncated offset saturates
  // instead of leaving the range, and the line still crosses edge (1, 2).
  vtp_Mesh far = vtp_testMesh({{0, 0, 2}, {10, 0, 2}, {0, 10, 2}}, {{0, 1, 2}});
  ASSERT_TRUE(far.extend({2, 2}, {3e9f, 2}, 6));
  EXPECT_EQ(far.triangleArrE[1].x, 3);
  EXPECT_EQ(far.posArrE[3].x, 3e9f);
}

TEST_F(VtpMeshTest, TransformComposesThePose) {
  vtp_Mesh mesh = twoTriangles();
  mesh.translate({1, 2, 3});
  mesh.scale({1, 2, 3}, 2);
  EXPECT_FLOAT_EQ(mesh.posArrE[3].x, 21);
  EXPECT_FLOAT_EQ(mesh.posArrE[3].y, 22);
  EXPECT_FLOAT_EQ(mesh.posArrE[3].z, 3);
  EXPECT_FLOAT_EQ(mesh.principalAltE.mat(0, 0), 2);
  EXPECT_FLOAT_EQ(mesh.principalAltE.vec.x, 1);
  EXPECT_FLOAT_EQ(mesh.principalAltE.vec.z, 3);
}

TEST_F(VtpMeshTest, FitWarpsOntoTheGraph) {
  // Landmarks 0..3 at the corners; the graph holds them moved by
  // (5, -3, 2), with its own principal matrix. The vertex without id in the
  // middle follows the same rigid move.
  vtp_Mesh mesh = vtp_testMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 1}, {5, 5, 0.5f}},
                               {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
  for (int32 i = 0; i < 4; ++i) mesh.idArrE[i] = 10 + i;
  egp_SpatialGraph graph;
  for (int32 i = 3; i >= 0; --i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = 10 + i;
    node.pos = mesh.posArrE[i] + ets_Float3DVec(5, -3, 2);
  }
  graph.principalMat = ets_Float3DMat(0, -1, 0, 1, 0, 0, 0, 0, 1);
  mesh.fit(graph);
  for (int32 i = 0; i < 5; ++i) {
    const ets_Float3DVec expected =
        vtp_testMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 1}, {5, 5, 0.5f}}, {})
            .posArrE[i] +
        ets_Float3DVec(5, -3, 2);
    EXPECT_NEAR(mesh.posArrE[i].x, expected.x, 1e-3) << i;
    EXPECT_NEAR(mesh.posArrE[i].y, expected.y, 1e-3) << i;
    EXPECT_NEAR(mesh.posArrE[i].z, expected.z, 1e-3) << i;
  }
  EXPECT_FLOAT_EQ(mesh.principalAltE.mat(0, 1), -1);
  EXPECT_NEAR(mesh.principalAltE.vec.x, 10, 1e-4);
  EXPECT_NEAR(mesh.principalAltE.vec.y, 2, 1e-4);
  // A graph node in no group is one of all nodes: it pairs with its vertex
  // and counts in the centre, and every other vertex still meets its own
  // node, so the fit is the same.
  for (const uint32 bits : {0u, 1u}) {
    egp_SpatialGraph ungrouped = graph;
    ungrouped.node(0).bf = ebs_BitField(bits);
    vtp_Mesh again = vtp_testMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 1}, {5, 5, 0.5f}},
                                  {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    for (int32 i = 0; i < 4; ++i) again.idArrE[i] = 10 + i;
    again.fit(ungrouped);
    for (int32 i = 0; i < 5; ++i) {
      EXPECT_NEAR(again.posArrE[i].x, mesh.posArrE[i].x, 1e-3) << bits << " " << i;
      EXPECT_NEAR(again.posArrE[i].y, mesh.posArrE[i].y, 1e-3) << bits << " " << i;
      EXPECT_NEAR(again.posArrE[i].z, mesh.posArrE[i].z, 1e-3) << bits << " " << i;
    }
    EXPECT_NEAR(again.principalAltE.vec.x, 10, 1e-4) << bits;
    EXPECT_NEAR(again.principalAltE.vec.y, 2, 1e-4) << bits;
  }
  // The rendered landmarks: one node per vertex with an id, no edges.
  const egp_SpatialGraph nodes = mesh.spatialGraph();
  ASSERT_EQ(nodes.nodeCount(), 4);
  EXPECT_EQ(nodes.edgeCount(), 0);
  EXPECT_EQ(nodes.node(2).id, 12);
  EXPECT_NEAR(nodes.node(2).pos.x, 15, 1e-3);
  // Every vertex, and three edges per triangle: an edge of two triangles
  // comes twice.
  const egp_SpatialGraph all = mesh.spatialGraph(true);
  ASSERT_EQ(all.nodeCount(), 5);
  EXPECT_EQ(all.node(4).id, -1);
  EXPECT_NEAR(all.node(4).pos.x, 10, 1e-3);
  EXPECT_FLOAT_EQ(all.principalMat(0, 1), -1);
  ASSERT_EQ(all.edgeCount(), 12);
  const int32 expected[12][2] = {{0, 1}, {1, 4}, {4, 0}, {1, 2}, {2, 4}, {4, 1},
                                 {2, 3}, {3, 4}, {4, 2}, {3, 0}, {0, 4}, {4, 3}};
  for (int32 e = 0; e < 12; ++e) {
    const egp_Edge& edge = *all.edgeArr()[e];
    EXPECT_EQ(edge.index1, expected[e][0]) << e;
    EXPECT_EQ(edge.index2, expected[e][1]) << e;
    EXPECT_EQ(edge.node1.get(), all.nodeArr()[expected[e][0]].get()) << e;
  }
}

TEST_F(VtpMeshTest, RecordRoundTrips) {
  vtp_Mesh mesh = twoTriangles();
  mesh.idArrE[2] = 11;
  mesh.symMapE[0] = 1;
  mesh.symMapE[1] = 0;
  mesh.principalAltE.vec = ets_Float3DVec(1, 2, 3);
  for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string record = ebs_record(form, mesh);
    vtp_Mesh back;
    ebs_readRecord(form, record, back);
    EXPECT_EQ(ebs_record(form, back), record);
    EXPECT_EQ(back.idArrE[2], 11);
    EXPECT_EQ(back.triangleArrE[1].z, 3);
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, mesh);
  EXPECT_NE(ascii.find("1.00\n{\n"), std::string::npos) << ascii;
  EXPECT_NE(ascii.find("\ttriag arr =     ets_Int3DVecArr"), std::string::npos) << ascii;

  // A body with only the pose keeps the other fields.
  const std::string alt = ebs_record(esm_IO_ASCII, mesh.principalAltE);
  vtp_Mesh kept = twoTriangles();
  const std::string head = ascii.substr(0, ascii.find("{\n") + 2);
  ebs_readRecord(esm_IO_ASCII, head + "principal alt = " + alt + "\n}\n", kept);
  EXPECT_EQ(kept.vertexCount(), 4);
  EXPECT_FLOAT_EQ(kept.principalAltE.vec.y, 2);
}

TEST_F(VtpMeshTest, InconsistentRecordsAreRefused) {
  const char* signature = "esm_InStream& vtp_Mesh::read( esm_InStream& inA )";
  const struct {
    const char* name;
    void (*spoil)(vtp_Mesh&);
    const char* text;
  } cases[] = {
      {"short id arr", [](vtp_Mesh& m) { m.idArrE.size(3, true); },
       "4 positions, 3 ids and 4 symmetry entries"},
      {"triangle past the end", [](vtp_Mesh& m) { m.triangleArrE[1].z = 4; },
       "triangle 1 (2,1,4) names no vertex of 4"},
      {"negative triangle entry", [](vtp_Mesh& m) { m.triangleArrE[0].x = -1; },
       "triangle 0 (-1,1,2) names no vertex of 4"},
      {"mirror past the end", [](vtp_Mesh& m) { m.symMapE[2] = 4; },
       "symmetry entry 2 (4) is no vertex of 4"},
      {"mirror below -1", [](vtp_Mesh& m) { m.symMapE[0] = -2; },
       "symmetry entry 0 (-2) is no vertex of 4"},
  };
  for (const auto& c : cases) {
    vtp_Mesh bad = twoTriangles();
    c.spoil(bad);
    for (const esm_IOType form : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string record = ebs_record(form, bad);
      // The refused record leaves the mesh it was read into as it was.
      vtp_Mesh back = twoTriangles();
      back.principalAltE.vec = ets_Float3DVec(7, 8, 9);
      EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(form, record, back); }),
                "ert_Error " + std::string(signature) + ":\n" + c.text)
          << c.name;
      EXPECT_EQ(back.idArrE.size(), 4) << c.name;
      EXPECT_EQ(back.symMapE[2], -1) << c.name;
      EXPECT_EQ(back.triangleArrE[1].z, twoTriangles().triangleArrE[1].z) << c.name;
      EXPECT_EQ(back.principalAltE.vec.x, 7.0f) << c.name;
    }
  }
}

TEST_F(VtpMeshTest, FactoryAndAssignment) {
  ebs_ObjectPtr made;
  made.create(vtp_classIdArr[4]);
  ASSERT_TRUE(made);
  EXPECT_STREQ(made->classId().name, "vtp_Mesh");
  vtp_Mesh mesh = twoTriangles();
  *made = static_cast<const ebs_Object&>(mesh);
  EXPECT_EQ(static_cast<vtp_Mesh&>(*made).triangleCount(), 2);
  EXPECT_TRUE(mesh == *made);
  // Default pose is the identity.
  EXPECT_FLOAT_EQ(vtp_Mesh().principalAltE.mat(1, 1), 1);
  mesh.free();
  EXPECT_EQ(mesh.vertexCount(), 0);
  EXPECT_EQ(mesh.triangleCount(), 0);
}

}  // namespace
