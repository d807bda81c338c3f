#ifndef VISION_VLF_VLF_CHANNEL_DETECTOR_H_
#define VISION_VLF_VLF_CHANNEL_DETECTOR_H_

// vlf_ChannelDetector, the multi-scale face detector over a named table of
// staged cascade features. Instruction rows turn each named cascade into
// channels (the features themselves, or mirrored, rolled or stage-clipped
// copies); the channels whose roll meets the roll window take part. A
// cascade row of two features gives a prescan channel, evaluated on the
// scan grid, that gates its main channel, evaluated densely around the
// grid points it accepts. The accepted positions are merged into
// detections; without any, the best candidate is reported with activity -1.
//
// process is const towards the caller but rebuilds the work state: one
// thread at a time per detector.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"
#include "vision/vlf/vlf_channel_scan.h"
#include "vision/vlf/vlf_feature.h"

class vlf_ChannelDetector : public vde_Detector {
 public:
  static constexpr int32 recordVersion = 103;

  vlf_ChannelDetector() = default;
  vlf_ChannelDetector(const vlf_ChannelDetector& detectorA)
      : ert_RefCounter(), vde_Detector(detectorA) {
    *this = detectorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vde_Detector::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Ascii also takes "feature table:" and "channel table:" forms in place
  // of the two lists, whose rows are appended.
  esm_InStream& read(esm_InStream& inA) override;
  // Copies the record and the resolved settings; not the roll window.
  virtual vlf_ChannelDetector& operator=(const vlf_ChannelDetector& detectorA);

  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  const egp_SpatialGraph& refGraph() const override;
  egp_SpatialGraph& refGraph() override;
  using vde_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Object sizes as distances of the two reference nodes, in pixels.
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float rollStartA, float rollRangeA) override;
  // Rounded: n >= 0 clips n stages off the main channels; n < 0 needs
  // 1 - n raw hits per detection.
  bool setSensitivity(float sensitivityA) override;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // Builds the channels; does nothing while they are built.
  void init() const;
  int32 prescanChannels() const { return static_cast<int32>(preChannelsE.size()); }
  int32 mainChannels() const { return static_cast<int32>(mainChannelsE.size()); }
  const vlf_Feature& mainChannel(int32 indexA) const { return *mainChannelsE[indexA]; }
  const vlf_Feature& prescanChannel(int32 indexA) const { return *preChannelsE[indexA]; }
  int32 hitLimit() const { return hitLimitE; }
  int32 clippedStages() const { return clippedStagesE; }
  float minScale() const { return minScaleE; }
  float maxScale() const { return maxScaleE; }
  bool initialized() const { return initializedE; }
  // The scan state after the last process call.
  const vlf_ChannelScan& scan() const { return scanE; }

  vlf_PatchSize patchSizeE;
  float minDefaultScaleE = 1.0f;
  float maxDefaultScaleE = -1.0f;
  int32 defaultHitLimitE = 1;
  int32 defaultClippedStagesE = 0;
  float minVarianceE = 0;
  float scaleStepE = 0;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  float borderSofteningE = 0;
  bool useBorderInEffMaxScaleE = false;
  int32 sectionHeightE = 0;
  float overlapThrE = 0;
  float outlierRollDevE = 0;
  float outlierLogScaleDevE = 0;
  float outlierCenterDevE = 0;
  bool rollRefinementE = true;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 0;
  // Rows: an ebs_ObjectList of the row's name (ebs_StringObj) and its
  // features, the last the main one.
  ebs_ObjectList featureListE;
  // Rows: an ebs_StringListObj of a feature row's name and instructions.
  ebs_ObjectList channelInstructionsE;
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;

 private:
  // The body of init, run with the initialised flag set.
  void setUpChannels() const;
  int32 prescan(const vlf_Patch& patchA) const;
  void evaluatePosition(const vlf_Patch& patchA, int32 xA, int32 yA) const;
  void readFeatureTable(esm_InStream& inA, const char* signatureA);
  void readChannelTable(esm_InStream& inA);

  mutable bool initializedE = false;
  mutable float minScaleE = -1;
  mutable float maxScaleE = -1;
  mutable int32 hitLimitE = -1;
  mutable int32 clippedStagesE = -1;
  float rollStartE = 0;
  float rollRangeE = 0;

  mutable float invAreaE = 0;
  mutable std::vector<vlf_Feature*> preChannelsE;
  mutable std::vector<vlf_Feature*> mainChannelsE;
  // The clones the instructions made, owned.
  mutable ebs_ObjectList channelCopiesE;
  mutable ebs_IntArr prescanResultE;
  mutable vlf_Opinion opinionE;
  mutable vlf_ChannelScan scanE;
};

#endif  // VISION_VLF_VLF_CHANNEL_DETECTOR_H_
