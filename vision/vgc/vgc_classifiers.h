#ifndef VISION_VGC_VGC_CLASSIFIERS_H_
#define VISION_VGC_VGC_CLASSIFIERS_H_

// The gender classification modules. Both follow a landmarker in a module
// chain, read the face image and landmark graph from their carrier and
// leave a new ebs_ObjectSet under epi_CLASS_INFO holding the value of
// class 1 and of class 2 (ids 1 and 2) as ebs_FloatObj.
//
// vgc_Classifier combines gender features of its own library in a
// weighted sum s (divided by the sum of the weights; a feature of another
// class adds nothing but its weight still counts) and publishes
// (1 - s) / 2 and (1 + s) / 2. vgc_VclClassifier runs one binary
// classifier of the classifier framework: its score p is the value of
// class 1 (class type 2: of class 2), the other class gets the rest.
//
// Records (after the epi_Module record): vgc_Classifier the long version
// header "vgc_Classifier version = 1.00", then "gender feature arr = " and
// "weight arr = "; vgc_VclClassifier the short header 1.00, then
// "bin classifier = ", "class type = ", "pass color image = ". Plain key
// lines read in order; binary the same fields without keys.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"

class vgc_Classifier : public ebs_ObjectFrame<vgc_Classifier, epi_Module> {
 public:
  vgc_Classifier() = default;
  vgc_Classifier(const vgc_Classifier& moduleA) : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vgc_Classifier() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Prepares the weights once read.
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  bool canExecute(const ebs_String& commandA) const override;
  // Follows out() in a chain: clears the prepared flag (the weights and
  // their sum stay).
  void reset() override;
  // The module part, the features (deep), the weights and their sum.
  virtual vgc_Classifier& operator=(const vgc_Classifier& moduleA);

  // Without one weight per feature, every weight becomes 1 / features; the
  // weight sum is added up in order. A prepared classifier skips it.
  void prepareWeights() const;

  // vgc_RectGenderFeature, vgc_GaborGenderFeature or vgc_LogLossGaborFeature.
  ebs_ObjectArr genderFeatureArrE;
  mutable ebs_FloatArr weightArrE;

  // Work state, not stored.
  mutable ebs_ObjectSet workSetE;
  mutable bool preparedE = false;
  mutable float weightSumE = 1.0f;
};

class vgc_VclClassifier : public ebs_ObjectFrame<vgc_VclClassifier, epi_Module> {
 public:
  vgc_VclClassifier() = default;
  vgc_VclClassifier(const vgc_VclClassifier& moduleA) : ert_RefCounter(), ebs_ObjectFrame(moduleA) {
    *this = moduleA;
  }
  ~vgc_VclClassifier() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Passed on to the classifier, when there is one.
  void collectivate() override;
  void releaseWork() override;
  void inProcess() const override;
  bool canExecute(const ebs_String& commandA) const override;
  // The module part, the classifier (deep), the class type and the flag.
  virtual vgc_VclClassifier& operator=(const vgc_VclClassifier& moduleA);

  // A vcl_BinClassifier.
  ebs_ObjectRef binClassifierE;
  // 2: the score is the value of class 2; otherwise of class 1.
  int32 classTypeE = 0;
  // Hand the classifier a colour image when the carrier holds chrominance.
  bool passColorImageE = false;
};

#endif  // VISION_VGC_VGC_CLASSIFIERS_H_
