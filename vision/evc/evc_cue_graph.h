#ifndef VISION_EVC_EVC_CUE_GRAPH_H_
#define VISION_EVC_EVC_CUE_GRAPH_H_

// evc_CueGraph places one cue at each node of a landmark layout: the node
// positions are an ege_Cluster2D (point i is node i), the node cues an
// evc_CueCollection (element i is node i's cue), and an optional
// evc_Integrator turns per-node similarities into one value. A cue graph is
// a value: it owns deep copies of what it references. Graphs are compared
// through the graph-image relators, not through sim.
//
// evc_GraphTrainParam is the empty base of graph training parameter sets.
//
// Record of evc_CueGraph: "evc_CueGraph version = 1.02", then one line
// each: "spatial tag = " (quoted), "cluster ref = ", "cue collection ref = ",
// "integrator ref = ", "id arr = ", "group bit field arr =  ",
// "connection arr = ", "cue image width = ", "cue image height = "; binary
// the same values in the same order. Version 1.00 has neither the spatial
// tag nor the integrator, version 1.01 no integrator.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_trafo.h"

class evc_CueGraph : public evc_Cue {
 public:
  evc_CueGraph() = default;
  evc_CueGraph(const evc_CueGraph& graphA) : ert_RefCounter(), evc_Cue(graphA) { *this = graphA; }

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual evc_CueGraph& operator=(const evc_CueGraph& graphA);
  // Same class, equal cluster and cue collection, equal id, group and
  // connection arrays; tag, integrator and image size do not count.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Releases cluster and cues and empties the arrays; tag and integrator
  // stay.
  void free() override;
  // The cue collection's transform at precision 0, whatever is asked.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // The referenced objects; each throws when the graph holds none.
  const ege_Cluster2D& cluster() const;
  const evc_CueCollection& cueCollection() const;
  // Null when the graph has no integrator.
  const evc_Integrator* integrator() const;

  ebs_String spatialTagE;
  ebs_ObjectRef clusterRefE;
  ebs_ObjectRef cueCollectionRefE;
  ebs_ObjectRef integratorRefE;
  ebs_IntArr idArrE;
  ebs_IntArr groupBitFieldArrE;
  ebs_IntArr connectionArrE;
  int32 cueImageWidthE = 0;
  int32 cueImageHeightE = 0;
};

class evc_GraphTrainParam : public ebs_Object {
 public:
  evc_GraphTrainParam() = default;
  evc_GraphTrainParam(const evc_GraphTrainParam&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual evc_GraphTrainParam& operator=(const evc_GraphTrainParam&) { return *this; }
};

#endif  // VISION_EVC_EVC_CUE_GRAPH_H_
