#ifndef VISION_VFV_VFV_CUE_MODEL_H_
#define VISION_VFV_VFV_CUE_MODEL_H_

// Cue models: the ordered sampling points of a face feature vector. A cue
// info says where on the face a point lies (a position and a surface normal
// in the model's frame) and what is measured there (a Gabor jet of levels x
// |spin| values, or an image patch of a given radius), with optional maps
// for the sampled values. A cue model lists cue infos; a creator visits them
// in model order and concatenates one sub-vector per cue, so the model fixes
// the layout of the feature vector.
//
// vfv_CueInfoList holds the cue infos; vfv_SymCueModel presents a base model
// twice, every cue followed by its mirror image about a vertical line.
//
// Threads: cue models are plain data once loaded; the const operations only
// write to their results.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfv/vfv_gabor.h"

class vfv_CueInfo : public ebs_Object {
 public:
  vfv_CueInfo() = default;
  vfv_CueInfo(const vfv_CueInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) { *this = infoA; }
  // Copies every field, the two maps deeply.
  virtual vfv_CueInfo& operator=(const vfv_CueInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any cue info; fields are not compared.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  // Binary version 103; ascii one line without a line end, "vfv_CueInfo
  // 1.03 score=... pos=(...) ...", where the maps follow as their records
  // on the same line.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Binary versions 100 to 103; ascii labels that are absent leave their
  // field as it is.
  esm_InStream& read(esm_InStream& inA) override;

  // The window radius of the coarsest kernel, sigma sqrt(2 ln precision) /
  // (kAbs factor^(levels - 1)); precision 0 counts as 100, others below 1
  // throw.
  float effRadius() const;
  // The cue mirrored about x = xCenterA: position and normal reflected,
  // orientations reflected and stepping the other way.
  void mirror(float xCenterA);
  // The magnitudes of the cue's Gabor responses, levels x |spin| of them,
  // level after level: the cue's position carried by altA and then mapA into
  // the image, its wave vectors turned into the plane of its surface normal
  // and carried into the image by the inverse transpose of the frame's x-y
  // block, each component limited to 3.141 radians per pixel. The jet is not
  // normalised. Needs gaborA's init.
  void getAbsGaborJet(const eim_ByteImage& imageA, const vfv_Gabor& gaborA, ets_FloatVec& jetA,
                      const ets_Float3DAlt& altA, const ets_VectorMap2D& mapA) const;

  ets_Float3DVec positionE;
  ets_Float3DVec surfaceE;
  float kAbsE = 0.0f;
  float factorE = 0.0f;
  float sigmaE = 0.0f;
  float radiusE = 0.0f;
  float angE = 0.0f;
  float axpE = 0.0f;
  int32 levelsE = 0;
  int32 spinE = 0;
  float precisionE = 0.0f;
  float scoreE = 0.0f;
  ebs_ObjectRef ivmapE;
  ebs_ObjectRef mapE;
};

class vfv_CueModel : public ebs_Object {
 public:
  vfv_CueModel() = default;
  vfv_CueModel(const vfv_CueModel& modelA) : ert_RefCounter(), ebs_Object(modelA) {}
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  // Nothing in the base; the models route it to their checked assignment.
  virtual vfv_CueModel& operator=(const vfv_CueModel& modelA);
  // The number of cue infos.
  virtual int32 size() const = 0;
  virtual vfv_CueInfo cueInfo(int32 indexA) const = 0;
  virtual void cueInfo(int32 indexA, vfv_CueInfo& infoA) const = 0;
  // levels * |spin| of cue indexA: the length of its jet.
  virtual int32 cueSize(int32 indexA) const = 0;
  // The sum of the cue sizes.
  virtual int32 vecSize() const;

  // One node per cue info, in model order, at its position, with id -1.
  egp_SpatialGraph graph() const;
};

class vfv_CueInfoList : public vfv_CueModel {
 public:
  vfv_CueInfoList() = default;
  vfv_CueInfoList(const vfv_CueInfoList& listA) : ert_RefCounter(), vfv_CueModel(listA) {
    *this = listA;
  }
  // Copies the list deeply.
  vfv_CueInfoList& operator=(const vfv_CueInfoList& listA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vfv_CueModel& operator=(const vfv_CueModel& modelA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 size() const override { return listE.size(); }
  vfv_CueInfo cueInfo(int32 indexA) const override;
  // An element that is not a cue info raises the conversion error.
  void cueInfo(int32 indexA, vfv_CueInfo& infoA) const override;
  int32 cueSize(int32 indexA) const override;

  ebs_ObjectList listE;
};

class vfv_SymCueModel : public vfv_CueModel {
 public:
  vfv_SymCueModel() = default;
  vfv_SymCueModel(const vfv_SymCueModel& modelA) : ert_RefCounter(), vfv_CueModel(modelA) {
    *this = modelA;
  }
  // Copies the base model deeply and the mirror line.
  vfv_SymCueModel& operator=(const vfv_SymCueModel& modelA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vfv_CueModel& operator=(const vfv_CueModel& modelA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Index 2i is base cue i, index 2i + 1 base cue i mirrored about
  // x = xCenterE. Without a base model every operation throws.
  int32 size() const override;
  vfv_CueInfo cueInfo(int32 indexA) const override;
  void cueInfo(int32 indexA, vfv_CueInfo& infoA) const override;
  int32 cueSize(int32 indexA) const override;
  int32 vecSize() const override;

  ebs_ObjectRef baseModelE;
  float xCenterE = 0.0f;

 private:
  const vfv_CueModel& base(const char* signatureA) const;
};

#endif  // VISION_VFV_VFV_CUE_MODEL_H_
