#ifndef VISION_EGC_EGC_JETS_H_
#define VISION_EGC_EGC_JETS_H_

// Gabor jets: the responses of a bank of Gabor kernels (an egc_GaborParam)
// at one image point, one coefficient per kernel in the order of the
// parameters' wave vectors. egc_APhCue keeps magnitude and phase per
// coefficient, egc_AbsCue the magnitudes only. egc_APhHomCueArr and
// egc_AbsHomCueArr hold n jets of one parameter set in one flat allocation
// and hand them out through a view jet that points into it.
//
// Every producer normalises its jets (unit Euclidean norm of the
// magnitudes); the similarities rely on that and do not normalise again,
// except the range forms. Jets of different sizes are never compared: the
// comparisons throw instead of reading past the shorter jet.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/evc/evc_cue.h"

class egc_APhCue : public evc_Cue {
 public:
  egc_APhCue() = default;
  egc_APhCue(const egc_APhCue& cueA);

  using evc_Cue::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  // Parameters and every coefficient; the copy owns its storage.
  virtual egc_APhCue& operator=(const egc_APhCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Cue::sim;
  // Magnitude similarity with an egc_APhCue or an egc_AbsCue (exactly those
  // classes).
  float sim(const evc_Cue& cueA) const override;
  // Phase-based displacement of cueA relative to this jet; returns the
  // displacement-compensated similarity.
  float disp(const evc_Cue& cueA, ets_Float2DVec& vecA) const override;
  // The normalised forms over coefficients [beginA, beginA + sizeA).
  float sim(const egc_APhCue& cueA, int32 beginA, int32 sizeA) const;
  float disp(const egc_APhCue& cueA, int32 beginA, int32 sizeA, ets_Float2DVec& vecA) const;
  // Scales the magnitudes to unit norm; returns the factor (1 for a zero jet).
  float normalize();
  // 0 the pyramid, 1 the full-resolution, others the space-domain transform.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // Resizes the owned storage and points the view at it.
  void size(int32 sizeA);
  int32 size() const { return sizeE; }
  ebs_AbsPhase* data() { return dataPtrE; }
  const ebs_AbsPhase* data() const { return dataPtrE; }

  egc_GaborParam gaborParamE;
  ebs_AbsPhaseArr arrE;
  // The coefficients every operation reads: the own storage, or a jet inside
  // an array when this is the array's view jet.
  ebs_AbsPhase* dataPtrE = nullptr;
  int32 sizeE = 0;
};

class egc_AbsCue : public evc_Cue {
 public:
  egc_AbsCue() = default;
  egc_AbsCue(const egc_AbsCue& cueA);

  using evc_Cue::operator=;
  // Takes an egc_AbsCue, or the magnitudes of an egc_APhCue.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  virtual egc_AbsCue& operator=(const egc_AbsCue& cueA);
  virtual egc_AbsCue& operator=(const egc_APhCue& cueA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using evc_Cue::sim;
  float sim(const evc_Cue& cueA) const override;
  // The magnitudes of this jet against those of an abs-phase jet.
  float sim(const egc_APhCue& cueA) const;
  float normalize();
  // 0 the pyramid, 1 the full-resolution, 2 the pyramid with sub-pixel
  // precision, others the space-domain transform.
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  void size(int32 sizeA);
  int32 size() const { return sizeE; }
  float* data() { return dataPtrE; }
  const float* data() const { return dataPtrE; }

  egc_GaborParam gaborParamE;
  ebs_FloatArr arrE;
  float* dataPtrE = nullptr;
  int32 sizeE = 0;
};

class egc_APhHomCueArr : public evc_CueCollection {
 public:
  egc_APhHomCueArr() = default;
  egc_APhHomCueArr(const egc_APhHomCueArr& arrA);

  using evc_CueCollection::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual egc_APhHomCueArr& operator=(const egc_APhHomCueArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the data; no jets remain.
  void free() override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  // sizeA jets of gaborParamA's size; the view points at jet 0.
  void init(int32 sizeA, const egc_GaborParam& gaborParamA);
  // Copies cueA's coefficients into jet indexA.
  void cue(int32 indexA, const egc_APhCue& cueA);
  // The view jet moved onto jet indexA; valid until the next call.
  const evc_Cue& cue(int32 indexA) const override;
  int32 size() const override { return numberOfCuesE; }
  int32 cueSize() const { return cueSizeE; }
  const egc_GaborParam& gaborParam() const { return viewCueE.gaborParamE; }
  // Refers to sizeA jets at dataA, owned by the caller.
  void attach(int32 sizeA, ebs_AbsPhase* dataA);

  ebs_AbsPhaseArr dataE;
  // Holds the array's Gabor parameters.
  mutable egc_APhCue viewCueE;
  int32 numberOfCuesE = 0;
  int32 cueSizeE = 0;
};

class egc_AbsHomCueArr : public evc_CueCollection {
 public:
  egc_AbsHomCueArr() = default;
  egc_AbsHomCueArr(const egc_AbsHomCueArr& arrA);

  using evc_CueCollection::operator=;
  // Takes an egc_AbsHomCueArr, or the magnitudes of an egc_APhHomCueArr.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Cue& operator=(const evc_Cue& cueA) override;
  evc_CueCollection& operator=(const evc_CueCollection& cueA) override;
  virtual egc_AbsHomCueArr& operator=(const egc_AbsHomCueArr& arrA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_ObjectPtr createTrafo(int32 precisionA) const override;

  void init(int32 sizeA, const egc_GaborParam& gaborParamA);
  void cue(int32 indexA, const egc_AbsCue& cueA);
  const evc_Cue& cue(int32 indexA) const override;
  int32 size() const override { return numberOfCuesE; }
  int32 cueSize() const { return cueSizeE; }
  const egc_GaborParam& gaborParam() const { return viewCueE.gaborParamE; }
  void attach(int32 sizeA, float* dataA);

  ebs_FloatArr dataE;
  mutable egc_AbsCue viewCueE;
  int32 numberOfCuesE = 0;
  int32 cueSizeE = 0;
};

#endif  // VISION_EGC_EGC_JETS_H_
