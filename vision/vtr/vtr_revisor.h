#ifndef VISION_VTR_VTR_REVISOR_H_
#define VISION_VTR_VTR_REVISOR_H_

// Revisors re-find a tracked face near its last graph. vtr_ScanRevisor runs
// the borrowed detector over the box around the graph, restricted to the
// graph's size and head angles, and turns the strongest detection into the
// new graph. vtr_Range is the [min, max] pair from which a control value c
// in 0 ... 1 picks max + (min - max) * c.

#include "vision/ebs/ebs_object.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_landmarker_module.h"

class vtr_Revisor : public ebs_Object {
 public:
  vtr_Revisor() = default;
  vtr_Revisor(const vtr_Revisor& revisorA) : ert_RefCounter(), ebs_Object(revisorA) {}

  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;

  virtual vtr_Revisor& operator=(const vtr_Revisor&) { return *this; }
  // False for a revisor that works without the tracker's detector; the
  // trackers then hand it none.
  virtual bool needsDetector() const { return false; }
  virtual vde_Detector* detector() const { return nullptr; }
  virtual void setDetector(vde_Detector*) {}
  // The new graph into outGraphA; a result <= 0 means the face is lost.
  virtual float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;
  virtual bool setSensitivity(float) { return false; }
  virtual void setSharedData(const ebs_Object&) {}
  virtual void removeSharedData(const ebs_Object&) {}
};

class vtr_ScanRevisor : public vtr_Revisor {
 public:
  vtr_ScanRevisor() = default;
  vtr_ScanRevisor(const vtr_ScanRevisor& revisorA) : ert_RefCounter(), vtr_Revisor(revisorA) {
    *this = revisorA;
  }

  using vtr_Revisor::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Revisor& operator=(const vtr_Revisor& revisorA) override;
  // The parameters; the detector pointer and the detections stay.
  virtual vtr_ScanRevisor& operator=(const vtr_ScanRevisor& revisorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool needsDetector() const override { return true; }
  vde_Detector* detector() const override { return detectorPtrE; }
  // Borrowed, not owned.
  void setDetector(vde_Detector* detectorPtrA) override { detectorPtrE = detectorPtrA; }
  // Changes the detector's distance, roll and pan ranges. Returns 0 when
  // nothing is found, -1 when the first detection's activity is negative or
  // the graph cannot be made, else the best activity.
  float process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                egp_SpatialGraph& outGraphA) const override;
  // Stored and recorded only; the scan does not pass it on.
  bool setSensitivity(float sensitivityA) override {
    sensitivityE = sensitivityA;
    return true;
  }

  vde_BoxParam regionE;
  vde_RefDistance refDistanceE;
  float sizeRatioE = 0.0f;
  // Window widths in degrees around the graph's roll and pan.
  float rollRangeE = 0.0f;
  float panRangeE = 0.0f;
  float sensitivityE = 0.0f;

  vde_Detector* detectorPtrE = nullptr;
  mutable vde_DetInfoArr detectionsE;
};

class vtr_Range : public ebs_Object {
 public:
  vtr_Range() = default;
  vtr_Range(float minA, float maxA) : minE(minA), maxE(maxA) {}
  vtr_Range(const vtr_Range& rangeA) : ert_RefCounter(), ebs_Object(rangeA) { *this = rangeA; }

  virtual vtr_Range& operator=(const vtr_Range& rangeA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // Always the full record.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Text also in the short form "[min, max]", which stands for the whole
  // record.
  esm_InStream& read(esm_InStream& inA) override;

  // max + (min - max) * cA: cA = 0 gives max, cA = 1 gives min.
  float value(float cA) const { return maxE + (minE - maxE) * cA; }

  float minE = 0.0f;
  float maxE = 0.0f;
};

#endif  // VISION_VTR_VTR_REVISOR_H_
