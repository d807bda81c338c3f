#ifndef VISION_VFV_VFV_COMPACT_FVC_H_
#define VISION_VFV_VFV_COMPACT_FVC_H_

// vfv_CompactFvc, the compact Gabor creator: it lays the normalised
// reference graph rigidly onto the face, cuts out only the box the cues'
// kernels reach (box-filtering it down by an integer factor when the face
// is large, so that the kernel windows stay small in pixels), and samples
// one unit-length Gabor jet per cue, weighted by how squarely the cue's
// surface faces the camera.
//
// Threads: process() rewrites the work members, so one creator serves one
// thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/vfv/vfv_cue_model.h"
#include "vision/vfv/vfv_cue_model_fvc.h"
#include "vision/vfv/vfv_gabor.h"

class vfv_CompactFvc : public ebs_ObjectFrame<vfv_CompactFvc, vfv_CueModelFvc> {
 public:
  vfv_CompactFvc() = default;
  vfv_CompactFvc(const vfv_CompactFvc& creatorA) : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfv_CompactFvc() override = default;

  using ebs_ObjectFrame::operator=;
  // Every stored field, the references deeply; the work members stay.
  virtual vfv_CompactFvc& operator=(const vfv_CompactFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 101; version 100 has no weight influence.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  const vfv_CueModel* cueModel() const override { return heldCueModel(cueModelE); }
  void cueModel(const vfv_CueModel& modelA) override { cueModelE = modelA; }
  // The values cue indexA contributes: its jet, and its mirror's with
  // symmetricE.
  int32 cueBlockSize(int32 indexA) const;

  // One jet per cue of the model (each followed by its mirror's with
  // symmetricE), then the vector map; answers 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // The integer downsampling factor of a face of scale scaleA.
  static int32 downsamplingFactor(float scaleA, float scaleMarginA);

  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  float scaleMarginE = 0.0f;
  ebs_ObjectRef cueModelE;
  bool symmetricE = false;
  bool histEqualizationE = false;
  float maxDepthAngleE = 0.0f;
  float weightInfluenceE = 1.0f;
  ebs_ObjectRef vectorMapE;

 private:
  // The box section (f = 1) or its f x f block means, clipped to the image.
  void cutOut(const eim_ByteImage& imageA, const ets_IntRect& boxA, int32 factorA,
              egp_SpatialGraph& graphA) const;

  mutable egp_SpatialGraph workGraphE;
  mutable egp_SpatialGraph cutGraphE;
  mutable ege_RBFMap2D rbfMapE;
  mutable eim_ByteImage cutImageE;
  mutable eim_HistEqualization histEqE;
  mutable ebs_IntArr colSumE;
  mutable vfv_Gabor gaborE;
  mutable vfv_CueInfo infoE;
  mutable ets_FloatVec jetE;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFV_VFV_COMPACT_FVC_H_
