#ifndef VISION_VCF_VCF_PRECISION_DETECTOR_H_
#define VISION_VCF_VCF_PRECISION_DETECTOR_H_

// vcf_PrecisionDetector, the colour face detector. It scans a segmented
// luminance/chrominance image at a geometric series of scales: cheap pre
// channels on a coarse grid decide where the main channels run on every
// position of a small neighbourhood; every patch the main channels accept
// is a hit; overlapping hits are grouped, and each group large enough
// becomes one detection placed at the activity-weighted average of its
// consistent members. When nothing is accepted the result is the best near
// miss with activity -1, so callers filter on activity.
//
// process keeps its working state in the object: one detector serves one
// thread at a time.

#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vcf/vcf_channel_arr.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"

class vcf_PrecisionDetector : public vde_Detector {
 public:
  vcf_PrecisionDetector() = default;
  vcf_PrecisionDetector(const vcf_PrecisionDetector& detectorA)
      : ert_RefCounter(), vde_Detector(detectorA) {
    *this = detectorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses models whose scans would not end (see init).
  esm_InStream& read(esm_InStream& inA) override;
  void releaseWork() override;

  // Copies every parameter; the detector initialises again.
  vcf_PrecisionDetector& operator=(const vcf_PrecisionDetector& detectorA);
  vde_Detector& operator=(const vde_Detector& detectorA) override;
  int32 patchWidth() const override { return patchSizeE.widthE; }
  int32 patchHeight() const override { return patchSizeE.heightE; }
  const egp_SpatialGraph& refGraph() const override;
  using vde_Detector::process;
  using vde_Detector::refGraph;
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  // Changes below 0.1 keep the detector initialised.
  void setRange(float minDistA, float maxDistA) override;
  bool setDistanceRange(float minDistA, float maxDistA) override;
  bool setRollRange(float startA, float rangeA) override;
  bool setSensitivity(float sensitivityA) override;
  bool setMaxObjects(float maxObjectsA) override;
  // Exclusion rectangles (ets_IntRect, input coordinates) the pre scan skips.
  bool appendObject(const ebs_Object& regionA) override;
  bool clearObjects() override;
  using vde_Detector::createGraph;
  bool createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const override;

  // Builds the scales, the hit threshold and the channels. Throws when the
  // scale step is not above 1, the ref distance not positive, the scan step
  // or the split size below 1, which would keep the scan from ending, and
  // when the patch is empty or the border wider than the patch, which would
  // place patches outside the scan image or make the parts unbounded.
  void init() const;
  bool initialised() const { return initialisedE; }
  // The hit collector the channel arrays call.
  void addHit(const vcf_Patch& patchA, const vcf_Opinion& opinionA, const vcf_Specs& specsA,
              int32 channelA) const;
  // The weighted average of the group of countA hits listed from offsetA on
  // in indexArrA.
  vde_DetInfo weightedAverage(const ebs_IntArr& indexArrA, int32 offsetA, int32 countA) const;

  float minScale() const { return minScaleE; }
  float maxScale() const { return maxScaleE; }
  int32 minHits() const { return minHitsE; }
  // The scales scanned by the last process call, in order.
  const ebs_FloatArr& scannedScales() const { return scannedScalesE; }
  const vde_DetInfoArr& hits() const { return hitsE; }

  vcf_PatchSize patchSizeE;
  float minDistanceE = 15;
  float maxDistanceE = 1e20f;
  float minRollE = -45;
  float maxRollE = 45;
  int32 internalSensitivityE = 0;
  int32 externalSensitivityE = 0;
  float minVarianceE = 0;
  float scaleStepE = 0;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;
  int32 splitSizeE = 65000;
  int32 downscaleExpE = 0;
  float borderSofteningE = 0;
  float overlapThrE = 0;
  float outlierRollDevE = 0;
  float outlierLogScaleDevE = 0;
  float outlierCenterDevE = 0;
  // An egp_SpatialGraph in the coordinates of an upright patch.
  ebs_ObjectRef refGraphE;
  float refDistanceE = 0;
  vcf_ChannelArr preChannelsE;
  vcf_ChannelArr mainChannelsE;
  // Optional vcf_AngleMap objects applied to the pan and tilt of detections.
  ebs_ObjectRef panMapE;
  ebs_ObjectRef tiltMapE;
  float maxObjectsE = -1;
  float detectionsPerObjectE = 210;

 private:
  // Checks what keeps the scan loops finite.
  void checkScanParameters(const char* signatureA) const;
  void scanPart(const eim_Image& sourceA, int32 octaveA, int32 oxA, int32 oyA,
                const ets_IntRect& partA, int32 colorFormatA, bool preModeA, int32 stepA) const;

  mutable bool initialisedE = false;
  mutable float minScaleE = 0;
  mutable float maxScaleE = 0;
  mutable int32 minHitsE = 1;
  mutable float rollStartE = 0;
  mutable float rollRangeE = 0;
  mutable vcf_Image3C scanImageE;
  mutable ebs_IntArr rowBufferE;
  mutable eim_IntImage linImageE;
  mutable eim_IntImage sqrImageE;
  mutable float currentScaleE = 0;
  mutable ets_Float3DVec transformE;
  mutable int32 scanWidthE = 0;
  mutable int32 scanHeightE = 0;
  mutable vde_DetInfoArr hitsE;
  mutable vde_DetInfo bestE;
  mutable eim_SegmLCByteImage reductionImageE;
  // The other half of the halving pair: each halving reads one image and
  // writes the other, so both keep their buffers from call to call.
  mutable eim_SegmLCByteImage halvingImageE;
  mutable int32 halvingsE = 0;
  ebs_ObjectList regionsE;
  mutable std::vector<ets_IntRect> regionRectsE;
  mutable ebs_IntArr rowIntervalsE;
  mutable ebs_FloatArr scannedScalesE;
};

#endif  // VISION_VCF_VCF_PRECISION_DETECTOR_H_
