#ifndef VISION_EGC_EGC_BUNCH_H_
#define VISION_EGC_EGC_BUNCH_H_

// Bunches: several example jets for one graph node (the same landmark in
// many faces). An image jet is compared with a bunch by its best-matching
// member. egc_APhBunchCue is one node's bunch (its members are the jets of
// the underlying jet array), egc_APhBunchCueArr the bunches of every node of
// a graph, and egc_APhBunchGraph the cue graph whose cue data are such an
// array.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_cue_graph.h"

class egc_APhBunchCue : public egc_APhHomCueArr {
 public:
  egc_APhBunchCue() = default;
  egc_APhBunchCue(const egc_APhBunchCue& bunchA) : ert_RefCounter(), egc_APhHomCueArr(bunchA) {}

  using egc_APhHomCueArr::operator=;
  // A bunch, or any other abs-phase jet array copied as plain members.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual egc_APhBunchCue& operator=(const egc_APhBunchCue& bunchA);
  const ebs_ClassId& classId() const override;
  // The jet array's record, then the bunch's own version header.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using egc_APhHomCueArr::disp;
  using egc_APhHomCueArr::sim;
  // Best magnitude similarity of an egc_APhCue or egc_AbsCue over the
  // members; 0 for an empty bunch.
  float sim(const evc_Cue& cueA) const override;
  // Best displacement similarity of an egc_APhCue over the members, vecA
  // the displacement of that member; 0 and (0, 0) when none scores above 0.
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  // The same over coefficients [beginA, beginA + sizeA), normalised there.
  float disp(const egc_APhCue& cueA, int32 beginA, int32 sizeA, ets_Float2DVec& vecA) const;
  // The best displacement similarity among the members ranked best by
  // magnitude (a fraction fractionA of them, at least one). The caller's
  // work arrays receive the members' magnitude similarities in descending
  // order and the member indices in that order.
  float dispPreselect(const egc_APhCue& cueA, ets_Float2DVec& vecA, ebs_FloatArr& simArrA,
                      ebs_IntArr& indexArrA, float fractionA) const;
  float dispPreselect(const egc_APhCue& cueA, int32 beginA, int32 sizeA, ets_Float2DVec& vecA,
                      ebs_FloatArr& simArrA, ebs_IntArr& indexArrA, float fractionA) const;

 private:
  const egc_APhCue& member(int32 indexA) const {
    return static_cast<const egc_APhCue&>(egc_APhHomCueArr::cue(indexA));
  }
  float preselect(const egc_APhCue& cueA, bool rangeA, int32 beginA, int32 sizeA,
                  ets_Float2DVec& vecA, ebs_FloatArr& simArrA, ebs_IntArr& indexArrA,
                  float fractionA) const;
};

class egc_APhBunchCueArr : public evc_CueCollection {
 public:
  egc_APhBunchCueArr() = default;
  egc_APhBunchCueArr(const egc_APhBunchCueArr& arrA);

  using evc_CueCollection::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual egc_APhBunchCueArr& operator=(const egc_APhBunchCueArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // sizeA nodes with the parameters; the view bunch holds no members.
  void init(int32 sizeA, const egc_GaborParam& gaborParamA);
  int32 size() const override { return nodeArrE.size(); }
  // The view bunch attached to node indexA; valid until the next call.
  const evc_Cue& cue(int32 indexA) const override;
  const egc_GaborParam& gaborParam() const { return gaborParamE; }

  // Node i's members back to back, bunchSizeArrE[i] x cue size
  // coefficients.
  ert_TmplArr<ebs_AbsPhaseArr> nodeArrE;
  ebs_IntArr bunchSizeArrE;
  egc_GaborParam gaborParamE;
  mutable egc_APhBunchCue viewBunchE;
};

class egc_APhBunchGraph : public evc_CueGraph {
 public:
  egc_APhBunchGraph() = default;
  egc_APhBunchGraph(const egc_APhBunchGraph& graphA) : ert_RefCounter(), evc_CueGraph(graphA) {}

  using evc_CueGraph::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The space, pyramid or homogeneous transform of abs-phase jets with the
  // bunches' parameters.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // The parameters of the cue data, which must be an egc_APhBunchCueArr.
  const egc_GaborParam& gaborParam() const;
};

#endif  // VISION_EGC_EGC_BUNCH_H_
