#ifndef VISION_EGC_EGC_SPC_CUE_IMAGE_H_
#define VISION_EGC_EGC_SPC_CUE_IMAGE_H_

// The space-domain Gabor transform: nothing is filtered in advance. The
// transform only builds a 4-level image pyramid; every queried jet is
// computed by convolving the kernels with the pyramid at the query point
// (egc_SpcTrafo), so the strategy suits queries at few points such as the
// nodes of one face graph. Cache selectors (-1: none) let a caller that
// queries the same neighbourhood again reuse kernel responses.
//
// Neither the pyramid nor the kernels are stored: a cue image read from a
// record must be prepared by a transform again before queries.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_trafo.h"
#include "vision/eim/eim_pyramidal_image.h"
#include "vision/evc/evc_cue_image.h"
#include "vision/evc/evc_trafo.h"

class egc_APhSpcCueImg : public evc_CueImage {
 public:
  egc_APhSpcCueImg() = default;
  egc_APhSpcCueImg(const egc_APhSpcCueImg& imageA);

  using evc_CueImage::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  // Copies the prepared pyramid and kernels.
  virtual egc_APhSpcCueImg& operator=(const egc_APhSpcCueImg& imageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the work image; width and height become 0.
  void free() override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  bool isCueCompatible(const ebs_ClassId& classIdA) const override;
  const ebs_ClassId& cueArrClassId() const override;

  // Whole jets at a real-valued point, normalised, with the phases moved by
  // the sub-pixel remainder; valid until the next query.
  const evc_Cue& cue(float xA, float yA) const override;
  const egc_APhCue& cue(float xA, float yA, int32 cacheA) const;
  const egc_APhCue& cue(const ets_Float2DVec& posA) const;
  const egc_APhCue& cue(const ets_Float2DVec& posA, int32 cacheA) const;
  // Coefficients [beginA, beginA + sizeA) only, not normalised; the others
  // are 0.
  const egc_APhCue& partialCue(int32 beginA, int32 sizeA, float xA, float yA) const;
  const egc_APhCue& partialCue(int32 beginA, int32 sizeA, float xA, float yA, int32 cacheA) const;
  const egc_APhCue& partialCue(int32 beginA, int32 sizeA, const ets_Float2DVec& posA) const;
  const egc_APhCue& partialCue(int32 beginA, int32 sizeA, const ets_Float2DVec& posA,
                               int32 cacheA) const;

  // One jet per point into an egc_APhHomCueArr (bunch jets included), an
  // egc_APhCompactCueArr (normalised and quantised) or an
  // egc_AbsHomCueArr (the magnitudes).
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;

  // Builds the pyramid of imageA (kept across images) and the kernels.
  void init(const eim_Image& imageA, const egc_GaborParam& gaborParamA);
  const egc_GaborParam& gaborParam() const { return spcTrafoE.result().gaborParamE; }
  const eim_PyramidalImage& pyramid() const;

  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ObjectRef workImageE;
  mutable egc_SpcTrafo spcTrafoE;
};

class egc_APhSpcTrf : public evc_Trafo {
 public:
  egc_APhSpcTrf() = default;
  egc_APhSpcTrf(const egc_APhSpcTrf& trafoA)
      : ert_RefCounter(), evc_Trafo(trafoA), gaborParamE(trafoA.gaborParamE) {}

  using evc_Trafo::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Same class and equal parameters.
  bool isSameTrafo(const evc_Trafo& trafoA) const override;
  const ebs_ClassId& cueImageClassId() const override;
  void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  egc_GaborParam gaborParamE;
};

#endif  // VISION_EGC_EGC_SPC_CUE_IMAGE_H_
