/*
 * Implements dense float and double matrices as arrays of row vectors, with stream records,
 * products, inverses and a linear solve. Rows can differ in size, so operations that rely on one
 * common width, such as fill, transpose and inverse, call checkRows first. Inversion and solving
 * work on copies and pass row pointers to one shared elimination template, the inverse starting
 * from the identity and the solve from the right-hand side. Size arguments run width first, then
 * height.
 */
#include "vision/ets/ets_float_mat.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_sparse_mat.h"

namespace {

constexpr int32 floatMatIndex = 17;
constexpr int32 doubleMatIndex = 48;
constexpr int32 sparseMatIndex = 36;
constexpr int32 compactMatIndex = 39;

// Null means either the class record or the C++ type does not match, which lets the assignment
// below try one kind after another.
template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

// Gauss-Jordan elimination with full pivoting on the n x n rows aA and the
// rows rA of width mA (the identity for the inverse, the right-hand side for
// a solve), by row operations only, so rA ends as the inverse applied to
// what it held. Returns false when no pivot is left (a singular matrix);
// both are then left partly reduced.
template <class T>
bool eliminate(const std::vector<T*>& aA, const std::vector<T*>& rA, int32 nA, int32 mA) {
  // One flag serves both row i and column i, because the pivot found in column q is moved to row q
  // before it is used.
  std::vector<int32> pivoted(nA, 0);
  for (int32 step = 0; step < nA; ++step) {
    // The first largest magnitude in row then column order; a zero or NaN
    // entry is never chosen.
    T largest = 0;
    int32 p = -1, q = -1;
    for (int32 row = 0; row < nA; ++row) {
      if (pivoted[row] == 1) continue;
      for (int32 col = 0; col < nA; ++col) {
        if (pivoted[col] != 0) continue;
        const T magnitude = std::fabs(aA[row][col]);
        if (magnitude > largest) {
          largest = magnitude;
          p = row;
          q = col;
        }
      }
    }
    // For the rows (1, 2) and (2, 4), the first pivot 4 reduces the other row to (0, 0); the
    // second step then finds nothing above zero and stops here.
    if (p < 0) return false;
    ++pivoted[q];
    // Swapping whole rows on both sides brings the pivot to the diagonal, so no column order has
    // to be undone at the end. Both rows are still unpivoted, so finished rows stay in place. With
    // rows (0, 2), (4, 0) and the identity, pivot 4 swaps the rows, scaling by 0.25 and 0.5
    // follows, and rA ends as (0, 0.25), (0.5, 0).
    if (p != q) {
      std::swap_ranges(aA[p], aA[p] + nA, aA[q]);
      std::swap_ranges(rA[p], rA[p] + mA, rA[q]);
    }
    // Taken before the loops because the first one overwrites the pivot itself.
    const T f = T(1) / aA[q][q];
    for (int32 j = 0; j < nA; ++j) aA[q][j] *= f;
    for (int32 j = 0; j < mA; ++j) rA[q][j] *= f;
    for (int32 k = 0; k < nA; ++k) {
      if (k == q) continue;
      // Copied first, since the loop changes aA[k][q] when j reaches q and later columns still
      // need the old factor.
      const T g = aA[k][q];
      for (int32 j = 0; j < nA; ++j) aA[k][j] = ert_fma(-g, aA[q][j], aA[k][j]);
      for (int32 j = 0; j < mA; ++j) rA[k][j] = ert_fma(-g, rA[q][j], rA[k][j]);
    }
  }
  return true;
}

// The pointers refer to the matrix's own storage, so they hold only as long as no row is resized.
// The elimination swaps row contents, never these pointers.
template <class Mat>
auto rowPointers(Mat& matA) {
  std::vector<decltype(matA[0].arrPtrE)> rows(matA.height());
  for (int32 i = 0; i < matA.height(); ++i) rows[i] = matA[i].arrPtrE;
  return rows;
}

// The inverse of either matrix, with its class's messages.
template <class Mat>
Mat invertMat(const Mat& matA, bool* successPtrA, const char* signatureA) {
  const int32 n = matA.width();
  if (n != matA.height()) throw ert_Error("%s: not a square matrix", signatureA);
  if (n == 0) throw ert_Error("%s: matrix size is zero", signatureA);
  // The elimination indexes raw pointers up to n in each row, and the width and height tests alone
  // would not catch one short row.
  matA.checkRows(signatureA);
  Mat a(matA);
  Mat r;
  r.setIdentity(n);
  const bool done = eliminate(rowPointers(a), rowPointers(r), n, n);
  // A singular matrix does not throw. The returned r is then partly reduced and is no inverse, so
  // the caller needs this flag to tell.
  if (successPtrA != nullptr) *successPtrA = done;
  return r;
}

// Each row is checked against the vector on its own, so rows of different sizes are allowed and
// surplus vector elements are ignored: rows (1, 2) and (3, 4) times (5, 6, 7) give (17, 39).
template <class Mat, class Vec>
Vec timesVec(const Mat& matA, const Vec& vecA, const char* signatureA) {
  Vec out;
  out.size(matA.height());
  for (int32 i = 0; i < matA.height(); ++i) {
    const int32 n = matA[i].size();
    if (n > vecA.size()) {
      throw ert_Error("%s: vector size %i is smaller than row size %i", signatureA, vecA.size(), n);
    }
    out[i] = ebs_dotProduct(matA[i].arrPtrE, vecA.arrPtrE, n);
  }
  return out;
}

// Starts at row 1 because row 0 sets the expected width; a matrix with no rows or one row passes.
template <class Mat>
void checkEqualRows(const Mat& matA, const char* signatureA) {
  const int32 width = matA.width();
  for (int32 i = 1; i < matA.height(); ++i) {
    if (matA[i].size() != width) {
      throw ert_Error("%s: row %i has %i elements, row 0 has %i", signatureA, i, matA[i].size(),
                      width);
    }
  }
}

// Reads either matrix: its whole record when the next class id names it,
// else the older headerless body; rows of different sizes empty it and throw.
template <class Mat>
void readMat(Mat& matA, esm_InStream& inA, const char* labelA, const char* signatureA,
             void (Mat::*readVecsA)(esm_InStream&, const char*),
             void (Mat::*readLegacyA)(esm_InStream&)) {
  ebs_ClassId next;
  if (next.tryRead(inA).number == matA.classId().number) {
    matA.ebs_Object::read(inA);
    (matA.*readVecsA)(inA, labelA);
  } else {
    ebs_refuseCutClassId(inA);
    (matA.*readLegacyA)(inA);
  }
  // The check has to follow reading, when the row sizes are known. Freeing before the rethrow
  // keeps an uneven matrix from being left in matA.
  try {
    matA.checkRows(signatureA);
  } catch (...) {
    matA.free();
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------- ets_FloatMat

ets_FloatMat::ets_FloatMat(const ets_FloatMat& matA) : ert_RefCounter(), ets_FloatVecArr() {
  *this = matA;
}

ets_FloatMat::ets_FloatMat(int32 widthA, int32 heightA) { size(widthA, heightA); }

ets_FloatMat& ets_FloatMat::operator=(const ets_FloatMat& matA) {
  ets_FloatVecArr::operator=(matA);
  return *this;
}

// Each branch sizes this matrix before filling rows through arrPtrE. An unsupported object reaches
// the final throw with nothing changed.
ebs_Object& ets_FloatMat::operator=(const ebs_Object& objectA) {
  if (const auto* mat = kindOf<ets_FloatMat>(objectA, floatMatIndex)) return *this = *mat;
  if (const auto* sparse = kindOf<ets_SparseMat>(objectA, sparseMatIndex)) {
    size(sparse->widthE, sparse->heightE);
    for (int32 i = 0; i < sparse->heightE; ++i) arrPtrE[i] = sparse->row(i);
    return *this;
  }
  if (const auto* compact = kindOf<ets_CompactMat>(objectA, compactMatIndex)) {
    // Compact data is expanded in two stages: into a temporary sparse matrix, then through the
    // sparse branch above by calling this operator again.
    ets_SparseMat sparse;
    compact->convertTo(sparse);
    return *this = static_cast<const ebs_Object&>(sparse);
  }
  if (const auto* mat = kindOf<ets_DoubleMat>(objectA, doubleMatIndex)) {
    size(mat->width(), mat->height());
    for (int32 i = 0; i < mat->height(); ++i)
      arrPtrE[i] = static_cast<const ebs_Object&>((*mat)[i]);
    return *this;
  }
  ebs_throwCannotConvert("ets_FloatMat", objectA, true);
}

const ebs_ClassId& ets_FloatMat::classId() const { return ets_cid(floatMatIndex); }

esm_OutStream& ets_FloatMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeVecs(outA, "ets_FloatVecArr");
  return outA;
}

esm_InStream& ets_FloatMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_FloatMat>(*this, [&]() -> esm_InStream& {
    readMat<ets_FloatMat>(*this, inA, "ets_FloatVecArr",
                          "esm_InStream& ets_FloatMat::read( esm_InStream& inA )",
                          &ets_FloatMat::readVecs, &ets_FloatMat::readLegacyVecs);
    return inA;
  });
}

const ets_VectorMap& ets_FloatMat::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  outVecA = *this * inVecA;
  return *this;
}

