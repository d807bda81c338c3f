// Kalman filters: the worked scalar update, the gain errors, the coefficient
// order rule, measurement limits and index checks, the square-root filter's
// conversions, alternation and transition checks, records, and the three
// filters against an independent NumPy filter over random linear systems
// (est_kalman_reference.py).

#include "vision/est/est_kalman.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/est/est_library.h"
#include "vision/ets/ets_numpy_testing.h"

namespace {

class EstKalmanTest : public testing::Test {
 protected:
  // gtest builds a new fixture for each test, so est_init() runs before every test body and has to
  // tolerate repeated calls within one process.
  void SetUp() override { est_init(); }
};

// A linear system of n states and m measurements with the transition and
// process noise fixed (order 1: the coefficient 0 of every polynomial).
void configure(est_Kalman& filterA, const ets_FloatMat& fA, const ets_FloatMat& qA,
               const ets_FloatMat& p0A, const ets_FloatMat& rA, const ets_FloatVec& x0A) {
  const int32 n = fA.height();
  // setSizes() comes first because it zeroes every member and sizes the coefficient arrays indexed
  // below. Order 1 makes F and Q constant: coefficient 0 is used and the time step has no effect
  // on them.
  filterA.setSizes(n, rA.height(), 0, 1, 1, 0);
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) {
      // The n x n array is flattened row by row: for n = 2, F[0][1] goes to entry 1 and F[1][0] to
      // entry 2.
      filterA.transCoeffE[i * n + j][0] = fA[i][j];
      filterA.procNoiseCovCoeffE[i * n + j][0] = qA[i][j];
    }
  }
  filterA.initStateCovE = p0A;
  // P is set along with P0 because the filters start from different members: the square-root
  // filter's initialize() derives Rx from P0, while the regular and sequential filters work on the
  // running P.
  filterA.stateCovE = p0A;
  filterA.mexNoiseCovE = rA;
  filterA.stateE = x0A;
}

ets_FloatMat scalar(float valueA) { return ets_matOf({{valueA}}); }

// With H = 1, P = 4 and R = 1, S = 4 + 1 = 5 and the gain is 4 / 5 = 0.8. The innovation is 3 - 0
// = 3, so x becomes 0.8 * 3 = 2.4 and P becomes (1 - 0.8) * 4 = 0.8.
TEST_F(EstKalmanTest, ScalarMeasurementUpdate) {
  est_KalmanReg filter;
  configure(filter, scalar(1), scalar(0), scalar(4), scalar(1), ets_vecOf({0}));
  filter.setAbsMex(3, ets_vecOf({1}));
  EXPECT_TRUE(filter.mexsUpdate());
  EXPECT_FLOAT_EQ(filter.gainE[0][0], 0.8f);
  EXPECT_FLOAT_EQ(filter.stateE[0], 2.4f);
  EXPECT_FLOAT_EQ(filter.stateCovE[0][0], 0.8f);
  // The update consumes its measurements. If the count stayed at 1, the next cycle would fold the
  // same value in twice.
  EXPECT_EQ(filter.mexCountE, 0);
  // Nothing measured: nothing changes.
  EXPECT_TRUE(filter.mexsUpdate());
  EXPECT_FLOAT_EQ(filter.stateE[0], 2.4f);
}

TEST_F(EstKalmanTest, AZeroGainDenominatorWarnsAndThrows) {
  est_KalmanReg filter;
  // P = 0 and R = 0 give S = 0, so the scalar gain would divide by zero.
  configure(filter, scalar(1), scalar(0), scalar(0), scalar(0), ets_vecOf({0}));
  filter.setAbsMex(3, ets_vecOf({1}));
  // Capturing starts after setAbsMex(), so the list compared below holds just what mexsUpdate()
  // reports.
  WarningCapture warnings;
  EXPECT_EQ(ebs_errorText([&] { filter.mexsUpdate(); }),
            "ert_Error Kalman: mexsUpdate: gain comp.: non-invertible!");
  EXPECT_EQ(WarningCapture::texts(),
            std::vector<std::string>{"est_KalmanReg::mexsUpdate() : the denominator of the "
                                     "kalman gain is poorly conditioned"});
  // A singular S of two measurements fails in the inversion.
  est_KalmanReg two;
  // With P0 = 0 the term H P H^T vanishes and S equals R, a 2 x 2 zero matrix, which has no
  // inverse.
  configure(two, scalar(1), scalar(0), scalar(0), ets_matOf({{0, 0}, {0, 0}}), ets_vecOf({0}));
  two.setAbsMex(1, ets_vecOf({1}));
  two.setAbsMex(2, ets_vecOf({1}));
  EXPECT_EQ(ebs_errorText([&] { two.mexsUpdate(); }),
            "ert_Error Kalman: mexsUpdate: gain comp.: non-invertible!");
}

