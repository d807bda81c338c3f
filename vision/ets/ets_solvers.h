#ifndef VISION_ETS_ETS_SOLVERS_H_
#define VISION_ETS_ETS_SOLVERS_H_

// The routines of the square-root information filters on dense float
// matrices: one Householder reflection step, back substitution, the Cholesky
// decomposition and the inverses of triangular matrices. Results are new
// objects; a success pointer may be null.
//
// The success flags are not alike, and callers preset them: the Cholesky
// decomposition only ever lowers the flag, the lower triangular inverse sets
// it, and the upper triangular inverse ANDs its own result into it. Non-
// positive or tiny (below 1e-8) diagonals are reported through the flags only;
// the computation runs on with the resulting infinities or NaNs.

#include "vision/ets/ets_float_mat.h"

// Replaces matA by H matA with H = I - 2 v v^T / (v^T v), which zeroes
// column colA below row rowA; vMatA receives 2 v / (v^T v) as an h x 1
// matrix and wMatA the 1 x w row v^T matA. When the column is already zero
// from rowA down, nothing changes (vMatA and wMatA neither). colA must lie in
// [0, w) and rowA in [0, h].
void ets_householderZeroRowLeftOf(ets_FloatMat& matA, int32 colA, int32 rowA, ets_FloatMat& vMatA,
                                  ets_FloatMat& wMatA);

// x with upperMatA x = vecA for a square upper triangular matrix; a zero
// diagonal element gives an infinite or NaN component.
ets_FloatVec ets_backSubstitution(const ets_FloatMat& upperMatA, const ets_FloatVec& vecA);

// The lower triangular L with L L^T = matA, reading only the upper triangle.
ets_FloatMat ets_choleskyDecompose(const ets_FloatMat& matA, bool* successPtrA);

ets_FloatMat ets_lowerTriangularInverse(const ets_FloatMat& lowerMatA, bool* successPtrA);
ets_FloatMat ets_upperTriangularInverse(const ets_FloatMat& upperMatA, bool* successPtrA);

#endif  // VISION_ETS_ETS_SOLVERS_H_
