#ifndef VISION_VFR_VFR_GABOR_CREATORS_H_
#define VISION_VFR_VFR_GABOR_CREATORS_H_

// The feature-vector creators over Gabor jets. Both lay a reference graph
// onto the face (vfr_FaceFrame) and sample jets at its nodes:
// vfr_GaborFeatureVectorCreator keeps the jets' magnitudes and/or phases,
// vfr_GradPhaseFeatureVectorCreator the phase changes along rings of
// displaced points, corrected by the phase the kernel's own wave makes
// over the displacement. Their work members keep their storage between
// calls; process() rewrites them, so one object serves one thread at a time.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_spc_cue_image.h"
#include "vision/vfr/vfr_enums.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_feature_vector_creator.h"

class vfr_GaborFeatureVectorCreator
    : public ebs_ObjectFrame<vfr_GaborFeatureVectorCreator, vfr_FeatureVectorCreator> {
 public:
  vfr_GaborFeatureVectorCreator() = default;
  vfr_GaborFeatureVectorCreator(const vfr_GaborFeatureVectorCreator& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfr_GaborFeatureVectorCreator() override = default;

  using ebs_ObjectFrame::operator=;
  // Every configuration field; the work members stay.
  virtual vfr_GaborFeatureVectorCreator& operator=(const vfr_GaborFeatureVectorCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 jetSize() const override { return gaborParamE.size(); }
  // One jet per sampled node (mirrored where asked), laid out by the data
  // type; answers 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  egc_GaborParam gaborParamE;
  ebs_ObjectRef refGraphE;
  int32 filterBitE = -1;
  int32 mirrorBitE = -1;
  float eyeDistanceE = 100.0f;
  int32 workWidthE = 128;
  bool backgroundSuppressionE = false;
  bool histEqualizationE = false;
  vfr_CmplVecDataType cmplVecDataTypeE = vfr_ABS_ONLY;
  ebs_ObjectRef vectorMapE;
  bool normalizeVectorE = true;

 private:
  mutable vfr_FaceFrame frameE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable ege_Cluster2D pointsE;
  mutable ets_FloatVec mapVecE;
};

class vfr_GradPhaseFeatureVectorCreator
    : public ebs_ObjectFrame<vfr_GradPhaseFeatureVectorCreator, vfr_FeatureVectorCreator> {
 public:
  vfr_GradPhaseFeatureVectorCreator() = default;
  vfr_GradPhaseFeatureVectorCreator(const vfr_GradPhaseFeatureVectorCreator& creatorA)
      : ert_RefCounter(), ebs_ObjectFrame(creatorA) {
    *this = creatorA;
  }
  ~vfr_GradPhaseFeatureVectorCreator() override = default;

  using ebs_ObjectFrame::operator=;
  virtual vfr_GradPhaseFeatureVectorCreator& operator=(
      const vfr_GradPhaseFeatureVectorCreator& creatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 jetSize() const override { return gaborParamE.size(); }
  // Sampled node, level, displacement, then the directions (against the
  // node, and with triangles against the previous ring point); answers 1.
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                ets_FloatVec& vecA) const override;

  // The phase change of one direction between two jet elements, less the
  // wave's own advance waveA over the displacement (in phase units), read
  // as a signed 16-bit difference and converted to radians.
  static float phaseDelta(uint16 fromA, uint16 toA, int32 waveA);

  egc_GaborParam gaborParamE;
  ebs_ObjectRef refGraphE;
  int32 filterBitE = -1;
  int32 mirrorBitE = -1;
  float eyeDistanceE = 100.0f;
  int32 workWidthE = 128;
  bool backgroundSuppressionE = false;
  bool histEqualizationE = false;
  float radiusE = 0.0f;
  int32 displacementsE = 0;
  bool trianglesE = false;
  ebs_ObjectRef vectorMapE;

 private:
  mutable vfr_FaceFrame frameE;
  mutable egc_GaborParam levelParamE;
  mutable egc_APhSpcCueImg cueImageE;
  mutable egc_APhHomCueArr jetArrE;
  mutable ege_Cluster2D pointsE;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFR_VFR_GABOR_CREATORS_H_