TEST_F(EstKalmanTest, OrderCountsTheCoefficientsUsed) {
  struct Case {
    int32 order;
    std::vector<float> coeffs;
    float dT;
    float f;
  };
  // Worked at dT = 3: the first case gives 1 + 0 * 3 = 1, where counting the 5 would give 46. The
  // second stops at 1 instead of 7. The third has order 2 but two values, both of them used: 1 + 2
  // * 3 = 7. Order 0 uses no coefficient, so F is 0.
  const Case cases[] = {
      {2, {1, 0, 5}, 3, 1},  // the third value takes no part
      {1, {1, 2}, 3, 1},
      {2, {1, 2}, 3, 7},
      {0, {4, 2}, 3, 0},
  };
  for (const Case& c : cases) {
    est_KalmanReg filter;
    filter.setSizes(1, 1, 0, c.order, 1, 0);
    // Emptying the vector first lets its length differ from the order + 1 values that setSizes()
    // provides, as the third case needs.
    filter.transCoeffE[0].size(0);
    for (float value : c.coeffs) filter.transCoeffE[0].append(value);
    filter.stateCovE = scalar(1);
    filter.timeUpdate(c.dT);
    EXPECT_FLOAT_EQ(filter.transE[0][0], c.f) << c.order;
  }
}

// F is cached per time step. A change to transCoeffE made directly, as here, shows up in transE
// once a clearly different dT arrives.
TEST_F(EstKalmanTest, TheTransitionIsRecomputedOnlyForANewTimeStep) {
  est_KalmanSeq filter;
  filter.setSizes(1, 1, 0, 2, 1, 0);
  filter.transCoeffE[0] = ets_vecOf({1, 2, 0});
  filter.stateCovE = scalar(1);
  // F( 1 ) = 1 + 2 * 1 = 3.
  filter.timeUpdate(1);
  EXPECT_FLOAT_EQ(filter.transE[0][0], 3);
  filter.transCoeffE[0] = ets_vecOf({5, 2, 0});
  filter.timeUpdate(1);
  // In float this sum is the next value above 1, not 1 itself, so the comparison of time steps
  // must have a tolerance. Recomputing here would give about 7 instead of the cached 3.
  filter.timeUpdate(1 + 1e-7f);
  EXPECT_FLOAT_EQ(filter.transE[0][0], 3);
  filter.timeUpdate(2);
  // The new step picks up the changed coefficients: 5 + 2 * 2 = 9.
  EXPECT_FLOAT_EQ(filter.transE[0][0], 9);
}

