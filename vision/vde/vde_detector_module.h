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

#include <algorithm>
#include <cstring>
#include <utility>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"

struct vde_SearchCommandRights;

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
  // The search command rights the allow flags give.
  vde_SearchCommandRights rights() const;
  // The detector's image: the work set's byte image, or a colour image
  // sharing its luminance and chrominance planes.
  ebs_ObjectPtr chooseImage() const;
  void handOverSharedData();
};

// The image a detector or tracker module hands on: the set's byte image, or
// with passColorA and a chrominance entry a colour image sharing both planes.
// The set is the module's own work set: a missing byte image fails with the
// error of the set's mutable entry lookup.
ebs_ObjectPtr vde_moduleImage(ebs_ObjectSet& setA, bool passColorA);

// The argument of a module command; an error naming signatureA when the
// command came without one.
template <class T>
const T* vde_commandArgument(const void* argPtrA, const ebs_String& commandA,
                             const char* signatureA) {
  if (argPtrA == nullptr) {
    throw ert_Error("%s:\nno argument for command '%s'", signatureA, commandA.cStr());
  }
  return static_cast<const T*>(argPtrA);
}

// Which of the search commands a detector or tracker module lets through.
struct vde_SearchCommandRights {
  bool rollE;
  bool panE;
  bool tiltE;
  bool sensitivityE;
};

// Runs the distance, roll, pan, tilt and sensitivity commands detector and
// tracker modules share on the target targetA() returns (asked for after the
// argument is read). A [min, max] argument has max raised to min. False when
// commandA is none of them or its right is withheld.
template <class TargetFn>
bool vde_executeSearchCommand(const ebs_String& commandA, const void* argPtrA,
                              const char* signatureA, const vde_SearchCommandRights& rightsA,
                              TargetFn targetA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  auto value = [&]() { return *vde_commandArgument<float>(argPtrA, commandA, signatureA); };
  auto range = [&]() {
    const float* v = vde_commandArgument<float>(argPtrA, commandA, signatureA);
    return std::pair<float, float>(v[0], std::max(v[0], v[1]));
  };
  if (is("set range") || is("set scale range")) {
    const auto r = range();
    targetA().setDistanceRange(r.first, r.second);
    return true;
  }
  if (is("set roll") && rightsA.rollE) {
    const float r = value();
    const float m = std::max(r, -r);
    targetA().setRollRange(-r, m + r);
    return true;
  }
  if (is("set roll range") && rightsA.rollE) {
    const auto r = range();
    targetA().setRollRange(r.first, r.second - r.first);
    return true;
  }
  if (is("set pan range") && rightsA.panE) {
    const auto r = range();
    targetA().setPanRange(r.first, r.second - r.first);
    return true;
  }
  if (is("set tilt range") && rightsA.tiltE) {
    const auto r = range();
    targetA().setTiltRange(r.first, r.second - r.first);
    return true;
  }
  if (is("set sensitivity") && rightsA.sensitivityE) {
    targetA().setSensitivity(value());
    return true;
  }
  return false;
}

// Whether commandA is one of the search commands above; *allowedA then says
// whether rightsA lets it run.
bool vde_isSearchCommand(const ebs_String& commandA, const vde_SearchCommandRights& rightsA,
                         bool* allowedA);

// The scan region of a "set region" argument (xMin, yMin, xMax, yMax); an
// error naming signatureA when it is inverted.
ets_IntRect vde_regionArgument(const ebs_String& commandA, const void* argPtrA,
                               const char* signatureA);

// Fills a carrier rebuilt from setA with the result fields both module kinds
// emit: confidence (confA + 1) / 2, bounding box and approval.
void vde_putResult(epi_CommonDCR& carrierA, const ebs_ObjectSet& setA, float confA,
                   const ets_FloatRect& boxA, bool approvedA);

// Puts the three pose angles under the face pose entry.
void vde_putPose(epi_CommonDCR& carrierA, float firstA, float secondA, float thirdA);

#endif  // VISION_VDE_VDE_DETECTOR_MODULE_H_
