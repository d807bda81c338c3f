#ifndef VISION_VDE_VDE_TRACKER_H_
#define VISION_VDE_VDE_TRACKER_H_

// vde_Tracker, the interface of object trackers: each process call tracks
// one frame and reports one record per followed object. vde_TrackerModule
// runs a tracker as a pipeline module: in() hands the carrier's image and
// time stamp (-1 when the carrier has none) to the tracker; each out()
// emits one track, in the tracker's order, as graph, box, pose, track id,
// confidence (conf + 1) / 2 and approval (conf > 0); after the last track
// out() leaves the carrier unapproved with confidence 0. The tracking state
// lives in the tracker; the module keeps only the tracks of the current
// frame. The setting commands reach the tracker as far as the allow flags
// let them.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_image.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_landmarker_module.h"

class vde_Tracker : public ebs_Object {
 public:
  vde_Tracker() = default;
  vde_Tracker(const vde_Tracker& trackerA) : ert_RefCounter(), ebs_Object(trackerA) {}

  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual vde_Tracker& operator=(const vde_Tracker&) { return *this; }
  virtual void reset() = 0;
  // Tracks one frame; infoArrA receives the current tracks.
  virtual int32 process(const eim_Image& imageA, double timeStampA,
                        vde_TrackInfoArr& infoArrA) const = 0;
  // The setters answer whether the tracker supports them; the ranges take a
  // start and a width, the distance range a minimum and a maximum.
  virtual bool setRegion(const ets_IntRect& regionA);
  virtual bool setDistanceRange(float minDistA, float maxDistA);
  virtual bool setRollRange(float minA, float widthA);
  virtual bool setPanRange(float minA, float widthA);
  virtual bool setTiltRange(float minA, float widthA);
  virtual bool setSensitivity(float sensitivityA);
  virtual bool setSmoothness(float smoothnessA);
  virtual bool setQuality(float qualityA);
  virtual void setSharedData(const ebs_Object& dataA);
  virtual void removeSharedData(const ebs_Object& dataA);
};

struct vde_SearchCommandRights;

class vde_TrackerModule : public epi_Module {
 public:
  vde_TrackerModule() = default;
  vde_TrackerModule(const vde_TrackerModule& moduleA) : ert_RefCounter(), epi_Module(moduleA) {
    *this = moduleA;
  }

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  epi_Module& operator=(const epi_Module& moduleA) override;
  // Module base, both references shared, the flags and the box param; the
  // work state is not copied.
  virtual vde_TrackerModule& operator=(const vde_TrackerModule& moduleA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void inProcess() const override;
  void outProcess() const override;
  using epi_Module::execute;
  const void* execute(const ebs_String& commandA, const void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;

  // The attached tracker; throws when it is missing or not a tracker.
  const vde_Tracker& tracker() const;
  vde_Tracker& tracker();

  ebs_ObjectRef trackerRefE;
  ebs_ObjectRef sharedDataRefE;
  bool passColorImageE = false;
  bool allowRegionChangeE = false;
  bool allowRollChangeE = false;
  bool allowPanChangeE = false;
  bool allowTiltChangeE = false;
  bool allowSensitivityChangeE = false;
  bool allowSmoothnessChangeE = false;
  bool allowQualityChangeE = false;
  vde_BoxParam boxParamE;

  // Work state of the current frame.
  mutable vde_TrackInfoArr tracksE;
  mutable int32 nextE = 0;
  mutable ebs_ObjectSet workSetE;

 private:
  // The search command rights the allow flags give.
  vde_SearchCommandRights rights() const;
  void handOverSharedData();
};

#endif  // VISION_VDE_VDE_TRACKER_H_
