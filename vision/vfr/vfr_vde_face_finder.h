#ifndef VISION_VFR_VFR_VDE_FACE_FINDER_H_
#define VISION_VFR_VFR_VDE_FACE_FINDER_H_

// vfr_VdeFaceFinder, the first module of a face chain: in() runs the
// attached vde_Detector over the carrier's main image (or over a roll scan
// of rotated copies when the detector cannot cover roll itself) and ranks
// the faces, strongest first; each out() hands over one face with its
// landmark graph (main spatial graph and toolkit graph, two copies),
// bounding box, pose (tilt, pan, roll, 1.0), confidence (act + 1) / 2 and
// approval act > 0. A best face below 0 still leaves once, unapproved.
//
// Every out() rewrites the one object set that the input carrier, the
// module and all carriers out() returned share: the entries of a face last
// only until the next out(), so a caller that keeps a face copies them.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"

class vfr_VdeFaceFinder : public ebs_ObjectFrame<vfr_VdeFaceFinder, epi_Module> {
 public:
  vfr_VdeFaceFinder() = default;
  vfr_VdeFaceFinder(const vfr_VdeFaceFinder& finderA) : ert_RefCounter(), ebs_ObjectFrame(finderA) {
    *this = finderA;
  }

  using ebs_ObjectFrame::operator=;
  // The module part and every setting, the detector cloned; no work state.
  virtual vfr_VdeFaceFinder& operator=(const vfr_VdeFaceFinder& finderA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void releaseWork() override;

  void inProcess() const override;
  void outProcess() const override;
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  ebs_ObjectRef detectorE;
  float slantStartAngleDegE = 0.0f;
  float slantStepAngleDegE = 22.5f;
  int32 slantStepsE = 0;
  bool allowColorE = false;
  bool placeGraphListIntoDcrE = false;
  ets_IntRect scanRegionE;

 private:
  // The attached detector; throws naming signatureA when it is missing or
  // not a vde_Detector.
  const vde_Detector& detector(const char* signatureA) const;
  vde_Detector& detector(const char* signatureA);
  // The module's own scan over the roll steps into resultListE.
  void scanRolls(const vde_Detector& detectorA, const eim_ByteImage& imageA) const;
  // The face graph of a detection: the detector's own, else its reference
  // graph scaled, moved onto the window and turned by the roll. True when
  // the detector built it.
  bool faceGraph(const vde_Detector& detectorA, const vde_DetInfo& infoA,
                 egp_SpatialGraph& graphA) const;

  mutable eim_ByteImage workImageE;
  mutable vde_DetInfoArr resultListE;
  mutable ebs_IntArr orderE;
  mutable ebs_ObjectSet workSetE;
  mutable std::vector<vde_DetInfoArr> stepListsE;
  mutable int32 cursorE = 0;
};

#endif  // VISION_VFR_VFR_VDE_FACE_FINDER_H_
