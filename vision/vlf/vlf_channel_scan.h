#ifndef VISION_VLF_VLF_CHANNEL_SCAN_H_
#define VISION_VLF_VLF_CHANNEL_SCAN_H_

// The scan machinery the channel and the advanced detector share: the scale
// pyramid of the scan region (doubling and 2 x 2 halving by octaves, then a
// 16.16 fixed-point bilinear resampling to the exact scale), the grey or
// softened border around the work image, its summed-area tables (whole, or
// a band of rows that slides down the image), the patch at a scan position,
// and the merge of the raw hits into detections (overlap groups, weighted
// average without outliers, roll refinement, activity squashing).
//
// One object serves one scan at a time.

#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_patch.h"

// The settings of one scan, taken from the detector's record and its
// resolved current settings.
struct vlf_ScanParams {
  int32 patchWidth = 0;
  int32 patchHeight = 0;
  float minScale = 1;
  float maxScale = -1;
  float scaleStep = 0;
  int32 borderWidth = 0;
  int32 borderHeight = 0;
  float borderSoftening = 0;
  bool useBorderInEffMaxScale = false;
  int32 sectionHeight = 0;
  float overlapThr = 0;
  float outlierRollDev = 0;
  float outlierLogScaleDev = 0;
  float outlierCenterDev = 0;
  bool rollRefinement = true;
  int32 hitLimit = 1;
  // The class whose signatures the error messages name.
  const char* className = "";
};

// The scan settings of a channel or advanced detector: the stored fields
// of its record (both keep them under the same names), its resolved min and
// max scale and hit limit, and the class its error messages name.
template <class DetectorT>
vlf_ScanParams vlf_scanParams(const DetectorT& detectorA, float minScaleA, float maxScaleA,
                              int32 hitLimitA, const char* classNameA) {
  vlf_ScanParams params;
  params.patchWidth = detectorA.patchWidth();
  params.patchHeight = detectorA.patchHeight();
  params.minScale = minScaleA;
  params.maxScale = maxScaleA;
  params.scaleStep = detectorA.scaleStepE;
  params.borderWidth = detectorA.borderWidthE;
  params.borderHeight = detectorA.borderHeightE;
  params.borderSoftening = detectorA.borderSofteningE;
  params.useBorderInEffMaxScale = detectorA.useBorderInEffMaxScaleE;
  params.sectionHeight = detectorA.sectionHeightE;
  params.overlapThr = detectorA.overlapThrE;
  params.outlierRollDev = detectorA.outlierRollDevE;
  params.outlierLogScaleDev = detectorA.outlierLogScaleDevE;
  params.outlierCenterDev = detectorA.outlierCenterDevE;
  params.rollRefinement = detectorA.rollRefinementE;
  params.hitLimit = hitLimitA;
  params.className = classNameA;
  return params;
}

// A scan region with a width and a height, clipped to imageA; a region
// without either is returned as it is (the scan then covers the whole
// image).
ets_IntRect vlf_clipScanRegion(const eim_ByteImage& imageA, const ets_IntRect& regionA);

// The reference graph refA placed on detection infoA: turned by its pose
// about the centre of the patchWidthA x patchHeightA patch, scaled and
// moved to the detection's upper-left corner, its principal matrix the
// pose matrix.
void vlf_placeGraph(const egp_SpatialGraph& refA, const vde_DetInfo& infoA, int32 patchWidthA,
                    int32 patchHeightA, egp_SpatialGraph& graphA);

class vlf_ChannelScan {
 public:
  // Starts the pyramid at the min scale over regionA of imageA (the whole
  // image when regionA is empty) and builds the first work image and tables.
  void prepareScan(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                   const vlf_ScanParams& paramsA);
  // The next scale; false when the scale step would reach the effective
  // max scale.
  bool nextScale();
  // Makes sure the table band holds the rowsA work rows from row y0A.
  void updateIntImageSection(int32 y0A, int32 rowsA);
  // The patch whose upper-left corner is work pixel (xA, yA); the band must
  // hold its rows.
  void placePatch(vlf_Patch& patchA, int32 xA, int32 yA) const;

  // The raw hits merged into infoArrA (see the detectors); channelA gives
  // the main channel of a detection's gdx for the roll refinement; imageA
  // and regionA are those of the scan.
  void merge(const eim_ByteImage& imageA, const ets_IntRect& regionA,
             const std::function<const vlf_Feature&(int32)>& channelA,
             vde_DetInfoArr& infoArrA) const;
  // The merged detections' pan and tilt through the angle maps (an empty
  // reference keeps the angle); without any detection the best candidate
  // with activity -1. Returns the number of detections.
  int32 finishDetections(const ebs_ObjectRef& panMapA, const ebs_ObjectRef& tiltMapA,
                         vde_DetInfoArr& infoArrA) const;
  // The weighted average of the group of sizeA raw hits listed from offsetA
  // on in indexArrA.
  vde_DetInfo weightedAverage(const ebs_IntArr& indexArrA, int32 offsetA, int32 sizeA) const;
  // Turns the detection's roll to the best of five trial angles around it.
  void refineRoll(vde_DetInfo& infoA, const vlf_Feature& channelA, const eim_ByteImage& imageA,
                  int32 offsetXA, int32 offsetYA) const;

  // The pyramid steps, in place on the level image.
  static void upsample(eim_ByteImage& imageA);
  static void downsample(eim_ByteImage& imageA, bool averageA);

  int32 workWidth() const { return workImageE.width(); }
  int32 workHeight() const { return workImageE.height(); }
  float scale() const { return scaleE; }
  float effMaxScale() const { return effMaxScaleE; }
  int32 level() const { return levelE; }
  int32 sectionOffset() const { return sectionOffsetE; }
  const eim_ByteImage& levelImage() const { return levelImageE; }
  const eim_ByteImage& workImage() const { return workImageE; }
  // The table entries held, (work width + 1) per row.
  const std::vector<uint32>& sums() const { return sumE; }
  const std::vector<uint32>& squareSums() const { return sqSumE; }

  vde_DetInfoArr rawHitsE;
  vde_DetInfo bestE;

 private:
  void createWorkImage();
  void createBorder(int32 outWidthA, int32 outHeightA);
  void createIntImages();
  // Adds work rows firstA .. firstA + countA - 1 to the band as table rows.
  void integrateRows(int32 firstA, int32 countA);
  std::string signature(const char* formatA) const;

  vlf_ScanParams paramsE;
  eim_ByteImage levelImageE;
  eim_ByteImage workImageE;
  std::vector<uint16> lineE;
  std::vector<uint32> sumE;
  std::vector<uint32> sqSumE;
  int32 tableRowsE = 0;
  int32 sectionOffsetE = 0;
  int32 levelE = 0;
  float scaleE = 1;
  float effMaxScaleE = 0;
  mutable ebs_IntArr indexArrE;
  mutable ebs_IntArr sizeArrE;
  mutable ebs_IntArr voteArrE;
  mutable eim_ByteImage patchImageE;
  mutable ebs_ByteArr warpBufE;
  mutable ebs_IntArr patchSumE;
  mutable ebs_IntArr patchSqSumE;
};

#endif  // VISION_VLF_VLF_CHANNEL_SCAN_H_
