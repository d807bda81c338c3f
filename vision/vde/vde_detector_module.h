#ifndef VISION_VDE_VDE_DETECTOR_MODULE_H_
#define VISION_VDE_VDE_DETECTOR_MODULE_H_

// vde_DetectorModule runs one vde_Detector as a pipeline module. in() runs
// the detector over the carrier's image and ranks the detections, strongest
// first; each out() then emits one detection into a carrier rebuilt from the
// input's entries: its graph (under the main spatial graph and the toolkit
// graph ids), box, pose (tilt, pan, roll), confidence (act + 1) / 2 and
// approval (act > 0). When no detection is positive the strongest one is
// still emitted once, unapproved; after the last one out() leaves the
// carrier unapproved. The setting commands reach the detector as far as the
// allow flags let them.
//
// A copy of the module (typed assignment) shares its detector and shared
// data with the original, and detectors keep working buffers in their const
// operations: a module per thread therefore comes from reading the model
// record again, not from copying a loaded module.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"

class vde_DetectorModule : public epi_Module {
 public:
  vde_DetectorModule() = default;
  vde_DetectorModule(const vde_DetectorModule& moduleA) : ert_RefCounter(), epi_Module(moduleA) {
    *this = moduleA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  virtual vde_DetectorModule& operator=(const vde_DetectorModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;
  void outProcess() const override;
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // The attached detector; throws when it is missing or not a detector.
  const vde_Detector& detector() const;
  vde_Detector& detector();

  ebs_ObjectRef detectorRefE;
  ebs_ObjectRef sharedDataRefE;
  ets_IntRect scanRegionE;
  bool passColorImageE = false;
  bool allowRollChangeE = false;
  bool allowPanChangeE = false;
  bool allowTiltChangeE = false;
  bool allowSensitivityChangeE = false;
  bool allowMaxObjectsChangeE = false;

  // Work state of the current image.
  mutable vde_DetInfoArr detectionsE;
  mutable ebs_IntArr orderE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet workSetE;

 private:
  // The detector's image: the work set's byte image, or a colour image
  // sharing its luminance and chrominance planes.
  ebs_ObjectPtr chooseImage() const;
  void handOverSharedData();
};

// The image a detector or tracker module hands on: the set's byte image, or
// with passColorA and a chrominance entry a colour image sharing both planes.
ebs_ObjectPtr vde_moduleImage(const ebs_ObjectSet& setA, bool passColorA);

#endif  // VISION_VDE_VDE_DETECTOR_MODULE_H_
