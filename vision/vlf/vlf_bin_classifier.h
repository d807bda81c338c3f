#ifndef VISION_VLF_VLF_BIN_CLASSIFIER_H_
#define VISION_VLF_VLF_BIN_CLASSIFIER_H_

// The staged-feature binary classifiers of face attributes. The face is
// cut out and normalised into a small patch by an image transform, a staged
// cascade feature is evaluated at every offset of a (2 border + 1)² grid
// inside it, and the mean of the damped confidences, optionally mapped by a
// scalar operator, is the score. vlf_BinClassifier evaluates one feature,
// or the element of a feature collection that a switch picks;
// vlf_BinSymClassifier subtracts a negative feature's response from a
// positive one's at every offset.
//
// Records (after the class-id record), short version header: plain key
// lines in ascii, the same fields without keys in binary. The oldest
// records held a reference graph, reference distance, factor and offset in
// place of the transform and the operator; they are read into a face patch
// transform and a logistic operator.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vlf/vlf_classifier_patch.h"
#include "vision/vlf/vlf_feature.h"

class vlf_BinClassifier : public ebs_ObjectFrame<vlf_BinClassifier, vcl_BinClassifier> {
 public:
  vlf_BinClassifier() = default;
  vlf_BinClassifier(const vlf_BinClassifier& classifierA)
      : ert_RefCounter(), ebs_ObjectFrame(classifierA) {
    *this = classifierA;
  }
  ~vlf_BinClassifier() override = default;

  using ebs_ObjectFrame::operator=;
  // Every stored field; the work state stays.
  virtual vlf_BinClassifier& operator=(const vlf_BinClassifier& classifierA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.02.
  esm_InStream& read(esm_InStream& inA) override;

  const char* classTag() const override { return tagE.cStr(); }
  ebs_String& tag() { return tagE; }
  // Throws, leaving the classifier as it was, when a part is missing or of
  // the wrong class, or the switch picks no element of the collection.
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const override;

  ebs_String tagE;
  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  // A vcl_Switch that picks the feature from featureE, a collection then.
  ebs_ObjectRef switchE;
  // A vde_ImageTrafo.
  ebs_ObjectRef patchTrafoE;
  // A vlf_Feature, or an ebs_ObjectCollection of them with a switch.
  ebs_ObjectRef featureE;
  float stageBaseE = 0.0f;
  // An ets_ScalarOperator applied to the mean.
  ebs_ObjectRef confOperatorE;

 private:
  mutable vlf_ClassifierPatch workE;
};

class vlf_BinSymClassifier : public ebs_ObjectFrame<vlf_BinSymClassifier, vcl_BinClassifier> {
 public:
  vlf_BinSymClassifier() = default;
  vlf_BinSymClassifier(const vlf_BinSymClassifier& classifierA)
      : ert_RefCounter(), ebs_ObjectFrame(classifierA) {
    *this = classifierA;
  }
  ~vlf_BinSymClassifier() override = default;

  using ebs_ObjectFrame::operator=;
  virtual vlf_BinSymClassifier& operator=(const vlf_BinSymClassifier& classifierA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.01.
  esm_InStream& read(esm_InStream& inA) override;

  const char* classTag() const override { return tagE.cStr(); }
  // The mean over the grid of the positive minus the negative damped
  // confidence, both damped by their common active stage count.
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const override;

  ebs_String tagE;
  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  ebs_ObjectRef patchTrafoE;
  // Two vlf_Feature with equal active stage counts.
  ebs_ObjectRef posFeatureE;
  ebs_ObjectRef negFeatureE;
  float stageBaseE = 0.0f;
  ebs_ObjectRef confOperatorE;

 private:
  mutable vlf_ClassifierPatch workE;
};

#endif  // VISION_VLF_VLF_BIN_CLASSIFIER_H_
