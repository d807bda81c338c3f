#ifndef VISION_VFR_VFR_IMAGE_CREATORS_H_
#define VISION_VFR_VFR_IMAGE_CREATORS_H_

// The feature-vector creators without Gabor jets.
// vfr_DirectFeatureVectorCreator takes the grey values of the normalised
// face (optionally the left half, then the right half read mirrored).
// vfr_HighResFeatureVectorCreator cuts a patch around every selected
// landmark and keeps a ring of mid frequencies of each patch's magnitude
// spectrum; its confidence compares the mean radial spectrum with a stored
// profile. Work members keep their storage between calls; one object
// serves one thread at a time.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfr/vfr_feature_vector_creator.h"

class vfr_DirectFeatureVectorCreator
    : public ebs_ObjectFrame<vfr_DirectFeatureVectorCreator, vfr_FeatureVectorCreator> {
 public:
  vfr_DirectFeatureVectorCreator() = default;
  vfr_DirectFeatureVectorCreator(const vfr_DirectFeatureVectorCreator& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfr_DirectFeatureVectorCreator() override = default;

  using ebs_ObjectFrame::operator=;
  virtual vfr_DirectFeatureVectorCreator& operator=(const vfr_DirectFeatureVectorCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The W x W grey values less their mean; answers 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 100.0f;
  int32 imageWidthE = 128;
  bool normalizeLandmarksE = false;
  bool separateSymmetricHalvesE = false;
  ebs_ObjectRef vectorMapE;
  bool normalizeVectorE = true;

 private:
  mutable egp_SpatialGraph workGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable ets_FloatVec mapVecE;
};

class vfr_HighResFeatureVectorCreator
    : public ebs_ObjectFrame<vfr_HighResFeatureVectorCreator, vfr_FeatureVectorCreator> {
 public:
  vfr_HighResFeatureVectorCreator() = default;
  vfr_HighResFeatureVectorCreator(const vfr_HighResFeatureVectorCreator& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfr_HighResFeatureVectorCreator() override = default;

  using ebs_ObjectFrame::operator=;
  virtual vfr_HighResFeatureVectorCreator& operator=(
      const vfr_HighResFeatureVectorCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // R values per patch node, each patch's ring at unit length; answers the
  // confidence (1 without a stored profile).
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // The ring radii in spectrum pixels and the number R of points of the
  // upper half spectrum (0 <= y < p / 2, 0 <= x < p) inside them.
  static void ring(int32 patchWidthA, float fMinA, float fMaxA, float& rMinA, float& rMaxA,
                   int32& sizeA);

  // One patch's ring vector at unit length: the patch (patch width
  // square) faded to its mean outside a soft circle, normalised to mean 0
  // and deviation 1, then r times the spectrum magnitude at radius r from
  // the zero frequency for every point of the ring, upper half spectrum in
  // row order. Adds every point's value to the profile bins when a profile
  // is stored (bins cleared by process). patchA is changed; the result
  // lives until the next call.
  const ets_FloatVec& patchVector(eim_FloatImage& patchA) const;

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 100.0f;
  int32 patchWidthE = 32;
  int32 patchBitE = 12;
  bool warpImageE = true;
  float fMinE = 0.5f;
  float fMaxE = 1.5f;
  ebs_ObjectRef vectorMapE;
  bool normalizeVectorE = true;
  ets_FloatVec frqProfileVecE;
  float confFermiFactorE = 1.0f;

 private:
  mutable egp_SpatialGraph workGraphE;
  mutable egp_SpatialGraph landmarksE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage workImageE;
  mutable eim_FloatImage patchE;
  mutable eim_FloatImage spectrumE;
  mutable egc_FFT2D fftE;
  mutable ets_FloatVec patchVecE;
  mutable ets_FloatVec binSumE;
  mutable ebs_IntArr binCountE;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFR_VFR_IMAGE_CREATORS_H_
