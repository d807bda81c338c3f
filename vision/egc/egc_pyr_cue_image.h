#ifndef VISION_EGC_EGC_PYR_CUE_IMAGE_H_
#define VISION_EGC_EGC_PYR_CUE_IMAGE_H_

// The pyramid Gabor transforms and cue images: every kernel response is
// computed in the frequency domain and kept at the reduced resolution its
// bandwidth allows (width / 2^l for the kernel's level l), one image per
// kernel; a jet is assembled at query time by interpolating every kernel
// image at the position and normalising the result. Making a pyramid image
// is cheaper than a homogeneous one; each query pays for the interpolation.
// The parameters must be sorted, so that the kernel images come in order of
// non-increasing width. Positions wrap periodically.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_frq_trf_base.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/evc/evc_cue_image.h"

class egc_APhPyrCueImg : public evc_CueImage {
 public:
  egc_APhPyrCueImg() = default;
  egc_APhPyrCueImg(const egc_APhPyrCueImg& imageA);

  using evc_CueImage::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  virtual egc_APhPyrCueImg& operator=(const egc_APhPyrCueImg& imageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // The work jet interpolated at the nearest pixel, normalised.
  const evc_Cue& cue(float xA, float yA) const override;
  bool isCueCompatible(const ebs_ClassId& classIdA) const override;
  const ebs_ClassId& cueArrClassId() const override;
  bool subPixelPrecision() const override { return false; }
  // Not provided by this image.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;

  // The parameters must be sorted; the image must be square with a
  // power-of-two width.
  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA,
            const ets_Float2DVecArr& kOffsetArrA);
  // The level counts and carrier phases, once the kernel images are filled.
  void initLevels();
  const egc_GaborParam& gaborParam() const { return workCueE.gaborParamE; }

  int32 widthE = 0;
  int32 heightE = 0;
  ert_TmplArr<eim_AbsPhaseImage> imageArrE;
  mutable egc_APhCue workCueE;
  ets_Float2DVecArr kOffsetArrE;
  // Kernel images per level.
  ebs_IntArr levelCountArrE;
  ert_TmplArr<ebs_Phase> phaseXArrE;
  ert_TmplArr<ebs_Phase> phaseYArrE;
  int32 maskE = 0;
};

class egc_AbsPyrCueImg : public evc_CueImage {
 public:
  egc_AbsPyrCueImg() = default;
  egc_AbsPyrCueImg(const egc_AbsPyrCueImg& imageA);

  using evc_CueImage::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_CueImage& operator=(const evc_CueImage& imageA) override;
  virtual egc_AbsPyrCueImg& operator=(const egc_AbsPyrCueImg& imageA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const override { return widthE; }
  int32 height() const override { return heightE; }
  // The work jet interpolated at the nearest pixel, or at 1/256 pixel with
  // sub-pixel precision, normalised.
  const evc_Cue& cue(float xA, float yA) const override;
  const evc_Cue& cue(const ets_Float2DVec& vecA) const { return cue(vecA.x, vecA.y); }
  bool isCueCompatible(const ebs_ClassId& classIdA) const override;
  const ebs_ClassId& cueArrClassId() const override;
  bool subPixelPrecision() const override { return subPixelPrecisionE; }
  // One jet per point into an egc_AbsHomCueArr.
  evc_CueCollection& extractCues(const ege_Cluster2D& clusterA,
                                 evc_CueCollection& outCueCollectionA) const override;

  void init(int32 widthA, int32 heightA, const egc_GaborParam& gaborParamA);
  void initLevels();
  const egc_GaborParam& gaborParam() const { return workCueE.gaborParamE; }

  int32 widthE = 0;
  int32 heightE = 0;
  ert_TmplArr<eim_FloatImage> imageArrE;
  mutable egc_AbsCue workCueE;
  bool subPixelPrecisionE = false;
  ebs_IntArr levelCountArrE;
  int32 maskE = 0;

 private:
  void integerJet(int32 xA, int32 yA) const;
  void subPixelJet(float xA, float yA) const;
};

class egc_APhPyrTrf : public egc_FrqTrfBase {
 public:
  egc_APhPyrTrf() = default;
  egc_APhPyrTrf(const egc_APhPyrTrf& trafoA) : ert_RefCounter(), egc_FrqTrfBase(trafoA) {}

  using evc_Trafo::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  const ebs_ClassId& classId() const override;
  const ebs_ClassId& cueImageClassId() const override;
  void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  // Adds the carrier kOffsetA . (x, W - y) at the full-resolution
  // coordinates of each pixel of a reduced response.
  static void phaseCorrection(eim_AbsPhaseImage& imageA, const ets_Float2DVec& kOffsetA,
                              int32 widthA);

  mutable ets_Float2DVecArr kOffsetArrE;
};

class egc_AbsPyrTrf : public egc_FrqTrfBase {
 public:
  egc_AbsPyrTrf() = default;
  egc_AbsPyrTrf(const egc_AbsPyrTrf& trafoA)
      : ert_RefCounter(), egc_FrqTrfBase(trafoA), subPixelPrecisionE(trafoA.subPixelPrecisionE) {}

  using evc_Trafo::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Trafo& operator=(const evc_Trafo& trafoA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Also compares the sub pixel precision.
  bool isSameTrafo(const evc_Trafo& trafoA) const override;
  const ebs_ClassId& cueImageClassId() const override;
  void transform(const eim_Image& imageA, evc_CueImage& outCueImageA) const override;

  bool subPixelPrecisionE = false;
};

#endif  // VISION_EGC_EGC_PYR_CUE_IMAGE_H_
