// Vector arrays, dense matrices and the solvers. The numeric results are
// checked against NumPy/LAPACK in float64 (ets_numpy_reference.py, run under
// the system's python3) on random well-conditioned matrices.

#include "vision/ets/ets_float_mat.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_numpy_testing.h"
#include "vision/ets/ets_solvers.h"

namespace {

// gtest builds a new fixture object for each test, so ets_init() runs once per test and many times
// in one process; it has to bear repeated calls.
class EtsFloatMatTest : public testing::Test {
 protected:
  void SetUp() override { ets_init(); }
};

ets_FloatVec vec(std::initializer_list<float> valuesA) { return ets_vecOf(valuesA); }

// The inner lists may differ in length: RaggedRowsAreRefused builds {{1, 2}, {3}} this way.
ets_FloatMat mat(std::initializer_list<std::initializer_list<float>> rowsA) {
  return ets_matOf(rowsA);
}

// Lists the elements row by row, each row at its own length, so {{1, 2}, {3}} becomes 1, 2, 3. The
// shape is lost: a 1 x 3 and a 3 x 1 matrix flatten alike, so a test that cares about the shape
// must check it separately.
template <class T>
std::vector<double> flat(const T& valueA) {
  return ets_flat(valueA);
}

// Sends the whole batch in one call; answer i belongs to request i.
std::vector<std::vector<double>> numpyAnswers(const std::vector<std::string>& requestsA) {
  return ets_numpyAnswers(ETS_NUMPY_REFERENCE, requestsA);
}

// Callers append the result straight after a word or a count, so the text has to bring its own
// leading separator.
std::string numbers(const std::vector<double>& valuesA) { return ets_numbers(valuesA); }

// Float32 agreement with a float64 reference, relative to the result's scale.
void expectNear(const std::vector<double>& oursA, const std::vector<double>& referenceA,
                const std::string& whatA) {
  // ASSERT returns from this helper only. A size mismatch therefore skips the loop, which would
  // index past the shorter vector, and the calling test goes on with its next check.
  ASSERT_EQ(oursA.size(), referenceA.size()) << whatA;
  // Starting at 1 makes the tolerance absolute for small results: with no reference element above
  // 1 in magnitude it is 2e-5, with a largest element of 64 it is 1.28e-3 for all elements, the
  // small ones included.
  double scale = 1;
  for (double value : referenceA) scale = std::max(scale, std::fabs(value));
  for (size_t i = 0; i < oursA.size(); ++i) {
    EXPECT_NEAR(oursA[i], referenceA[i], 2e-5 * scale) << whatA << " element " << i;
  }
}

// Random matrices with a fixed seed: diagonally dominant general matrices,
// symmetric positive definite ones, and triangular ones with diagonals in [1, 2].
struct RandomMats {
  // One generator feeds all the builders, so the values depend on the order of the calls: a draw
  // added in the middle of a test changes everything drawn after it. The distribution's algorithm
  // is left to the standard library, so another library may give other matrices from the same
  // seed.
  std::mt19937 generator{20261227};
  std::uniform_real_distribution<float> uniform{-1, 1};

