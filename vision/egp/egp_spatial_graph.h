#ifndef VISION_EGP_EGP_SPATIAL_GRAPH_H_
#define VISION_EGP_EGP_SPATIAL_GRAPH_H_

// The landmark graph that travels between detectors, landmarkers, trackers
// and template builders: raw nodes with a 3D position, a spatial tag and a
// principal matrix whose columns are the graph's axes. Its record is written
// in version 1.01 (text with quoted tags and one line per node, or binary);
// the reader also takes the older 1.00 form.

#include "vision/ege/ege_cluster2d.h"
#include "vision/ege/ege_cluster3d.h"
#include "vision/egp/egp_raw_graph.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec_arr.h"

class eim_Image;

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

  // Geometry. A node takes part when it is in the groups of groupBFA; the
  // principal matrix follows a change only when every node of the graph
  // took part (an empty graph counts as all in the groups).

  void translate(const ets_Float3DVec& vecA, ebs_BitField groupBFA);
  void translate(const ets_Float3DVec& vecA) { translate(vecA, 0xFFFFFFFFu); }
  // x and y only; z stays.
  void translateXY(const ets_Float2DVec& vecA, ebs_BitField groupBFA);
  void transformInPlace(const ets_Float3DAlt& altA, ebs_BitField groupBFA);
  void transformAboutInPlace(const ets_Float3DMat& matA, const ets_Float3DVec& centerA,
                             ebs_BitField groupBFA);
  void scale(const ets_Float3DVec& centerA, ebs_BitField groupBFA, float factorA);
  // Positions through mapA; the principal matrix's columns, taken as
  // points, too.
  void map(const ets_VectorMap3D& mapA, ebs_BitField groupBFA);
  // (x, y) through mapA and z := 0; the columns' (x, y) through mapA.
  void mapXY(const ets_VectorMap2D& mapA, ebs_BitField groupBFA);

  // Source-to-target forms: this graph receives the result; srcA may be
  // this graph. transformAbout, scaleAbout and rotate index srcA node by
  // node and do not assign it first.

  // This graph := srcA unless their raw contents are equal, then each group
  // node mapped by altA.
  egp_SpatialGraph& transform(const ets_Float3DAlt& altA, const egp_SpatialGraph& srcA,
                              ebs_BitField groupBFA);
  egp_SpatialGraph& transformAbout(const ets_Float3DMat& matA, const ets_Float3DVec& centerA,
                                   const egp_SpatialGraph& srcA, ebs_BitField groupBFA);
  egp_SpatialGraph& scaleAbout(const ets_Float3DVec& centerA, const egp_SpatialGraph& srcA,
                               ebs_BitField groupBFA, float factorA);
  // About the z axis through centerA, in double; a positive angle turns x
  // towards y. Nodes outside the groups are not touched.
  egp_SpatialGraph& rotate(const ets_Float3DVec& centerA, const egp_SpatialGraph& srcA,
                           ebs_BitField groupBFA, double angleA);
  // The image part inside sectionA mapped onto a widthA x heightA frame; z
  // scales by the mean of the two factors. sectionA must not be empty.
  egp_SpatialGraph& rescale(const egp_SpatialGraph& srcA, const ets_IntRect& sectionA, int32 widthA,
                            int32 heightA);
  // This graph := graphA, moved the way refGraphA was moved into
  // warpedRefGraphA: a linear fit over the group nodes of refGraphA plus an
  // inverse-square interpolation of the fit's residuals.
  egp_SpatialGraph& warpSimilar(const egp_SpatialGraph& graphA, const egp_SpatialGraph& refGraphA,
                                const egp_SpatialGraph& warpedRefGraphA, ebs_BitField groupBFA);

  // The mean position of the group nodes; (0, 0, 0) for none.
  ets_Float3DVec center(ebs_BitField groupBFA) const;
  // The convex hull of the (x, y) of all nodes, by gift wrapping.
  ets_FloatPolygon boundingPolygon() const;
  ege_Cluster2D cluster2D(ebs_BitField groupBFA) const;
  // The points of the nodes at indexArrA, in the array's order.
  ege_Cluster2D cluster2DOf(const ebs_IntArr& indexArrA) const;
  ege_Cluster3D cluster3DOf(const ebs_IntArr& indexArrA) const;
  // The signed in-plane angle (radians) of the principal matrix with unit
  // columns.
  float inPlaneAngle() const;

  // Every node's z from a byte or float image: the mean of the non-zero
  // pixels on growing square rings around the node until at least
  // minAveragePixelsA were found, times factorA.
  virtual egp_SpatialGraph& import(const eim_Image& imageA, float factorA, int32 minAveragePixelsA);

  using egp_RawGraph::paint;
  // Edges, then nodes coloured by group, offset by (xA, yA).
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  // The nodes' bounding box stretched onto the rectangle.
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  void paint(const egr_Graphics& graphicsA) const { paint(graphicsA, 0, 0); }
  // The principal axes from the centroid, 32 pixels per unit.
  void paintAxes(int32 xA, int32 yA, const egr_Graphics& graphicsA) const;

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

// For callers that treat a graph as one set of landmarks, where a node in no
// group is moved and measured like any other: puts every node of a work copy
// into the all-nodes group (bit 31), so that the group operations given the
// mask -1 select it, and afterwards gives each node of graphA the group field
// of node i of srcA (graphs of the same node order).
void egp_selectEveryNode(egp_SpatialGraph& graphA);
void egp_copyGroups(const egp_SpatialGraph& srcA, egp_SpatialGraph& graphA);

// The centroid of every node of graphA, also of those in no group, summed
// and scaled as center() does for a group (the zero vector for no nodes).
ets_Float3DVec egp_centerOfEveryNode(const egp_SpatialGraph& graphA);

#endif  // VISION_EGP_EGP_SPATIAL_GRAPH_H_
