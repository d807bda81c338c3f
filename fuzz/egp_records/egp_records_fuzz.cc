// Graph records as model files and carriers hold them: any record is loaded
// through the factory, and a raw or spatial graph that loads must have every
// edge on nodes that exist, linked to them; it is then copied, cut into
// sub-graphs, measured, compared, and written and read again. The first
// byte chooses ascii (even) or binary (odd) records.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz/common/fuzz_fail.h"
#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"

namespace {

void Quiet(const char*) {}

void checkEdges(const egp_RawGraph& graphA) {
  egp_NodePtrArr& nodes = graphA.nodeArr();
  egp_EdgePtrArr& edges = graphA.edgeArr();
  for (int32 i = 0; i < edges.size(); ++i) {
    const egp_Edge& edge = *edges[i];
    if (edge.index1 < 0 || edge.index1 >= nodes.size() || edge.index2 < 0 ||
        edge.index2 >= nodes.size()) {
      fuzz_fail("edge %d joins %d and %d of %d nodes", i, edge.index1, edge.index2, nodes.size());
    }
    if (edge.node1.get() != nodes[edge.index1].get() ||
        edge.node2.get() != nodes[edge.index2].get()) {
      fuzz_fail("edge %d is not linked to its nodes", i);
    }
  }
}

void use(const egp_RawGraph& graphA) {
  checkEdges(graphA);
  ebs_ObjectPtr copy = graphA.clone();
  egp_RawGraph& graph = dynamic_cast<egp_RawGraph&>(*copy);
  checkEdges(graph);
  ebs_IntArr refs = graph.idArr(ebs_BitField(0xFFFFFFFFu));
  graph.indexArr(refs);
  graph.subGraph(graphA, refs, egp_NODE_ID, nullptr);
  checkEdges(graph);
  if (graph.nodeCount() > 0) {
    graph.insertNodeAt(graph.nodeCount() / 2);
    graph.relinkEdges();
    checkEdges(graph);
    graph.connect(0, graph.nodeCount() - 1);
  }
  if (const auto* spatial = dynamic_cast<const egp_SpatialGraph*>(&graphA)) {
    spatial->boundingBox(ebs_BitField(0xFFFFFFFFu));
    egp_SpatialGraph sub;
    ebs_IntArr indices;
    indices.size(spatial->nodeCount() < 3 ? spatial->nodeCount() : 3);
    for (int32 i = 0; i < indices.size(); ++i) indices[i] = spatial->nodeCount() - 1 - i;
    sub.subGraph(*spatial, indices, egp_NODE_INDEX, nullptr);
    checkEdges(sub);
    spatial->center(ebs_BitField(0xFFFFFFFFu));
    spatial->boundingPolygon();
    egp_spatialSim(*spatial, sub);
  }
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream out(type);
    graphA.write(out);
    esm_InMemStream in(out.data(), out.size(), type);
    ebs_ObjectPtr again;
    try {
      again.load(in);
    } catch (const ert_Error&) {
      continue;
    }
    if (const auto* back = dynamic_cast<const egp_RawGraph*>(again.get())) checkEdges(*back);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  egp_init();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  if (sizeA == 0) return 0;
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  try {
    ebs_ObjectPtr object;
    object.load(in);
    if (const auto* graph = dynamic_cast<const egp_RawGraph*>(object.get())) use(*graph);
  } catch (const ert_Error&) {
  }
  // A graph whose read fails is left as it was.
  egp_SpatialGraph graph;
  graph.setNodeCount(2);
  const egp_SpatialGraph before(graph);
  esm_InMemStream again(dataA + 1, static_cast<int64>(sizeA - 1), type);
  try {
    graph.read(again);
    checkEdges(graph);
  } catch (const ert_Error&) {
    if (!(graph == before) || graph.nodeCount() != 2 || graph.edgeCount() != 0) {
      fuzz_fail("a failed read changed the graph");
    }
  }
  return 0;
}
