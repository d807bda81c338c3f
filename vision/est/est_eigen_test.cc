// The symmetric eigen-solver and the singular value decomposition. Values
// are checked against NumPy/LAPACK in float64 (est_numpy_reference.py);
// vectors by what makes them right: reconstruction, orthonormality and the
// eigen-equation.

#include "vision/est/est_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

class EstEigenTest : public testing::Test {
 protected:
  void SetUp() override { ets_init(); }
};

std::vector<std::vector<double>> numpyAnswers(const std::vector<std::string>& requestsA) {
  return ets_numpyAnswers(EST_NUMPY_REFERENCE, requestsA);
}

double maxAbs(const ets_FloatMat& mA) {
  double scale = 0;
  for (double value : ets_flat(mA)) scale = std::fmax(scale, std::fabs(value));
  return scale;
}

// The largest |element| of a - b.
double maxDifference(const ets_FloatMat& aA, const ets_FloatMat& bA) {
  double difference = 0;
  for (int32 i = 0; i < aA.height(); ++i) {
    for (int32 j = 0; j < aA.width(); ++j) {
      difference = std::fmax(difference, std::fabs(aA[i][j] - bA[i][j]));
    }
  }
  return difference;
}

// How far the rows of mA are from orthonormal: max |rows . rows - I|.
double rowOrthonormalityError(const ets_FloatMat& mA) {
  ets_FloatMat identity;
  identity.setIdentity(mA.height());
  return maxDifference(mA * mA.transpose(), identity);
}

ets_FloatMat diag(const ebs_FloatArr& valuesA) {
  ets_FloatMat d(valuesA.size(), valuesA.size());
  d.fill(0);
  for (int32 k = 0; k < valuesA.size(); ++k) d[k][k] = valuesA[k];
  return d;
}

void expectDescending(const ebs_FloatArr& valuesA, const std::string& whatA) {
  for (int32 k = 1; k < valuesA.size(); ++k) {
    EXPECT_GE(valuesA[k - 1], valuesA[k]) << whatA << " at " << k;
  }
}

struct Random {
  std::mt19937 generator{61142026};
  std::uniform_real_distribution<float> uniform{-1, 1};

  ets_FloatMat general(int32 rowsA, int32 colsA) {
    ets_FloatMat m(colsA, rowsA);
    for (int32 i = 0; i < rowsA; ++i) {
      for (int32 j = 0; j < colsA; ++j) m[i][j] = uniform(generator);
    }
    return m;
  }
  // B B^T: symmetric positive semi-definite, of rank min(n, rankA).
  ets_FloatMat semiDefinite(int32 nA, int32 rankA) {
    const ets_FloatMat b = general(nA, rankA);
    return b * b.transpose();
  }
};

std::string request(const char* opA, const ets_FloatMat& mA) {
  return std::string(opA) + " " + std::to_string(mA.height()) +
         (std::string(opA) == "svd" ? " " + std::to_string(mA.width()) : "") +
         ets_numbers(ets_flat(mA));
}

TEST_F(EstEigenTest, SvdAgreesWithNumPyAndReconstructs) {
  Random random;
  const std::vector<std::pair<int32, int32>> shapes = {{3, 3}, {5, 3}, {4, 4}, {2, 3},
                                                       {6, 5}, {3, 6}, {12, 8}};
  std::vector<std::string> requests;
  std::vector<ebs_FloatArr> ours;
  for (const auto& [rows, cols] : shapes) {
    const std::string what = std::to_string(rows) + "x" + std::to_string(cols);
    const ets_FloatMat a = random.general(rows, cols);
    ets_FloatMat u, v;
    ebs_FloatArr d;
    est_svd(a, u, d, v);
    ASSERT_EQ(d.size(), cols) << what;
    ASSERT_EQ(u.height(), rows) << what;
    ASSERT_EQ(u.width(), cols) << what;
    ASSERT_EQ(v.height(), cols) << what;
    ASSERT_EQ(v.width(), cols) << what;
    expectDescending(d, what);
    EXPECT_LT(maxDifference(u * diag(d) * v.transpose(), a), 1e-5 * cols) << what;
    // The right singular vectors are the columns of an orthogonal matrix.
    EXPECT_LT(rowOrthonormalityError(v.transpose()), 1e-5) << what;
    // The left ones are orthonormal where the singular value is not 0.
    const int32 rank = rows < cols ? rows : cols;
    ets_FloatMat leading(rows, rank);
    for (int32 k = 0; k < rank; ++k) leading[k] = u.column(k);
    EXPECT_LT(rowOrthonormalityError(leading), 1e-4) << what;
    requests.push_back(request("svd", a));
    ours.push_back(d);
  }
  const auto answers = numpyAnswers(requests);
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].size(), static_cast<size_t>(ours[i].size())) << requests[i];
    for (int32 k = 0; k < ours[i].size(); ++k) {
      EXPECT_NEAR(ours[i][k], answers[i][k], 1e-5 * (1 + answers[i][0])) << requests[i] << " " << k;
    }
  }
}

