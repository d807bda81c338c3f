#ifndef VISION_EGC_EGC_NET_CUE_H_
#define VISION_EGC_EGC_NET_CUE_H_

// Net cues: a trained net in place of a stored example jet. The similarity
// of an egc_AbsNetCue to an image jet is the net's output for that jet's
// magnitudes. egc_AbsNetCueArr holds one net per graph node, and
// egc_AbsNetGraph is the cue graph whose cue collection is such an array,
// so that matching it against a magnitude cue image scores every node by
// its own net. The nets are held by reference; copies are deep.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_cue_graph.h"

class egc_AbsNetCue : public evc_Cue {
 public:
  egc_AbsNetCue() = default;
  egc_AbsNetCue(const egc_AbsNetCue& cueA) : ert_RefCounter(), evc_Cue(cueA) { *this = cueA; }

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // The Gabor parameters and a clone of the net.
  virtual egc_AbsNetCue& operator=(const egc_AbsNetCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Cue::sim;
  // The net's activity for the magnitudes of cueA, an egc_AbsCue or an
  // egc_APhCue.
  float sim(const evc_Cue& cueA) const override;
  // The magnitude transform of the cue's Gabor parameters.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  egc_GaborParam gaborParamE;
  ebs_ObjectRef netRefE;
  // The input vector of the last sim; never stored.
  mutable ebs_FloatArr inputE;
};

class egc_AbsNetCueArr : public evc_CueCollection {
 public:
  egc_AbsNetCueArr() = default;
  egc_AbsNetCueArr(const egc_AbsNetCueArr& arrA) : ert_RefCounter(), evc_CueCollection(arrA) {
    *this = arrA;
  }

  using evc_CueCollection::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  // The parameters and deep copies of the nets.
  virtual egc_AbsNetCueArr& operator=(const egc_AbsNetCueArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // countA empty nets (kept when the count is the same) and the parameters.
  void init(int32 countA, const egc_GaborParam& gaborParamA);
  int32 size() const override { return netArrE.size(); }
  // The view cue pointed at node indexA's net (shared, not cloned); valid
  // until the next call.
  const evc_Cue& cue(int32 indexA) const override;
  const egc_GaborParam& gaborParam() const { return viewCueE.gaborParamE; }

  ebs_ObjectArr netArrE;
  mutable egc_AbsNetCue viewCueE;
};

class egc_AbsNetGraph : public evc_CueGraph {
 public:
  egc_AbsNetGraph() = default;
  egc_AbsNetGraph(const egc_AbsNetGraph& graphA) : ert_RefCounter(), evc_CueGraph(graphA) {}

  using evc_CueGraph::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The magnitude transform of gaborParam().
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // The parameters of the cue collection, which must be an
  // egc_AbsNetCueArr.
  const egc_GaborParam& gaborParam() const;
};

#endif  // VISION_EGC_EGC_NET_CUE_H_