  // Adding nA to the diagonal keeps it from being outweighed by its row: for nA = 3 the diagonal
  // lies in [2, 4), while the two other entries add up to at most 2 in magnitude.
  ets_FloatMat general(int32 nA) {
    ets_FloatMat m(nA, nA);
    for (int32 i = 0; i < nA; ++i) {
      for (int32 j = 0; j < nA; ++j) m[i][j] = uniform(generator) + (i == j ? nA : 0);
    }
    return m;
  }
  // b times its transpose is symmetric with no negative eigenvalue, whatever b is. The 1 added to
  // the diagonal lifts each eigenvalue by 1, so apart from rounding the smallest is at least 1 and
  // the Cholesky pivots stay well above the solver's threshold.
  ets_FloatMat positiveDefinite(int32 nA) {
    const ets_FloatMat b = general(nA);
    ets_FloatMat m = b * b.transpose();
    for (int32 i = 0; i < nA; ++i) m[i][i] += 1;
    return m;
  }
  ets_FloatMat lower(int32 nA) {
    ets_FloatMat m(nA, nA);
    for (int32 i = 0; i < nA; ++i) {
      for (int32 j = 0; j < nA; ++j) {
        // The diagonal is 1.5 plus or minus at most 0.5, far above the 1e-8 below which the
        // solvers lower their flag. The zeros above it must be exact, because the whole matrix is
        // sent to the reference for a general inverse.
        m[i][j] = j < i ? uniform(generator) : j == i ? 1.5f + 0.5f * uniform(generator) : 0;
      }
    }
    return m;
  }
  ets_FloatVec vector(int32 nA) {
    ets_FloatVec v;
    for (int32 i = 0; i < nA; ++i) v.append(uniform(generator));
    return v;
  }
};

// Only the height is sent ahead of the elements, so this form suits square matrices: the reader
// can take height times height numbers and treat what follows as the right side. The Householder
// request has a 5 x 3 matrix and builds its own text with both dimensions.
std::string request(const char* opA, const ets_FloatMat& mA) {
  return std::string(opA) + " " + std::to_string(mA.height()) + numbers(flat(mA));
}

// Works in two phases: the loops compute our results and collect the matching requests, then one
// call to the reference answers them all. The flags are checked at once, the numbers only at the
// end, which is why each check carries a text naming its operation and size.
TEST_F(EtsFloatMatTest, AgreesWithNumPy) {
  RandomMats random;
  struct Check {
    std::string what;
    std::vector<double> ours;
  };
  std::vector<std::string> requests;
  std::vector<Check> checks;
  // Pushes onto both vectors together so that requests[i] and checks[i] stay a pair; the final
  // loop matches them with the answers by index alone.
  auto add = [&](const std::string& requestA, const std::string& whatA,
                 const std::vector<double>& oursA) {
    requests.push_back(requestA);
    checks.push_back({whatA, oursA});
  };
  for (int32 n : {1, 2, 3, 5, 8}) {
    const std::string size = " n=" + std::to_string(n);
    // Starts false so that the first inverse has to raise the flag itself.
    bool success = false;
    const ets_FloatMat a = random.general(n);
    add(request("inv", a), "inverse" + size, flat(a.inverse(&success)));
    EXPECT_TRUE(success);
    ets_DoubleMat d;
    d.size(n, n);
    for (int32 i = 0; i < n; ++i) {
      // Widening float to double is exact, so d holds the same matrix as a and the request made
      // from a serves the double inverse too.
      for (int32 j = 0; j < n; ++j) d[i][j] = a[i][j];
    }
    const ets_DoubleMat dInv = d.inverse(&success);
    EXPECT_TRUE(success);
    ets_FloatMat dInvFloat;
    // The double result is narrowed by the ebs_Object assignment, so this check covers that
    // conversion as well as the inverse.
    dInvFloat = static_cast<const ebs_Object&>(dInv);
    add(request("inv", a), "double inverse" + size, flat(dInvFloat));

    const ets_FloatVec b = random.vector(n);
    // The right side follows the matrix directly: for n = 2 the request carries four matrix
    // elements and then two of b.
    add(request("solve", a) + numbers(flat(b)), "solve" + size, flat(a.solve(b, &success)));
    EXPECT_TRUE(success);

    const ets_FloatMat spd = random.positiveDefinite(n);
    // The decomposition can only lower the flag, so it must go in as true, whatever solve() left
    // there.
    success = true;
    add(request("chol", spd), "cholesky" + size, flat(ets_choleskyDecompose(spd, &success)));
    EXPECT_TRUE(success);

    const ets_FloatMat lower = random.lower(n);
    add(request("inv", lower), "lower inverse" + size,
        flat(ets_lowerTriangularInverse(lower, &success)));
    EXPECT_TRUE(success);
    // Transposing keeps the diagonal in [1, 2], so the upper matrix is as well conditioned as the
    // lower one.
    const ets_FloatMat upper = lower.transpose();
    // The upper inverse ANDs into the flag; without this reset, a failure of the lower inverse
    // would be reported a second time here.
    success = true;
    add(request("inv", upper), "upper inverse" + size,
        flat(ets_upperTriangularInverse(upper, &success)));
    EXPECT_TRUE(success);
    // Back substitution has no flag and must agree with a general solve, since the entries below
    // the diagonal are exact zeros.
    add(request("solve", upper) + numbers(flat(b)), "back substitution" + size,
        flat(ets_backSubstitution(upper, b)));
  }
  // Householder steps on a 5 x 3 matrix, each column from each row.
  for (int32 col = 0; col < 3; ++col) {
    for (int32 row = 0; row < 5; ++row) {
      // The constructor takes the width first, so this is 5 rows of 3, whereas the request text
      // below gives the height first.
      ets_FloatMat a(3, 5), v, w;
      for (int32 i = 0; i < 5; ++i) a[i] = random.vector(3);
      // The request must be built before the call: the Householder step changes a in place, and
      // the reference needs the matrix as it was.
      const std::string req =
          "house 5 3 " + std::to_string(col) + " " + std::to_string(row) + numbers(flat(a));
      ets_householderZeroRowLeftOf(a, col, row, v, w);
      std::vector<double> ours = flat(a);
      const std::vector<double> scaledV = flat(v);
      // The reference answers with the 15 matrix elements followed by those of v, so ours are
      // joined in the same order.
      ours.insert(ours.end(), scaledV.begin(), scaledV.end());
      add(req, "householder col " + std::to_string(col) + " row " + std::to_string(row), ours);
      // The step keeps the entry at row and clears the column beneath it: for row = 1 the rows 2,
      // 3 and 4 must be zero, for row = 4 there is nothing to check. The entries are differences
      // of rounded floats, hence a tolerance instead of equality.
      for (int32 i = row + 1; i < 5; ++i) EXPECT_NEAR(a[i][col], 0, 1e-6) << "zeroed below row";
    }
  }
  const auto answers = numpyAnswers(requests);
  for (size_t i = 0; i < checks.size(); ++i) expectNear(checks[i].ours, answers[i], checks[i].what);
}

// ---------------------------------------------------------------- solvers

TEST_F(EtsFloatMatTest, CholeskyAndTheFlags) {
  bool success = true;
  const ets_FloatMat l = ets_choleskyDecompose(mat({{4, 2}, {2, 3}}), &success);
  EXPECT_TRUE(success);
  // By hand: the first diagonal is the root of 4, which is 2; below it stands 2 / 2 = 1; the last
  // diagonal is the root of 3 - 1 * 1 = 2. The root is taken in float here because the result is
  // compared exactly.
  EXPECT_EQ(flat(l), (std::vector<double>{2, 0, 1, std::sqrt(2.0f)}));
  success = true;
  // Symmetric but not positive definite: after the first column, 1 - 2 * 2 = -3 is left on the
  // diagonal, which has no real root.
  ets_choleskyDecompose(mat({{1, 2}, {2, 1}}), &success);
  EXPECT_FALSE(success);
  // The decomposition never raises the flag; the lower inverse sets it and
  // the upper inverse ANDs into it.
  success = false;
  ets_choleskyDecompose(mat({{4, 2}, {2, 3}}), &success);
  EXPECT_FALSE(success);
  // The flag comes in false from the line above, so true here proves that the lower inverse sets
  // it.
  ets_lowerTriangularInverse(mat({{2, 0}, {1, 1}}), &success);
  EXPECT_TRUE(success);
  ets_lowerTriangularInverse(mat({{0, 0}, {1, 1}}), &success);
  EXPECT_FALSE(success);
  success = false;
  ets_upperTriangularInverse(mat({{2, 1}, {0, 1}}), &success);
  EXPECT_FALSE(success);
  success = true;
  ets_upperTriangularInverse(mat({{2, 1}, {0, 1e-9f}}), &success);
  EXPECT_FALSE(success);
  // A diagonal below 1e-8 in magnitude lowers the flags; the float nearest
  // to 1e-8 lies just below it.
  const float tiny = 1e-8f;
  success = true;
  // The factor's diagonal is the root of the matrix entry, so the square of tiny goes in to make
  // the factor's diagonal come out as tiny.
  ets_choleskyDecompose(mat({{tiny * tiny, 0}, {0, 1}}), &success);
  EXPECT_FALSE(success);
  ets_lowerTriangularInverse(mat({{tiny}}), &success);
  EXPECT_FALSE(success);
  success = true;
  ets_upperTriangularInverse(mat({{tiny}}), &success);
  EXPECT_FALSE(success);
  // The flag pointer is optional; these calls only have to return without throwing.
  ets_choleskyDecompose(mat({{1}}), nullptr);
  ets_lowerTriangularInverse(mat({{1}}), nullptr);
}

TEST_F(EtsFloatMatTest, SolverShapeErrors) {
  // With height 2 and width 3, column 3 and row 3 are the first refused values: a column must lie
  // below the width, but a row may equal the height, as the zero-column test shows.
  ets_FloatMat a = mat({{1, 2, 3}, {4, 5, 6}}), v = mat({{7}}), w = mat({{8}});
  const struct {
    std::function<void()> action;
    std::string text;
  } cases[] = {
      {[&] { ets_householderZeroRowLeftOf(a, 3, 0, v, w); },
       "ert_RangeError ets_householderZeroRowLeftOf( ) : index out of bounds"},
      {[&] { ets_householderZeroRowLeftOf(a, -1, 0, v, w); },
       "ert_RangeError ets_householderZeroRowLeftOf( ) : index out of bounds"},
      {[&] { ets_householderZeroRowLeftOf(a, 0, 3, v, w); },
       "ert_RangeError ets_householderZeroRowLeftOf( ) : index out of bounds"},
      {[&] { ets_choleskyDecompose(a, nullptr); },
       "ert_RangeError ets_FloatMat& ets_choleskyDecompose() : not a square matrix"},
      {[&] { ets_choleskyDecompose(ets_FloatMat(), nullptr); },
       "ert_RangeError ets_FloatMat& ets_choleskyDecompose() : matrix size is zero"},
  };
  // ebs_errorText() runs the action and returns the exception's class and message, or an empty
  // string when nothing was thrown, which is what the checks against "" rely on.
  for (const auto& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text);
  // Shapes the routines would read outside of.
  EXPECT_NE(ebs_errorText([&] { ets_backSubstitution(a, vec({1, 2})); }), "");
  // The matrix is fine here; it is the right side that has one element too few.
  EXPECT_NE(ebs_errorText([&] { ets_backSubstitution(mat({{1, 0}, {0, 1}}), vec({1})); }), "");
  // The transpose is 3 high and 2 wide: a lower matrix may be wider than high, but not higher than
  // wide.
  EXPECT_NE(ebs_errorText([&] { ets_lowerTriangularInverse(a.transpose(), nullptr); }), "");
  EXPECT_NE(ebs_errorText([&] { ets_upperTriangularInverse(a, nullptr); }), "");
  // A lower matrix wider than high is read inside its rows only: its result
  // has its width and height, the columns past the height 0.
  bool success = false;
  const ets_FloatMat wide = ets_lowerTriangularInverse(mat({{2, 0, 7}, {1, 4, 7}}), &success);
  EXPECT_TRUE(success);
  // By hand, for the leading 2 x 2 part: 1 / 2 = 0.5, 1 / 4 = 0.25 and -1 / (2 * 4) = -0.125. The
  // 7s do not enter the result.
  EXPECT_EQ(flat(wide), (std::vector<double>{0.5, 0, 0, -0.125, 0.25, 0}));
}

// Column 0 holds only zeros from row 1 down, so there is no direction to reflect along. The 9 in v
// and the 8 in w are markers of the wrong shape: a resize or a write would show.
TEST_F(EtsFloatMatTest, HouseholderOnAZeroColumnChangesNothing) {
  ets_FloatMat a = mat({{1, 5}, {0, 6}, {0, 7}});
  ets_FloatMat v = mat({{9}}), w = mat({{8}});
  ets_householderZeroRowLeftOf(a, 0, 1, v, w);
  EXPECT_EQ(flat(a), (std::vector<double>{1, 5, 0, 6, 0, 7}));
  EXPECT_EQ(flat(v), std::vector<double>{9});
  EXPECT_EQ(flat(w), std::vector<double>{8});
  // rowA = height: nothing below to zero.
  ets_householderZeroRowLeftOf(a, 1, 3, v, w);
  EXPECT_EQ(flat(v), std::vector<double>{9});
}

TEST_F(EtsFloatMatTest, BackSubstitutionOfAZeroDiagonalIsNotFinite) {
  const ets_FloatVec x = ets_backSubstitution(mat({{1, 1}, {0, 0}}), vec({1, 1}));
  // The last row gives x[1] = 1 / 0, an infinity. With no flag to look at, a caller learns of a
  // zero diagonal only from such values.
  EXPECT_FALSE(std::isfinite(x[1]));
}

// ---------------------------------------------------------------- dense matrices

TEST_F(EtsFloatMatTest, InverseAndSolve) {
  bool success = false;
  // The zero in the first diagonal place forces an exchange, since elimination without pivoting
  // would divide by it. A swap is its own inverse, which makes the exact comparison possible.
  const ets_FloatMat swap = mat({{0, 1}, {1, 0}});
  EXPECT_EQ(flat(swap.inverse(&success)), flat(swap));
  EXPECT_TRUE(success);
  success = true;
  // Full pivoting takes the 4 first and leaves 1 - 2 * 2 / 4 = 0, an exact zero. That matters
  // because no tolerance is applied: a tiny remainder would count as a pivot.
  mat({{1, 2}, {2, 4}}).inverse(&success);
  EXPECT_FALSE(success);
  ets_FloatMat singular = mat({{1, 2}, {2, 4}});
  success = true;
  // Unlike inverse(), which returns the partly reduced matrix, invert() must leave its object as
  // it was when no inverse exists.
  singular.invert(&success);
  EXPECT_FALSE(success);
  EXPECT_EQ(flat(singular), (std::vector<double>{1, 2, 2, 4}));
  ets_FloatMat regular = mat({{2, 0}, {0, 4}});
  regular.invert(&success);
  EXPECT_TRUE(success);
  EXPECT_EQ(flat(regular), (std::vector<double>{0.5, 0, 0, 0.25}));
  // The first row says 2 * x1 = 4 and the second x0 = 3, so x is (3, 2). The zero at the top left
  // again needs an exchange.
  EXPECT_EQ(flat(mat({{0, 2}, {1, 0}}).solve(vec({4, 3}), &success)), (std::vector<double>{3, 2}));
  EXPECT_TRUE(success);
  mat({{1, 1}, {1, 1}}).solve(vec({1, 2}), &success);
  EXPECT_FALSE(success);
  // A NaN entry is never a pivot.
  mat({{NAN}}).inverse(&success);
  EXPECT_FALSE(success);
}

// The texts are compared in full, so a changed word, blank or quoted signature in a message fails
// this test.
TEST_F(EtsFloatMatTest, Messages) {
  const ets_FloatMat wide = mat({{1, 2, 3}, {4, 5, 6}});
  const ets_FloatMat square = mat({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const std::string inverse =
      "ert_Error ets_FloatMat ets_FloatMat::inverse( bool* successPtrA ) const: ";
  const std::string solve =
      "ert_Error ets_FloatVec ets_FloatMat::solve( const ets_FloatVec& vecA, bool* successPtrA ) "
      "const: ";
  const struct {
    std::function<void()> action;
    std::string text;
  } cases[] = {
      {[&] { wide.inverse(nullptr); }, inverse + "not a square matrix"},
      {[&] { ets_FloatMat().inverse(nullptr); }, inverse + "matrix size is zero"},
      {[&] { ets_DoubleMat().inverse(nullptr); },
       "ert_Error ets_DoubleMat ets_DoubleMat::inverse( bool* successPtrA ) const: matrix size is "
       "zero"},
      {[&] {
         wide.solve(vec({1, 2}), nullptr);
       },
       solve + "not a square matrix"},
      {[&] { ets_FloatMat().solve(vec({}), nullptr); }, solve + "matrix size is zero"},
      {[&] {
         // The matrix is square, so the vector's length is the only thing left to refuse.
         square.solve(vec({1, 2}), nullptr);
       },
       solve + "matrix size differs from vector size"},
      {[&] {
         // The message gives height x width, the reverse of the constructor's argument order.
         wide* mat({{1, 2}, {3, 4}});
       },
       "ert_Error ets_FloatMat ets_FloatMat::operator*( const ets_FloatMat& floatMatA ) const: "
       "matrix multiplication is not possible due to wrong matrix dimensions: this matrix is 2 x "
       "3, given matrix is 2 x 2"},
      {[&] { wide.column(3); },
       "ert_RangeError ets_FloatVec ets_FloatMat::column( int32 indexA ) const: index '3' out of "
       "range [0, 3]"},
      {[&] {
         // wide is const, so the writing overload is called on a temporary copy. Index 0 is valid,
         // which leaves the column's length as the error.
         ets_FloatMat(wide).column(0, vec({1, 2, 3}));
       },
       "ert_RangeError void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): "
       "colA.size() '3' and height() '2' differ"},
      {[&] {
         ets_FloatMat(wide).column(-1, vec({1, 2}));
       },
       "ert_RangeError void ets_FloatMat::column( int32 indexA, const ebs_FloatArr& colA ): index "
       "'-1' out of range [0, 3]"},
      {[&] {
         ets_FloatMat m;
         // A plain vector array is refused as a source for a matrix, while ArraysAndEquality shows
         // the opposite direction working. The cast on the left sends the call through the virtual
         // assignment.
         static_cast<ebs_Object&>(m) = static_cast<const ebs_Object&>(ets_FloatVecArr(1));
       },
       "ert_Error ebs_Object& ets_FloatMat::operator=( const ebs_Object& objectA ) : cannot "
       "convert class 'ets_FloatVecArr&' into 'ets_FloatMat&'"},
      {[&] {
         ets_DoubleMat m;
         // Double narrows into float, but a float matrix does not widen into a double one.
         static_cast<ebs_Object&>(m) = static_cast<const ebs_Object&>(wide);
       },
       "ert_Error ebs_Object& ets_DoubleMat::operator=( const ebs_Object& objectA ) : cannot "
       "convert class 'ets_FloatMat&' into 'ets_DoubleMat&'"},
      {[&] {
         ets_FloatVecArr a;
         static_cast<ebs_Object&>(a) = static_cast<const ebs_Object&>(vec({1}));
       },
       "ert_Error ebs_Object& ets_FloatVecArr::operator=( const ebs_Object& objectA ): cannot "
       "convert class 'ets_FloatVec&' into 'ets_FloatVecArr&'"},
      {[&] { ets_FloatVecArr(2).map(vec({1})); },
       "ert_Error const ets_VectorMap& ets_FloatVecArr::map( const ets_FloatVec& inVecA, "
       "ets_FloatVec& outVecA ) const:\nFunction is not available in ets_FloatVecArr"},
  };
  for (const auto& c : cases) EXPECT_EQ(ebs_errorText(c.action), c.text);
  // A vector shorter than the rows is refused, a longer one is read over the rows.
  EXPECT_NE(ebs_errorText([&] { wide* vec({1, 2}); }), "");
  // 1 + 2 + 3 = 6 and 4 + 5 + 6 = 15; the fourth element, 9, lies past the row's size and is
  // ignored.
  EXPECT_EQ(flat(wide * vec({1, 1, 1, 9})), (std::vector<double>{6, 15}));
}

// Rows of different sizes, set one by one, are refused by every operation
// that would index them by the width.
TEST_F(EtsFloatMatTest, RaggedRowsAreRefused) {
  // Row 0 sets the width to 2, so element (1, 1) is the one an operation would read outside of its
  // row.
  ets_FloatMat ragged = mat({{1, 2}, {3}});
  ets_FloatMat v, w;
  const std::function<void()> actions[] = {
      [&] { ragged.inverse(nullptr); },
      [&] {
        ragged.solve(vec({1, 2}), nullptr);
      },
      [&] { ragged.transpose(); },
      [&] { ragged.column(1); },
      [&] {
        ragged.column(1, vec({1, 2}));
      },
      [&] { ragged.fill(0); },
      [&] {
        // The other factor has the 2 rows that a width of 2 asks for, so the short row is the only
        // reason to refuse.
        ragged* mat({{1}, {2}});
      },
      [&] { ets_choleskyDecompose(ragged, nullptr); },
      [&] { ets_lowerTriangularInverse(ragged, nullptr); },
      [&] { ets_upperTriangularInverse(ragged, nullptr); },
      [&] {
        ets_backSubstitution(ragged, vec({1, 2}));
      },
      [&] { ets_householderZeroRowLeftOf(ragged, 1, 0, v, w); },
  };
  for (const auto& action : actions) EXPECT_NE(ebs_errorText(action), "");
  // column(), fill() and the Householder step write in place, and all actions share this one
  // matrix; it can only be unchanged if the rows are checked before the first write.
  EXPECT_EQ(flat(ragged), (std::vector<double>{1, 2, 3}));
}

TEST_F(EtsFloatMatTest, Arithmetic) {
  const ets_FloatMat a = mat({{1, 2, 3}, {4, 5, 6}});
  // The first row gives 1 + 3 = 4 and 2 + 3 = 5, the second 4 + 6 = 10 and 5 + 6 = 11.
  EXPECT_EQ(flat(a * mat({{1, 0}, {0, 1}, {1, 1}})), (std::vector<double>{4, 5, 10, 11}));
  EXPECT_EQ(flat(a.transpose()), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(flat(mat({{1}, {2}, {3}}).transpose()), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(flat(a + a), (std::vector<double>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(flat(a - a * 2.0f), (std::vector<double>{-1, -2, -3, -4, -5, -6}));
  // The argument has one row where two are needed.
  EXPECT_NE(ebs_errorText([&] { a + mat({{1, 2, 3}}); }), "");
  EXPECT_EQ(flat(a.column(1)), (std::vector<double>{2, 5}));
  ets_FloatMat b(a);
  b.column(2, vec({7, 8}));
  EXPECT_EQ(flat(b), (std::vector<double>{1, 2, 7, 4, 5, 8}));
  ets_FloatMat identity;
  identity.setIdentity(2);
  EXPECT_EQ(flat(identity), (std::vector<double>{1, 0, 0, 1}));
  identity.fill(3);
  EXPECT_EQ(flat(identity), (std::vector<double>{3, 3, 3, 3}));
  // As a vector map, in place too.
  ets_FloatVec v = vec({1, 0, 1});
  // Input and output are the same vector, and its size drops from 3 to 2, so the product must be
  // complete before the output is overwritten: 1 + 3 = 4 and 4 + 6 = 10.
  a.map(v, v);
  EXPECT_EQ(flat(v), (std::vector<double>{4, 10}));
}

TEST_F(EtsFloatMatTest, ArraysAndEquality) {
  ets_FloatVecArr two(2), one(1);
  two[0] = vec({1, 2});
  one[0] = vec({1, 2});
  // The first rows are equal, but two has a second, empty row: the count alone makes them differ.
  EXPECT_FALSE(two == static_cast<const ebs_Object&>(one));
  one = two;
  EXPECT_TRUE(two == static_cast<const ebs_Object&>(one));
  // A matrix is kind of a vector array: the array takes its rows.
  ets_FloatVecArr rows;
  static_cast<ebs_Object&>(rows) = static_cast<const ebs_Object&>(mat({{1, 2}, {3, 4}}));
  EXPECT_EQ(rows.size(), 2);
  // Equality asks for the kind of the object and not its exact class, so an array equals a matrix
  // with the same rows.
  EXPECT_TRUE(rows == static_cast<const ebs_Object&>(mat({{1, 2}, {3, 4}})));
  EXPECT_FALSE(rows == static_cast<const ebs_Object&>(mat({{1, 2}, {3, 5}})));
  // Double matrices narrow into float matrices.
  ets_DoubleMat d;
  d.setIdentity(2);
  // 0.25 is exact in float, so the narrowed value can be compared with equality.
  d[0][1] = 0.25;
  ets_FloatMat f;
  f = static_cast<const ebs_Object&>(d);
  EXPECT_EQ(flat(f), (std::vector<double>{1, 0.25, 0, 1}));
  EXPECT_EQ(flat(f * vec({2, 4})), (std::vector<double>{3, 4}));
}

TEST_F(EtsFloatMatTest, Records) {
  // The older headerless body, ascii and binary.
  ets_FloatMat legacy;
  // The body starts at the size, with neither class id nor version ahead of it.
  ebs_readRecord(esm_IO_ASCII,
                 "size = 2 ( ets_FloatVec size = 2 ( 1, 2 ), ets_FloatVec size = 2 ( 3, 4 ) )",
                 legacy);
  EXPECT_EQ(flat(legacy), (std::vector<double>{1, 2, 3, 4}));
  // In order: the row count, the row's class id, the row's element count and the bits of its one
  // float.
  ebs_readRecord(esm_IO_BINARY, le32(1) + binaryClassId(0x1014) + le32(1) + le32(0x3f800000),
                 legacy);
  EXPECT_EQ(flat(legacy), std::vector<double>{1});
  // Blanks, line ends and comments between the items.
  ets_FloatVecArr arr;
  ebs_readRecord(esm_IO_ASCII,
                 "ets_FloatVecArr ets_FloatVecArr version = 1.00\n# two rows\nsize = 2 (\n"
                 "ets_FloatVec size = 1 ( 1 ) ,\n  ets_FloatVec size = 0 ( ) )",
                 arr);
  EXPECT_EQ(arr.size(), 2);
  // A newer version fails before the array changes.
  EXPECT_NE(ebs_errorText([&] {
              // This record has no rows, so had it been accepted, arr would be empty afterwards;
              // the size of 2 below shows that the version is checked first.
              ebs_readRecord(esm_IO_ASCII,
                             "ets_FloatVecArr ets_FloatVecArr version = 1.01 \nsize = 0 (\n )",
                             arr);
            }),
            "");
  EXPECT_EQ(arr.size(), 2);
  // Rows of different sizes are refused, naming the class, and leave the
  // matrix as it was.
  const std::string ragged =
      "ets_FloatMat ets_FloatVecArr version = 1.00 \nsize = 2 (\nets_FloatVec size = 2 ( 1, 2 ), "
      "\nets_FloatVec size = 1 ( 3 ) )";
  ets_FloatMat m = mat({{5}});
  EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, ragged, m); }),
            "ert_Error esm_InStream& ets_FloatMat::read( esm_InStream& inA ): row 1 has 1 "
            "elements, row 0 has 2");
  // Comparing whole records covers the shape as well as the elements, which flat() would not.
  EXPECT_EQ(ebs_record(esm_IO_BINARY, m), ebs_record(esm_IO_BINARY, mat({{5}})));
  ets_DoubleMat dm;
  // An empty first row makes the width 0, yet the longer second row must still be refused.
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             "ets_DoubleMat ets_DoubleVecArr version = 1.00 \nsize = 2 (\n"
                             "ets_DoubleVec size = 0 ( ), \nets_DoubleVec size = 1 ( 3 ) )",
                             dm);
            }),
            "");
  // The same rows in a plain vector array are a set of vectors, not a matrix.
  ets_FloatVecArr set;
  ebs_readRecord(esm_IO_ASCII,
                 "ets_FloatVecArr ets_FloatVecArr version = 1.00 \nsize = 2 (\nets_FloatVec size "
                 "= 2 ( 1, 2 ), \nets_FloatVec size = 1 ( 3 ) )",
                 set);
  EXPECT_EQ(set.size(), 2);
}

}  // namespace
