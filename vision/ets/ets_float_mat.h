#ifndef VISION_ETS_ETS_FLOAT_MAT_H_
#define VISION_ETS_ETS_FLOAT_MAT_H_

// The dense matrices of any size: ets_FloatMat, an array of ets_FloatVec
// rows that is also a vector map (matrix times vector), and ets_DoubleMat,
// its double twin. The height is the number of rows, the width the size of
// the first row (0 without rows); element (i, j) is element j of row i. Every
// operation that builds a matrix gives all rows the width's size, and a
// matrix read from a record must have rows of equal size.
//
// Inverse and solve are Gauss-Jordan elimination with full pivoting and no
// tolerance: a singular matrix is no error but lowers the success flag.
//
// Record: the vector array's record (label "ets_FloatVecArr version = ")
// under the matrix's own class id; reading also takes the older body without
// class id and version.

#include "vision/ets/ets_float_vec_arr.h"

class ets_DoubleMat;

class ets_FloatMat : public ets_FloatVecArr {
 public:
  ets_FloatMat() = default;
  ets_FloatMat(const ets_FloatMat& matA);
  ets_FloatMat(int32 widthA, int32 heightA);

  ets_FloatMat& operator=(const ets_FloatMat& matA);
  // Accepts dense, sparse, compact and double matrices.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using ets_FloatVecArr::map;
  // outVecA = this matrix times inVecA.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;

  int32 width() const { return sizeE > 0 ? arrPtrE[0].size() : 0; }
  int32 height() const { return sizeE; }
  using ets_FloatVecArr::size;
  // heightA rows of widthA elements; the values are left to the caller.
  void size(int32 widthA, int32 heightA);
  void setIdentity(int32 sizeA);
  void fill(float valueA);

  // Element i is row i times vecA over row i's size; vecA must be as long.
  ets_FloatVec operator*(const ets_FloatVec& vecA) const;
  ets_FloatVec column(int32 indexA) const;
  void column(int32 indexA, const ebs_FloatArr& colA);
  // Row-wise sum and difference; matA needs at least this matrix's rows.
  ets_FloatMat operator+(const ets_FloatMat& matA) const;
  ets_FloatMat operator-(const ets_FloatMat& matA) const;
  ets_FloatMat operator*(float factorA) const;
  ets_FloatMat operator*(const ets_FloatMat& floatMatA) const;
  ets_FloatMat transpose() const;

  // The inverse; *successPtrA (when given) tells whether it exists. A
  // singular matrix gives the partly reduced result.
  ets_FloatMat inverse(bool* successPtrA) const;
  // Replaces the matrix by its inverse only when that exists.
  void invert(bool* successPtrA);
  // x with this matrix times x = vecA.
  ets_FloatVec solve(const ets_FloatVec& vecA, bool* successPtrA) const;

  // Throws, naming signatureA, unless all rows have the same size.
  void checkRows(const char* signatureA) const;
};

class ets_DoubleMat : public ets_DoubleVecArr {
 public:
  ets_DoubleMat() = default;
  ets_DoubleMat(const ets_DoubleMat& matA);

  ets_DoubleMat& operator=(const ets_DoubleMat& matA);
  // Accepts double matrices only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 width() const { return sizeE > 0 ? arrPtrE[0].size() : 0; }
  int32 height() const { return sizeE; }
  using ets_DoubleVecArr::size;
  void size(int32 widthA, int32 heightA);
  void setIdentity(int32 sizeA);
  void fill(double valueA);

  ets_DoubleVec operator*(const ets_DoubleVec& vecA) const;
  ets_DoubleMat inverse(bool* successPtrA) const;

  void checkRows(const char* signatureA) const;
};

#endif  // VISION_ETS_ETS_FLOAT_MAT_H_
