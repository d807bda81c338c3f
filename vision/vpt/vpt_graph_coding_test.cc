// The compact landmark graph of stored face crops: its byte layout, the
// resolution of each field, and the refusal of damaged streams; also the
// reference-node distance of the feature-vector creators.

#include "vision/vpt/vpt_graph_coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vfv/vfv_graph_node_distance.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpt/vpt_library.h"

namespace {

class VptGraphCoding : public testing::Test {
 protected:
  static void SetUpTestSuite() { vpt_init(); }
};

class VfvGraphNodeDistance : public VptGraphCoding {};

struct NodeData {
  int32 id;
  uint32 bits;
  float x, y, z;
};

egp_SpatialGraph graphOf(const std::vector<NodeData>& nodesA) {
  egp_SpatialGraph graph;
  graph.setNodeCount(static_cast<int32>(nodesA.size()));
  for (size_t i = 0; i < nodesA.size(); ++i) {
    egp_SpatialNode& node = graph.node(static_cast<int32>(i));
    node.id = nodesA[i].id;
    node.bf.bitsE = nodesA[i].bits;
    node.pos = ets_Float3DVec(nodesA[i].x, nodesA[i].y, nodesA[i].z);
  }
  return graph;
}

std::vector<uint8> plainOf(const ebs_ByteArr& codedA) {
  const ebs_ByteArr plain = vpi_rlDecode(codedA);
  return std::vector<uint8>(plain.arrPtrE, plain.arrPtrE + plain.size());
}

// The offset field of valueA: the bytes of valueA + 0x80808080, least
// significant first, strideA apart from atA.
void expectField(const std::vector<uint8>& bytesA, size_t atA, size_t strideA, uint32 valueA) {
  const uint32 stored = valueA + 0x80808080u;
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(bytesA.at(atA + k * strideA), static_cast<uint8>(stored >> (8 * k)))
        << "field at " << atA << " byte " << k;
  }
}

ebs_ByteArr arrOf(const std::vector<uint8>& bytesA) {
  ebs_ByteArr arr;
  arr.size(static_cast<int32>(bytesA.size()));
  for (size_t i = 0; i < bytesA.size(); ++i) arr[static_cast<int32>(i)] = bytesA[i];
  return arr;
}

TEST_F(VptGraphCoding, LayoutHoldsCountMatrixAndNodePlanes) {
  // No nodes: the count and the identity matrix, 40 bytes.
  ebs_ByteArr coded;
  vpt_graphEncode(egp_SpatialGraph(), coded);
  const std::vector<uint8> empty = plainOf(coded);
  ASSERT_EQ(empty.size(), 40u);
  expectField(empty, 0, 1, 0);
  for (uint32 e = 0; e < 9; ++e) expectField(empty, 4 + e, 9, e % 4 == 0 ? 65536u : 0u);

  // Two nodes: S = 19 entries of four planes after the count.
  egp_SpatialGraph graph =
      graphOf({{7, 0x80000005u, 1.5f, -2.25f, 3.0f}, {-3, 0x00000002u, -0.5f, 0.0f, 1000.0f}});
  graph.principalMat = ets_Float3DMat(0.5f, -0.25f, 0, 0, 1, 0, 0, 0, 2);
  vpt_graphEncode(graph, coded);
  const std::vector<uint8> bytes = plainOf(coded);
  const size_t s = 19;
  ASSERT_EQ(bytes.size(), 4 * (s + 1));
  expectField(bytes, 0, 1, 2);
  expectField(bytes, 4 + 0, s, 32768);
  expectField(bytes, 4 + 1, s, static_cast<uint32>(-16384));
  expectField(bytes, 4 + 8, s, 131072);
  const struct {
    size_t entry;
    uint32 value;
  } entries[] = {
      {9, 384},
      {10, static_cast<uint32>(-128)},  // x at 1/256
      {11, static_cast<uint32>(-576)},
      {12, 0},  // y
      {13, 768},
      {14, 256000},  // z
      {15, 7},
      {16, static_cast<uint32>(-3)},  // ids
      {17, 5},
      {18, 2},  // bit fields, bit 31 cleared
  };
  for (const auto& e : entries) expectField(bytes, 4 + e.entry, s, e.value);
}