TEST_F(EstEigenTest, WideMatrixHasZeroTail) {
  const ets_FloatMat a = ets_matOf({{1, 2, 3}, {4, 5, 6}});
  ets_FloatMat u, v;
  ebs_FloatArr d;
  est_svd(a, u, d, v);
  ASSERT_EQ(d.size(), 3);
  EXPECT_EQ(d[2], 0);
  EXPECT_GT(d[1], 0.5f);
  ASSERT_EQ(u.height(), 2);
  ASSERT_EQ(u.width(), 3);
  // The zero singular value gives a zero column of u.
  EXPECT_EQ(u[0][2], 0);
  EXPECT_EQ(u[1][2], 0);
  EXPECT_LT(maxDifference(u * diag(d) * v.transpose(), a), 1e-5);
  EXPECT_LT(rowOrthonormalityError(v.transpose()), 1e-5);
}

TEST_F(EstEigenTest, EigenSymAgreesWithNumPy) {
  Random random;
  const std::vector<std::pair<int32, int32>> cases = {{2, 2},   {3, 3}, {5, 5}, {8, 8},
                                                      {12, 12}, {6, 3}, {9, 5}};
  std::vector<std::string> requests;
  std::vector<ebs_FloatArr> ours;
  for (const auto& [n, rank] : cases) {
    const std::string what = "n=" + std::to_string(n) + " rank " + std::to_string(rank);
    const ets_FloatMat s = random.semiDefinite(n, rank);
    ets_FloatMat work(s), vectors;
    ebs_FloatArr values;
    est_eigenSym(work, values, vectors, 0, -1, 0);
    ASSERT_EQ(values.size(), n) << what;
    ASSERT_EQ(vectors.height(), n) << what;
    expectDescending(values, what);
    EXPECT_LT(rowOrthonormalityError(vectors), 1e-5) << what;
    // S = V^T diag(values) V with the eigenvectors as the rows of V.
    EXPECT_LT(maxDifference(vectors.transpose() * diag(values) * vectors, s),
              1e-5 * n * (1 + maxAbs(s)))
        << what;
    requests.push_back(request("eigh", s));
    ours.push_back(values);
  }
  const auto answers = numpyAnswers(requests);
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].size(), static_cast<size_t>(ours[i].size()));
    for (int32 k = 0; k < ours[i].size(); ++k) {
      // Values that are 0 in exact arithmetic come back as 0 (the clamp).
      EXPECT_NEAR(ours[i][k], std::fmax(answers[i][k], 0), 1e-5 * (1 + answers[i][0]))
          << requests[i] << " " << k;
    }
  }
}

TEST_F(EstEigenTest, RepeatedEigenvaluesGetOrthonormalVectors) {
  // I + w w^T has the eigenvalue 1 three times; 2 I + ... all equal.
  const ets_FloatVec w = ets_vecOf({0.5f, -1, 0.25f, 2});
  ets_FloatMat s(4, 4);
  for (int32 i = 0; i < 4; ++i) {
    for (int32 j = 0; j < 4; ++j) s[i][j] = (i == j ? 1 : 0) + w[i] * w[j];
  }
  ets_FloatMat identity;
  identity.setIdentity(3);
  const ets_FloatMat twice = identity * 2;
  for (const ets_FloatMat& matrix : {s, twice}) {
    ets_FloatMat work(matrix), vectors;
    ebs_FloatArr values;
    est_eigenSym(work, values, vectors, 0, -1, 0);
    ASSERT_EQ(vectors.height(), matrix.height());
    EXPECT_LT(rowOrthonormalityError(vectors), 1e-5);
    EXPECT_LT(maxDifference(vectors.transpose() * diag(values) * vectors, matrix), 1e-4);
  }
  ets_FloatMat work(s), vectors;
  ebs_FloatArr values;
  est_eigenSym(work, values, vectors, 0, -1, 0);
  EXPECT_NEAR(values[0], 1 + ebs_dotProduct(w.arrPtrE, w.arrPtrE, 4), 1e-4);
  for (int32 k = 1; k < 4; ++k) EXPECT_NEAR(values[k], 1, 1e-5) << k;
}

