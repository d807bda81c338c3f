#ifndef VISION_ENN_ENN_BOOSTED_CLASSIFIER_H_
#define VISION_ENN_ENN_BOOSTED_CLASSIFIER_H_

// enn_BoostedClassifier, a binary classifier of weak networks combined by
// discrete AdaBoost, and enn_AdaBoostParam, its training settings. Class
// labels are activities: above 0.5 means the positive class.
//
// Record: the net header, then "enn_BoostedClassifier version = 1.01" and
// the trained weak networks ("classifiers = ", an ebs_ObjectArr) and their
// weights ("alphas =      ", an ebs_FloatArr). A 1.00 record holds the
// headers only and reads as an untrained classifier.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/enn/enn_net.h"

// Its class record names ebs_Object as base; in C++ it is a learning
// parameter so that training calls can take it, and a boosted classifier can
// serve as the weak network of another.
class enn_AdaBoostParam : public enn_LearnParam {
 public:
  enn_AdaBoostParam() = default;
  enn_AdaBoostParam(const enn_AdaBoostParam& paramA) : ert_RefCounter(), enn_LearnParam() {
    *this = paramA;
  }
  explicit enn_AdaBoostParam(const ebs_Object& objectA) : ert_RefCounter() { *this = objectA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Both numbers and deep copies of both references.
  enn_AdaBoostParam& operator=(const enn_AdaBoostParam& paramA);
  // True for any enn_AdaBoostParam.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 maxClassifiersE = 0;
  float minWeightE = 0;
  ebs_ObjectRef seedNetworkE;
  ebs_ObjectRef seedLearnParamE;
};

class enn_BoostedClassifier : public enn_Net {
 public:
  enn_BoostedClassifier() = default;
  enn_BoostedClassifier(const enn_BoostedClassifier& classifierA) : ert_RefCounter(), enn_Net() {
    *this = classifierA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Deep copies of the weak networks, the alphas and the sample weights.
  enn_BoostedClassifier& operator=(const enn_BoostedClassifier& classifierA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 inNodes() const override;
  int32 outNodes() const override { return 1; }
  int32 classifiers() const { return classifierArrE.size(); }
  const enn_Net& classifier(int32 indexA) const;
  // The alpha-weighted vote of the weak networks for the positive class.
  float activity(const ebs_Object& inObjA) const override;
  using enn_Net::batchLearn;
  // Class-balanced start weights: each class carries half of the total.
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const enn_LearnParam& learnParamA) override;
  // AdaBoost with learnParamA, an enn_AdaBoostParam; returns the weighted
  // error of the trained ensemble under weightArrA.
  float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                   const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA) override;

  ebs_ObjectArr classifierArrE;
  ebs_FloatArr alphaArrE;
  ebs_FloatArr sampleWeightArrE;
};

#endif  // VISION_ENN_ENN_BOOSTED_CLASSIFIER_H_
