#ifndef VISION_VPF_VPF_SAT_DETECTOR_H_
#define VISION_VPF_VPF_SAT_DETECTOR_H_

// vpf_SatDetector, the multi-scale object detector over summed-area tables.
//
// It walks the scanner over an image at rising scales and asks its features
// for the activity of every window, or lets a scan feature scan a scale
// itself. Windows of activity 0 or more are detections; overlapping ones are
// suppressed, those with fewer merged hits than the hit limit dropped, and
// every activity a is reported as the confidence tanh(a / 200). Without any
// detection the best window still comes back, with a negative confidence
// (the confidence of -1 when a window passed but was dropped).
//
// A detection's gdx is the index of the feature that found it. The scan
// parameters reach the scanner at init, the first process call after
// construction, reading, assignment, setRange or releaseWork; reading runs
// init at once, so an unusable record fails while it is read.
//
// Threads: process is const but changes the scanner, the work array and,
// through init, the shared features (the compact conversion). Use one
// detector per thread, and do not let detectors that share feature objects
// initialise concurrently with compact features enabled.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector.h"
#include "vision/vpf/vpf_sat_scanner.h"

class vpf_SatDetector : public vde_Detector {
 public:
  static constexpr int32 recordVersion = 106;

  vpf_SatDetector() = default;
  vpf_SatDetector(const vpf_SatDetector& detectorA) : ert_RefCounter(), vde_Detector(detectorA) {
    *this = detectorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Reads every record version up to 1.06; refuses the retired pre filter
  // and pre feature fields, then initialises.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override { init(); }
  void releaseWork() override;

  // The record's window size, else that of the feature (or of element 0 of
  // a feature collection); -1 without any feature, 0 for an object of
  // another class.
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  const egp_SpatialGraph& refGraph() const override;
  egp_SpatialGraph& refGraph() override;
  // The graph of feature indexA when it has one, else for feature 0 the
  // detector's own.
  const egp_SpatialGraph& refGraph(int32 indexA) const;
  int32 process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override;
  using vde_Detector::process;
  // The scale range of faces whose reference nodes are minDistA to
  // maxDistA apart.
  void setRange(float minDistA, float maxDistA) override;
  // Taken when the feature holds roll variants; otherwise the range becomes
  // (0, 0) and the result is false.
  bool setRollRange(float rollMidDegA, float rollRangeDegA) override;

  // Copies the record fields (references deeply) and the scale range; the
  // next process call initialises again.
  virtual vpf_SatDetector& operator=(const vpf_SatDetector& detectorA);

  // Hands the scan parameters to the scanner and gathers the features, once.
  void init() const;

  // The record.
  int32 patchWidthE = -1;
  int32 patchHeightE = -1;
  float minDefScaleE = 1.0f;
  float maxDefScaleE = -1.0f;
  float scaleStepE = 1.07177f;
  float overlapThrE = 0.25f;
  int32 borderWidthE = 6;
  int32 borderHeightE = 8;
  ebs_ObjectRef refGraphE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  int32 hitLimitE = 1;
  // A vpf_Feature or a collection of them.
  ebs_ObjectRef featureE;
  bool compactFeaturesE = false;
  float minContrastE = 0.0f;

  // The state.
  mutable bool initializedE = false;
  mutable float minScaleE = -1.0f;
  mutable float maxScaleE = -1.0f;
  mutable vpf_SatScanner scannerE;
  mutable vde_DetInfoArr workInfoArrE;
  // The features in use; they share the objects of featureE.
  mutable ebs_ObjectArr featureArrE;
  float rollMidDegE = 0.0f;
  float rollRangeDegE = 0.0f;

 protected:
  // The parts the pyramid pose detector shares, with the signature its own
  // messages name: the record without the final init; the scanner's scan
  // parameters and window; the features in use from featureE (with the
  // compact conversion); the whole-image scan of every feature (with
  // poseScansA, pose features scan their scales themselves, as scan
  // features do), or, for channelA >= 0, of that pose-feature channel alone
  // with pose-wise suppression; refGraph( indexA ) and setRange.
  void readRecord(esm_InStream& inA, const char* sigA);
  void initScanner(const char* sigA) const;
  void gatherFeatures() const;
  int32 scan(const eim_ByteImage& imageA, const ets_IntRect& regionA, vde_DetInfoArr& infoArrA,
             const char* sigA, int32 channelA, bool poseScansA) const;
  const egp_SpatialGraph& refGraphAt(int32 indexA, const char* sigA) const;
  void setRangeWith(float minDistA, float maxDistA, const char* sigA);
};

#endif  // VISION_VPF_VPF_SAT_DETECTOR_H_
