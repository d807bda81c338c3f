#ifndef VISION_VFV_VFV_IMAGE_TRAFO_FVC_H_
#define VISION_VFV_VFV_IMAGE_TRAFO_FVC_H_

// The feature-vector creators that put an image transform in front of the
// sampling. An optional vde_ImageTrafo turns the input image (and with it
// the landmark graph) into a working byte image; without one the input is
// converted to bytes, whatever its type. The cues of a cue model are then
// sampled there:
// - the fixed creators take the cue positions as pixel positions of the
//   working image (the transform has put the face in a fixed place);
// - the mapped creators carry the positions from the frame of a reference
//   graph into the working image: a scale and translation per axis fitted
//   from that graph onto the transformed landmarks, then a thin-plate
//   spline that lays the fitted graph exactly onto them.
// Each sampled cue (with symmetrizeModelE: each cue followed by its mirror)
// gives one block of values, a Gabor jet of unit length or an image patch
// in the cue's surface frame; an optional local vector map reshapes each
// block, the blocks are concatenated, an optional confidence map gives the
// score (1 without) and an optional global vector map is applied last.
// vfv_ImageTrafoCueModelFvc only runs the transform and hands the working
// image and graph to a nested creator.
//
// Ascii records are braced (keys in any order, each optional), except the
// fixed patch creator's, whose fixed-order lines may stand without braces.
//
// Threads: process writes the work members, so one creator serves one
// thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vfv/vfv_cue_model_fvc.h"
#include "vision/vfv/vfv_gabor.h"

class vfv_ImageTrafoFixedGaborFvc
    : public ebs_ObjectFrame<vfv_ImageTrafoFixedGaborFvc, vfv_CueModelFvc> {
 public:
  vfv_ImageTrafoFixedGaborFvc() = default;
  vfv_ImageTrafoFixedGaborFvc(const vfv_ImageTrafoFixedGaborFvc& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }

  using ebs_ObjectFrame::operator=;
  // Every stored field, references deeply; no work member.
  virtual vfv_ImageTrafoFixedGaborFvc& operator=(const vfv_ImageTrafoFixedGaborFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 1.00, braced.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  const vfv_CueModel* cueModel() const override;
  void cueModel(const vfv_CueModel& modelA) override;

  // The Gabor magnitudes of the cue at its own x and y in imageA, in the
  // frame of its surface normal, scaled to unit length. Needs gaborA's
  // init; a sigma of 0 or a precision below 1 throws.
  void getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
              ets_FloatVec& jetA) const;

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef cueModelE;
  bool symmetrizeModelE = false;
  ebs_ObjectRef localVectorMapE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef globalVectorMapE;

 private:
  mutable vfv_Gabor gaborE;
  mutable eim_ByteImage workImageE;
};

