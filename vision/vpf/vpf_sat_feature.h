#ifndef VISION_VPF_VPF_SAT_FEATURE_H_
#define VISION_VPF_VPF_SAT_FEATURE_H_

// vpf_SatFeature, the feature a summed-area-table detector scans with: a
// main feature that decides every window, an optional cheaper pre feature
// tried on a coarse grid first, the reference graph of its detections and
// an optional roll estimator.
//
// A main feature that is a collection of n roll steps (features trained for
// the rolls 0, 90/n, ... below 90 degrees) gives one variant per roll of the
// requested range: the steps themselves for rolls in [0, 90), turned clones
// of them elsewhere (see vpf_rollVariants). A pre feature then holds at
// least as many roll steps, element j serving the same roll as main element
// j. A single main feature scans only the roll 0.
//
// mirrorX mirrors the variants in use and the graph; the stored features
// stay as they are except the roll steps that variants share, which are
// mirrored in place. A later change of the roll range therefore builds
// variants from the stored features again.
//
// With a roll estimator attached and a main feature of roll steps, every
// detection's roll is refined by the estimator within one roll step of the
// variant it was found with.
//
// Threads: process, init and mirrorX change the variants and the scanner;
// one scan feature serves one thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"

class vpf_SatFeature : public vpf_Feature {
 public:
  static constexpr int32 recordVersion = 101;

  vpf_SatFeature() = default;
  vpf_SatFeature(const vpf_SatFeature& featureA) : ert_RefCounter(), vpf_Feature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Checks what scanning relies on: features or collections of features, a
  // pre collection at least as long as the main one (a single pre feature
  // beside a single main feature), and a pre feature whenever the pre-scan
  // stride is 2 or more.
  esm_InStream& read(esm_InStream& inA) override;

  int32 patchWidth() const override;
  int32 patchHeight() const override;
  bool hasGraph() const override;
  const egp_SpatialGraph& graph() const override;
  bool hasRollFeatures() const override;
  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  void mirrorX() override;

  // Copies the stored fields (deeply) and the roll range; the variants are
  // built again on the next scan.
  virtual vpf_SatFeature& operator=(const vpf_SatFeature& featureA);

  // The number of roll steps: the size of a main collection, else 0.
  int32 rollFeatures() const;
  // Builds the variants for the current roll range unless they are built.
  void init() const;
  // Scans the scanner's current scale level with every variant: detArrA
  // receives the detections (activity at least 0) after suppressing their
  // overlaps with overlapThrA; bestA becomes every window whose activity
  // exceeds its act, rejected ones included. Returns the detection count.
  int32 process(vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA, vde_DetInfo& bestA,
                float rollMidA, float rollRangeA, float overlapThrA, float contrastThrA) const;
  // Replaces rectangle features by their compact fixed-point form.
  void compactFeatures();

  // The record.
  int32 preScanStrideE = 1;
  float preScanActivityE = 0;
  ebs_ObjectRef graphRefE;
  ebs_ObjectRef preFeatureRefE;
  ebs_ObjectRef mainFeatureRefE;
  ebs_ObjectRef rollEstimatorRefE;

  // The roll range (from rollMidE to rollMidE + rollRangeE, in degrees) and
  // its variants.
  mutable float rollMidE = 0;
  mutable float rollRangeE = 0;
  mutable ebs_ObjectArr preVariantArrE;
  mutable ebs_ObjectArr mainVariantArrE;
  mutable ebs_FloatArr variantRollArrE;
  mutable bool initializedE = false;

 private:
  // Fills the variant arrays; a single main feature (or a mirror of one)
  // is its one variant of roll 0.
  void buildVariants() const;
  void scanRoll(int32 variantA, vpf_SatScanner& scannerA, vde_DetInfoArr& detArrA,
                vde_DetInfo& bestA, float contrastThrA) const;
};

// The ascii readers of the feature and graph references: a detector in the
// record stands for its feature (its reference graph), a collection for an
// array of its elements with every detector replaced by its feature.
void vpf_SatFeature_readFeature(esm_InStream& inA, ebs_ObjectRef& refA);
void vpf_SatFeature_readGraph(esm_InStream& inA, ebs_ObjectRef& refA);
// The feature reader of both scan feature families; an object of another
// kind throws the reading error naming signatureA.
// With pyramidDetectorsA a pyramid pose detector stands for its feature
// too.
void vpf_readScanFeatureRef(esm_InStream& inA, ebs_ObjectRef& refA, const char* signatureA,
                            bool pyramidDetectorsA = false);

#endif  // VISION_VPF_VPF_SAT_FEATURE_H_