void ets_FloatMat::size(int32 widthA, int32 heightA) {
  // The row array must be resized first, because the loop then relies on the new sizeE and
  // arrPtrE.
  ets_FloatVecArr::size(heightA);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].size(widthA);
}

void ets_FloatMat::setIdentity(int32 sizeA) {
  size(sizeA, sizeA);
  for (int32 i = 0; i < sizeA; ++i) {
    // Clearing comes before the diagonal is set; the other order would erase the 1.
    arrPtrE[i].fill(0);
    arrPtrE[i][i] = 1;
  }
}

void ets_FloatMat::fill(float valueA) {
  // Width is taken once for the whole matrix, so a shorter row would be written past its end
  // without this check.
  checkRows("void ets_FloatMat::fill( float valueA )");
  const int32 w = width();
  for (int32 i = 0; i < sizeE; ++i) {
    for (int32 j = 0; j < w; ++j) arrPtrE[i][j] = valueA;
  }
}

ets_FloatVec ets_FloatMat::operator*(const ets_FloatVec& vecA) const {
  return timesVec(*this, vecA,
                  "ets_FloatVec ets_FloatMat::operator*( const ets_FloatVec& vecA ) const");
}

ets_FloatVec ets_FloatMat::column(int32 indexA) const {
  if (indexA < 0 || indexA >= width()) {
    throw ert_RangeError(
        "ets_FloatVec ets_FloatMat::column( int32 indexA ) const: index '%i' out of range [0, %i]",
        indexA, width());
  }
  checkRows("ets_FloatVec ets_FloatMat::column( int32 indexA ) const");
  ets_FloatVec col;
  col.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) col[i] = arrPtrE[i][indexA];
  return col;
}

