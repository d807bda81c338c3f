#ifndef VISION_EST_EST_ICA_LDA_H_
#define VISION_EST_EST_ICA_LDA_H_

// The stored settings of an independent component analysis (est_ICA) and the
// stored statistics and eigen-decomposition of a linear discriminant
// analysis (est_LDA). The system runs neither analysis: the objects are
// created, assigned, compared and stored, and their records are their whole
// behaviour.
//
// Records (after the class-id record and the bare version "1.00"):
//   est_ICA  "number of basis retained = ", "number of ICA =            ",
//            "method =                   ", "maximum number of iterations
//            per try = ", "maximum number of tries =  " and "epsilon =" with
//            five TABs, one value each; the last three labels are read back
//            exactly, padding included;
//   est_LDA  "size arr =        ", "avg =             ", "avg arr =         ",
//            "sb mat =          ", "sw mat =          ", "eigen value arr = "
//            and "eigen vector mat = ", each with the member's complete record.
// Binary records hold the values and member records alone.

#include "vision/ets/ets_float_mat.h"

class est_ICA : public ebs_Object {
 public:
  est_ICA() = default;
  est_ICA(const est_ICA& icaA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual est_ICA& operator=(const est_ICA& icaA);
  // Any object of the same class number.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 basisRetainedE = -1;
  int32 componentCountE = -1;
  int32 methodE = 1;
  int32 maxIterationsPerTryE = 500;
  int32 maxTriesE = 5;
  float epsilonE = 0.0001f;
};

class est_LDA : public ebs_Object {
 public:
  est_LDA() = default;
  est_LDA(const est_LDA& ldaA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual est_LDA& operator=(const est_LDA& ldaA);
  // Any object kind of est_LDA.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties every member.
  void free() override;

  ebs_IntArr sizeArrE;
  ets_FloatVec avgVecE;
  ets_FloatVecArr avgVecArrE;
  ets_FloatMat sbMatE;
  ets_FloatMat swMatE;
  ets_FloatMat eigenVecMatE;
  ebs_FloatArr eigenValueArrE;
};

#endif  // VISION_EST_EST_ICA_LDA_H_
