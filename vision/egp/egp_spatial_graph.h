#ifndef VISION_EGP_EGP_SPATIAL_GRAPH_H_
#define VISION_EGP_EGP_SPATIAL_GRAPH_H_

// The landmark graph that travels between detectors, landmarkers, trackers
// and template builders: raw nodes with a 3D position, a spatial tag and a
// principal matrix whose columns are the graph's axes. Its record is written
// in version 1.01 (text with quoted tags and one line per node, or binary);
// the reader also takes the older 1.00 form.

#include "vision/egp/egp_raw_graph.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec_arr.h"

// |a - b| <= toleranceA * max(|a|, |b|): 0 equals only 0, and values of
// opposite signs never are nearly equal.
bool egp_nearlyEqual(float aA, float bA, float toleranceA);

class egp_SpatialNode : public egp_RawNode {
 public:
  egp_SpatialNode() = default;
  egp_SpatialNode(const egp_SpatialNode& nodeA) : ert_RefCounter(), egp_RawNode(nodeA) {
    pos = nodeA.pos;
  }

  // id, bf and pos.
  egp_SpatialNode& operator=(const egp_SpatialNode& nodeA);
  // From a raw node only id and bf; pos stays.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Text positions may have two coordinates (z := 0).
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  // Equal raw parts and nearly equal coordinates (relative 0.0001).
  bool contentEqual(const egp_SpatialNode& nodeA) const;

  ets_Float3DVec pos;
};

class egp_SpatialGraph : public egp_RawGraph {
 public:
  // Empty, with the identity principal matrix.
  egp_SpatialGraph();
  egp_SpatialGraph(const egp_SpatialGraph& graphA);
  // A raw graph gives its nodes at the origin.
  explicit egp_SpatialGraph(const egp_Graph& graphA);

  using egp_RawGraph::operator=;
  egp_SpatialGraph& operator=(const egp_SpatialGraph& graphA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The raw free, then the spatial tag; the principal matrix stays.
  void free() override;
  const ebs_ClassId& nodeClassId() const override;

  // Raw content, tags, principal matrix (relative 0.0001) and every node.
  bool contentEqual(const egp_SpatialGraph& graphA) const;
  using egp_RawGraph::contentEqual;

  // The raw sub-graph, then each node's position from graphA.
  egp_SpatialGraph& subGraph(const egp_SpatialGraph& graphA, const ebs_IntArr& refArrA,
                             egp_NodeRefType nodeRefA, ebs_IntArr* indexArrPtrA);
  // Node i at (posArrA[i].x, posArrA[i].y, 0); posArrA holds at least
  // nodeCount() points.
  void setPositionsXY(const ets_Float2DVecArr& posArrA);

  // The node of index iA as a spatial node.
  egp_SpatialNode& node(int32 iA) const;

  // (min x, min y) to (max x, max y) over the nodes of the groups; the zero
  // rectangle when no node is in them.
  ets_FloatRect boundingBox(ebs_BitField groupBFA) const;

  ets_Float3DMat principalMat;
  ebs_String spatialTag;

 private:
  void readCurrentText(esm_InStream& inA);
  void readCurrentBinary(esm_InStream& inA);
  void readOldText(esm_InStream& inA);
  void readOldBinary(esm_InStream& inA);
  void readNodeRecords(esm_InStream& inA);
  void readEdgeRecords(esm_InStream& inA);
};

#endif  // VISION_EGP_EGP_SPATIAL_GRAPH_H_
