#ifndef VISION_VLF_VLF_ADVANCED_DETECTOR_H_
#define VISION_VLF_VLF_ADVANCED_DETECTOR_H_

// vlf_AdvancedDetector, the scan detector over two channel arrays: the
// prescan channels gate, per grid point, the main channels whose pose an
// accepting prescan channel covers. It scans and merges like the channel
// detector; its size range is a distance range of the two reference nodes
// and its roll window a min and max roll, both in the record; its
// sensitivity is the model's plus the caller's. Excluded rectangles keep
// the prescan away from parts of the image, and an optional local detector
// refines the graph of a detection and gives its confidence.
//
// process is const towards the caller but rebuilds the work state: one
// thread at a time per detector.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"
#include "vision/vlf/vlf_channel_arr.h"
#include "vision/vlf/vlf_channel_scan.h"

class vlf_AdvancedDetector : public vde_Detector {
 public:
  static constexpr int32 recordVersion = 102;

  vlf_AdvancedDetector() = default;
  vlf_AdvancedDetector(const vlf_AdvancedDetector& detectorA)
      : ert_RefCounter(), vde_Detector(detectorA) {
    *this = detectorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using vde_Detector::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Copies the record; not the excluded regions.
  virtual vlf_AdvancedDetector& operator=(const vlf_AdvancedDetector& detectorA);

  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  const egp_SpatialGraph& refGraph() const override;
  egp_SpatialGraph& refGraph() override;
  using vde_Detector::process;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Changes below 0.1 are ignored.
  void setRange(float minDistA, float maxDistA) override;
  bool setRollRange(float rollStartA, float rollRangeA) override;
  bool setSensitivity(float sensitivityA) override;
  // An ets_IntRect in image pixels; any other object is refused (false).
  bool appendObject(const ebs_Object& objectA) override;
  bool clearObjects() override;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;
  // With a local detector, it refines the graph and gives the confidence.
  bool createGraph(const vde_DetInfo& infoA, const eim_Image& imageA, egp_SpatialGraph& graphA,
                   float* confPtrA) const override;

  void init() const;
  // One channel evaluation handed over by the main channel array.
  void recordResult(const vlf_Patch& patchA, const vlf_Opinion& opinionA, const vlf_Specs& specsA,
                    int32 indexA) const;

  int32 hitLimit() const { return hitLimitE; }
  float minScale() const { return minScaleE; }
  float maxScale() const { return maxScaleE; }
  bool initialized() const { return initializedE; }
  int32 exclusions() const { return excludedE.size(); }
  const vlf_ChannelScan& scan() const { return scanE; }

  vlf_PatchSize patchSizeE;
  float minDistanceE = 15.0f;
  float maxDistanceE = 1.0e20f;
  float minRollE = -45.0f;
  float maxRollE = 45.0f;
  int32 internalSensitivityE = 0;
  int32 externalSensitivityE = -1;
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
  vlf_ChannelArr preChannelsE;
  vlf_ChannelArr mainChannelsE;
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;
  ebs_ObjectRef localDetectorE;

 private:
  // The body of init, run with the initialised flag set.
  void setUpChannels() const;
  void collectExclusions(const ets_IntRect& scanRectA) const;
  void scaleExclusions() const;
  bool rowExclusions(int32 yA) const;
  bool isExcluded(int32 xA) const;

  mutable bool initializedE = false;
  mutable float minScaleE = -1;
  mutable float maxScaleE = -1;
  mutable int32 hitLimitE = -1;
  mutable float rollStartE = 0;
  mutable float rollRangeE = 0;

  ebs_ObjectList excludedE;
  mutable std::vector<ets_IntRect> keptE;
  mutable std::vector<ets_IntRect> scaledE;
  mutable std::vector<int32> rowIntervalsE;
  mutable vlf_ChannelScan scanE;
};

#endif  // VISION_VLF_VLF_ADVANCED_DETECTOR_H_