TEST_F(VptGraphCoding, DecodingRestoresTheGraphAtTheStoredResolution) {
  egp_SpatialGraph graph = graphOf({{7, 0x80000005u, 1.001f, -1.001f, 12.75f},
                                    {1, 0x00000000u, 100.0f, 3.0f / 512, -7.0f},
                                    {0, 0x7FFFFFFFu, 1e12f, -1e12f, 0.0f}});
  graph.principalMat = ets_Float3DMat(0.3f, 0, 0, 0, 1.0f / 3, 0, 0, 0, -2);
  ebs_ByteArr coded;
  vpt_graphEncode(graph, coded);
  const egp_SpatialGraph back = vpt_graphDecode(coded);
  ASSERT_EQ(back.nodeCount(), 3);
  EXPECT_EQ(back.edgeCount(), 0);
  const struct {
    int32 id;
    uint32 bits;
    float x, y, z;
  } expected[] = {
      // Positions are cut toward zero to 1/256; huge ones saturate.
      {7, 0x80000005u, 1.0f, -1.0f, 12.75f},
      {1, 0x80000000u, 100.0f, 1.0f / 256, -7.0f},
      {0, 0xFFFFFFFFu, 2147483647.0f / 256, -2147483648.0f / 256, 0.0f},
  };
  for (int32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.node(i).id, expected[i].id);
    EXPECT_EQ(back.node(i).bf.bitsE, expected[i].bits);
    EXPECT_FLOAT_EQ(back.node(i).pos.x, expected[i].x);
    EXPECT_FLOAT_EQ(back.node(i).pos.y, expected[i].y);
    EXPECT_FLOAT_EQ(back.node(i).pos.z, expected[i].z);
  }
  // The matrix to the nearest 1/65536.
  EXPECT_FLOAT_EQ(back.principalMat(0, 0), 19661.0f / 65536);
  EXPECT_FLOAT_EQ(back.principalMat(1, 1), 21845.0f / 65536);
  EXPECT_FLOAT_EQ(back.principalMat(2, 2), -2.0f);
  EXPECT_FLOAT_EQ(back.principalMat(0, 1), 0.0f);
  EXPECT_EQ(vpt_graphDecode(coded).nodeCount(), 3);
}

TEST_F(VptGraphCoding, RefusesEdgesAndDamagedStreams) {
  egp_SpatialGraph linked = graphOf({{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}});
  linked.connect(0, 1);
  ebs_ByteArr out;
  EXPECT_EQ(ebs_errorText([&] { vpt_graphEncode(linked, out); }),
            "ert_Error void vpt_graphEncode( const egp_SpatialGraph& graphA, ebs_ByteArr& outA ): "
            "graph has edges; encoding of edges not implementd");
  const std::string mismatch =
      "ert_Error egp_SpatialGraph vpt_graphDecode( const ebs_ByteArr& inA ): size mismatch";
  // Count fields of 0, 1, -1 and the largest int32 against 40 bytes, and
  // arrays too short to hold a count.
  std::vector<uint8> forty(40, 0x80);
  const auto withCount = [&](uint32 countA) {
    std::vector<uint8> bytes = forty;
    const uint32 stored = countA + 0x80808080u;
    for (int k = 0; k < 4; ++k)
      bytes[static_cast<size_t>(k)] = static_cast<uint8>(stored >> (8 * k));
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<uint8> plain;
  } cases[] = {
      {"one node in 40 bytes", withCount(1)},
      {"negative count", withCount(0xFFFFFFFFu)},
      {"largest count", withCount(0x7FFFFFFFu)},
      {"no count", {}},
      {"three bytes", {0x80, 0x80, 0x80}},
      {"one byte more",
       [&] {
         std::vector<uint8> bytes = forty;
         bytes.push_back(0);
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ebs_errorText([&] { vpt_graphDecode(vpi_rlEncode(arrOf(c.plain))); }), mismatch)
        << c.name;
  }
  EXPECT_EQ(ebs_errorText([&] { vpt_graphDecode(vpi_rlEncode(arrOf(withCount(0)))); }), "");
  // The coder's own errors pass through.
  vpt_graphEncode(graphOf({{7, 5, 1, 2, 3}}), out);
  out[out.size() - 1] ^= 0x55;
  EXPECT_NE(ebs_errorText([&] { vpt_graphDecode(out); }).find("vpi_rlDecode"), std::string::npos);
}

TEST_F(VfvGraphNodeDistance, FirstNodesWithIdsZeroAndOne) {
  const struct {
    const char* name;
    std::vector<NodeData> nodes;
    float distance;
  } cases[] = {
      {"in 3D", {{0, 0, 1, 2, 3}, {1, 0, 4, 6, 15}}, 13.0f},
      {"later duplicates ignored",
       {{5, 0, 9, 9, 9}, {1, 0, 3, 4, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}},
       5.0f},
      {"no node 1", {{0, 0, 1, 2, 3}, {2, 0, 4, 6, 15}}, -1.0f},
      {"no node 0", {{1, 0, 1, 2, 3}}, -1.0f},
      {"empty", {}, -1.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(vfv_graphNodeDistance(graphOf(c.nodes)), c.distance) << c.name;
}

}  // namespace
