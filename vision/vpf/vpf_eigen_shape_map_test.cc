#include "vision/vpf/vpf_eigen_shape_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vpf/testing/vpf_scan_fixtures.h"
#include "vision/vpf/vpf_library.h"

namespace {

class VpfEigenShapeMapTest : public testing::Test {
 protected:
  void SetUp() override { vpf_init(); }
};

// The square (-1, -1), (1, -1), (1, 1), (-1, 1) with ids 10..13 as the mean
// shape, and two orthonormal eigen-shapes that neither move, turn nor scale
// it: row 0 stretches x and squeezes y, row 1 makes a trapezoid.
vpf_EigenShapeMap squareModel(int32 subDimA) {
  vpf_EigenShapeMap model;
  model.refGraphE = vpf_graphOf({{10, -1, -1}, {11, 1, -1}, {12, 1, 1}, {13, -1, 1}});
  model.avgE.size(8);
  const float square[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
  const float s = 1.0f / std::sqrt(8.0f);
  const float row0[8] = {-s, s, s, s, s, -s, -s, -s};
  const float row1[8] = {0.5f, 0, -0.5f, 0, 0.5f, 0, -0.5f, 0};
  model.eigenMatE.size(8, 2);
  for (int32 i = 0; i < 8; ++i) {
    model.avgE[i] = square[i];
    model.eigenMatE[0][i] = row0[i];
    model.eigenMatE[1][i] = row1[i];
  }
  model.subDimE = subDimA;
  return model;
}

// kA avg + aA row 0 + bA row 1 of squareModel, turned by angleA about the
// origin, then moved by (dxA, dyA), with the nodes of indices in skipA left
// out.
egp_SpatialGraph shape(const vpf_EigenShapeMap& modelA, float kA, float aA, float bA,
                       float angleA = 0, float dxA = 0, float dyA = 0,
                       const std::vector<int32>& skipA = {}) {
  std::vector<vpf_TestNode> nodes;
  const float c = std::cos(angleA), s = std::sin(angleA);
  for (int32 i = 0; i < 4; ++i) {
    bool skip = false;
    for (int32 k : skipA) skip = skip || k == i;
    if (skip) continue;
    const float x =
        kA * modelA.avgE[2 * i] + aA * modelA.eigenMatE[0][2 * i] + bA * modelA.eigenMatE[1][2 * i];
    const float y = kA * modelA.avgE[2 * i + 1] + aA * modelA.eigenMatE[0][2 * i + 1] +
                    bA * modelA.eigenMatE[1][2 * i + 1];
    nodes.push_back({10 + i, c * x - s * y + dxA, s * x + c * y + dyA});
  }
  return vpf_graphOf(nodes);
}

void expectSameNodes(const egp_SpatialGraph& actualA, const egp_SpatialGraph& expectedA) {
  ASSERT_EQ(actualA.nodeCount(), expectedA.nodeCount());
  for (int32 i = 0; i < expectedA.nodeCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actualA.node(i).id, expectedA.node(i).id);
    EXPECT_NEAR(actualA.node(i).pos.x, expectedA.node(i).pos.x, 2e-4);
    EXPECT_NEAR(actualA.node(i).pos.y, expectedA.node(i).pos.y, 2e-4);
    EXPECT_EQ(actualA.node(i).pos.z, 0.0f);
  }
}

TEST_F(VpfEigenShapeMapTest, KeepsTheLeadingEigenShapesInTheInputsFrame) {
  // The input k avg + 0.5 row 0 + 0.3 row 1, turned and moved, with k
  // chosen so that the shape keeps the mean's spread (the alignment does
  // not scale it): the output is avg plus the coefficients sub dim keeps,
  // in the input's frame.
  struct Case {
    int32 subDim;
    float angle, dx, dy;
    float a, b;  // expected coefficients
  };
  const Case cases[] = {
      {-1, 0, 0, 0, 0.5f, 0.3f}, {0, 0, 0, 0, 0.5f, 0.3f},  {2, 0, 0, 0, 0.5f, 0.3f},
      {1, 0, 0, 0, 0.5f, 0},     {1, 0.5f, 7, -3, 0.5f, 0}, {-1, -1.2f, 20, 5, 0.5f, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub dim " << c.subDim << " angle " << c.angle);
    const vpf_EigenShapeMap model = squareModel(c.subDim);
    const float k = std::sqrt(1.0f - (0.5f * 0.5f + 0.3f * 0.3f) / 8.0f);
    egp_SpatialGraph out;
    model.map(shape(model, k, 0.5f, 0.3f, c.angle, c.dx, c.dy), out);
    expectSameNodes(out, shape(model, 1, c.a, c.b, c.angle, c.dx, c.dy));
  }
}

TEST_F(VpfEigenShapeMapTest, MeanShapeMapsToItselfAndInPlaceMappingWorks) {
  const vpf_EigenShapeMap model = squareModel(-1);
  egp_SpatialGraph graph = model.refGraphE;
  model.map(graph, graph);
  expectSameNodes(graph, model.refGraphE);
}

TEST_F(VpfEigenShapeMapTest, MirroredInputComesBackMirrored) {
  // An asymmetric mean shape: no rotation aligns its mirror image, only the
  // mirroring fit does; the output is the mirrored input again.
  vpf_EigenShapeMap model;
  const std::vector<vpf_TestNode> nodes = {{1, 0, 0}, {2, 4, 0}, {3, 0, 2}, {4, 1, 3}};
  model.refGraphE = vpf_graphOf(nodes);
  model.avgE.size(8);
  model.eigenMatE.size(8, 1);
  for (int32 i = 0; i < 4; ++i) {
    model.avgE[2 * i] = nodes[i].x;
    model.avgE[2 * i + 1] = nodes[i].y;
  }
  model.eigenMatE.fill(0);
  model.eigenMatE[0][0] = 1;
  std::vector<vpf_TestNode> mirrored = nodes;
  for (vpf_TestNode& n : mirrored) n.x = 10 - n.x;
  egp_SpatialGraph out;
  model.map(vpf_graphOf(mirrored), out);
  expectSameNodes(out, vpf_graphOf(mirrored));
}

TEST_F(VpfEigenShapeMapTest, FillsInMissingNodes) {
  // The mean shape turned and moved, without node 13: the output has all
  // four reference nodes, the missing one where the turned square has it.
  const vpf_EigenShapeMap model = squareModel(-1);
  egp_SpatialGraph out;
  model.map(shape(model, 1, 0, 0, 0.8f, 4, 2, {3}), out);
  expectSameNodes(out, shape(model, 1, 0, 0, 0.8f, 4, 2));
}

TEST_F(VpfEigenShapeMapTest, RecordRoundTripAndSizeChecks) {
  const vpf_EigenShapeMap model = squareModel(1);
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    SCOPED_TRACE(io);
    const std::string record = ebs_record(io, model);
    vpf_EigenShapeMap read;
    ebs_readRecord(io, record, read);
    EXPECT_EQ(ebs_record(io, read), record);
    EXPECT_EQ(read.subDimE, 1);
    EXPECT_EQ(read.eigenMatE.height(), 2);
    EXPECT_TRUE(read.refGraphE.contentEqual(model.refGraphE));
  }
  const std::string ascii = ebs_record(esm_IO_ASCII, model);
  EXPECT_NE(ascii.find("ref graph = "), std::string::npos);
  EXPECT_NE(ascii.find("sub dim =   1"), std::string::npos);

  // A mean or an eigen-shape that does not hold 2 values per node.
  vpf_EigenShapeMap shortAvg = model;
  shortAvg.avgE.size(6);
  vpf_EigenShapeMap longRow = model;
  longRow.eigenMatE.size(10, 2);
  vpf_EigenShapeMap target;
  EXPECT_EQ(
      ebs_errorText(
          [&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, shortAvg), target); }),
      "ert_Error esm_InStream& vpf_EigenShapeMap::read( esm_InStream& inA ):\navg holds 6 values, "
      "ref graph 4 nodes");
  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, longRow), target); }),
            "ert_Error esm_InStream& vpf_EigenShapeMap::read( esm_InStream& inA ):\neigen mat row "
            "0 holds "
            "10 values, ref graph 4 nodes");
  // The factory makes it, and it converts only from its own kind.
  ebs_Object* created = vpf_create(0x41C016);
  EXPECT_NE(dynamic_cast<vpf_EigenShapeMap*>(created), nullptr);
  delete created;
  EXPECT_EQ(ebs_errorText([&] { target = static_cast<const ebs_Object&>(egp_SpatialMap()); }),
            "ert_Error ebs_Object& vpf_EigenShapeMap::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'egp_SpatialMap&' into 'vpf_EigenShapeMap&'");
}

}  // namespace
