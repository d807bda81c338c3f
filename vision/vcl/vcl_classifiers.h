#ifndef VISION_VCL_VCL_CLASSIFIERS_H_
#define VISION_VCL_VCL_CLASSIFIERS_H_

// What a face-attribute classifier is, independently of how it computes:
// vcl_BinClassifier maps a face image with its landmark graph to one score,
// vcl_MultiClassifier to one value per class and a winning class. The
// concrete classifiers live in the libraries that compute them;
// vcl_MultiBinClassifier combines several binary classifiers through a
// scalar map. vcl_Switch turns a graph (or image and graph) into a discrete
// decision; vcl_BinSwitch decides 1 or 0 from a classifier's score against
// a threshold or from another switch's output. The abstract classes hold
// nothing, compare equal to any object of their kind and are refused by
// the factory.
//
// Records (after the class-id record), short version header 1.00:
// vcl_BinSwitch plain key lines "processor = " and "decision =  ";
// vcl_MultiBinClassifier a braced block with "classifier arr",
// "scalar map" and "class tag". Binary the same fields without keys.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_string.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_image.h"

class vcl_BinClassifier : public ebs_Object {
 public:
  vcl_BinClassifier() = default;
  vcl_BinClassifier(const vcl_BinClassifier& classifierA)
      : ert_RefCounter(), ebs_Object(classifierA) {}
  ~vcl_BinClassifier() override = default;

  // Runs the typed assignment when objectA is a binary classifier;
  // otherwise throws and leaves this classifier as it was.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when objectA is of this class or derives from it.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcl_BinClassifier& operator=(const vcl_BinClassifier&) { return *this; }
  // The attribute tag the score is published under; may be empty.
  virtual const char* classTag() const = 0;
  // The score of the face shown in imageA at the landmarks of graphA.
  virtual float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const = 0;
};

class vcl_MultiClassifier : public ebs_Object {
 public:
  // The value the caller leaves in classValue before process: a classifier
  // that decides on no class leaves it, and the class index -1, unchanged.
  static constexpr float noValue = -3.4028235e38f;

  vcl_MultiClassifier() = default;
  vcl_MultiClassifier(const vcl_MultiClassifier& classifierA)
      : ert_RefCounter(), ebs_Object(classifierA) {}
  ~vcl_MultiClassifier() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcl_MultiClassifier& operator=(const vcl_MultiClassifier&) { return *this; }
  virtual int32 classes() const = 0;
  // The tag of class classIdxA, 0 <= classIdxA < classes().
  virtual const char* classTag(int32 classIdxA) const = 0;
  // Fills valueArrA with one value per class; when it decides on a class,
  // stores its index and value through the pointers that are not null.
  // Returns a confidence.
  virtual float process(eim_Image& imageA, const egp_SpatialGraph& graphA, ebs_FloatArr& valueArrA,
                        int32* classIndexPtrA, float* classValuePtrA) const = 0;
};

class vcl_MultiBinClassifier : public ebs_ObjectFrame<vcl_MultiBinClassifier, vcl_BinClassifier> {
 public:
  vcl_MultiBinClassifier() = default;
  vcl_MultiBinClassifier(const vcl_MultiBinClassifier& classifierA)
      : ert_RefCounter(), ebs_ObjectFrame(classifierA) {
    *this = classifierA;
  }
  ~vcl_MultiBinClassifier() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Elements of the array that are classifier modules are replaced by
  // copies of their classifiers.
  esm_InStream& read(esm_InStream& inA) override;
  const char* classTag() const override { return classTagE.cStr(); }
  // The scalar map's value of the vector of element scores, in array order.
  float process(eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  // Deep copies of the array and the map, a copy of the tag.
  virtual vcl_MultiBinClassifier& operator=(const vcl_MultiBinClassifier& classifierA);

  // vcl_BinClassifier elements.
  ebs_ObjectArr classifierArrE;
  // An ets_ScalarMap from the element scores to the score.
  ebs_ObjectRef scalarMapE;
  ebs_String classTagE;
};

class vcl_Switch : public ebs_Object {
 public:
  vcl_Switch() = default;
  vcl_Switch(const vcl_Switch& switchA) : ert_RefCounter(), ebs_Object(switchA) {}
  ~vcl_Switch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual vcl_Switch& operator=(const vcl_Switch&) { return *this; }
  // The number of distinct outputs; -1: no count.
  virtual int32 outputCount() const { return -1; }
  virtual ebs_String outputTag() const { return ebs_String(); }
  // The decision from the graph alone; throws here.
  virtual int32 process(const egp_SpatialGraph& graphA) const;
  // The decision from image and graph; here process( graphA ).
  virtual int32 process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const;
  virtual int32 decide(const eim_Image& imageA, const egp_SpatialGraph& graphA) const {
    return process(imageA, graphA);
  }
};

class vcl_BinSwitch : public ebs_ObjectFrame<vcl_BinSwitch, vcl_Switch> {
 public:
  vcl_BinSwitch() = default;
  vcl_BinSwitch(const vcl_BinSwitch& switchA) : ert_RefCounter(), ebs_ObjectFrame(switchA) {
    *this = switchA;
  }
  ~vcl_BinSwitch() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  int32 outputCount() const override { return 2; }
  // 1 when the inner switch's output equals decisionE rounded to the
  // nearest integer (halfway to even), else 0; a classifier processor
  // needs the image and is refused here.
  int32 process(const egp_SpatialGraph& graphA) const override;
  // As above for a switch; for a binary classifier 1 when its score is at
  // least decisionE (a NaN score gives 0).
  int32 process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  // A deep copy of the processor, a copy of the decision.
  virtual vcl_BinSwitch& operator=(const vcl_BinSwitch& switchA);

  // A vcl_Switch or a vcl_BinClassifier.
  ebs_ObjectRef processorE;
  float decisionE = 0.0f;
};

#endif  // VISION_VCL_VCL_CLASSIFIERS_H_