class vfv_ImageTrafoFixedPatchFvc
    : public ebs_ObjectFrame<vfv_ImageTrafoFixedPatchFvc, vfv_CueModelFvc> {
 public:
  vfv_ImageTrafoFixedPatchFvc() = default;
  vfv_ImageTrafoFixedPatchFvc(const vfv_ImageTrafoFixedPatchFvc& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfv_ImageTrafoFixedPatchFvc& operator=(const vfv_ImageTrafoFixedPatchFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 1.01, field lines without braces; version 1.00 has no
  // symmetrize flag. Ascii reads take an optional "{" (then "}" is
  // required) and each line in order when present.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  const vfv_CueModel* cueModel() const override;
  void cueModel(const vfv_CueModel& modelA) override;

  // The values of the cue's patch: round(2 radius) pixels square, cut from
  // imageA around the cue's x and y in the frame of its surface normal and
  // turned by its angle, mirrored for a negative spin; then the image map
  // of the creator or of the cue (never both), or the pixels less their
  // mean at unit length; then the cue's own map.
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, ets_FloatVec& vecA) const;

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef cueModelE;
  bool symmetrizeModelE = false;
  ebs_ObjectRef localImgVecMapE;
  ebs_ObjectRef localVectorMapE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef globalVectorMapE;

 private:
  mutable eim_ByteImage workImageE;
  mutable eim_ByteImage patchE;
  mutable ebs_ByteArr warpBufE;
  mutable ets_FloatVec outVecE;
};

class vfv_ImageTrafoMappedGaborFvc
    : public ebs_ObjectFrame<vfv_ImageTrafoMappedGaborFvc, vfv_CueModelFvc> {
 public:
  vfv_ImageTrafoMappedGaborFvc() = default;
  vfv_ImageTrafoMappedGaborFvc(const vfv_ImageTrafoMappedGaborFvc& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfv_ImageTrafoMappedGaborFvc& operator=(const vfv_ImageTrafoMappedGaborFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 1.00, braced.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  const vfv_CueModel* cueModel() const override;
  void cueModel(const vfv_CueModel& modelA) override;

  // As the fixed Gabor creator's.
  void getJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
              ets_FloatVec& jetA) const;

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef refGraphE;
  vde_RefDistance refDistanceE;
  int32 originIdE = -1;
  ebs_ObjectRef cueModelE;
  bool symmetrizeModelE = false;
  ebs_ObjectRef localVectorMapE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef globalVectorMapE;

 private:
  mutable vfv_Gabor gaborE;
  mutable eim_ByteImage workImageE;
  mutable egp_SpatialGraph workGraphE;
  mutable egp_SpatialGraph cueFrameE;
  mutable ets_FloatVec outVecE;
};

class vfv_ImageTrafoMappedPatchFvc
    : public ebs_ObjectFrame<vfv_ImageTrafoMappedPatchFvc, vfv_CueModelFvc> {
 public:
  vfv_ImageTrafoMappedPatchFvc() = default;
  vfv_ImageTrafoMappedPatchFvc(const vfv_ImageTrafoMappedPatchFvc& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfv_ImageTrafoMappedPatchFvc& operator=(const vfv_ImageTrafoMappedPatchFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 1.00, braced.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  const vfv_CueModel* cueModel() const override;
  void cueModel(const vfv_CueModel& modelA) override;

  // As the fixed patch creator's, except that the cue's own map must be a
  // vector map ("invalid vector map").
  void getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, ets_FloatVec& vecA) const;

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef refGraphE;
  vde_RefDistance refDistanceE;
  int32 originIdE = -1;
  ebs_ObjectRef cueModelE;
  bool symmetrizeModelE = false;
  ebs_ObjectRef localImgVecMapE;
  ebs_ObjectRef localVectorMapE;
  ebs_ObjectRef confMapE;
  ebs_ObjectRef globalVectorMapE;

 private:
  mutable eim_ByteImage workImageE;
  mutable egp_SpatialGraph workGraphE;
  mutable egp_SpatialGraph cueFrameE;
  mutable eim_ByteImage patchE;
  mutable ebs_ByteArr warpBufE;
  mutable ets_FloatVec outVecE;
};

class vfv_ImageTrafoCueModelFvc
    : public ebs_ObjectFrame<vfv_ImageTrafoCueModelFvc, vfv_CueModelFvc> {
 public:
  vfv_ImageTrafoCueModelFvc() = default;
  vfv_ImageTrafoCueModelFvc(const vfv_ImageTrafoCueModelFvc& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }

  using ebs_ObjectFrame::operator=;
  virtual vfv_ImageTrafoCueModelFvc& operator=(const vfv_ImageTrafoCueModelFvc& creatorA);
  const ebs_ClassId& classId() const override;
  // Version 1.00, braced.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The nested creator's result for the working image and graph.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;
  // Both forward to the nested creator.
  const vfv_CueModel* cueModel() const override;
  void cueModel(const vfv_CueModel& modelA) override;

  // The nested creator; throws "<signature>:\nmissing or incorrect fvcE"
  // when it is absent or no cue-model creator.
  virtual const vfv_CueModelFvc& cueModelFvc() const;
  vfv_CueModelFvc& cueModelFvc();

  ebs_ObjectRef imageTrafoE;
  ebs_ObjectRef fvcE;

 private:
  mutable eim_ByteImage workImageE;
  mutable egp_SpatialGraph workGraphE;
};

#endif  // VISION_VFV_VFV_IMAGE_TRAFO_FVC_H_