TEST_F(EstKalmanTest, MeasurementsBeyondMAreDroppedByEveryFilter) {
  est_KalmanReg reg;
  est_KalmanSeq seq;
  est_KalmanSRIF srif;
  for (est_Kalman* filter : std::vector<est_Kalman*>{&reg, &seq, &srif}) {
    // The 2 x 2 R sets m = 2, so of the five measurements below the last three are dropped.
    configure(*filter, scalar(1), scalar(1), scalar(4), ets_matOf({{1, 0}, {0, 1}}),
              ets_vecOf({0}));
    // Needed by the square-root filter, which builds Rx, zx and W here; for the other two the call
    // does nothing.
    filter->initialize();
    for (int32 i = 0; i < 5; ++i) filter->setAbsMex(1, ets_vecOf({1}));
    EXPECT_EQ(filter->mexCountE, 2) << filter->classId().name;
    EXPECT_EQ(filter->mexE.size(), 2);
    EXPECT_EQ(filter->mexMatE.height(), 2);
    WarningCapture warnings;
    // This update brings the count back to 0. Without it both slots would still be taken and the
    // array form below could store nothing.
    filter->mexsUpdate();
    filter->setAbsMex(ets_vecOf({1, 2, 3}), ets_matOf({{1}, {1}, {1}}));
    EXPECT_EQ(filter->mexCountE, 2);
    // The array form is shared by the three filters, so the expected text is the same for each of
    // them, class name included. One warning covers the whole call.
    EXPECT_EQ(WarningCapture::texts(),
              std::vector<std::string>{
                  "void est_KalmanReg::setAbsMex( const ets_FloatVec& absA, const ets_FloatMat& "
                  "cA ) : ignoring all measurements that exceed the max number 2"});
  }
}

TEST_F(EstKalmanTest, SetRChecksItsIndices) {
  est_KalmanReg reg;
  est_KalmanSeq seq;
  est_KalmanSRIF srif;
  for (est_Kalman* filter : std::vector<est_Kalman*>{&reg, &seq, &srif}) {
    filter->setSizes(1, 2, 0, 1, 1, 0);
    filter->setR(1, 1, 5);
    EXPECT_EQ(filter->mexNoiseCovE[1][1], 5);
    // R is 2 x 2, so valid indices are 0 and 1: the list tries one below, the first one past the
    // end and one far outside.
    for (int32 index : {-1, 2, 1000000}) {
      bool range = false;
      try {
        filter->setR(index, index, 1);
      } catch (const ert_RangeError&) {
        range = true;
      }
      EXPECT_TRUE(range) << filter->classId().name << " " << index;
    }
  }
  WarningCapture warnings;
  // The sequential filter uses the diagonal of R alone, so a stored off-diagonal value would have
  // no effect on the estimate. It is refused with a warning, not an exception, and the element
  // stays 0.
  seq.setR(0, 1, 7);
  EXPECT_EQ(seq.mexNoiseCovE[0][1], 0);
  EXPECT_EQ(WarningCapture::texts(),
            std::vector<std::string>{"est_KalmanSeq::setR( * ) : addressing an off-diagonal "
                                     "element in the measurement covariance matrix"});
}

TEST_F(EstKalmanTest, ResizingRKeepsItsEarlierValues) {
  est_KalmanReg filter;
  configure(filter, scalar(1), scalar(0), scalar(1), ets_matOf({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}),
            ets_vecOf({0}));
  EXPECT_EQ(ebs_errorText([&] { filter.resizeMexNoiseCov(4); }),
            "ert_Error void est_Kalman::resizeMexNoiseCov( int32 ) : can't blow up the "
            "measurement matrix to a size greater than the intial size.");
  // Shrinking R does not lower m, so three measurements still fit. After the cycle R is 3 x 3
  // again with its former third diagonal value 3, which shows that the cut part was kept aside.
  filter.resizeMexNoiseCov(2);
  EXPECT_EQ(filter.mexNoiseCovE.height(), 2);
  for (int32 i = 0; i < 3; ++i) filter.setAbsMex(1, ets_vecOf({1}));
  filter.mexsUpdate();
  EXPECT_EQ(filter.mexNoiseCovE.height(), 3);
  EXPECT_EQ(filter.mexNoiseCovE[2][2], 3);
  EXPECT_EQ(filter.mexNoiseCovE[1][1], 2);
}

TEST_F(EstKalmanTest, WrongSizedMeasurementRowsWarnAndAreFittedToTheState) {
  est_KalmanReg filter;
  const ets_FloatMat identity = ets_matOf({{1, 0}, {0, 1}});
  configure(filter, identity, identity, identity, scalar(1), ets_vecOf({1, 2}));
  WarningCapture warnings;
  // The row has three values for n = 2. Its third is cut, the prediction becomes 1 * 1 + 1 * 2 =
  // 3, and the innovation is 4 - 3 = 1.
  filter.setAbsMex(4, ets_vecOf({1, 1, 1}));
  EXPECT_EQ(WarningCapture::texts(),
            std::vector<std::string>{"void est_KalmanReg::setAbsMex( float absA, ets_FloatVec cA "
                                     "): jacobian of measurement equation has wrong size"});
  EXPECT_EQ(filter.mexMatE[0].size(), 2);
  EXPECT_FLOAT_EQ(filter.innovationE[0], 1);
}

