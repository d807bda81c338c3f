#ifndef VISION_ETS_ETS_SPARSE_MAT_H_
#define VISION_ETS_ETS_SPARSE_MAT_H_

// The sparse linear and affine vector maps: each row of ets_SparseMat keeps
// only the span between its first and last significant element and the
// column where the span starts; elements outside the span are 0. An element
// is significant when it reaches 1e-5 of its row's root mean square.
// ets_SparseAlt adds a translation: matrix times input plus translation.
//
// Records: the class-id record and the short version header, then for the
// matrix "width =    ", "height =   ", "vec arr =  " (an ets_FloatVecArr
// record) and "offs arr = " (an ebs_IntArr record), for the affine map
// "mat = " and "vec = " with the complete records, one item per line. A
// matrix record whose spans do not lie inside its width is refused.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ets/ets_float_vec_arr.h"

class ets_FloatMat;

class ets_SparseMat : public ets_VectorMap {
 public:
  ets_SparseMat() = default;
  ets_SparseMat(const ets_SparseMat& matA);

  ets_SparseMat& operator=(const ets_SparseMat& matA);
  // Accepts sparse matrices and dense float matrices.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Width and height 0, rows and offsets freed.
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  // inVecA must have width elements.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  // heightA empty rows at offset 0.
  void size(int32 widthA, int32 heightA);
  // Stores the significant span of the dense row vecA.
  void row(int32 indexA, const ets_FloatVec& vecA);
  // The dense row: width elements, zeros outside the span.
  ets_FloatVec row(int32 indexA) const;
  // Throws, naming signatureA, unless the rows and offsets fit the size.
  void checkRows(const char* signatureA) const;

  int32 widthE = 0;
  int32 heightE = 0;
  ets_FloatVecArr vecArrE;
  ebs_IntArr offsArrE;
};

class ets_SparseAlt : public ets_VectorMap {
 public:
  ets_SparseAlt() = default;
  ets_SparseAlt(const ets_SparseAlt& altA);

  ets_SparseAlt& operator=(const ets_SparseAlt& altA);
  // Accepts sparse affine maps and dense ones (ets_FloatAlt).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  ets_VectorMap& operator=(const ets_VectorMap& mapA) override;
  using ets_VectorMap::map;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  ets_SparseMat mat;
  ets_FloatVec vec;
};

#endif  // VISION_ETS_ETS_SPARSE_MAT_H_
