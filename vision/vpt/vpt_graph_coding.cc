#include "vision/vpt/vpt_graph_coding.h"

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpi/vpi_jpv.h"

namespace {

const char* const encodeSig =
    "void vpt_graphEncode( const egp_SpatialGraph& graphA, ebs_ByteArr& outA )";
const char* const decodeSig = "egp_SpatialGraph vpt_graphDecode( const ebs_ByteArr& inA )";

// Nine matrix entries, then five per node, after the node count.
int64 entryCount(int64 nodesA) { return 5 * nodesA + 9; }

}  // namespace

void vpt_storeFloat(float valueA, uint8* posA, int32 strideA) {
  vpi_storeInt32(ert_roundSat<int32>(valueA), posA, strideA);
}

float vpt_loadFloat(const uint8* posA, int32 strideA) {
  return static_cast<float>(vpi_loadInt32(posA, strideA));
}

void vpt_graphEncode(const egp_SpatialGraph& graphA, ebs_ByteArr& outA) {
  if (graphA.edgeCount() > 0) {
    throw ert_Error("%s: graph has edges; encoding of edges not implementd", encodeSig);
  }
  const int32 n = graphA.nodeCount();
  const int64 stride = entryCount(n);
  ebs_ByteArr plain;
  plain.size(static_cast<int32>((stride + 1) * 4));
  uint8* bytes = plain.arrPtrE;
  vpi_storeInt32(n, bytes, 1);
  const int32 s = static_cast<int32>(stride);
  // Entry j's bytes lie at 4 + j + k s, k = 0 ... 3.
  const auto entry = [&](int64 jA) { return bytes + 4 + jA; };
  for (int32 e = 0; e < 9; ++e) {
    vpt_storeFloat(graphA.principalMat.arrE[e] * 65536.0f, entry(e), s);
  }
  for (int32 i = 0; i < n; ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    vpi_storeInt32(ert_truncSat<int32>(node.pos.x * 256.0f), entry(9 + i), s);
    vpi_storeInt32(ert_truncSat<int32>(node.pos.y * 256.0f), entry(9 + n + i), s);
    vpi_storeInt32(ert_truncSat<int32>(node.pos.z * 256.0f), entry(9 + 2 * n + i), s);
    vpi_storeInt32(node.id, entry(9 + 3 * n + i), s);
    vpi_storeInt32(static_cast<int32>(node.bf.bitsE & 0x7FFFFFFFu), entry(9 + 4 * n + i), s);
  }
  vpi_rlEncode(plain, outA);
}

egp_SpatialGraph vpt_graphDecode(const ebs_ByteArr& inA) {
  ebs_ByteArr plain;
  vpi_rlDecode(inA, plain);
  const int64 length = plain.size();
  // The count comes from the stream: every size is formed in 64 bits and
  // must match the decoded length before any entry is read.
  const int64 n = length >= 4 ? vpi_loadInt32(plain.arrPtrE, 1) : -1;
  if (n < 0 || (entryCount(n) + 1) * 4 != length) throw ert_Error("%s: size mismatch", decodeSig);
  const int32 s = static_cast<int32>(entryCount(n));
  const uint8* bytes = plain.arrPtrE;
  const auto entry = [&](int64 jA) { return bytes + 4 + jA; };
  egp_SpatialGraph graph;
  for (int32 e = 0; e < 9; ++e) {
    graph.principalMat.arrE[e] = vpt_loadFloat(entry(e), s) * 1.5258789e-5f;
  }
  const int32 count = static_cast<int32>(n);
  graph.setNodeCount(count);
  for (int32 i = 0; i < count; ++i) {
    egp_SpatialNode& node = graph.node(i);
    node.pos.x = vpt_loadFloat(entry(9 + i), s) * 0.00390625f;
    node.pos.y = vpt_loadFloat(entry(9 + count + i), s) * 0.00390625f;
    node.pos.z = vpt_loadFloat(entry(9 + 2 * count + i), s) * 0.00390625f;
    node.id = vpi_loadInt32(entry(9 + 3 * count + i), s);
    node.bf.bitsE = static_cast<uint32>(vpi_loadInt32(entry(9 + 4 * count + i), s)) | 0x80000000u;
  }
  return graph;
}
