#ifndef VISION_VTR_VTR_TRACK_H_
#define VISION_VTR_VTR_TRACK_H_

// Tracks follow one object through a sequence. vtr_Track is the interface
// the multi-object tracker drives; its operations throw until a class
// implements them. vtr_StdTrack starts from a graph (init), moves it with
// its flow each frame, re-finds it with its revisor when the flow loses it
// or the revision interval has passed, smooths it with its optional filter
// and can be restarted from a detection found elsewhere (inject). A revised
// or injected graph replaces the tracked one only when the two differ, that
// is when their similarity is below the threshold picked by smoothness; a
// filtered graph is kept only while it stays above it.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"
#include "vision/vtr/vtr_revisor.h"

class vtr_Track : public ebs_Object {
 public:
  vtr_Track() = default;
  vtr_Track(const vtr_Track& trackA) : ert_RefCounter(), ebs_Object(trackA) {}

  using ebs_Object::operator=;
  // The kind-of test of this class.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vtr_Track& operator=(const vtr_Track&) { return *this; }
  virtual const egp_SpatialGraph& graph() const;
  virtual float confidence() const;
  virtual int32 trackId() const;
  virtual vde_TrackInfo trackInfo() const;
  virtual void quality(float qualityA);
  virtual void smoothness(float smoothnessA);
  // Starts the track on graphA; detectorPtrA is borrowed.
  virtual void init(vde_Detector* detectorPtrA, const eim_Image& imageA,
                    const egp_SpatialGraph& graphA, float confidenceA, double timeA, int32 idA);
  // Follows the object into imageA; returns the current confidence.
  virtual float process(const eim_Image& imageA, double timeA);
  // A detection of this track found elsewhere.
  virtual void inject(const eim_Image& imageA, const egp_SpatialGraph& graphA, float confidenceA,
                      double timeA);
  virtual void setSharedData(const ebs_Object&) {}
  virtual void removeSharedData(const ebs_Object&) {}
};

class vtr_StdTrack : public vtr_Track {
 public:
  vtr_StdTrack() = default;
  vtr_StdTrack(const vtr_StdTrack& trackA) : ert_RefCounter(), vtr_Track(trackA) { *this = trackA; }

  using vtr_Track::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vtr_Track& operator=(const vtr_Track& trackA) override;
  // The parts (deeply), the two ranges, quality and smoothness; the working
  // state stays.
  virtual vtr_StdTrack& operator=(const vtr_StdTrack& trackA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Also reads binary 1.00 records with their doubled version header.
  esm_InStream& read(esm_InStream& inA) override;

  const egp_SpatialGraph& graph() const override { return graphE; }
  float confidence() const override { return confidenceE; }
  int32 trackId() const override { return trackIdE; }
  vde_TrackInfo trackInfo() const override;
  void quality(float qualityA) override { qualityE = qualityA; }
  // Also handed to the filter.
  void smoothness(float smoothnessA) override;
  void init(vde_Detector* detectorPtrA, const eim_Image& imageA, const egp_SpatialGraph& graphA,
            float confidenceA, double timeA, int32 idA) override;
  float process(const eim_Image& imageA, double timeA) override;
  void inject(const eim_Image& imageA, const egp_SpatialGraph& graphA, float confidenceA,
              double timeA) override;
  // Handed on to the revisor, then to the flow.
  void setSharedData(const ebs_Object& dataA) override;
  void removeSharedData(const ebs_Object& dataA) override;

  // The similarity threshold, picked by smoothness.
  float similarityThreshold() const { return graphSimThrE.value(smoothnessE); }
  // The time between revisions, picked by quality.
  float revisionInterval() const { return revisionIntervalE.value(qualityE); }

  ebs_ObjectRef revisorE;
  ebs_ObjectRef flowE;
  ebs_ObjectRef filterE;
  vtr_Range graphSimThrE;
  vtr_Range revisionIntervalE;
  float qualityE = 0.5f;
  float smoothnessE = 0.1f;

  // Working state.
  double lastRevisionTimeE = -3.4028234663852886e38;
  vde_Detector* detectorPtrE = nullptr;
  egp_SpatialGraph graphE;
  float baseConfidenceE = 0.0f;
  float confidenceE = 0.0f;
  int32 trackIdE = 0;
  egp_SpatialGraph workE;
};

#endif  // VISION_VTR_VTR_TRACK_H_