TEST_F(EstKalmanTest, SquareRootConversionsRefuseNonDefiniteMatrices) {
  est_KalmanSRIF filter;
  // Each half of this test spoils one matrix and keeps the other valid, so the expected error does
  // not depend on which is converted first.
  configure(filter, scalar(1), scalar(1), scalar(1), scalar(-1), ets_vecOf({0}));
  EXPECT_EQ(ebs_errorText([&] { filter.initialize(); }),
            "ert_Error void est_KalmanSRIF::convertMexNoiseCov() : measurement covariance matrix "
            "is not decomposable");
  // This P0 is symmetric but indefinite: its determinant is 1 - 4 = -3, so it has no real
  // triangular square root even though its diagonal is positive.
  configure(filter, scalar(1), scalar(1), ets_matOf({{1, 2}, {2, 1}}), scalar(1),
            ets_vecOf({0, 0}));
  EXPECT_EQ(ebs_errorText([&] { filter.initialize(); }),
            "ert_Error void est_KalmanSRIF::convertInitStateNoiseCov() : initial state covariance "
            "matrix is not decomposable");
}

TEST_F(EstKalmanTest, ALinearSquareRootFilterNeedsItsStoredTransition) {
  est_KalmanSRIF filter;
  configure(filter, scalar(1), scalar(1), scalar(2), scalar(1), ets_vecOf({3}));
  filter.initialize();
  const std::string failed =
      "ert_Error void est_KalmanSRIF::invertTrans() : something went wrong inverting the "
      "transition function";
  // initialize() accepts the missing transition; the time update is what refuses it. The same
  // error follows for a 2 x 2 matrix with n = 1 and for a zero diagonal, which cannot be inverted.
  EXPECT_EQ(ebs_errorText([&] { filter.timeUpdate(1); }), failed);
  filter.transJacobianE = ets_matOf({{1, 0}, {0, 1}});
  EXPECT_EQ(ebs_errorText([&] { filter.timeUpdate(1); }), failed);
  filter.transJacobianE = scalar(0);
  EXPECT_EQ(ebs_errorText([&] { filter.timeUpdate(1); }), failed);
  filter.transJacobianE = scalar(1);
  // The earlier refusals leave the filter usable: once a proper transition is stored, the same
  // call goes through.
  filter.timeUpdate(1);
  EXPECT_EQ(filter.updateStateE, 2);
}

TEST_F(EstKalmanTest, SquareRootUpdatesAlternate) {
  est_KalmanSRIF filter;
  configure(filter, scalar(1), scalar(1), scalar(2), scalar(1), ets_vecOf({3}));
  filter.transJacobianE = scalar(1);
  filter.initialize();
  filter.mexsUpdate();
  // A tolerance is needed because x is solved back from Rx x = zx, which costs some rounding even
  // when nothing was measured.
  EXPECT_NEAR(filter.stateE[0], 3, 1e-5) << "no measurement leaves x";
  filter.timeUpdate(1);
  filter.setAbsMex(5, ets_vecOf({1}));
  WarningCapture warnings;
  // A second time update with no measurement update in between breaks the alternation. The filter
  // warns and runs mexsUpdate() itself, so the pending measurement 5 is used and not lost.
  filter.timeUpdate(1);
  EXPECT_EQ(WarningCapture::texts(),
            std::vector<std::string>{
                "void est_KalmanSRIF::timeUpdate( float ) : time/mex updates must alternate, "
                "trying automatic repair by running the skipped operation now!"});
  EXPECT_EQ(filter.mexCountE, 0) << "the skipped measurement update ran";
}

