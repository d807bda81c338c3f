#ifndef VISION_VLF_VLF_MULTI_CLASSIFIER_H_
#define VISION_VLF_VLF_MULTI_CLASSIFIER_H_

// The staged-feature multi-class classifier of face attributes and the
// regression map that turns its confidences into a class value.
//
// vlf_MultiClassifier normalises the face into a patch as the binary
// classifiers do, takes from every feature of a collection its mean damped
// response over the grid, maps the responses to one activation per class
// (through an optional vector map) and squashes each into a confidence
// tanh((offset + factor r) / 2) in (-1, 1). The best class is the largest
// confidence; a scalar map may give a class value and another the returned
// confidence.
//
// vlf_MclRegSclMap is a per-component polynomial without constant term
// over an optionally pre-mapped vector, plus an offset, optionally
// exponentiated, minus a fixed offset and clamped to [min out, max out].
//
// Records (after the class-id record), short version header 1.00: plain
// key lines in ascii, the same fields without keys in binary.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vlf/vlf_classifier_patch.h"
#include "vision/vlf/vlf_feature.h"

class vlf_MultiClassifier : public ebs_ObjectFrame<vlf_MultiClassifier, vcl_MultiClassifier> {
 public:
  vlf_MultiClassifier() = default;
  vlf_MultiClassifier(const vlf_MultiClassifier& classifierA)
      : ert_RefCounter(), ebs_ObjectFrame(classifierA) {
    *this = classifierA;
  }
  ~vlf_MultiClassifier() override = default;

  using ebs_ObjectFrame::operator=;
  // Every stored field; the work state stays.
  virtual vlf_MultiClassifier& operator=(const vlf_MultiClassifier& classifierA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The number of tags.
  int32 classes() const override;
  const char* classTag(int32 classIdxA) const override;
  // Fills confArrA with one confidence per class and returns the largest;
  // the pointers that are set receive its index and the class value. The
  // class value map and the confidence map are used only when a class
  // value pointer is given.
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA, ebs_FloatArr& confArrA,
                int32* classIndexPtrA, float* classValuePtrA) const override;

  vlf_PatchSize patchSizeE;
  int32 borderE = 0;
  // A vde_ImageTrafo.
  ebs_ObjectRef patchTrafoE;
  float stageBaseE = 0.0f;
  // An ebs_ObjectCollection of vlf_Feature, one response each.
  ebs_ObjectRef featureArrE;
  // An ets_VectorMap from the responses to the class activations.
  ebs_ObjectRef vectorMapE;
  float confFactorE = 0.0f;
  float confOffsetE = 0.0f;
  ebs_StringList tagListE;
  // ets_ScalarMap: the class value and the confidence from the confidences.
  ebs_ObjectRef classValMapE;
  ebs_ObjectRef confMapE;

 private:
  mutable vlf_ClassifierPatch workE;
};

class vlf_MclRegSclMap : public ebs_ObjectFrame<vlf_MclRegSclMap, ets_ScalarMap> {
 public:
  vlf_MclRegSclMap() = default;
  vlf_MclRegSclMap(const vlf_MclRegSclMap& mapA) : ert_RefCounter(), ebs_ObjectFrame(mapA) {
    *this = mapA;
  }
  ~vlf_MclRegSclMap() override = default;

  using ebs_ObjectFrame::operator=;
  virtual vlf_MclRegSclMap& operator=(const vlf_MclRegSclMap& mapA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // fPrd( vecA, vecE ) + mapOffsE, e to that power with useExpE, minus
  // fixOffsE, clamped to [minOutE, maxOutE].
  float map(const ets_FloatVec& vecA) const override;
  // The sum over the components x[i] of the (pre-mapped) input and the
  // powers k = 1 .. order of x[i]^k ref[i order + k - 1]; refVecA must hold
  // order values per component.
  float fPrd(const ets_FloatVec& inVecA, const ets_FloatVec& refVecA) const;

  // An ets_VectorMap applied to the input first.
  ebs_ObjectRef preMapE;
  int32 orderE = 0;
  ets_FloatVec vecE;
  float mapOffsE = 0.0f;
  bool useExpE = false;
  float fixOffsE = 0.0f;
  float minOutE = 0.0f;
  float maxOutE = 0.0f;
};

#endif  // VISION_VLF_VLF_MULTI_CLASSIFIER_H_
