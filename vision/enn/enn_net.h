#ifndef VISION_ENN_ENN_NET_H_
#define VISION_ENN_ENN_NET_H_

// The abstract network interfaces of the enn library (enn_Net, enn_Node,
// enn_Layer), the learning, training and activity-scheme parameter records,
// the shift-register generator of initial weights and the helpers that pick
// sample i out of a batch.
//
// Every network record starts with the net header: the class-id record and
// the bare version 1.01. A 1.00 header is followed by "tag =" and a string
// (ascii only), which are dropped.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/enn/enn_library.h"

// The next value of the 16-bit shift register with taps 0x8013, shifted 16
// times; a zero start becomes 1.
uint32 enn_lfsr16(uint32 valueA);

// Activation types of older records; they are read and dropped.
enum enn_ActivatorType { enn_S_ACTIVATOR = 1, enn_Z_ACTIVATOR = 2 };
enn_ActivatorType enn_activatorType(const ebs_String& stringA);

// The version line of the learning parameters and of the fast network: in
// ascii the class name, " version = ", the version object ("%i.%02i" and a
// blank) and a line break; in binary the version alone. The reader refuses a
// version above versionA with the version object's check and returns the one
// it read.
void enn_writeVersionLine(esm_OutStream& outA, const ebs_ClassId& cidA, int32 versionA);
int32 enn_readVersionLine(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA);

class egr_Graphics;
class enn_LearnParam;

class enn_Net : public ebs_Object {
 public:
  enn_Net() = default;
  enn_Net(const enn_Net&) : ert_RefCounter(), ebs_Object() {}

  // Accepts any network and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // The net header.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual int32 inNodes() const = 0;
  virtual int32 outNodes() const = 0;
  // Painting at a corner and into a rectangle; networks without a picture
  // throw.
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual const ebs_FloatArr& recall(const ebs_Object& inObjA) const;
  // The first output of recall.
  virtual float activity(const ebs_Object& inObjA) const;
  virtual const ebs_FloatArr& learn(const ebs_Object& inObjA, const ebs_FloatArr& refArrA,
                                    const enn_LearnParam& learnParamA);
  virtual float learn(const ebs_Object& inObjA, float refActivityA,
                      const enn_LearnParam& learnParamA);
  // The plain forms give every sample the weight 1 / n.
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                           const enn_LearnParam& learnParamA);
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                           const enn_LearnParam& learnParamA);
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArrArr& refArrArrA,
                           const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA);
  virtual float batchLearn(const ebs_Object& inObjA, const ebs_FloatArr& refActivityArrA,
                           const ebs_FloatArr& weightArrA, const enn_LearnParam& learnParamA);

 protected:
  // The error of the operations a class does not offer.
  [[noreturn]] void notAvailable(const char* signatureA) const;
};

// A network with one output.
class enn_Node : public enn_Net {
 public:
  enn_Node() = default;
  enn_Node(const enn_Node&) : ert_RefCounter(), enn_Net() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // The class-id record only.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 outNodes() const override { return 1; }
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  virtual float computeActivity(const ebs_FloatArr& inArrA) = 0;
};

class enn_Layer : public ebs_Object {
 public:
  enn_Layer() = default;
  enn_Layer(const enn_Layer&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  virtual int32 inNodes() const = 0;
  virtual int32 outNodes() const = 0;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual const ebs_FloatArr& recall(const ebs_FloatArr& inArrA) const = 0;
};

class enn_LearnParam : public ebs_Object {
 public:
  enn_LearnParam() = default;
  enn_LearnParam(const enn_LearnParam&) : ert_RefCounter(), ebs_Object() {}

  // Accepts any learning parameters and copies nothing.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

class enn_MlpLearnParam : public enn_LearnParam {
 public:
  enn_MlpLearnParam() = default;
  enn_MlpLearnParam(const enn_MlpLearnParam& paramA) : ert_RefCounter(), enn_LearnParam() {
    *this = paramA;
  }
  // The conversion a network applies to the parameters it is given.
  explicit enn_MlpLearnParam(const ebs_Object& objectA) : ert_RefCounter() { *this = objectA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_MlpLearnParam& operator=(const enn_MlpLearnParam& paramA);
  // Same class and the three factors exactly equal.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float learnFactorE = 0.01f;
  float decayFactorE = 0;
  float momentumFactorE = 0;
};

class enn_TrainParam : public ebs_Object {
 public:
  enn_TrainParam() = default;
  enn_TrainParam(const enn_TrainParam& paramA) : ert_RefCounter(), ebs_Object() { *this = paramA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_TrainParam& operator=(const enn_TrainParam& paramA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A 1.00 record ends after min error.
  esm_InStream& read(esm_InStream& inA) override;

  int32 noImproveEpochsE = 50;
  int32 maxEpochsE = 100;
  float minErrorE = 0;
  float testFractionE = 0.25f;
  bool shuffleE = true;
};

class enn_ActivityScheme : public ebs_Object {
 public:
  enn_ActivityScheme() = default;
  enn_ActivityScheme(const enn_ActivityScheme& schemeA) : ert_RefCounter(), ebs_Object() {
    *this = schemeA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  enn_ActivityScheme& operator=(const enn_ActivityScheme& schemeA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float posDistanceE = 0;
  float negDistanceE = 0;
  int32 patternTypeE = 0;
  int32 positionsE = 0;
  float borderDistanceE = 0;
};

// Element indexA of a batch: an ebs_ObjectList, an ebs_ObjectArr, an
// ebs_FloatArrArr or an ets_FloatVecArr.
const ebs_Object& enn_getElement(const ebs_Object& arrA, int32 indexA);
// The i-th input vector of a batch: a float array of an ebs_FloatArrArr or
// an ets_FloatVecArr (the other collections through enn_getElement).
const ebs_FloatArr& enn_arrElement(const ebs_Object& arrA, int32 indexA);
// Sum of the weights of the samples whose class (activity above thresholdA)
// the net gets wrong.
float enn_weightedError(const enn_Net& netA, const ebs_Object& inObjA,
                        const ebs_FloatArr& refActivityArrA, const ebs_FloatArr& weightArrA,
                        float thresholdA);

#endif  // VISION_ENN_ENN_NET_H_
