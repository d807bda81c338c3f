#ifndef VISION_VPF_VPF_PYRAMID_SAT_DETECTOR_H_
#define VISION_VPF_VPF_PYRAMID_SAT_DETECTOR_H_

// vpf_PyramidSatDetector, the summed-area-table detector organised in
// channels for the multi-pose face detector: every element of its feature
// list is one channel, normally a vpf_PoseFeature for one head pose over a
// range of rolls. A pose feature marked for mirroring gets a mirrored copy
// as an extra channel after the listed ones, so one model covers both
// profile directions.
//
// It has the record, fields and whole-image process of vpf_SatDetector
// (whose implementation it reuses), but its class derives from ebs_Object
// only: it is no vde_Detector for the class table. The face detector sets
// each channel's scale range with setChannelParameter and runs it with
// pyramidProcess, which suppresses overlaps only between detections of
// equal tilt and pan. Channel indices outside the channel list are
// refused.
//
// Threads: as vpf_SatDetector; setChannelParameter and pyramidProcess of
// one channel run as a pair without another channel's calls in between.

#include "vision/ebs/ebs_collections.h"
#include "vision/vpf/vpf_sat_detector.h"

class vpf_PyramidSatDetector : public vpf_SatDetector {
 public:
  vpf_PyramidSatDetector() = default;
  vpf_PyramidSatDetector(const vpf_PyramidSatDetector& detectorA)
      : ert_RefCounter(), vpf_SatDetector() {
    *this = detectorA;
  }

  // The typed assignments for a pyramid or a plain summed-area-table
  // detector.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any vpf_PyramidSatDetector: the class table puts it directly
  // below ebs_Object, so it is no vde_Detector for the detectors' test.
  bool operator==(const ebs_Object& objectA) const override { return objectA.isKindOf(classId()); }
  const ebs_ClassId& classId() const override;
  // The detector's record; the channel list is emptied and init runs.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { init(); }

  // Copies as the detector's assignment does and empties the channel list.
  virtual vpf_PyramidSatDetector& operator=(const vpf_PyramidSatDetector& detectorA);
  // Copies the record fields, the window size resolved from the source's
  // feature and a clone of its reference graph (none when it has none);
  // the scale range stays and the channel list is emptied.
  vpf_PyramidSatDetector& operator=(const vpf_SatDetector& detectorA) override;

  const egp_SpatialGraph& refGraph(int32 indexA) const;
  using vpf_SatDetector::refGraph;
  // Scans every channel as the detector scans its features; pose-feature
  // channels scan each scale themselves, as scan features do, and report
  // their channel index.
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  using vpf_SatDetector::process;
  void setRange(float minDistA, float maxDistA) override;

  // The scanner's parameters, then the channel list once.
  void init() const;
  // Builds the channel list when it is empty: the elements of featureE (or
  // featureE itself), then a mirrored copy of every pose feature marked
  // for mirroring, in order; then the compact conversion when asked for.
  void setupFeature() const;
  // The detections of channel channelA over the image (a pose feature).
  int32 pyramidProcess(int32 channelA, const eim_ByteImage& imageA, const ets_IntRect& regionA,
                       vde_DetInfoArr& infoArrA) const;
  // The scale range of channel channelA's faces whose reference nodes are
  // minDistA x its size factor to maxDistA apart (maxDistA <= 0: up to the
  // default largest scale), and its hit limit.
  void setChannelParameter(int32 channelA, float minDistA, float maxDistA);
  // Hands graphListA to channel channelA when it is a pose feature.
  void setGraphId(int32 channelA, ebs_ObjectList& graphListA);
  // The number of channels (0 before init).
  int32 channelCount() const { return featureArrE.size(); }

 private:
  void checkChannel(int32 channelA, const char* sigA) const;
};

#endif  // VISION_VPF_VPF_PYRAMID_SAT_DETECTOR_H_
