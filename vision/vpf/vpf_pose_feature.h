#ifndef VISION_VPF_VPF_POSE_FEATURE_H_
#define VISION_VPF_VPF_POSE_FEATURE_H_

// The scan features of the pyramid detector.
//
// vpf_PyramidSatFeature holds one main feature per head pose (a pose
// channel: tilt, pan and roll, its landmark graph and a weight on its
// activity) and an optional pre feature for a coarse pre scan. Scanning a
// level it reports, for every window and channel whose feature accepts, a
// detection with the channel's pose, weighted activity and the index of the
// channel's graph in the detector's shared graph list.
//
// vpf_PoseFeature holds a list of pyramid features trained for the roll
// steps 0, 90/n, ... below 90 degrees and scans with one variant per roll of
// the requested range (the list elements for rolls in [0, 90), turned copies
// elsewhere), then suppresses overlapping detections of the same pose. It
// also carries the reference graph and the settings the pyramid detector
// reads. An attached roll estimator refines every detection's roll within
// one roll step.
//
// Threads: scanning, initialisation, compaction and mirroring change the
// working fields, the shared list elements and the scanner; one feature
// serves one thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ets/ets_vec_arr.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

class vpf_PyramidSatFeature : public vpf_Feature {
 public:
  static constexpr int32 recordVersion = 102;

  vpf_PyramidSatFeature() = default;
  vpf_PyramidSatFeature(const vpf_PyramidSatFeature& featureA)
      : ert_RefCounter(), vpf_Feature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Builds the channels at once, so a malformed record fails here.
  esm_InStream& read(esm_InStream& inA) override;

  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool hasRollFeatures() const override;
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  // Mirrors the stored features, poses and graphs, each channel's feature
  // turned back to its roll, and builds the channels again.
  void mirrorX() override;

  // Copies the stored fields (deeply), the roll, the channels (clones) and
  // the graph ids; init builds the channels again from the stored fields.
  virtual vpf_PyramidSatFeature& operator=(const vpf_PyramidSatFeature& featureA);

  // Builds the channels unless they are built: they share the pre feature
  // and the main feature or its elements.
  void init() const;
  // Turns every channel feature by quarterTurnsA (right when positive) and
  // reports rollA from now on.
  void setRoll(int32 quarterTurnsA, float rollA);
  // Appends a copy of every channel's graph to graphListA and remembers its
  // index there.
  void setGraphId(ebs_ObjectList& graphListA);
  // Scans the scanner's current level with every channel (see the class
  // comment); bestA becomes every window whose unweighted activity exceeds
  // its act.
  void scan(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, vde_DetInfo& bestA,
            float contrastThrA) const;
  // Replaces rectangle features by their compact form and rebuilds the
  // channels.
  void compactFeatures();

  // The record.
  int32 preScanStrideE = 1;
  float preScanActivityE = 0;
  ebs_ObjectRef preFeatureRefE;
  ebs_ObjectRef mainFeatureRefE;
  // Per channel: x tilt, y pan, z roll, in degrees.
  ets_Float3DVecArr mainPoseListE;
  ebs_ObjectList mainGraphListE;
  // Completed by init when it does not have one entry per channel.
  mutable ebs_FloatArr mainWeightArrE;

  // The channels and what the detections report.
  mutable ebs_ObjectArr preChannelArrE;
  mutable ebs_ObjectArr mainChannelArrE;
  mutable bool initializedE = false;
  float rollE = 0;
  ebs_IntArr graphIdArrE;
};

class vpf_PoseFeature : public vpf_Feature {
 public:
  static constexpr int32 recordVersion = 102;

  vpf_PoseFeature() = default;
  vpf_PoseFeature(const vpf_PoseFeature& featureA) : ert_RefCounter(), vpf_Feature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool hasRollFeatures() const override;
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  // Mirrors every pyramid feature and the reference graph, swaps a left
  // reference id for the right one, clears the mirror flag and builds the
  // variants again.
  void mirrorX() override;

  // Copies the stored fields (deeply) and the roll range; the variants are
  // built again on the next scan.
  virtual vpf_PoseFeature& operator=(const vpf_PoseFeature& featureA);

  // Builds the roll variants for the current roll range unless built.
  void init() const;
  // Scans the scanner's current level with every variant and suppresses
  // overlapping detections of one pose; returns the detection count.
  int32 process(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, vde_DetInfo& bestA,
                float rollMidA, float rollRangeA, float overlapThrA, float contrastThrA) const;
  // setGraphId of every pyramid feature, in order.
  void setGraphId(ebs_ObjectList& graphListA) const;
  // compactFeatures of every pyramid feature; returns how many there are.
  int32 compactFeatures() const;

  // The record.
  ebs_ObjectList pyramidFeatureListE;
  ebs_ObjectRef rollEstimatorRefE;
  int32 refId1E = 0;
  int32 refId2E = 1;
  egp_SpatialGraph refGraphE;
  int32 hitLimitE = 3;
  bool mirrorXFlagE = false;
  float refDistanceScaleFactorE = 1;

  // The roll range and its variants (vpf_PyramidSatFeature each).
  mutable float rollMidE = 0;
  mutable float rollRangeE = 0;
  mutable ebs_ObjectArr variantArrE;
  mutable bool initializedE = false;

 private:
  // List element indexA as a pyramid feature; throws naming signatureA.
  vpf_PyramidSatFeature& element(int32 indexA, const char* signatureA) const;
};

// The ascii reader of the feature references of vpf_PyramidSatFeature: a
// detector in the record stands for its feature, a collection for an array
// of its elements with every detector replaced by its feature.
void vpf_PyramidSatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA);

#endif  // VISION_VPF_VPF_POSE_FEATURE_H_