// The column must have exactly one value per row. The index, size and row checks all run before
// the first write, so a failed check leaves the matrix unchanged.
void ets_FloatMat::column(int32 indexA, const ebs_FloatArr& colA) {
  if (indexA < 0 || indexA >= width()) {
    throw ert_RangeError(
        "void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): index '%i' out of "
        "range [0, %i]",
        indexA, width());
  }
  if (colA.size() != sizeE) {
    throw ert_RangeError(
        "void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): colA.size() '%i' "
        "and height() '%i' differ",
        colA.size(), sizeE);
  }
  checkRows("void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA )");
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i][indexA] = colA[i];
}

// The result takes its height from this matrix: extra rows in matA are ignored, while too few are
// an error. How differing row lengths are handled is left to the row vectors' own operator.
ets_FloatMat ets_FloatMat::operator+(const ets_FloatMat& matA) const {
  if (matA.height() < sizeE) {
    throw ert_Error(
        "ets_FloatMat ets_FloatMat::operator+( const ets_FloatMat& matA ) const: matA has %i rows, "
        "this matrix %i",
        matA.height(), sizeE);
  }
  ets_FloatMat sum(width(), sizeE);
  for (int32 i = 0; i < sizeE; ++i) sum[i] = arrPtrE[i] + matA[i];
  return sum;
}

