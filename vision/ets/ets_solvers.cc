/*
 * Works on small dense float matrices: one Householder elimination step, back substitution, the
 * Cholesky factor and the inverses of triangular matrices. Shapes are checked before elements are
 * read, and a wrong one throws ert_RangeError. A tiny diagonal element does not stop a
 * factorization or inversion; it is reported through the optional success flag while the
 * computation goes on. The Householder step changes its matrix in place, whereas the others return
 * new objects.
 */
#include "vision/ets/ets_solvers.h"

#include <cmath>

#include "vision/ert/ert_numerics.h"

namespace {

// Compared in double: the float nearest to 1e-8 lies below it and counts as
// tiny.
constexpr double tinyDiagonal = 1e-8;

// The triangular routines index rows by columns: a matrix of another shape,
// or with rows of different sizes, would be read outside its rows.
void requireSquare(const ets_FloatMat& matA, const char* signatureA) {
  if (matA.width() != matA.height()) {
    throw ert_RangeError("%s: not a square matrix (%i x %i)", signatureA, matA.height(),
                         matA.width());
  }
  matA.checkRows(signatureA);
}

}  // namespace

// Reflects all columns so that colA becomes zero below rowA. For a column (3, 4) with rowA 0, the
// norm is 5, v is (8, 4) and the column becomes (-5, 0). On return vMatA holds v scaled by 2 / (v
// . v), and wMatA holds the product of the unscaled v with the old matrix.
void ets_householderZeroRowLeftOf(ets_FloatMat& matA, int32 colA, int32 rowA, ets_FloatMat& vMatA,
                                  ets_FloatMat& wMatA) {
  const int32 h = matA.height();
  const int32 w = matA.width();
  // rowA may equal the height; the column part is then empty and the call changes nothing.
  if (colA < 0 || colA >= w || rowA < 0 || rowA > h) {
    throw ert_RangeError("ets_householderZeroRowLeftOf( ) : index out of bounds");
  }
  matA.checkRows("ets_householderZeroRowLeftOf( )");
  bool zero = true;
  float sumOfSquares = 0;
  for (int32 i = rowA; i < h; ++i) {
    const float x = matA[i][colA];
    if (x != 0) zero = false;
    sumOfSquares += x * x;
  }
  // A column part that is already zero needs no reflection, and vMatA and wMatA keep whatever they
  // held before.
  if (zero) return;
  const float norm = std::sqrt(sumOfSquares);
  // Taking the sign of the pivot makes the addition below grow in magnitude, which avoids
  // cancellation.
  const float alpha = matA[rowA][colA] > 0 ? norm : -norm;

  vMatA.size(1, h);
  // The zeros above rowA keep those rows unchanged in the final update.
  vMatA.fill(0);
  for (int32 i = rowA + 1; i < h; ++i) vMatA[i][0] = matA[i][colA];
  vMatA[rowA][0] = matA[rowA][colA] + alpha;
  float s = 0;
  for (int32 i = 0; i < h; ++i) s += vMatA[i][0] * vMatA[i][0];

  // The products must be complete before matA is modified, since each needs the old column.
  wMatA.size(w, 1);
  for (int32 j = 0; j < w; ++j) {
    float sum = 0;
    for (int32 i = 0; i < h; ++i) sum += vMatA[i][0] * matA[i][j];
    wMatA[0][j] = sum;
  }
  const float halfS = s * 0.5f;
  for (int32 i = rowA; i < h; ++i) vMatA[i][0] /= halfS;
  for (int32 i = 0; i < h; ++i) {
    for (int32 j = 0; j < w; ++j) matA[i][j] -= vMatA[i][0] * wMatA[0][j];
  }
}

// Solves from the last row upwards, using only the diagonal and what lies above it. For rows (2,
// 1) and (0, 4) with vecA (5, 8), x[1] = 2 and x[0] = (5 - 2) / 2 = 1.5.
ets_FloatVec ets_backSubstitution(const ets_FloatMat& upperMatA, const ets_FloatVec& vecA) {
  static constexpr const char* signature =
      "ets_FloatVec ets_backSubstitution( const ets_FloatMat& upperMatA, const ets_FloatVec& vecA "
      ")";
  requireSquare(upperMatA, signature);
  const int32 n = upperMatA.height();
  // A longer vector is accepted, and its extra elements are ignored.
  if (vecA.size() < n) {
    throw ert_RangeError("%s: vecA has %i elements, the matrix %i rows", signature, vecA.size(), n);
  }
  ets_FloatVec x;
  x.size(n);
  x.fill(0);
  for (int32 i = n - 1; i >= 0; --i) {
    float s = vecA[i];
    for (int32 j = i + 1; j < n; ++j) s = ert_fma(-upperMatA[i][j], x[j], s);
    x[i] = s / upperMatA[i][i];
  }
  return x;
}

