#ifndef VISION_EGC_EGC_HOM_CUE_IMAGE_H_
#define VISION_EGC_EGC_HOM_CUE_IMAGE_H_

// The homogeneous Gabor transforms and cue images: every kernel response is
// computed in the frequency domain at the resolution its bandwidth needs,
// upsampled to full resolution with its carrier restored, and stored as one
// normalised jet per pixel. A jet query is a look-up; the abs-phase image
// shifts the phases for sub-pixel positions. Positions wrap periodically in
// both directions, the natural border of filtering by FFT. Images must be
// square with a power-of-two width.
//
// transform and the jet queries write work members, so one transform and
// one cue image serve one caller at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_frq_trf_base.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/evc/evc_cue_image.h"

class egc_APhHomCueImg : public evc_CueImage {
 public:
  egc_APhHomCueImg() = default;
  egc_APhHomCueImg(const egc_APhHomCueImg& imageA);

  using evc_CueImage::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  virtual egc_APhHomCueImg& operator=(const egc_APhHomCueImg& imageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // The stored jet at an integer position; otherwise the work jet with the
  // phases moved by k . (fx, -fy).
  const evc_Cue& cue(float xA, float yA) const override;
  bool isCueCompatible(const ebs_ClassId& classIdA) const override;
  const ebs_ClassId& cueArrClassId() const override;
  bool subPixelPrecision() const override { return false; }
  // Not provided by this image.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;

  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);

  int32 widthE = 0;
  int32 heightE = 0;
  // Jet y * width + x.
  egc_APhHomCueArr cueArrE;
  ets_Float2DVecArr kArrE;
  mutable egc_APhCue workCueE;

 private:
  void setUpWork();
};

class egc_AbsHomCueImg : public evc_CueImage {
 public:
  egc_AbsHomCueImg() = default;
  egc_AbsHomCueImg(const egc_AbsHomCueImg& imageA);

  using evc_CueImage::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  virtual egc_AbsHomCueImg& operator=(const egc_AbsHomCueImg& imageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // The stored jet at the nearest pixel.
  const evc_Cue& cue(float xA, float yA) const override;
  const evc_Cue& cue(const ets_Float2DVec& vecA) const { return cue(vecA.x, vecA.y); }
  bool isCueCompatible(const ebs_ClassId& classIdA) const override;
  const ebs_ClassId& cueArrClassId() const override;
  bool subPixelPrecision() const override { return true; }
  // One jet per point into an egc_AbsHomCueArr.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;

  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);

  int32 widthE = 0;
  int32 heightE = 0;
  egc_AbsHomCueArr cueArrE;
};

class egc_APhHomTrf : public egc_FrqTrfBase {
 public:
  egc_APhHomTrf() = default;
  egc_APhHomTrf(const egc_APhHomTrf& trafoA) : ert_RefCounter(), egc_FrqTrfBase(trafoA) {}

  using evc_Trafo::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  const ebs_ClassId& classId() const override;
  const ebs_ClassId& cueImageClassId() const override;
  void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Brings the raw response of kernel kernelA (a square image of width W /
  // 2^s) to the full width of cueImgA, with the carrier kOffsetA restored,
  // into the kernel's plane of the jet data.
  void upsampleAlign(int32 kernelA, const eim_AbsPhaseImage& rawImageA,
                     const ets_Float2DVec& kOffsetA, egc_APhHomCueImg& cueImgA) const;
  // Reorders the per-kernel planes into per-pixel jets and normalises them.
  static void normalizeCues(egc_APhHomCueImg& cueImgA);

  mutable eim_AbsPhaseImage rawImageE;
  mutable ebs_AbsPhaseArr rowBufferE;
};

class egc_AbsHomTrf : public egc_FrqTrfBase {
 public:
  egc_AbsHomTrf() = default;
  egc_AbsHomTrf(const egc_AbsHomTrf& trafoA) : ert_RefCounter(), egc_FrqTrfBase(trafoA) {}

  using evc_Trafo::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  const ebs_ClassId& classId() const override;
  const ebs_ClassId& cueImageClassId() const override;
  void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  void upsampleAlign(int32 kernelA, const eim_FloatImage& rawImageA,
                     egc_AbsHomCueImg& cueImgA) const;
  static void normalizeCues(egc_AbsHomCueImg& cueImgA);

  mutable eim_FloatImage rawImageE;
  mutable ebs_FloatArr rowBufferE;
};

#endif  // VISION_EGC_EGC_HOM_CUE_IMAGE_H_