ets_FloatMat ets_FloatMat::operator-(const ets_FloatMat& matA) const {
  if (matA.height() < sizeE) {
    throw ert_Error(
        "ets_FloatMat ets_FloatMat::operator-( const ets_FloatMat& matA ) const: matA has %i rows, "
        "this matrix %i",
        matA.height(), sizeE);
  }
  ets_FloatMat difference(width(), sizeE);
  for (int32 i = 0; i < sizeE; ++i) difference[i] = arrPtrE[i] - matA[i];
  return difference;
}

ets_FloatMat ets_FloatMat::operator*(float factorA) const {
  ets_FloatMat product(*this);
  for (int32 i = 0; i < sizeE; ++i) product[i] *= factorA;
  return product;
}

ets_FloatMat ets_FloatMat::operator*(const ets_FloatMat& floatMatA) const {
  if (width() != floatMatA.height()) {
    throw ert_Error(
        "ets_FloatMat ets_FloatMat::operator*( const ets_FloatMat& floatMatA ) const: matrix "
        "multiplication is not possible due to wrong matrix dimensions: this matrix is %d x %d, "
        "given matrix is %d x %d",
        height(), width(), floatMatA.height(), floatMatA.width());
  }
  checkRows("ets_FloatMat ets_FloatMat::operator*( const ets_FloatMat& floatMatA ) const");
  const int32 w = width();
  ets_FloatMat product(floatMatA.width(), sizeE);
  for (int32 j = 0; j < floatMatA.width(); ++j) {
    // Copying the column makes its values contiguous for ebs_dotProduct, and doing it outside the
    // inner loop means one copy serves every row of this matrix. The call also checks that
    // floatMatA has even rows.
    const ets_FloatVec col = floatMatA.column(j);
    for (int32 i = 0; i < sizeE; ++i)
      product[i][j] = ebs_dotProduct(arrPtrE[i].arrPtrE, col.arrPtrE, w);
  }
  return product;
}

ets_FloatMat ets_FloatMat::transpose() const {
  checkRows("ets_FloatMat ets_FloatMat::transpose() const");
  const int32 w = width();
  // Width and height trade places here: a matrix with 2 rows of 3 becomes 3 rows of 2.
  ets_FloatMat t(sizeE, w);
  for (int32 i = 0; i < sizeE; ++i) {
    for (int32 j = 0; j < w; ++j) t[j][i] = arrPtrE[i][j];
  }
  return t;
}

ets_FloatMat ets_FloatMat::inverse(bool* successPtrA) const {
  return invertMat(*this, successPtrA,
                   "ets_FloatMat ets_FloatMat::inverse( bool* successPtrA ) const");
}

// Unlike inverse, which hands back a partly reduced result for a singular matrix, this replaces
// the contents only on success and otherwise keeps them.
void ets_FloatMat::invert(bool* successPtrA) {
  bool success = false;
  ets_FloatMat inv = inverse(&success);
  if (success) *this = inv;
  if (successPtrA != nullptr) *successPtrA = success;
}