ets_FloatMat ets_choleskyDecompose(const ets_FloatMat& matA, bool* successPtrA) {
  const int32 n = matA.width();
  if (n != matA.height()) {
    throw ert_RangeError("ets_FloatMat& ets_choleskyDecompose() : not a square matrix");
  }
  if (n == 0) throw ert_RangeError("ets_FloatMat& ets_choleskyDecompose() : matrix size is zero");
  matA.checkRows("ets_FloatMat& ets_choleskyDecompose()");
  ets_FloatMat l(n, n);
  l.fill(0);
  bool ok = true;
  for (int32 i = 0; i < n; ++i) {
    // Only the upper triangle of matA is read. The diagonal element comes first because the rest
    // of the column is divided by it. Rows (4, 2) and (2, 5) give l[0][0] = 2, l[1][0] = 1 and
    // l[1][1] = 2.
    for (int32 j = i; j < n; ++j) {
      float x = matA[i][j];
      for (int32 k = i - 1; k >= 0; --k) x -= l[i][k] * l[j][k];
      if (j == i) {
        if (x <= 0 && successPtrA != nullptr) *successPtrA = false;
        l[i][i] = std::sqrt(x);
      } else {
        l[j][i] = x / l[i][i];
        if (std::fabs(l[i][i]) < tinyDiagonal) ok = false;
      }
    }
  }
  // The result is combined with the caller's value, so the flag must be set before the call.
  if (successPtrA != nullptr) *successPtrA = *successPtrA && ok;
  return l;
}

ets_FloatMat ets_lowerTriangularInverse(const ets_FloatMat& lowerMatA, bool* successPtrA) {
  const char* signature =
      "ets_FloatMat ets_lowerTriangularInverse( const ets_FloatMat& lowerMatA, bool* "
      "successPtrA )";
  // Row i is read up to its diagonal only, so a matrix wider than high is
  // read inside its rows; one higher than wide is not.
  if (lowerMatA.width() < lowerMatA.height()) requireSquare(lowerMatA, signature);
  lowerMatA.checkRows(signature);
  const int32 n = lowerMatA.height();
  // The result keeps the input's width, and columns beyond the height stay zero.
  ets_FloatMat r(lowerMatA.width(), n);
  r.fill(0);
  bool ok = true;
  for (int32 i = 0; i < n; ++i) {
    const float d = lowerMatA[i][i];
    r[i][i] = 1 / d;
    if (std::fabs(d) < tinyDiagonal) ok = false;
    // Row i builds on the finished rows above it. Rows (2, 0) and (1, 4) give r[1][0] = -0.25 * (1
    // * 0.5) = -0.125.
    for (int32 j = i - 1; j >= 0; --j) {
      float sum = 0;
      for (int32 k = j; k <= i - 1; ++k) sum += lowerMatA[i][k] * r[k][j];
      r[i][j] = -r[i][i] * sum;
    }
  }
  // Here the flag is overwritten, so its earlier value does not matter.
  if (successPtrA != nullptr) *successPtrA = ok;
  return r;
}

ets_FloatMat ets_upperTriangularInverse(const ets_FloatMat& upperMatA, bool* successPtrA) {
  requireSquare(upperMatA,
                "ets_FloatMat ets_upperTriangularInverse( const ets_FloatMat& upperMatA, bool* "
                "successPtrA )");
  const int32 n = upperMatA.height();
  ets_FloatMat r(n, n);
  r.fill(0);
  bool ok = true;
  // Rows are done from the bottom because each sum uses the finished rows of r below it.
  for (int32 i = n - 1; i >= 0; --i) {
    const float d = upperMatA[i][i];
    r[i][i] = 1 / d;
    if (std::fabs(d) < tinyDiagonal) ok = false;
    for (int32 j = i + 1; j < n; ++j) {
      float sum = 0;
      for (int32 k = j; k >= i + 1; --k) sum += upperMatA[i][k] * r[k][j];
      r[i][j] = -r[i][i] * sum;
    }
  }
  // An earlier false stays false, so one flag can gather the outcome of several calls.
  if (successPtrA != nullptr) *successPtrA = *successPtrA && ok;
  return r;
}
