#ifndef VISION_VGC_VGC_GABOR_FEATURES_H_
#define VISION_VGC_VGC_GABOR_FEATURES_H_

// The two Gabor gender features. Both warp the face by the affine map that
// takes its landmarks onto a reference graph into a square work image and
// sample Gabor jets there; only the magnitudes are used. Within a jet the
// response of level l and orientation o sits at l + o x levels; the jets of
// several points follow each other in point order.
//
// vgc_GaborGenderFeature samples a regular grid, lays the magnitudes out as
// a grey jet patch (one t x t tile per level and orientation) and lets its
// patch feature score it; the score is squashed into (-1, 1).
// vgc_LogLossGaborFeature samples trained locations and returns a weighted
// sum of single magnitudes and of products of two, scaled by a factor.
//
// Records (after the class-id record): the short version header (the Gabor
// feature writes 1.01, the log-loss feature 1.00), then plain key lines in
// fixed order; binary the same fields without keys. Reading prepares the
// feature, so inconsistent data fails while loading.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/ege/ege_cluster2d.h"
#include "vision/ets/ets_vec_arr.h"
#include "vision/vgc/vgc_gender_feature.h"

// The jet patch of vgc_GaborGenderFeature: for every level l and
// orientation o, tile (l, o) of tA x tA pixels starts at column l tA and
// row o tA of a patch patchWidthA bytes wide; its pixel (x, y) is the
// magnitude of response l + o levelsA of the jet at grid point x + y nA,
// times 255, truncated and limited to 255. The caller keeps the tiles
// inside the patch and tA within nA.
void vgc_fillJetPatch(const ebs_AbsPhase* jetsA, int32 levelsA, int32 orientationsA, int32 nA,
                      int32 tA, int32 patchWidthA, uint8* patchA);

class vgc_GaborGenderFeature : public ebs_ObjectFrame<vgc_GaborGenderFeature, vgc_GenderFeature> {
 public:
  vgc_GaborGenderFeature() = default;
  vgc_GaborGenderFeature(const vgc_GaborGenderFeature& featureA)
      : ert_RefCounter(), ebs_ObjectFrame(featureA) {
    *this = featureA;
  }
  ~vgc_GaborGenderFeature() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The stored fields (the feature arr deep); the copy is unprepared.
  virtual vgc_GaborGenderFeature& operator=(const vgc_GaborGenderFeature& featureA);

  float value(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const override;

  // Sizes the jet patch, lays out the sampling grid and initialises the
  // Gabor parameters, once until the next read or assignment. Refuses
  // layouts whose tiles would leave the patch or read jets past the grid.
  void prepare() const;

  // Element 0: the vpf_Feature that scores the jet patch.
  ebs_ObjectArr featureArrE;
  int32 patchWidthE = 32;
  int32 patchHeightE = 32;
  // In patch coordinates.
  egp_SpatialGraph refGraphE;
  int32 levelsE = 8;
  int32 orientationsE = 8;

  // Work state, not stored.
  mutable bool preparedE = false;
  mutable ebs_ByteArr jetPatchE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable eim_ByteImage workImageE;
  int32 workSizeE = 128;
  mutable int32 gridStepE = 0;
  mutable ege_Cluster2D gridE;
  mutable egc_GaborParam gaborParamE;
  mutable egp_SpatialGraph workRefGraphE;
};

class vgc_LogLossGaborFeature : public ebs_ObjectFrame<vgc_LogLossGaborFeature, vgc_GenderFeature> {
 public:
  vgc_LogLossGaborFeature() = default;
  vgc_LogLossGaborFeature(const vgc_LogLossGaborFeature& featureA)
      : ert_RefCounter(), ebs_ObjectFrame(featureA) {
    *this = featureA;
  }
  ~vgc_LogLossGaborFeature() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The stored fields; the copy is unprepared.
  virtual vgc_LogLossGaborFeature& operator=(const vgc_LogLossGaborFeature& featureA);

  float value(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) const override;

  // Sizes the work image and initialises the Gabor parameters, once until
  // the next read or assignment; checks the dimension, the pair count and
  // every index against levels x orientations x locations.
  void prepare() const;

  // levels x orientations x the number of gabor locations.
  int32 featureDimensionE = 0;
  // (first, second) flat jet indices; second -1: a single magnitude.
  ets_Int2DVecArr featureIndicesE;
  ebs_FloatArr featureWeightsE;
  // In work-image coordinates.
  ege_Cluster2D gaborLocationsE;
  // In work-image coordinates, used as stored.
  egp_SpatialGraph refGraphE;
  int32 levelsE = 8;
  int32 orientationsE = 8;
  float maximumE = 1.4f;
  float factorE = 0.8333f;
  float sigmaE = 4.63f;
  float precisionE = 6.0f;
  int32 workSizeE = 128;
  float scoreAdjustFactorE = 0.1f;

  // Work state, not stored.
  mutable bool preparedE = false;
  mutable eim_ByteImage workImageE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable egc_GaborParam gaborParamE;
};

#endif  // VISION_VGC_VGC_GABOR_FEATURES_H_
