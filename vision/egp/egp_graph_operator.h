#ifndef VISION_EGP_EGP_GRAPH_OPERATOR_H_
#define VISION_EGP_EGP_GRAPH_OPERATOR_H_

// The exchangeable graph-processing steps that modules hold and model files
// store: a merger combines two landmark graphs of one face, an operator
// transforms one graph, a spatial map carries a graph into a spatial graph.
// The bases have no fields; their records are the class id only, and
// concrete classes of other libraries add their own fields and versions.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"

class egp_GraphMerger : public ebs_Object {
 public:
  egp_GraphMerger() = default;
  egp_GraphMerger(const egp_GraphMerger&) : ert_RefCounter(), ebs_Object() {}

  // Kind of egp_GraphMerger, then the typed assignment.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for every merger: the base only tests the kind.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Copies nothing.
  virtual egp_GraphMerger& operator=(const egp_GraphMerger& mergerA);
  virtual void merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                     egp_SpatialGraph& outA) = 0;
  // The three-argument form into a new graph.
  virtual egp_SpatialGraph merge(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A);
};

// A concrete operator overrides at least one form of operate; each default
// is written in terms of the other.
class egp_GraphOperator : public ebs_Object {
 public:
  egp_GraphOperator() = default;
  egp_GraphOperator(const egp_GraphOperator&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual egp_GraphOperator& operator=(const egp_GraphOperator& operatorA);
  // The two-graph form into a temporary graph, which then replaces graphA.
  virtual void operate(egp_SpatialGraph& graphA);
  // outA := inA, then the in-place form on outA.
  virtual void operate(const egp_SpatialGraph& inA, egp_SpatialGraph& outA);

 private:
  // Set while a default form runs, so that an operator overriding neither
  // form fails instead of recursing without end.
  bool inDefaultE = false;
};

class egp_SpatialMap : public ebs_Object {
 public:
  egp_SpatialMap() = default;
  egp_SpatialMap(const egp_SpatialMap&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual egp_SpatialMap& operator=(const egp_SpatialMap& mapA);
  // Not implemented in the base.
  virtual void map(const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA) const;
  // The spatial form for a spatial graph; other graph classes are refused.
  virtual void map(const egp_Graph& inGraphA, egp_SpatialGraph& outGraphA) const;
};

#endif  // VISION_EGP_EGP_GRAPH_OPERATOR_H_