// A random linear system: upper triangular F, positive definite Q, P0 and R
// (R diagonal when diagonalA).
struct System {
  ets_FloatMat f, q, p0, r;
  ets_FloatVec x0;
  // h[k] holds the m measurement rows of step k and z[k] its m values, so both lists have one
  // entry per step.
  std::vector<ets_FloatMat> h;
  std::vector<ets_FloatVec> z;
};

// A A^T has no negative eigenvalue, and adding 0.5 to the diagonal lifts them all to at least 0.5,
// up to rounding. A diagonal A keeps the product diagonal. For nA = 1 and a = 0.5 the result is
// 0.25 + 0.5 = 0.75.
ets_FloatMat randomDefinite(int32 nA, std::mt19937& randomA, bool diagonalA) {
  std::uniform_real_distribution<float> value(-1, 1);
  ets_FloatMat a(nA, nA);
  for (int32 i = 0; i < nA; ++i) {
    for (int32 j = 0; j < nA; ++j) a[i][j] = diagonalA && i != j ? 0 : value(randomA);
  }
  ets_FloatMat s = a * a.transpose();
  for (int32 i = 0; i < nA; ++i) s[i][i] += 0.5f;
  return s;
}

System randomSystem(int32 nA, int32 mA, int32 stepsA, unsigned seedA, bool diagonalA) {
  std::mt19937 random(seedA);
  std::uniform_real_distribution<float> value(-1, 1);
  System s;
  s.f = ets_FloatMat(nA, nA);
  // F is upper triangular because the square-root filter inverts it as such. Its diagonal lies
  // between 0.9 and 1.1, well away from 0, so the inverse exists.
  for (int32 i = 0; i < nA; ++i) {
    for (int32 j = 0; j < nA; ++j)
      s.f[i][j] = j < i ? 0 : (i == j ? 1 + 0.1f * value(random) : 0.3f * value(random));
  }
  s.q = randomDefinite(nA, random, false) * 0.1f;
  s.p0 = randomDefinite(nA, random, false);
  s.r = randomDefinite(mA, random, diagonalA);
  s.x0 = ets_FloatVec();
  s.x0.size(nA);
  for (int32 i = 0; i < nA; ++i) s.x0[i] = value(random);
  for (int32 k = 0; k < stepsA; ++k) {
    // The constructor takes the width first: m rows of n values, indexed h[row][column].
    ets_FloatMat h(nA, mA);
    ets_FloatVec z;
    z.size(mA);
    for (int32 i = 0; i < mA; ++i) {
      for (int32 j = 0; j < nA; ++j) h[i][j] = value(random);
      // The measurements are plain random numbers, not simulated from x0. That is enough here,
      // since the filters are compared with another filter and not with a true state.
      z[i] = 3 * value(random);
    }
    s.h.push_back(h);
    s.z.push_back(z);
  }
  return s;
}

std::string request(const System& sA) {
  std::vector<double> values;
  for (const ets_FloatMat* m : {&sA.f, &sA.q, &sA.p0, &sA.r}) {
    const std::vector<double> flat = ets_flat(*m);
    values.insert(values.end(), flat.begin(), flat.end());
  }
  const std::vector<double> x = ets_flat(sA.x0);
  values.insert(values.end(), x.begin(), x.end());
  for (size_t k = 0; k < sA.h.size(); ++k) {
    for (const std::vector<double>& flat : {ets_flat(sA.h[k]), ets_flat(sA.z[k])}) {
      values.insert(values.end(), flat.begin(), flat.end());
    }
  }
  return ets_numbers({static_cast<double>(sA.f.height()), static_cast<double>(sA.r.height()),
                      static_cast<double>(sA.h.size())}) +
         ets_numbers(values);
}

