/*
 * Derives two results from the main spatial graph of the data carrier: a bounding box and a
 * toolkit graph. With a reference graph set, the toolkit graph is that reference warped onto the
 * face; otherwise it is a selection of the face's own nodes, led by the requested ids. The box is
 * put first, so it is there even when the selection then throws. The settings are streamed as a
 * versioned record whose keys must come in the same order in write and read.
 */
#include "vision/vfr/vfr_toolkit_graph_creator.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 creatorIndex = 11;
// Written with each record; read compares against it field by field, so a new field needs a higher
// number and its own check there.
constexpr int32 recordVersion = 102;
constexpr uint32 allGroups = 0xFFFFFFFFu;
constexpr const char* inProcessSignature = "void vfr_ToolkitGraphCreator::inProcess() const";

const ebs_ClassId& spatialGraphClass() {
  static const egp_SpatialGraph graph;
  return graph.classId();
}

// The index of the first node of graphA with id idA that carries every bit
// of maskA, else -1.
int32 findNode(const egp_SpatialGraph& graphA, int32 idA, uint32 maskA) {
  for (int32 j = 0; j < graphA.nodeCount(); ++j) {
    const egp_SpatialNode& node = graphA.node(j);
    // A node may carry more bits than asked: mask 6 accepts bits 7 but rejects bits 4, as bit 2 is
    // lacking. Mask 0 accepts every node.
    if ((maskA & ~node.bf.bitsE) == 0 && node.id == idA) return j;
  }
  return -1;
}

}  // namespace

vfr_ToolkitGraphCreator& vfr_ToolkitGraphCreator::operator=(
    const vfr_ToolkitGraphCreator& creatorA) {
  if (&creatorA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(creatorA));
  idArrE = creatorA.idArrE;
  groupBfMaskE = creatorA.groupBfMaskE;
  maxNodesE = creatorA.maxNodesE;
  outGraphRefE = creatorA.outGraphRefE;
  return *this;
}

const ebs_ClassId& vfr_ToolkitGraphCreator::classId() const { return vfr_classIdArr[creatorIndex]; }

esm_OutStream& vfr_ToolkitGraphCreator::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  vfr_writeKey(outA, "id arr = ");
  idArrE.write(outA);
  vfr_newLine(outA);
  vfr_writeKey(outA, "group bf mask = ");
  groupBfMaskE.write(outA);
  vfr_newLine(outA);
  vfr_writeKey(outA, "max nodes = ");
  outA.write(maxNodesE);
  vfr_newLine(outA);
  vfr_writeKey(outA, "out graph ref = ");
  outGraphRefE.write(outA);
  vfr_newLine(outA);
  return outA;
}

esm_InStream& vfr_ToolkitGraphCreator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_ToolkitGraphCreator>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, false);
    vfr_readKey(inA, "id arr =");
    idArrE.read(inA);
    vfr_readKey(inA, "group bf mask =");
    groupBfMaskE.read(inA);
    // Records below 101 end after the mask, and those below 102 have no graph reference; reading
    // either key there would fail.
    if (version >= 101) {
      vfr_readKey(inA, "max nodes =");
      inA.read(maxNodesE);
    }
    if (version >= 102) {
      vfr_readKey(inA, "out graph ref =");
      outGraphRefE.read(inA);
    }
    return inA;
  });
}

void vfr_ToolkitGraphCreator::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(epi_MAIN_SPATIAL_GRAPH)) {
    throw ert_Error("%s: epi_MAIN_SPATIAL_GRAPH missing", inProcessSignature);
  }
  carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // Held by its own count, so that it outlives any change of the entries.
  const ebs_ObjectPtr facePtr =
      carrier.objectSet().objectRef(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH)).objectPtr;
  const auto& face = dynamic_cast<const egp_SpatialGraph&>(*facePtr);
  // The box of all nodes, also of those in no group.
  egp_SpatialGraph everyNode = face;
  egp_selectEveryNode(everyNode);
  carrier.put(epi_TOOLKIT_BOUNDING_BOX, everyNode.boundingBox(allGroups));

  if (!outGraphRefE.isEmpty()) {
    egp_SpatialGraph out(
        dynamic_cast<const egp_SpatialGraph&>(outGraphRefE.object(spatialGraphClass())));
    // Fitted before every node is selected, so the fit still sees the reference's own groups.
    const ege_RBFMap2D map = egp_createRBFMap2D(out, face, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    // Every node is mapped, also one in no group; the groups stay.
    egp_selectEveryNode(out);
    out.mapXY(map, allGroups);
    egp_copyGroups(dynamic_cast<const egp_SpatialGraph&>(outGraphRefE.object(spatialGraphClass())),
                   out);
    carrier.put(epi_TOOLKIT_GRAPH, out);
    return;
  }

  auto& out = dynamic_cast<egp_SpatialGraph&>(carrier.set(epi_TOOLKIT_GRAPH, spatialGraphClass()));
  out.free();
  const int32 n = face.nodeCount();
  std::vector<int32> order(static_cast<size_t>(n));
  for (int32 k = 0; k < n; ++k) order[static_cast<size_t>(k)] = k;
  const int32 requested = idArrE.size();
  for (int32 i = 0; i < requested; ++i) {
    const int32 id = idArrE[i];
    const int32 j = findNode(face, id, groupBfMaskE.bitsE);
    if (j < 0) throw ert_Error("%s: id '%i' not found in graph", inProcessSignature, id);
    // More requests than nodes (ids asked twice) have no place left; the
    // shortfall is reported below.
    if (i >= n) continue;
    const auto at = std::find(order.begin(), order.end(), j);
    // Swapping keeps order a permutation of all node indices, so the find above always succeeds.
    // With four nodes and requests for nodes 2 and 0, order goes from 0 1 2 3 to 2 1 0 3, then 2 0
    // 1 3.
    std::swap(order[static_cast<size_t>(i)], *at);
  }
  // A limit above the number of ids fills up with unrequested nodes; a negative one counts as 0.
  const int32 m = std::max(0, std::min(maxNodesE, n));
  for (int32 k = 0; k < m; ++k) {
    // Inserting at the front reverses the order: 2 0 1 ends up as 1 0 2.
    auto& node = dynamic_cast<egp_SpatialNode&>(out.insertNodeAt(0));
    node = face.node(order[static_cast<size_t>(k)]);
  }
  // Thrown only after the m nodes are in the output graph.
  if (m < requested) {
    throw ert_Error("%s: extracted %i of %i requested nodes", inProcessSignature, m, requested);
  }
}