// Solves this matrix times x = vecA without forming the inverse, leaving both inputs untouched.
// Rows (0, 2), (4, 0) with vecA (6, 8) swap to (8, 6) and scale to (2, 3). If the matrix is
// singular, the returned vector is not a solution and success is false.
ets_FloatVec ets_FloatMat::solve(const ets_FloatVec& vecA, bool* successPtrA) const {
  static constexpr const char* signature =
      "ets_FloatVec ets_FloatMat::solve( const ets_FloatVec& vecA, bool* successPtrA ) const";
  const int32 n = width();
  if (n != height()) throw ert_Error("%s: not a square matrix", signature);
  if (n == 0) throw ert_Error("%s: matrix size is zero", signature);
  if (vecA.size() != n) throw ert_Error("%s: matrix size differs from vector size", signature);
  checkRows(signature);
  ets_FloatMat a(*this);
  ets_FloatVec x(vecA);
  std::vector<float*> xRows(n);
  // Each element of x acts as a row of width 1, so the elimination's swaps and row operations
  // apply to it directly and x ends as the answer.
  for (int32 i = 0; i < n; ++i) xRows[i] = x.arrPtrE + i;
  const bool done = eliminate(rowPointers(a), xRows, n, 1);
  if (successPtrA != nullptr) *successPtrA = done;
  return x;
}

void ets_FloatMat::checkRows(const char* signatureA) const { checkEqualRows(*this, signatureA); }

// ---------------------------------------------------------------- ets_DoubleMat

ets_DoubleMat::ets_DoubleMat(const ets_DoubleMat& matA) : ert_RefCounter(), ets_DoubleVecArr() {
  *this = matA;
}

ets_DoubleMat& ets_DoubleMat::operator=(const ets_DoubleMat& matA) {
  ets_DoubleVecArr::operator=(matA);
  return *this;
}

// Unlike the float matrix, this has no branches of its own for sparse, compact or float sources;
// it asks ebs_convertible for an ets_DoubleMat.
ebs_Object& ets_DoubleMat::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_DoubleMat>(objectA, ets_cid(doubleMatIndex), true);
}

const ebs_ClassId& ets_DoubleMat::classId() const { return ets_cid(doubleMatIndex); }

esm_OutStream& ets_DoubleMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeVecs(outA, "ets_DoubleVecArr");
  return outA;
}

esm_InStream& ets_DoubleMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_DoubleMat>(*this, [&]() -> esm_InStream& {
    readMat<ets_DoubleMat>(*this, inA, "ets_DoubleVecArr",
                           "esm_InStream& ets_DoubleMat::read( esm_InStream& inA )",
                           &ets_DoubleMat::readVecs, &ets_DoubleMat::readLegacyVecs);
    return inA;
  });
}

void ets_DoubleMat::size(int32 widthA, int32 heightA) {
  ets_DoubleVecArr::size(heightA);
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].size(widthA);
}

void ets_DoubleMat::setIdentity(int32 sizeA) {
  size(sizeA, sizeA);
  for (int32 i = 0; i < sizeA; ++i) {
    arrPtrE[i].fill(0);
    arrPtrE[i][i] = 1;
  }
}

void ets_DoubleMat::fill(double valueA) {
  // Guards the shared width used below, as in the float version.
  checkRows("void ets_DoubleMat::fill( double valueA )");
  const int32 w = width();
  for (int32 i = 0; i < sizeE; ++i) {
    for (int32 j = 0; j < w; ++j) arrPtrE[i][j] = valueA;
  }
}

ets_DoubleVec ets_DoubleMat::operator*(const ets_DoubleVec& vecA) const {
  return timesVec(*this, vecA,
                  "ets_DoubleVec ets_DoubleMat::operator*( const ets_DoubleVec& vecA ) const");
}

// Uses the same template as the float inverse, so the elimination runs in double and the same
// rules apply: square, non-empty and even rows, with singularity reported through successPtrA.
ets_DoubleMat ets_DoubleMat::inverse(bool* successPtrA) const {
  return invertMat(*this, successPtrA,
                   "ets_DoubleMat ets_DoubleMat::inverse( bool* successPtrA ) const");
}

void ets_DoubleMat::checkRows(const char* signatureA) const { checkEqualRows(*this, signatureA); }
