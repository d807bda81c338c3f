#ifndef VISION_VPF_VPF_SCAN_DETECTOR_H_
#define VISION_VPF_VPF_SCAN_DETECTOR_H_

// The patch library's bit-image scanner and scan detector: the bit-image
// scanner and scan detector of the bit-feature library under their own
// class records, with two additions.
//
// vpf_Scanner keeps the resampled grey image of every scale (workImageE,
// in the bit image's frame with zero borders) and computes the bits from
// it, so its bit images and windows are those of vbf_Scanner.
//
// vpf_ScanDetector may hold a patch feature (any vpf_Feature of the
// detector's patch size) that judges, after the bit-feature levels, every
// surviving hit of the full scan on the grey window at the hit's corner:
// c = tanh(x / 2) of its activity x must be positive, and the hit's
// activity becomes the mean of c and the previous one. A scale without
// hits offers the best activity of its last judging stage as its near
// miss (the bit-feature detector offers a level-depth confidence), so the
// single result of a scan without detections carries that raw activity.
// The candidate-verification call is the bit-feature detector's, without
// the patch feature.
//
// Threads: as the bit-feature detector, one detector per thread.

#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vbf/vbf_scanner.h"
#include "vision/vpf/vpf_feature.h"

struct vpf_ScannerTraits {
  static const ebs_ClassId& classId();
  static constexpr const char* name = "vpf_Scanner";
  static constexpr int32 recordVersion = 100;
  static constexpr bool keepsWorkImage = true;
};

using vpf_Scanner = vbf_TmplScanner<vpf_ScannerTraits>;

struct vpf_ScanDetectorTraits {
  using Base = vbf_Detector;
  using Scanner = vpf_Scanner;
  static const ebs_ClassId& classId();
  static constexpr const char* name = "vpf_ScanDetector";
  static constexpr int32 recordVersion = 100;
  static constexpr const char* featureLabel = "bit feature =   ";
  static constexpr const char* featureReadLabel = "bit feature =";
};

class vpf_ScanDetector : public vbf_TmplScanDetector<vpf_ScanDetectorTraits> {
 public:
  using Base = vbf_TmplScanDetector<vpf_ScanDetectorTraits>;

  vpf_ScanDetector() = default;
  vpf_ScanDetector(const vpf_ScanDetector& detectorA) : ert_RefCounter(), Base(detectorA) {
    *this = detectorA;
  }

  // A vpf_ScanDetector is copied, a vbf_ScanDetector converted; anything
  // else cannot be assigned.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vde_Detector: the class table puts this detector directly
  // below vde_Detector, not below the bit-feature detector it is built on.
  bool operator==(const ebs_Object& objectA) const override {
    return vde_Detector::operator==(objectA);
  }
  Base& operator=(const Base& detectorA) override;
  // The record fields (references deeply) and the scale range; the next
  // process call initialises again.
  virtual vpf_ScanDetector& operator=(const vpf_ScanDetector& detectorA);
  // The bit-feature detector's configuration with its resolved patch size
  // and no patch feature; the scale range is reset.
  virtual vpf_ScanDetector& operator=(const vbf_ScanDetector& detectorA);

  esm_OutStream& write(esm_OutStream& outA) const override;
  // The patch feature, when there is one, must be a vpf_Feature.
  esm_InStream& read(esm_InStream& inA) override;

  // Also refuses a patch feature whose patch size is not the detector's: its
  // window would reach past the hit's window and the work image.
  void init() const override;

  using Base::process;

  // Empty, or a vpf_Feature.
  ebs_ObjectRef patchFeatureE;

 protected:
  bool judgeHits(float& bestA, int32& bestIdxA) const override;

 private:
  const vpf_Feature* patchFeature() const;
};

#endif  // VISION_VPF_VPF_SCAN_DETECTOR_H_
