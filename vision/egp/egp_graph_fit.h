#ifndef VISION_EGP_EGP_GRAPH_FIT_H_
#define VISION_EGP_EGP_GRAPH_FIT_H_

// Comparing landmark graphs and fitting maps between them. Every function
// here works on the landmarks two graphs share: the ids (above -1) of nodes
// with a non-empty group field that occur in both graphs, in the first
// graph's node order, so that point k of both graphs' clusters belongs to
// one landmark. The exchangeable metric and rigid-fit classes are the
// strategies modules hold and model files store.

#include "vision/ebs/ebs_object.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_vec_arr.h"

// The indices in graph1A and graph2A of the landmarks both share, pair by
// pair.
void egp_pairNodes(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                   ebs_IntArr& index1A, ebs_IntArr& index2A);
// The same pairing over every node whatever its group field, for callers that
// treat a graph as one set of landmarks: a node in no group pairs like any
// other. The first node of an id in either graph stands for it.
void egp_pairEveryNode(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                       ebs_IntArr& index1A, ebs_IntArr& index2A);

// Which nodes the fits below pair: those with a non-empty group field (the
// pairing above), or every node.
enum egp_NodeSelection { egp_GROUP_NODES, egp_EVERY_NODE };

// s / (rms displacement + s), s the smaller rms radius of the two shared
// landmark sets: 1 for identical positions, 0 for fewer than two shared
// landmarks or a point-like set.
float egp_spatialSim(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A);

ets_Float2DAlt egp_alt2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                         ets_AltType altTypeA, egp_NodeSelection nodesA = egp_GROUP_NODES);
ets_Float3DAlt egp_alt3D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                         ets_AltType altTypeA);
// A rigid 3D pose of srcA projected onto dstA's image points.
ets_Float3DAlt egp_rigidAlt(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                            egp_NodeSelection nodesA = egp_GROUP_NODES);

// The map's types and its (x, y) clusters over the shared landmarks, then
// the map solved.
void egp_rbfMap2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA, ege_RBFMap2D& mapA,
                  ets_AltType altTypeA, ege_RBFType rbfTypeA,
                  egp_NodeSelection nodesA = egp_GROUP_NODES);
ege_RBFMap2D egp_createRBFMap2D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA,
                                ets_AltType altTypeA, ege_RBFType rbfTypeA,
                                egp_NodeSelection nodesA = egp_GROUP_NODES);
// The same with the 3D positions.
void egp_rbfMap3D(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA, ege_RBFMap3D& mapA,
                  ets_AltType altTypeA, ege_RBFType rbfTypeA);

// The least-squares matrix M with dst - mean(dst) ~ M (src - mean(src)).
// With completeA, a zero third row (all destination z equal) is completed
// so that M becomes a scaled rotation; a fit without spread has no such
// completion and throws.
ets_Float3DMat egp_transformMat(const ets_Float3DVecArr& srcA, const ets_Float3DVecArr& dstA,
                                bool completeA);

// The similarity of two graphs, as a module's exchangeable part.
class egp_GraphMetric : public ebs_Object {
 public:
  egp_GraphMetric() = default;
  egp_GraphMetric(const egp_GraphMetric&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every metric: only the kind is tested.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual egp_GraphMetric& operator=(const egp_GraphMetric& metricA);
  // sim of the same two graphs.
  virtual float similarity(const egp_Graph& graph1A, const egp_Graph& graph2A) const {
    return sim(graph1A, graph2A);
  }
  virtual float sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const = 0;
};

// egp_spatialSim of two spatial graphs. Record: the version 1.00 only.
class egp_StdGraphMetric : public egp_GraphMetric {
 public:
  egp_StdGraphMetric() = default;
  egp_StdGraphMetric(const egp_StdGraphMetric&) : ert_RefCounter(), egp_GraphMetric() {}

  using egp_GraphMetric::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const override;
  virtual egp_StdGraphMetric& operator=(const egp_StdGraphMetric& metricA);
};

// The transform that carries one landmark graph onto another.
class egp_RigidFit : public ebs_Object {
 public:
  egp_RigidFit() = default;
  egp_RigidFit(const egp_RigidFit&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual egp_RigidFit& operator=(const egp_RigidFit& fitA);
  virtual ets_Float3DAlt alt(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA) const = 0;
};

// A rigid fit over the shared landmarks; either side may be limited to its
// (x, y). Record: version 1.00 and the two flags.
class egp_StdRigidFit : public egp_RigidFit {
 public:
  egp_StdRigidFit() = default;
  egp_StdRigidFit(const egp_StdRigidFit& fitA) : ert_RefCounter(), egp_RigidFit() { *this = fitA; }

  using egp_RigidFit::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // An absent label keeps its flag.
  esm_InStream& read(esm_InStream& inA) override;

  // Neither limited: a rigid 3D fit; only the destination: the rigid
  // projection; both: the rigid plane fit with z scaled by its geometric
  // mean scale. Only the source limited is refused.
  ets_Float3DAlt alt(const egp_SpatialGraph& srcA, const egp_SpatialGraph& dstA) const override;
  virtual egp_StdRigidFit& operator=(const egp_StdRigidFit& fitA);

  bool limitSrcToXYE = false;
  bool limitDstToXYE = false;
};

#endif  // VISION_EGP_EGP_GRAPH_FIT_H_