// Runs the filter over the system, checking x (and P unless stateOnlyA)
// after every measurement update against the reference's line.
void expectFilterMatches(est_Kalman& filterA, const System& sA, const std::vector<double>& refA,
                         bool stateOnlyA) {
  configure(filterA, sA.f, sA.q, sA.p0, sA.r, sA.x0);
  // The square-root filter needs its transition before the first timeUpdate(); the linear regular
  // and sequential filters take F from the coefficients.
  filterA.transJacobianE = sA.f;
  filterA.initialize();
  const int32 n = sA.f.height();
  size_t at = 0;
  for (size_t k = 0; k < sA.h.size(); ++k) {
    SCOPED_TRACE(testing::Message() << filterA.classId().name << " step " << k);
    filterA.setAbsMex(sA.z[k], sA.h[k]);
    filterA.mexsUpdate();
    // The answer holds n values of x and then n * n of P per step, 12 for n = 3. The assertion
    // leaves the function before a short answer could be read past its end.
    ASSERT_LE(at + n + n * n, refA.size());
    for (int32 i = 0; i < n; ++i) EXPECT_NEAR(filterA.stateE[i], refA[at + i], 2e-3);
    at += n;
    for (int32 i = 0; i < n * n && !stateOnlyA; ++i) {
      EXPECT_NEAR(filterA.stateCovE[i / n][i % n], refA[at + i], 2e-3);
    }
    // Skips P even when it was not compared, so that the next step starts at its own x.
    at += n * n;
    // The time update follows the checks because the reference values describe the estimate right
    // after the measurement update. This order also gives the square-root filter its alternation.
    filterA.timeUpdate(1);
  }
}

TEST_F(EstKalmanTest, FiltersMatchAnIndependentFilter) {
  std::vector<System> systems;
  std::vector<std::string> requests;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Even seeds: a diagonal R, where the sequential filter takes part.
    systems.push_back(randomSystem(3, 2, 6, seed, seed % 2 == 0));
    requests.push_back(request(systems.back()));
  }
  const auto answers = ets_numpyAnswers(EST_KALMAN_REFERENCE, requests);
  for (size_t s = 0; s < systems.size(); ++s) {
    est_KalmanReg reg;
    expectFilterMatches(reg, systems[s], answers[s], false);
    est_KalmanSRIF srif;
    expectFilterMatches(srif, systems[s], answers[s], true);
    // Index s belongs to seed s + 1, so odd s means an even seed and a diagonal R. With a full R
    // the sequential filter would ignore the off-diagonal terms and differ from the reference.
    if (s % 2 == 1) {
      est_KalmanSeq seq;
      expectFilterMatches(seq, systems[s], answers[s], false);
    }
  }
}

TEST_F(EstKalmanTest, RecordsRoundTrip) {
  const System s = randomSystem(2, 2, 0, 9, false);
  est_KalmanReg reg;
  est_KalmanSeq seq;
  est_KalmanSRIF srif;
  for (est_Kalman* filter : std::vector<est_Kalman*>{&reg, &seq, &srif}) {
    configure(*filter, s.f, s.q, s.p0, s.r, s.x0);
    // Class 2 marks the measurement as nonlinear but keeps the transition linear, as bit 1 is
    // masked out of that test.
    filter->systemClassE = 2;
    // Entry 1 is F[0][1]. With order 1 its second value takes no part in F, yet the record must
    // carry it.
    filter->transCoeffE[1] = ets_vecOf({0.5f, 0.25f});
    filter->dTE = 0.5f;
    for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string bytes = ebs_record(type, *filter);
      if (type == esm_IO_ASCII) {
        EXPECT_EQ(bytes.find(std::string(filter->classId().name) +
                             " est_Kalman version = 1.00\nsystem class = 2\n"),
                  0u)
            << bytes;
        EXPECT_NE(bytes.find("transCoeff[0][1] = "), std::string::npos);
        EXPECT_NE(bytes.find("procNoiseCovCoeff[1][1] = "), std::string::npos);
        EXPECT_NE(bytes.find("dTE =                    0.5\n"), std::string::npos);
        EXPECT_NE(bytes.find(std::string(filter->classId().name) + " version = 1.00\n"),
                  std::string::npos);
      }
      ebs_ObjectPtr copy;
      esm_InMemStream in(bytes.data(), static_cast<int64>(bytes.size()), type);
      // load() creates the object from the class id in the record, so the cast below and the class
      // number check show that the right filter type came back.
      copy.load(in);
      const auto& read = dynamic_cast<const est_Kalman&>(*copy);
      EXPECT_EQ(read.classId().number, filter->classId().number);
      EXPECT_EQ(read.systemClassE, 2);
      // n and m are not stored as numbers; the reader takes them from the widths of P0 and R.
      EXPECT_EQ(read.stateSizeE, 2);
      EXPECT_EQ(read.mexSizeE, 2);
      EXPECT_EQ(read.transCoeffOrderE, 1);
      EXPECT_FLOAT_EQ(read.dTE, 0.5f);
      EXPECT_TRUE(read.initStateCovE == static_cast<const ebs_Object&>(s.p0));
      EXPECT_TRUE(read.mexNoiseCovE == static_cast<const ebs_Object&>(s.r));
      EXPECT_TRUE(read.transCoeffE[1] == ets_vecOf({0.5f, 0.25f}));
      // The running covariance is not part of the record, so a filter that was read starts again
      // from P0.
      EXPECT_TRUE(read.stateCovE == static_cast<const ebs_Object&>(s.p0));
      EXPECT_EQ(read.statePredCoeffE.size(), 2);
    }
  }
  // The square-root filter initialises when it reads, so R must decompose.
  srif.mexNoiseCovE = ets_matOf({{-1, 0}, {0, 1}});
  est_KalmanSRIF read;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, srif), read);
            }).find("not decomposable"),
            std::string::npos);
}

