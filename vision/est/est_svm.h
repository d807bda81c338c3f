#ifndef VISION_EST_EST_SVM_H_
#define VISION_EST_EST_SVM_H_

// The trained support vector machine est_SVM, a scalar map from a feature
// vector to its signed decision value, and the stored-only training classes
// est_SVMTrainParam (settings) and est_SVMTrainData (the state of a run).
//
// A machine holds support vectors, one coefficient per support vector, a
// threshold and, optionally, a kernel (an ets_ScalarRelation). With a kernel
// the decision value is sum c_i kernel( x, v_i ) - threshold; without one it
// is the linear form sum (c_i x) . v_i - threshold. A record whose kernel is
// no relation, or that holds fewer coefficients than support vectors, is
// refused; a support vector shorter than the vector mapped is an error.
//
// Records (after the class-id record and the bare version "1.00"), one field
// per line in ascii, values and member records alone in binary:
//   est_SVM            "vec arr =    ", "cff arr =    ", "thr =        ",
//                      "kernel ref = " (the holder's record: inline, NULL or
//                      a file name resolved as model files name files);
//   est_SVMTrainParam  "smb = ", "tol = ", "eps = ", "cache matrix = ",
//                      "max iterations = ";
//   est_SVMTrainData   "kernel ref =    ", "train param =   " (its complete
//                      record), "vec arr =       ", "cls arr =       ",
//                      "alp arr =       ", "err arr =       ",
//                      "max err ind =   ", "min err ind =   ",
//                      "rnd seed =      ", "kernel matrix = ", "thr = ".

#include <cfloat>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/ets/ets_maps.h"

class est_SVM : public ets_ScalarMap {
 public:
  est_SVM() = default;
  est_SVM(const est_SVM& svmA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The scalar-map interface's assignment is this object assignment.
  ets_ScalarMap& operator=(const ets_ScalarMap& mapA) override;
  // The kernel is cloned.
  virtual est_SVM& operator=(const est_SVM& svmA);
  // Any object kind of est_SVM.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // No support vectors, threshold 0 and no kernel.
  void free() override;

  float map(const ets_FloatVec& vecA) const override;

  ets_FloatVecArr vecArrE;
  ebs_FloatArr cffArrE;
  float thresholdE = 0.0f;
  ebs_ObjectRef kernelE;
};

class est_SVMTrainParam : public ebs_Object {
 public:
  est_SVMTrainParam() = default;
  est_SVMTrainParam(const est_SVMTrainParam& paramA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual est_SVMTrainParam& operator=(const est_SVMTrainParam& paramA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float smbE = FLT_MAX;
  float tolE = 0.001f;
  float epsE = 1e-6f;
  bool cacheMatrixE = false;
  int32 maxIterationsE = -1;
};

class est_SVMTrainData : public ebs_Object {
 public:
  est_SVMTrainData() = default;
  est_SVMTrainData(const est_SVMTrainData& dataA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The kernel is cloned.
  virtual est_SVMTrainData& operator=(const est_SVMTrainData& dataA);
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Everything but the training settings.
  void free() override;

  ebs_ObjectRef kernelE;
  est_SVMTrainParam trainParamE;
  ets_FloatVecArr vecArrE;
  ebs_IntArr clsArrE;
  ebs_FloatArr alphaArrE;
  ebs_FloatArr errorArrE;
  int32 maxErrorIndexE = 0;
  int32 minErrorIndexE = 0;
  float randomSeedE = 0.0f;
  ets_FloatVecArr kernelMatrixE;
  float thresholdE = 0.0f;
};

#endif  // VISION_EST_EST_SVM_H_
