#ifndef VISION_EST_EST_KERNELS_H_
#define VISION_EST_EST_KERNELS_H_

// The similarity kernels that support vector machines evaluate, and the two
// stored-only classes of linear estimation.
//
// Kernels compare two feature vectors over the elements of the first one;
// the second must be at least as long (a shorter one is refused). Their
// equality is the relation base's kind-of test, parameters not compared.
//   est_IdentityKernel  the dot product a . b
//   est_GaussianKernel  exp( -|a - b|^2 / sigma^2 ), sampled every 1/8 of the
//                       scaled distance and interpolated linearly: exactly 1
//                       for equal vectors, exactly 0 from d2 / sigma^2 of
//                       about 9.875 on
//   est_FermiKernel     the logistic 1 / ( exp( -(a . b - threshold) factor ) + 1 )
// Records (after the class-id record): the bare version "1.00", then the
// Gaussian's "sigma = " and the Fermi's "threshold = " and "factor =    ".
//
// est_FloatLinEstResult keeps the offsets and the matrix of a linear
// estimation between input and output vectors; est_LinearEstimator has no
// fields. Nothing in the system computes them; they are created, assigned,
// compared and stored.

#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_maps.h"

class est_IdentityKernel : public ets_ScalarRelation {
 public:
  est_IdentityKernel() = default;
  est_IdentityKernel(const est_IdentityKernel&) : ert_RefCounter(), ets_ScalarRelation() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The relation interface's assignment is this object assignment.
  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  est_IdentityKernel& operator=(const est_IdentityKernel& kernelA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isLinear() const override { return true; }
  float relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const override;
  float relation(const ets_FloatVec& vecA) const override;
};

class est_GaussianKernel : public ets_ScalarRelation {
 public:
  est_GaussianKernel() = default;
  est_GaussianKernel(const est_GaussianKernel& kernelA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The relation interface's assignment is this object assignment.
  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  est_GaussianKernel& operator=(const est_GaussianKernel& kernelA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A stored sigma of 0 gives an infinite inverse: every pair of vectors
  // then relates as 0.
  esm_InStream& read(esm_InStream& inA) override;

  float relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const override;
  float relation(const ets_FloatVec& vecA) const override;

  // Keeps the inverse in step; 0 is refused.
  void sigma(float sigmaA);
  float sigma() const { return sigmaE; }

 private:
  float sigmaE = 1.0f;
  float invSqrSigmaE = 1.0f;
};

class est_FermiKernel : public ets_ScalarRelation {
 public:
  est_FermiKernel() = default;
  est_FermiKernel(const est_FermiKernel& kernelA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The relation interface's assignment is this object assignment.
  ets_ScalarRelation& operator=(const ets_ScalarRelation& relationA) override;
  est_FermiKernel& operator=(const est_FermiKernel& kernelA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  float relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const override;
  float relation(const ets_FloatVec& vecA) const override;

  float thresholdE = 0.0f;
  float factorE = 1.0f;
};

// Record: "est_FloatLinEstResult version = 1.00 ", then "in offset vector =  ",
// "out offset vector = " and "matrix =            " with the complete
// records of the two offsets and the matrix.
class est_FloatLinEstResult : public ebs_Object {
 public:
  est_FloatLinEstResult() = default;
  est_FloatLinEstResult(const est_FloatLinEstResult& resultA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  est_FloatLinEstResult& operator=(const est_FloatLinEstResult& resultA);
  // Kind of est_FloatLinEstResult with equal offsets and matrix.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the vectors and the matrix; the value stays.
  void free() override;

  ets_FloatVec inOffsetVecE;
  ets_FloatVec outOffsetVecE;
  ets_FloatMat matE;
  // Kept with the result, neither stored nor compared.
  float valueE = 0.0f;
  ets_FloatVec auxVecE;
};

// Record: "est_LinearEstimator version = 1.00 ".
class est_LinearEstimator : public ebs_Object {
 public:
  est_LinearEstimator() = default;
  est_LinearEstimator(const est_LinearEstimator&) : ert_RefCounter(), ebs_Object() {}

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
};

#endif  // VISION_EST_EST_KERNELS_H_