TEST_F(EstEigenTest, SingularValueOfTheFloatNearestTo1e10IsAboveTheCut) {
  // The float nearest to 1e-10 lies just above 1e-10, so its reciprocal
  // scales its left singular vector instead of zeroing it. (An eigenvalue of
  // 1e-20 meets the solver's pivot floor, so the eigenvector is rough.)
  const float s = 1e-10f;
  ASSERT_GT(static_cast<double>(s), 1e-10);
  const ets_FloatMat a = ets_matOf({{s, 0}});
  ets_FloatMat u, v;
  ebs_FloatArr d;
  est_svd(a, u, d, v);
  ASSERT_EQ(d.size(), 2);
  EXPECT_EQ(d[0], s);
  EXPECT_EQ(d[1], 0);
  // u[0][0] = (1 / s) times the row's product with the first eigenvector.
  ASSERT_NE(v[0][0], 0);
  EXPECT_FLOAT_EQ(u[0][0], v[0][0]);
  EXPECT_EQ(u[0][1], 0);
}

TEST_F(EstEigenTest, ZeroMatrixStillGetsAnOrthonormalBasis) {
  // Every eigenvalue is 0 and none is above 1e-5 of the largest, so the
  // vectors come from the block completion, which must not lose them.
  ets_FloatMat zero(3, 3);
  zero.fill(0);
  ets_FloatMat u, v;
  ebs_FloatArr d;
  est_svd(zero, u, d, v);
  ASSERT_EQ(d.size(), 3);
  for (int32 k = 0; k < 3; ++k) EXPECT_EQ(d[k], 0);
  EXPECT_LT(rowOrthonormalityError(v.transpose()), 1e-5);
}

TEST_F(EstEigenTest, DiagonalMatrixGivesCoordinateVectors) {
  ets_FloatMat s = ets_matOf({{2, 0, 0, 0}, {0, 7, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 3}});
  ebs_FloatArr values;
  ets_FloatMat vectors;
  est_eigenSym(s, values, vectors, 0, -1, 0);
  const float expected[] = {7, 3, 2, 0.5f};
  const int32 axis[] = {1, 3, 0, 2};
  for (int32 k = 0; k < 4; ++k) {
    EXPECT_NEAR(values[k], expected[k], 1e-6) << k;
    for (int32 j = 0; j < 4; ++j) {
      EXPECT_NEAR(std::fabs(vectors[k][j]), j == axis[k] ? 1 : 0, 1e-6) << k << " " << j;
    }
  }
}

TEST_F(EstEigenTest, FirstCountAndZeroTailSelect) {
  Random random;
  const ets_FloatMat s = random.semiDefinite(5, 5);
  ets_FloatMat work(s), allVectors;
  ebs_FloatArr all;
  est_eigenSym(work, all, allVectors, 0, -1, 0);

  // Dropping the largest and taking two: the second and third, with vectors.
  work = s;
  ebs_FloatArr some;
  ets_FloatMat someVectors;
  est_eigenSym(work, some, someVectors, 1, 2, 0);
  ASSERT_EQ(some.size(), 2);
  ASSERT_EQ(someVectors.height(), 2);
  for (int32 k = 0; k < 2; ++k) {
    EXPECT_NEAR(some[k], all[k + 1], 1e-5 * all[0]) << k;
    const float alignment = ebs_dotProduct(someVectors[k].arrPtrE, allVectors[k + 1].arrPtrE, 5);
    EXPECT_NEAR(std::fabs(alignment), 1, 1e-4) << k;
  }

  // The zero tail forces the smallest values to 0 and still completes the
  // vectors to an orthonormal set.
  work = s;
  ebs_FloatArr tail;
  ets_FloatMat tailVectors;
  est_eigenSym(work, tail, tailVectors, 0, -1, 2);
  ASSERT_EQ(tail.size(), 5);
  EXPECT_EQ(tail[3], 0);
  EXPECT_EQ(tail[4], 0);
  EXPECT_NEAR(tail[2], all[2], 1e-5 * all[0]);
  EXPECT_LT(rowOrthonormalityError(tailVectors), 1e-5);
}

TEST_F(EstEigenTest, RefusesMatricesItCannotDecompose) {
  const char* head =
      "ert_Error void est_eigenSym( ets_FloatMat& sA, ebs_FloatArr& valueArrA, ets_FloatMat& "
      "vecMatA, int32 "
      "firstA, int32 countA, int32 zeroTailA ): ";
  ebs_FloatArr values;
  ets_FloatMat vectors;
  ets_FloatMat one = ets_matOf({{4}});
  EXPECT_EQ(ebs_errorText([&] { est_eigenSym(one, values, vectors, 0, -1, 0); }),
            std::string(head) + "matrix size 1 is below 2");
  ets_FloatMat wide = ets_matOf({{1, 2, 3}, {2, 1, 0}});
  EXPECT_EQ(ebs_errorText([&] { est_eigenSym(wide, values, vectors, 0, -1, 0); }),
            std::string(head) + "not a square matrix");
}

}  // namespace