TEST_F(EstKalmanTest, RecordsWhoseMatricesDoNotFitAreRefused) {
  est_KalmanReg filter;
  configure(filter, scalar(1), scalar(0), scalar(1), scalar(1), ets_vecOf({0}));
  // This P0 is one row of two values. Its width makes n = 2 for writer and reader, which calls for
  // 2 * 2 = 4 coefficient vectors, while its height does not match.
  filter.initStateCovE = ets_matOf({{1, 0}});
  est_KalmanReg read;
  EXPECT_NE(ebs_errorText([&] {
              // The writer follows P0's width, so give it the coefficients of two states.
              filter.transCoeffE.size(4);
              filter.procNoiseCovCoeffE.size(4);
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, filter), read);
            }),
            "");
}

TEST_F(EstKalmanTest, AssignmentAndFactory) {
  ebs_ObjectPtr reg, seq, srif;
  // Entries 9, 10 and 11 must stay the regular, sequential and square-root filter, with their base
  // class at 8; a reordered table breaks the checks below.
  reg.create(est_classIdArr[9]);
  seq.create(est_classIdArr[10]);
  srif.create(est_classIdArr[11]);
  EXPECT_TRUE(reg->isKindOf(est_classIdArr[8]));
  // A filter as the factory makes it, not configured yet, reads back its own
  // record: the square-root filter has no state to bring into its form.
  for (const ebs_ObjectPtr* filter : {&reg, &seq, &srif}) ebs_expectRecordRoundTrip(**filter);
  // Both sides are ebs_Object references, so the virtual operator= of the left object's class runs
  // and has to reject a sibling class at run time.
  EXPECT_EQ(ebs_errorText([&] { *reg = *seq; }),
            "ert_Error ebs_Object& est_KalmanReg::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'est_KalmanSeq&' into 'est_KalmanReg&'");
  EXPECT_EQ(ebs_errorText([&] { *srif = *seq; }),
            "ert_Error ebs_Object& est_KalmanSRIF::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_KalmanSeq&' into 'est_KalmanSRIF&'");
  est_KalmanSRIF a;
  configure(a, scalar(1), scalar(1), scalar(2), scalar(1), ets_vecOf({3}));
  a.residualE = 4;
  a.transJacobianE = scalar(1);
  est_KalmanSRIF b;
  // Assigning through the base reference still reaches the square-root filter's own override, so
  // derived members such as residualE are copied along with x.
  static_cast<est_Kalman&>(b) = a;
  EXPECT_EQ(b.residualE, 4);
  EXPECT_EQ(b.stateE[0], 3);
  EXPECT_EQ(b.transJacobianE.height(), 0) << "the owner's Jacobian is not copied";
}

}  // namespace
