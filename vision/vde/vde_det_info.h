#ifndef VISION_VDE_VDE_DET_INFO_H_
#define VISION_VDE_VDE_DET_INFO_H_

// The results of detectors and trackers: one detection window with its pose
// and strength (vde_DetInfo), the list a detector fills with its thinning
// and grouping of overlapping windows (vde_DetInfoArr), and one tracked
// object and the list a tracker fills per frame. Two windows overlap when
// their intersection is larger than the threshold times the smaller area; a
// window's box is (x, y, x + width s, y + height s) for uls (x, y, s) and the
// producing detector's patch size.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec_arr.h"

class vde_DetInfo : public ebs_Object {
 public:
  vde_DetInfo() = default;
  vde_DetInfo(const vde_DetInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) { *this = infoA; }
  vde_DetInfo(const ets_Float3DVec& ulsA, int32 gdxA, int32 hitA, float actA, float tiltA,
              float panA, float rollA)
      : uls(ulsA), tilt(tiltA), pan(panA), roll(rollA), act(actA), gdx(gdxA), hit(hitA) {}

  virtual vde_DetInfo& operator=(const vde_DetInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  ets_Float3DVec uls;
  float tilt = 0;
  float pan = 0;
  float roll = 0;
  float act = 0;
  int32 gdx = 0;
  int32 hit = 1;
};

class vde_DetInfoArr : public ebs_Object, public ert_TmplArr<vde_DetInfo> {
 public:
  vde_DetInfoArr() = default;
  vde_DetInfoArr(const vde_DetInfoArr& arrA)
      : ert_RefCounter(), ebs_Object(arrA), ert_TmplArr<vde_DetInfo>() {
    *this = arrA;
  }

  virtual vde_DetInfoArr& operator=(const vde_DetInfoArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<vde_DetInfo>::free(); }
  using ert_TmplArr<vde_DetInfo>::size;

  void append(const vde_DetInfo& infoA);
  // Keeps the records with at least minHitsA hits, in order; returns the count.
  int32 filterHits(int32 minHitsA);
  // The permutation ordering the records by activity: 0 ascending, 1
  // descending, anything else the identity.
  ebs_IntArr sort(int32 orderA) const;
  // Non-maximum suppression: the strongest record removes the records that
  // overlap it, taking their hits when gdx and roll agree. Returns the count
  // kept, strongest first; a threshold of 1 or more keeps everything as is.
  int32 suppressOverlaps(int32 widthA, int32 heightA, float thresholdA);
  // The same, removing only records with the stronger one's tilt and pan.
  int32 suppressOverlapsPerPose(int32 widthA, int32 heightA, float thresholdA);
  // Groups the records by overlap with each group's strongest record without
  // changing them: indexArrA lists the groups one after another, sizeArrA
  // their sizes. Returns the number of groups.
  int32 mergeOverlaps(int32 widthA, int32 heightA, ebs_IntArr& indexArrA, ebs_IntArr& sizeArrA,
                      float thresholdA) const;

 private:
  int32 suppress(int32 widthA, int32 heightA, float thresholdA, bool perPoseA);
};

class vde_TrackInfo : public ebs_Object {
 public:
  vde_TrackInfo() = default;
  vde_TrackInfo(const vde_TrackInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) { *this = infoA; }

  virtual vde_TrackInfo& operator=(const vde_TrackInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  egp_SpatialGraph graph;
  int32 id = 0;
  float conf = 0;
};

class vde_TrackInfoArr : public ebs_Object, public ert_TmplArr<vde_TrackInfo> {
 public:
  vde_TrackInfoArr() = default;
  vde_TrackInfoArr(const vde_TrackInfoArr& arrA)
      : ert_RefCounter(), ebs_Object(arrA), ert_TmplArr<vde_TrackInfo>() {
    *this = arrA;
  }

  virtual vde_TrackInfoArr& operator=(const vde_TrackInfoArr& arrA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<vde_TrackInfo>::free(); }
  using ert_TmplArr<vde_TrackInfo>::size;
};

// suppressOverlaps over parallel arrays of windows (x, y, scale) and
// activities, without hit counting; every array is cut to the count kept.
int32 vde_mergeScanDetections(int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                              ebs_FloatArr& actArrA, float thresholdA);
// The same with a third parallel array carried along.
int32 vde_mergeScanDetections(int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                              ebs_FloatArr& actArrA, ebs_IntArr& tagArrA, float thresholdA);

#endif  // VISION_VDE_VDE_DET_INFO_H_
