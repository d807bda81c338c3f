#ifndef VISION_EST_EST_EIGEN_H_
#define VISION_EST_EST_EIGEN_H_

// The dense eigen-solver for symmetric float matrices and the singular value
// decomposition built on it. The solver reduces the matrix to tridiagonal
// form by Householder reflections, finds the eigenvalues by shifted QR
// sweeps and the eigenvectors by inverse iteration from seeded random start
// vectors, completing those it cannot isolate, and transforms them back.
//
// The solver is meant for positive semi-definite matrices (Gram matrices,
// moment matrices): every eigenvalue that is not greater than 0 is reported
// as 0. Matrices must be square and of size 2 or more.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ets/ets_float_mat.h"

// aA (n rows of m values) = uA diag(dA) vA^T: dA the m singular values in
// descending order, uA n rows of m values, vA m x m with the right singular
// vectors as columns. Singular values at or below 1e-10 give zero columns
// of uA; for n < m the last m - n singular values are 0.
void est_svd(const ets_FloatMat& aA, ets_FloatMat& uA, ebs_FloatArr& dA, ets_FloatMat& vA);

// The eigenvalues of the symmetric matrix sA in descending order into
// valueArrA and one unit eigenvector per row of vecMatA. firstA drops that
// many of the largest, countA limits the number returned (-1: all that
// remain), zeroTailA sets the smallest zeroTailA eigenvalues to 0. sA is
// overwritten by its tridiagonal form. With firstA 0 and countA -1 every
// eigenvalue gets a vector (those that inverse iteration cannot isolate are
// completed orthonormally); otherwise only the vectors found are returned,
// and the values are cut to match.
void est_eigenSym(ets_FloatMat& sA, ebs_FloatArr& valueArrA, ets_FloatMat& vecMatA, int32 firstA,
                  int32 countA, int32 zeroTailA);

#endif  // VISION_EST_EST_EIGEN_H_
