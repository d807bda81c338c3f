#ifndef VISION_VFV_VFV_POSE_FVC_H_
#define VISION_VFV_VFV_POSE_FVC_H_

// The pose-normalised creators. Both fit the reference graph to the
// landmarks, take the head's roll out while its tilt and pan stay, and warp
// the face into a window just large enough for every cue and its mirror
// image. They then sample each cue of the model together with its mirror
// (about x = 0) and weight the two by how much each faces the camera, so
// that the better-seen side of a turned face dominates:
// - vfv_AdvancedFvc samples unit-length Gabor jets;
// - vfv_PatchFvc samples small zero-mean, unit-length image patches in each
//   cue's own surface frame.
//
// Threads: process() rewrites the work members, so one creator serves one
// thread at a time.

#include <string>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/ets/ets_alt.h"
#include "vision/vfv/vfv_cue_model.h"
#include "vision/vfv/vfv_cue_model_fvc.h"
#include "vision/vfv/vfv_gabor.h"

// The fields both creators store, in record order.
struct vfv_PoseFvcFields {
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 50.0f;
  float borderE = 0.0f;
  ebs_ObjectRef cueModelE;
  bool histEqualizationE = true;
  // No limit at 180 degrees or more.
  float maxDepthAngleE = 200.0f;
  float weightExpE = 1.0f;
  ebs_ObjectRef vectorMapE;
};

// The face brought into the normalised window, rebuilt by every process().
class vfv_PoseFrame {
 public:
  // Fits the normalised reference graph to graphA, warps imageA without
  // the head's roll into the box of symModelA's cues (plus the border) and
  // places the reference graph on the warped landmarks; returns the rigid
  // transform of the cue frame into the window. imageE, rbfMapE and
  // refGraphE hold the rest.
  ets_Float3DAlt build(const eim_ByteImage& imageA, const egp_SpatialGraph& graphA,
                       const vfv_PoseFvcFields& fieldsA, const vfv_CueModel& symModelA,
                       const char* signatureA);

  // The shares of a cue and its mirror: exp(-z weightExp) of each, z the
  // depth of its normal rotated by matA, over their sum.
  static void pairWeights(const ets_Float3DMat& matA, const vfv_CueInfo& cueA,
                          const vfv_CueInfo& mirrorA, float weightExpA, float& cueWeightA,
                          float& mirrorWeightA);

  egp_SpatialGraph refGraphE;
  egp_SpatialGraph windowRefE;
  egp_SpatialGraph windowCuesE;
  egp_SpatialGraph landmarksE;
  ege_RBFMap2D rbfMapE;
  eim_ByteImage imageE;
  eim_HistEqualization histEqE;
  ebs_ByteArr bufE;
};

class vfv_AdvancedFvc : public ebs_ObjectFrame<vfv_AdvancedFvc, vfv_CueModelFvc>,
                        public vfv_PoseFvcFields {
 public:
  vfv_AdvancedFvc() = default;
  vfv_AdvancedFvc(const vfv_AdvancedFvc& creatorA) : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfv_AdvancedFvc() override = default;

  using ebs_ObjectFrame::operator=;
  // Every stored field, the references deeply; the work members stay.
  virtual vfv_AdvancedFvc& operator=(const vfv_AdvancedFvc& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const vfv_CueModel* cueModel() const override { return heldCueModel(cueModelE); }
  void cueModel(const vfv_CueModel& modelA) override { cueModelE = modelA; }

  // Per cue its weighted jet, then its mirror's; then the vector map;
  // answers 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // The unit-length jet of one cue: its position carried by altA and then
  // mapA, its frame tilted back to the maximum depth angle.
  void getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
              const ets_Float3DAlt& altA, const ets_VectorMap2D& mapA, ets_FloatVec& jetA) const;

 private:
  mutable vfv_PoseFrame frameE;
  mutable vfv_Gabor gaborE;
  mutable vfv_CueInfo cueE;
  mutable vfv_CueInfo mirrorE;
  mutable ets_FloatVec cueJetE;
  mutable ets_FloatVec mirrorJetE;
  mutable ets_FloatVec mapVecE;
};

class vfv_PatchFvc : public ebs_ObjectFrame<vfv_PatchFvc, vfv_CueModelFvc>,
                     public vfv_PoseFvcFields {
 public:
  vfv_PatchFvc() = default;
  vfv_PatchFvc(const vfv_PatchFvc& creatorA) : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfv_PatchFvc() override = default;

  using ebs_ObjectFrame::operator=;
  // Every stored field, the references deeply; the work members stay.
  virtual vfv_PatchFvc& operator=(const vfv_PatchFvc& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const vfv_CueModel* cueModel() const override { return heldCueModel(cueModelE); }
  void cueModel(const vfv_CueModel& modelA) override { cueModelE = modelA; }
  // 2 x the cue size of cue indexA of the held model.
  int32 cueBlockSize(int32 indexA) const;

  // Per cue its weighted patch vector, then its mirror's; then the vector
  // map; answers 1. Every cue must have the radius of the first.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // The patch of one cue, round(2 radius) pixels square, cut in the cue's
  // surface frame at one pixel per unit around its image position,
  // mirrored left to right for a negative spin, as a zero-mean unit-length
  // vector in row order, then through the cue's own map when it has one.
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const ets_Float3DAlt& altA,
               const ets_VectorMap2D& mapA, ets_FloatVec& vecA) const;

 private:
  mutable vfv_PoseFrame frameE;
  mutable eim_ByteImage patchE;
  mutable ebs_ByteArr patchBufE;
  mutable vfv_CueInfo cueE;
  mutable vfv_CueInfo mirrorE;
  mutable ets_FloatVec cueVecE;
  mutable ets_FloatVec mirrorVecE;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFV_VFV_POSE_FVC_H_
