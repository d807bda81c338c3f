/*
 * Implements a Kalman filter base and three variants that share its model, record and transition
 * code but differ in how they absorb measurements. A cycle is timeUpdate(), then setAbsMex() for
 * each measurement, then mexsUpdate(), which consumes the queue counted by mexCountE. The regular
 * variant solves all queued measurements at once, the sequential one takes them one by one, and
 * the SRIF one carries a square root of the inverse covariance instead of the covariance itself.
 * Records hold the model only; reading one resets the running state. Dirty flags and the last time
 * step decide when derived matrices are computed again.
 */
#include "vision/est/est_kalman.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"
#include "vision/est/est_fields.h"
#include "vision/ets/ets_solvers.h"

namespace {

// By the numbering in est_fields.h these give class numbers 0xc008 to 0xc00b.
constexpr int32 kalmanIndex = 8;
constexpr int32 regIndex = 9;
constexpr int32 seqIndex = 10;
constexpr int32 srifIndex = 11;
constexpr int32 version = 100;
// The prediction vectors are sized from a stored order that no data backs.
constexpr int32 maxStatePredOrder = 1024;

const char* const readSignature = "esm_InStream& est_Kalman::read( esm_InStream& inA )";

// F or Q at dTA: sum over t < orderA of coefficient t times dTA^t.
void polynomialMat(const ets_FloatVecArr& coeffA, int32 orderA, float dTA, int32 nA,
                   ets_FloatMat& matA) {
  // The coefficient vectors lie row by row, so element (i, j) uses vector i * nA + j. The number
  // of terms is capped by the vector's own length. With orderA 2, dTA 0.5 and coefficients (1, 4),
  // the element becomes 1 + 4 * 0.5 = 3.
  matA.size(nA, nA);
  for (int32 i = 0; i < nA; ++i) {
    for (int32 j = 0; j < nA; ++j) {
      const ets_FloatVec& c = coeffA[i * nA + j];
      const int32 terms = orderA < c.size() ? orderA : c.size();
      float sum = 0;
      float power = 1;
      for (int32 t = 0; t < terms; ++t) {
        sum = ert_fma(c[t], power, sum);
        power *= dTA;
      }
      matA[i][j] = sum;
    }
  }
}

void sizeCoeffs(ets_FloatVecArr& coeffA, int32 countA, int32 lengthA) {
  coeffA.size(countA);
  for (int32 i = 0; i < countA; ++i) {
    coeffA[i].size(lengthA);
    coeffA[i].fill(0);
  }
}

// Width comes before height, as in ets_FloatMat::size(): zeroMat(mexMatE, n, m) makes m rows of n
// columns, one row for each measurement.
void zeroMat(ets_FloatMat& matA, int32 widthA, int32 heightA) {
  matA.size(widthA, heightA);
  matA.fill(0);
}

void zeroVec(ets_FloatVec& vecA, int32 sizeA) {
  vecA.size(sizeA);
  vecA.fill(0);
}

// The dot product over the shorter of the two vectors.
float dot(const ets_FloatVec& aA, const ets_FloatVec& bA) {
  const int32 n = aA.size() < bA.size() ? aA.size() : bA.size();
  return ebs_dotProduct(aA.arrPtrE, bA.arrPtrE, n);
}

// Rows are vectors with sizes of their own, so each is checked besides the outer dimensions. An
// empty matrix passes for nA = 0.
bool isSquare(const ets_FloatMat& matA, int32 nA) {
  if (matA.height() != nA || matA.width() != nA) return false;
  for (int32 i = 0; i < nA; ++i) {
    if (matA[i].size() != nA) return false;
  }
  return true;
}

// The record of a coefficient vector, labelled "<labelA>[i][j] = " in ascii.
void writeCoeffs(esm_OutStream& outA, const char* labelA, const ets_FloatVecArr& coeffA, int32 nA) {
  for (int32 i = 0; i < nA; ++i) {
    for (int32 j = 0; j < nA; ++j) {
      if (est_isAscii(outA)) outA.write(ebs_format("%s[%i][%i] = ", labelA, i, j).cStr());
      coeffA[i * nA + j].write(outA);
      est_endField(outA);
    }
  }
}

void readCoeffs(esm_InStream& inA, const char* labelA, ets_FloatVecArr& coeffA, int32 nA) {
  // Each vector's record takes at least its class id and count.
  const int64 count = static_cast<int64>(nA) * nA;
  if (count * 10 > ebs_bytesLeft(inA)) {
    inA.parseError("%s: %lli coefficient vectors cannot follow", readSignature,
                   static_cast<long long>(count));
  }
  coeffA.size(static_cast<int32>(count));
  for (int32 i = 0; i < nA; ++i) {
    for (int32 j = 0; j < nA; ++j) {
      if (est_isAscii(inA)) {
        // The label's own blanks: "[", i, "][", j, "] =".
        inA.read(labelA);
        inA.read(ebs_format("[%i][%i] =", i, j).cStr());
      }
      coeffA[i * nA + j].read(inA);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- est_Kalman

est_Kalman::est_Kalman(const est_Kalman& kalmanA) : ert_RefCounter(), ebs_Object() {
  est_Kalman::operator=(kalmanA);
}

// The qualified call bypasses virtual dispatch, so the base part is assigned directly even when
// the object is a derived filter.
ebs_Object& est_Kalman::operator=(const ebs_Object& objectA) {
  return est_Kalman::operator=(ebs_convertible<est_Kalman>(objectA, est_cid(kalmanIndex), false));
}

// Copies the running state, the queued measurements and the dirty flags along with the model, so
// the copy can continue in the middle of a cycle.
est_Kalman& est_Kalman::operator=(const est_Kalman& kalmanA) {
  if (&kalmanA == this) return *this;
  systemClassE = kalmanA.systemClassE;
  stateSizeE = kalmanA.stateSizeE;
  mexSizeE = kalmanA.mexSizeE;
  controlSizeE = kalmanA.controlSizeE;
  dTE = kalmanA.dTE;
  controlInputE = kalmanA.controlInputE;
  mexNoiseCovE = kalmanA.mexNoiseCovE;
  initStateCovE = kalmanA.initStateCovE;
  transCoeffE = kalmanA.transCoeffE;
  transCoeffOrderE = kalmanA.transCoeffOrderE;
  procNoiseCovCoeffE = kalmanA.procNoiseCovCoeffE;
  procNoiseCoeffOrderE = kalmanA.procNoiseCoeffOrderE;
  statePredCoeffE = kalmanA.statePredCoeffE;
  statePredCoeffOrderE = kalmanA.statePredCoeffOrderE;
  mexCountE = kalmanA.mexCountE;
  stateE = kalmanA.stateE;
  controlE = kalmanA.controlE;
  mexE = kalmanA.mexE;
  innovationE = kalmanA.innovationE;
  stateCovE = kalmanA.stateCovE;
  gainE = kalmanA.gainE;
  transE = kalmanA.transE;
  procNoiseCovE = kalmanA.procNoiseCovE;
  mexMatE = kalmanA.mexMatE;
  stateAuxE = kalmanA.stateAuxE;
  mexPredE = kalmanA.mexPredE;
  updateStateE = kalmanA.updateStateE;
  transDirtyE = kalmanA.transDirtyE;
  mexNoiseDirtyE = kalmanA.mexNoiseDirtyE;
  initStateDirtyE = kalmanA.initStateDirtyE;
  return *this;
}

const ebs_ClassId& est_Kalman::classId() const { return est_cid(kalmanIndex); }

esm_OutStream& est_Kalman::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The base class id is named explicitly because derived filters write this record first;
  // classId() would yield the derived class here. Their own version record follows through
  // writeOwnVersion().
  ebs_version(outA, est_cid(kalmanIndex), version, false);
  est_writeLabel(outA, "system class = ");
  outA.write(systemClassE);
  est_endField(outA);
  est_writeLabel(outA, "init state cov = ");
  initStateCovE.write(outA);
  est_endField(outA);
  est_writeLabel(outA, "mex noise cov = ");
  mexNoiseCovE.write(outA);
  est_endField(outA);
  est_writeLabel(outA, "control input = ");
  controlInputE.write(outA);
  est_endField(outA);
  // The coefficient arrays follow the n that a reader takes from P0.
  const int32 n = initStateCovE.width();
  // writeCoeffs() indexes up to n * n - 1 in both arrays, so shorter ones are refused before that
  // loop starts.
  if (transCoeffE.size() < n * n || procNoiseCovCoeffE.size() < n * n) {
    throw ert_Error(
        "esm_OutStream& est_Kalman::write( esm_OutStream& outA ) const: %i and %i coefficient "
        "vectors for a state of %i",
        transCoeffE.size(), procNoiseCovCoeffE.size(), n);
  }
  writeCoeffs(outA, "transCoeff", transCoeffE, n);
  writeCoeffs(outA, "procNoiseCovCoeff", procNoiseCovCoeffE, n);
  est_writeLabel(outA, "dTE =                    ");
  outA.write(dTE);
  est_endField(outA);
  est_writeLabel(outA, "trans coeff order =      ");
  outA.write(transCoeffOrderE);
  est_endField(outA);
  est_writeLabel(outA, "proc noise coeff order = ");
  outA.write(procNoiseCoeffOrderE);
  est_endField(outA);
  est_writeLabel(outA, "state pred coeff order = ");
  outA.write(statePredCoeffOrderE);
  est_endField(outA);
  return outA;
}

esm_InStream& est_Kalman::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, est_cid(kalmanIndex), version, false);
    est_readLabel(inA, "system class =");
    inA.read(systemClassE);
    est_readLabel(inA, "init state cov =");
    initStateCovE.read(inA);
    est_readLabel(inA, "mex noise cov =");
    mexNoiseCovE.read(inA);
    est_readLabel(inA, "control input =");
    controlInputE.read(inA);
    // The filters index these by n, m and c: a model whose matrices do not
    // fit each other is refused before anything is sized from them.
    const int32 n = initStateCovE.width();
    const int32 m = mexNoiseCovE.width();
    const int32 c = controlInputE.width();
    if (!isSquare(initStateCovE, n) || !isSquare(mexNoiseCovE, m)) {
      inA.parseError("%s: the initial state and measurement covariances must be square",
                     readSignature);
    }
    // A model without control input may have zero rows. Otherwise there must be one row per state,
    // since predictState() adds controlInputE * controlE to the state.
    if (controlInputE.height() != 0 && controlInputE.height() != n) {
      inA.parseError("%s: the control input has %i rows for a state of %i", readSignature,
                     controlInputE.height(), n);
    }
    readCoeffs(inA, "transCoeff", transCoeffE, n);
    readCoeffs(inA, "procNoiseCovCoeff", procNoiseCovCoeffE, n);
    est_readLabel(inA, "dTE =");
    inA.read(dTE);
    est_readLabel(inA, "trans coeff order =");
    inA.read(transCoeffOrderE);
    est_readLabel(inA, "proc noise coeff order =");
    inA.read(procNoiseCoeffOrderE);
    est_readLabel(inA, "state pred coeff order =");
    inA.read(statePredCoeffOrderE);
    // dimension() allocates one coefficient more than the order for each state, so the limit of
    // 1024 means at most 1025 floats per state.
    if (statePredCoeffOrderE < 0 || statePredCoeffOrderE > maxStatePredOrder) {
      inA.parseError("%s: state prediction order %i outside [0, %i]", readSignature,
                     statePredCoeffOrderE, maxStatePredOrder);
    }
    // The sizes are not stored separately but follow from the matrices; dimension() reads them, so
    // they must be set before it is called.
    stateSizeE = n;
    mexSizeE = m;
    controlSizeE = c;
    dimension();
    return inA;
  });
}

// Resets everything that is not part of the stored model: state, measurements and gain become
// zero, and the covariance restarts from the initial one. The model matrices just read are left
// alone, unlike in setSizes(), which clears them too.
void est_Kalman::dimension() {
  const int32 n = stateSizeE;
  const int32 m = mexSizeE;
  zeroVec(stateE, n);
  zeroVec(controlE, controlSizeE);
  zeroVec(mexE, m);
  zeroVec(innovationE, m);
  stateCovE = initStateCovE;
  zeroMat(gainE, n, m);
  zeroMat(transE, n, n);
  zeroMat(procNoiseCovE, n, n);
  zeroMat(mexMatE, n, m);
  // The record holds only the order of these coefficients, so after a read they start as zeros.
  sizeCoeffs(statePredCoeffE, n, statePredCoeffOrderE + 1);
  mexCountE = 0;
  mexNoiseDirtyE = true;
  initStateDirtyE = true;
}

// Gives a filter its dimensions and zeroes the whole model with them. The caller must fill in the
// covariances, the coefficients and the control input afterwards; values set earlier are lost.
void est_Kalman::setSizes(int32 stateSizeA, int32 mexSizeA, int32 controlSizeA, int32 transOrderA,
                          int32 procNoiseOrderA, int32 statePredOrderA) {
  stateSizeE = stateSizeA;
  mexSizeE = mexSizeA;
  controlSizeE = controlSizeA;
  transCoeffOrderE = transOrderA;
  procNoiseCoeffOrderE = procNoiseOrderA;
  statePredCoeffOrderE = statePredOrderA;
  const int32 n = stateSizeA;
  const int32 m = mexSizeA;
  zeroVec(stateE, n);
  zeroVec(controlE, controlSizeA);
  zeroVec(mexE, m);
  zeroVec(innovationE, m);
  zeroMat(stateCovE, n, n);
  zeroMat(transE, n, n);
  zeroMat(procNoiseCovE, n, n);
  zeroMat(mexMatE, n, m);
  zeroMat(gainE, n, m);
  zeroMat(controlInputE, controlSizeA, n);
  zeroMat(mexNoiseCovE, m, m);
  zeroMat(initStateCovE, n, n);
  sizeCoeffs(transCoeffE, n * n, transOrderA + 1);
  sizeCoeffs(procNoiseCovCoeffE, n * n, procNoiseOrderA + 1);
  sizeCoeffs(statePredCoeffE, n, statePredOrderA + 1);
  mexCountE = 0;
  mexNoiseDirtyE = true;
  initStateDirtyE = true;
}

// mexSizeE stays the upper limit and is not changed here. The dirty flag matters to the SRIF
// filter, whose whitening matrix is derived from this covariance.
void est_Kalman::resizeMexNoiseCov(int32 sizeA) {
  if (sizeA > mexSizeE || sizeA < 0) {
    throw ert_Error(
        "void est_Kalman::resizeMexNoiseCov( int32 ) : can't blow up the measurement matrix to a "
        "size greater than the intial size.");
  }
  mexNoiseCovE.size(sizeA, sizeA);
  mexNoiseDirtyE = true;
}

void est_Kalman::computeTransition() {
  const int32 n = stateSizeE;
  if (transCoeffE.size() < n * n || procNoiseCovCoeffE.size() < n * n) {
    throw ert_Error(
        "void est_Kalman::computeTransition(): %i and %i coefficient vectors for a "
        "state of %i",
        transCoeffE.size(), procNoiseCovCoeffE.size(), n);
  }
  polynomialMat(transCoeffE, transCoeffOrderE, dTE, n, transE);
  polynomialMat(procNoiseCovCoeffE, procNoiseCoeffOrderE, dTE, n, procNoiseCovE);
  // Cleared last, so a throw above leaves the flag as it was.
  transDirtyE = false;
}

// When linearTransition() is false, the state is not multiplied by transE: its present value
// counts as already propagated, and only the control term is added.
void est_Kalman::predictState() {
  if (linearTransition()) stateE = transE * stateE;
  stateE = stateE + controlInputE * controlE;
}

// P = F P F^T + Q. In the nonlinear case F is the Jacobian transJacobianE, because transE does not
// describe the motion there.
void est_Kalman::predictCovariance() {
  const ets_FloatMat& f = linearTransition() ? transE : transJacobianE;
  stateCovE = f * stateCovE * f.transpose() + procNoiseCovE;
}

void est_Kalman::regularTimeUpdate(float dTA) {
  // F and Q depend only on the time step, so they are kept while it stays within 1e-6 of the step
  // they were computed for. A change from 0.04 to 0.05 recomputes them. dTE moves only on a
  // recomputation, so many tiny changes cannot add up unnoticed.
  if (std::fabs(static_cast<double>(dTE - dTA)) > 1e-6 || transDirtyE) {
    dTE = dTA;
    computeTransition();
  }
  predictState();
  predictCovariance();
}

void est_Kalman::setAbsMexArr(const ets_FloatVec& absA, const ets_FloatMat& cA) {
  if (absA.size() > mexSizeE) {
    ert_warning(
        "void est_KalmanReg::setAbsMex( const ets_FloatVec& absA, const ets_FloatMat& cA ) : "
        "ignoring all measurements that exceed the max number %d",
        mexSizeE);
  }
  // With room for 4 measurements and 6 given, the first 4 are taken and cA needs 4 rows. Too few
  // rows throw before anything is queued. Measurements queued by earlier calls are not counted
  // here; the single-value setAbsMex() drops what no longer fits.
  const int32 count = absA.size() < mexSizeE ? absA.size() : mexSizeE;
  if (cA.height() < count) {
    throw ert_RangeError(
        "void est_Kalman::setAbsMex( const ets_FloatVec& absA, const ets_FloatMat& cA ): %i "
        "measurements, %i rows",
        count, cA.height());
  }
  for (int32 i = 0; i < count; ++i) setAbsMex(absA[i], cA[i]);
}

// Brings a Jacobian row to the length of the state: missing entries become zero and surplus ones
// are cut, after a warning. For 4 states a row (a, b, c) becomes (a, b, c, 0), so the fourth state
// does not influence that measurement.
ets_FloatVec est_Kalman::mexRow(const ets_FloatVec& cA, const char* warningA) const {
  if (cA.size() == stateSizeE) return cA;
  ert_warning("%s", warningA);
  ets_FloatVec row;
  zeroVec(row, stateSizeE);
  for (int32 i = 0; i < stateSizeE && i < cA.size(); ++i) row[i] = cA[i];
  return row;
}

void est_Kalman::checkRIndices(int32 rowA, int32 colA, const char* signatureA) const {
  const int32 size = mexNoiseCovE.height();
  // The row is tested first, since mexNoiseCovE[rowA] may be touched only once rowA is known to be
  // valid. The limits are those of the current matrix, which resizeMexNoiseCov() may have made
  // smaller than mexSizeE.
  if (rowA < 0 || colA < 0 || rowA >= size || colA >= mexNoiseCovE[rowA].size()) {
    throw ert_RangeError("%s: element ( %i, %i ) outside the %i x %i measurement covariance",
                         signatureA, rowA, colA, size, mexNoiseCovE.width());
  }
}

// classId() is virtual, so each derived filter gets a version record under its own class.
void est_Kalman::readOwnVersion(esm_InStream& inA) { ebs_version(inA, classId(), version, false); }

void est_Kalman::writeOwnVersion(esm_OutStream& outA) const {
  ebs_version(outA, classId(), version, false);
}

// ---------------------------------------------------------------- est_KalmanReg

est_KalmanReg::est_KalmanReg(const est_KalmanReg& kalmanA) : ert_RefCounter(), est_Kalman() {
  *this = kalmanA;
}

ebs_Object& est_KalmanReg::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_KalmanReg>(objectA, est_cid(regIndex), false);
}

est_Kalman& est_KalmanReg::operator=(const est_Kalman& kalmanA) {
  // The cast picks the ebs_Object overload, which checks the class and then makes the typed copy.
  // Without it this operator would call itself without end.
  return dynamic_cast<est_Kalman&>(operator=(static_cast<const ebs_Object&>(kalmanA)));
}

est_KalmanReg& est_KalmanReg::operator=(const est_KalmanReg& kalmanA) {
  // No self-assignment test is needed here, because the base operator has one and nothing else is
  // copied.
  est_Kalman::operator=(kalmanA);
  return *this;
}

const ebs_ClassId& est_KalmanReg::classId() const { return est_cid(regIndex); }

esm_OutStream& est_KalmanReg::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  writeOwnVersion(outA);
  return outA;
}

esm_InStream& est_KalmanReg::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_KalmanReg>(*this, [&]() -> esm_InStream& {
    est_Kalman::read(inA);
    readOwnVersion(inA);
    return inA;
  });
}

void est_KalmanReg::timeUpdate(float dTA) { regularTimeUpdate(dTA); }

// Queues one measurement as its innovation, the value minus what the current state predicts. The
// state must therefore be predicted before this call; a later timeUpdate() would not correct
// innovations already queued. Measurements beyond mexSizeE are dropped silently.
void est_KalmanReg::setAbsMex(float absA, ets_FloatVec cA) {
  const int32 k = mexCountE;
  if (k >= mexSizeE) return;
  const ets_FloatVec row = mexRow(
      cA,
      "void est_KalmanReg::setAbsMex( float absA, ets_FloatVec cA ): jacobian of measurement "
      "equation has wrong size");
  // mexsUpdate() leaves both members sized to its own count. If the last update had one
  // measurement, the second one of this cycle (k = 1) finds size 1 and extends them to 2.
  if (k >= innovationE.size()) {
    innovationE.size(k + 1, true);
    mexMatE.size(stateSizeE, k + 1);
  }
  innovationE[k] = absA - dot(row, stateE);
  mexMatE[k] = row;
  mexCountE = k + 1;
}

void est_KalmanReg::setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) {
  setAbsMexArr(absA, cA);
}

void est_KalmanReg::setR(int32 rowA, int32 colA, float valueA) {
  checkRIndices(rowA, colA, "void est_KalmanReg::setR( int32 rowA, int32 colA, float valueA )");
  mexNoiseCovE[rowA][colA] = valueA;
  mexNoiseDirtyE = true;
}

// Joint update of all queued measurements: S = H P H^T + R, K = P H^T S^-1, x += K * innovation, P
// -= K H P. With P = 4, H = 1, R = 1 and innovation 2, S is 5, K is 0.8, x grows by 1.6 and P
// falls to 0.8. An empty queue changes nothing and returns true.
bool est_KalmanReg::mexsUpdate() {
  const int32 k = mexCountE;
  if (k == 0) return true;
  bool ok = true;
  // R, the innovations and H are cut to the k queued rows, so that the products below have
  // matching dimensions.
  resizeMexNoiseCov(k);
  innovationE.size(k);
  mexMatE.size(stateSizeE, k);
  const ets_FloatMat ht = mexMatE.transpose();
  ets_FloatMat s = mexMatE * stateCovE * ht + mexNoiseCovE;
  // A single measurement needs a reciprocal, not a matrix inversion; a value too close to zero is
  // reported like a singular matrix.
  if (s.height() == 1 && s.width() == 1) {
    if (std::fabs(s[0][0]) > 1e-20f) {
      s[0][0] = 1 / s[0][0];
    } else {
      ert_warning(
          "est_KalmanReg::mexsUpdate() : the denominator of the kalman gain is poorly "
          "conditioned");
      ok = false;
    }
  } else {
    s = s.inverse(&ok);
  }
  if (!ok) {
    // The queue is emptied before throwing, so the next cycle starts fresh. State and covariance
    // have not been touched at this point.
    mexCountE = 0;
    throw ert_Error("Kalman: mexsUpdate: gain comp.: non-invertible!");
  }
  gainE = stateCovE * ht * s;
  stateE = stateE + gainE * innovationE;
  stateCovE = stateCovE - gainE * mexMatE * stateCovE;
  mexCountE = 0;
  return ok;
}

// ---------------------------------------------------------------- est_KalmanSeq

est_KalmanSeq::est_KalmanSeq(const est_KalmanSeq& kalmanA) : ert_RefCounter(), est_Kalman() {
  *this = kalmanA;
}

ebs_Object& est_KalmanSeq::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_KalmanSeq>(objectA, est_cid(seqIndex), false);
}

est_Kalman& est_KalmanSeq::operator=(const est_Kalman& kalmanA) {
  return dynamic_cast<est_Kalman&>(operator=(static_cast<const ebs_Object&>(kalmanA)));
}

est_KalmanSeq& est_KalmanSeq::operator=(const est_KalmanSeq& kalmanA) {
  est_Kalman::operator=(kalmanA);
  return *this;
}

const ebs_ClassId& est_KalmanSeq::classId() const { return est_cid(seqIndex); }

esm_OutStream& est_KalmanSeq::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  writeOwnVersion(outA);
  return outA;
}

esm_InStream& est_KalmanSeq::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_KalmanSeq>(*this, [&]() -> esm_InStream& {
    est_Kalman::read(inA);
    readOwnVersion(inA);
    return inA;
  });
}

void est_KalmanSeq::timeUpdate(float dTA) { regularTimeUpdate(dTA); }

// Keeps the raw measurement instead of an innovation, because mexsUpdate() changes the state after
// each one and must compare the next with the corrected state.
void est_KalmanSeq::setAbsMex(float absA, ets_FloatVec cA) {
  // z and H hold m measurements: further ones are dropped, as the regular
  // filter does.
  const int32 k = mexCountE;
  if (k >= mexSizeE || k >= mexE.size() || k >= mexMatE.height()) return;
  mexMatE[k] = mexRow(
      cA,
      "void est_KalmanSeq::setAbsMex( float absA, ets_FloatVec cA ): jacobian of measurement "
      "equation has wrong size");
  mexE[k] = absA;
  mexCountE = k + 1;
}

void est_KalmanSeq::setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) {
  setAbsMexArr(absA, cA);
}

void est_KalmanSeq::setR(int32 rowA, int32 colA, float valueA) {
  // mexsUpdate() reads only the diagonal of this covariance, treating the measurements as
  // independent, so an off-diagonal value would have no effect and is refused with a warning.
  if (rowA != colA) {
    ert_warning(
        "est_KalmanSeq::setR( * ) : addressing an off-diagonal element in the measurement "
        "covariance matrix");
    return;
  }
  checkRIndices(rowA, colA, "void est_KalmanSeq::setR( int32 rowA, int32 colA, float valueA )");
  mexNoiseCovE[rowA][colA] = valueA;
  mexNoiseDirtyE = true;
}

// Applies the measurements one at a time, so each needs only a scalar division. With P = 4, h = 1,
// rho = 1, state 0 and measurement 2: p = 4, s = 4, gain 0.8, the state becomes 1.6 and P becomes
// 0.8, as in the joint update.
bool est_KalmanSeq::mexsUpdate() {
  const int32 k = mexCountE;
  const int32 n = stateSizeE;
  // Reset before the size check, so the queue is dropped even when that check throws.
  mexCountE = 0;
  if (mexNoiseCovE.height() < k || innovationE.size() < k) {
    throw ert_RangeError(
        "bool est_KalmanSeq::mexsUpdate(): %i measurements for a %i x %i measurement covariance", k,
        mexNoiseCovE.height(), mexNoiseCovE.width());
  }
  for (int32 r = 0; r < k; ++r) {
    const ets_FloatVec& h = mexMatE[r];
    const float rho = mexNoiseCovE[r][r];
    const ets_FloatVec p = stateCovE * h;
    const float s = dot(h, p);
    const ets_FloatVec gain = p * (1 / (s + rho));
    // Uses the state already corrected by rows 0 to r - 1.
    innovationE[r] = mexE[r] - dot(h, stateE);
    stateE = stateE + gain * innovationE[r];
    // Joseph form: (I - K h^T) P (I - K h^T)^T + rho K K^T.
    ets_FloatMat mat(n, n);
    for (int32 i = 0; i < n; ++i) {
      // (I - K h^T) P, written with p[j] in place of h^T P, which holds because P is symmetric. A
      // separate matrix is needed since stateCovE is still being read.
      for (int32 j = 0; j < n; ++j) mat[i][j] = stateCovE[i][j] - gain[i] * p[j];
    }
    const ets_FloatVec mh = mat * h;
    for (int32 i = 0; i < n; ++i) {
      for (int32 j = 0; j < n; ++j) {
        // In the example this gives 0.8 - 0.8 * 0.8 + 1 * 0.8 * 0.8 = 0.8.
        stateCovE[i][j] = mat[i][j] - mh[i] * gain[j] + rho * gain[i] * gain[j];
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- est_KalmanSRIF

est_KalmanSRIF::est_KalmanSRIF(const est_KalmanSRIF& kalmanA) : ert_RefCounter(), est_Kalman() {
  *this = kalmanA;
}

ebs_Object& est_KalmanSRIF::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_KalmanSRIF>(objectA, est_cid(srifIndex), true);
}

est_Kalman& est_KalmanSRIF::operator=(const est_Kalman& kalmanA) {
  return dynamic_cast<est_Kalman&>(operator=(static_cast<const ebs_Object&>(kalmanA)));
}

est_KalmanSRIF& est_KalmanSRIF::operator=(const est_KalmanSRIF& kalmanA) {
  if (&kalmanA == this) return *this;
  est_Kalman::operator=(kalmanA);
  stateInfoMatE = kalmanA.stateInfoMatE;
  procNoiseInfoMatE = kalmanA.procNoiseInfoMatE;
  mexSysMatE = kalmanA.mexSysMatE;
  timeSysMatE = kalmanA.timeSysMatE;
  stateInfoVecE = kalmanA.stateInfoVecE;
  procNoiseInfoVecE = kalmanA.procNoiseInfoVecE;
  mexWhiteningE = kalmanA.mexWhiteningE;
  residualE = kalmanA.residualE;
  return *this;
}

const ebs_ClassId& est_KalmanSRIF::classId() const { return est_cid(srifIndex); }

esm_OutStream& est_KalmanSRIF::write(esm_OutStream& outA) const {
  est_Kalman::write(outA);
  writeOwnVersion(outA);
  return outA;
}

esm_InStream& est_KalmanSRIF::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_KalmanSRIF>(*this, [&]() -> esm_InStream& {
    est_Kalman::read(inA);
    readOwnVersion(inA);
    // A filter without a state (as the factory makes it) has no square-root
    // form to make.
    if (stateSizeE > 0) initialize();
    return inA;
  });
}

void est_KalmanSRIF::setAbsMex(float absA, ets_FloatVec cA) {
  const int32 k = mexCountE;
  // All three stores are written at index k, so each one's size is checked besides the limit of
  // mexSizeE.
  if (k >= mexSizeE || k >= mexE.size() || k >= innovationE.size() || k >= mexMatE.height()) {
    return;
  }
  const ets_FloatVec row = mexRow(
      cA,
      "void est_KalmanReg::setAbsMex( float absA, ets_FloatVec cA ): jacobian of measurement "
      "equation has wrong size");
  innovationE[k] = absA - dot(row, stateE);
  mexE[k] = absA;
  mexMatE[k] = row;
  mexCountE = k + 1;
}

void est_KalmanSRIF::setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) {
  setAbsMexArr(absA, cA);
}

void est_KalmanSRIF::setR(int32 rowA, int32 colA, float valueA) {
  checkRIndices(rowA, colA, "void est_KalmanSRIF::setR( int32 rowA, int32 colA, float valueA )");
  mexNoiseCovE[rowA][colA] = valueA;
  mexNoiseDirtyE = true;
}

// Factors R = L L^T and keeps W = L^-1. Multiplying measurements by W gives them unit covariance,
// which lets mexsUpdate() stack them under the state equations with equal weight. For R = 4, L is
// 2 and W is 0.5. R must be positive definite.
void est_KalmanSRIF::convertMexNoiseCov() {
  bool ok = true;
  mexWhiteningE = ets_choleskyDecompose(mexNoiseCovE, &ok);
  if (!ok) {
    throw ert_Error(
        "void est_KalmanSRIF::convertMexNoiseCov() : measurement covariance matrix is not "
        "decomposable");
  }
  mexWhiteningE = ets_lowerTriangularInverse(mexWhiteningE, &ok);
  if (!ok) {
    throw ert_Error(
        "void est_KalmanSRIF::convertMexNoiseCov() : decomposed measurement covariance matrix is "
        "not invertible");
  }
  mexNoiseDirtyE = false;
}

// Makes the information matrix M with M^T M = P0^-1, in the same way as the whitening matrix. An
// initial covariance of 4 gives M = 0.5.
void est_KalmanSRIF::convertInitStateNoiseCov() {
  bool ok = true;
  stateInfoMatE = ets_choleskyDecompose(initStateCovE, &ok);
  if (!ok) {
    throw ert_Error(
        "void est_KalmanSRIF::convertInitStateNoiseCov() : initial state covariance matrix is not "
        "decomposable");
  }
  stateInfoMatE = ets_lowerTriangularInverse(stateInfoMatE, &ok);
  if (!ok) {
    throw ert_Error(
        "void est_KalmanSRIF::convertInitStateNoiseCov() : decomposed initial state covariance "
        "matrix is not invertible");
  }
  initStateDirtyE = false;
}

void est_KalmanSRIF::invertTrans() {
  static constexpr const char* failed =
      "void est_KalmanSRIF::invertTrans() : something went wrong inverting the transition "
      "function";
  // An empty or mis-sized member (the owner has not stored the transition)
  // cannot stand for the n x n transition.
  if (stateSizeE == 0 || !isSquare(transJacobianE, stateSizeE)) throw ert_Error("%s", failed);
  bool ok = true;
  // The linear case uses the cheaper triangular inverse, which presumes zeros below the diagonal
  // of the transition; a nonlinear Jacobian may have any shape. Both invert transJacobianE, not
  // the transE that computeTransition() fills.
  transInverseE = linearTransition() ? ets_upperTriangularInverse(transJacobianE, &ok)
                                     : transJacobianE.inverse(&ok);
  if (!ok) throw ert_Error("%s", failed);
}

// Forms the right side so that timeUpdate() solves for the right mean. In the linear case M * x
// leads to F * x as the new state. In the nonlinear case the state is already propagated, and the
// factor F^-1 cancels the transition so that it comes out unchanged.
void est_KalmanSRIF::updateStateInfoVec() {
  invertTrans();
  stateInfoVecE =
      linearTransition() ? stateInfoMatE * stateE : stateInfoMatE * transInverseE * stateE;
}

// Builds the square-root form from the model. The state covariance is converted first, because the
// information vector is a product with the result.
void est_KalmanSRIF::initialize() {
  convertInitStateNoiseCov();
  convertMexNoiseCov();
  // Masking out the bit of value 2 selects the classes 1 and 3 (3 & ~2 = 1). They start with an
  // identity, which can be inverted.
  if ((systemClassE & ~2) == 1) transJacobianE.setIdentity(stateSizeE);
  if (linearTransition() && transJacobianE.height() == 0) {
    // The owner stores the transition before the first time update, which
    // inverts it; the information vector needs none.
    stateInfoVecE = stateInfoMatE * stateE;
  } else {
    updateStateInfoVec();
  }
  zeroVec(procNoiseInfoVecE, stateSizeE);
}

// Stacks the state equations M x = z above the whitened measurement equations and triangularises
// them, which solves the least-squares problem without forming a covariance. With M = 0.5, z = 0
// and a whitened measurement 2 with H = 1, the rows (0.5, 0) and (1, 2) give x = 1.6. It also runs
// with no measurements, since after a time update the prediction exists only in information form.
bool est_KalmanSRIF::mexsUpdate() {
  if (mexNoiseDirtyE) convertMexNoiseCov();
  const int32 n = stateSizeE;
  const int32 k = mexCountE;
  lastMexCountE = k;
  if (!isSquare(stateInfoMatE, n) || stateInfoVecE.size() != n) {
    throw ert_Error("bool est_KalmanSRIF::mexsUpdate(): the filter is not initialised");
  }
  if (k > 0) {
    if (nonlinearMex()) {
      // The measurement is linearised about the current state: adding H x to the difference from
      // the prediction gives an equation in the full state, like the linear one below.
      whiteMexE = mexWhiteningE * (mexE - mexPredE + mexMatE * stateE);
    } else {
      whiteMexE = mexWhiteningE * mexE;
    }
    // The whitening matrix is lower triangular, so its row r mixes measurements 0 to r only.
    // Entries beyond the k queued ones do not reach the rows used.
    whiteMexMatE = mexWhiteningE * mexMatE;
    if (whiteMexMatE.height() < k || whiteMexE.size() < k) {
      throw ert_RangeError(
          "bool est_KalmanSRIF::mexsUpdate(): %i measurements for a %i x %i measurement "
          "covariance",
          k, mexNoiseCovE.height(), mexNoiseCovE.width());
    }
  }
  ets_FloatMat& a = mexSysMatE;
  // The last column holds the right side. Two states and one measurement make a 3 x 3 matrix.
  zeroMat(a, n + 1, n + k);
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) a[i][j] = stateInfoMatE[i][j];
    a[i][n] = stateInfoVecE[i];
  }
  for (int32 r = 0; r < k; ++r) {
    for (int32 j = 0; j < n; ++j) a[n + r][j] = whiteMexMatE[r][j];
    a[n + r][n] = whiteMexE[r];
  }
  // One reflection per state column clears the entries below the diagonal. Reflections preserve
  // lengths, so the least-squares solution stays the same.
  for (int32 col = 0; col < n; ++col) {
    ets_householderZeroRowLeftOf(a, col, col, householderVecE, householderWorkE);
  }
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) stateInfoMatE[i][j] = a[i][j];
    stateInfoVecE[i] = a[i][n];
  }
  // Row n is the first measurement row and does not exist when k is 0.
  residualE = k > 0 ? a[n][n] : 0.0f;
  stateE = ets_backSubstitution(stateInfoMatE, stateInfoVecE);
  mexCountE = 0;
  updateStateE = 1;
  return true;
}

void est_KalmanSRIF::timeUpdate(float dTA) {
  // 2 means the last step was a time update. stateE is then out of date, and updateStateInfoVec()
  // below would build on it; running mexsUpdate() first recovers the predicted state and consumes
  // any queued measurements.
  if (updateStateE == 2) {
    ert_warning(
        "void est_KalmanSRIF::timeUpdate( float ) : time/mex updates must alternate, trying "
        "automatic repair by running the skipped operation now!");
    mexsUpdate();
  }
  if (std::fabs(static_cast<double>(dTE - dTA)) > 1e-6 || transDirtyE) {
    dTE = dTA;
    computeTransition();
    bool decomposed = true;
    bool inverted = true;
    // The process noise is brought to the same inverse square-root form as the state covariance,
    // so Q must be positive definite too.
    procNoiseInfoMatE = ets_choleskyDecompose(procNoiseCovE, &decomposed);
    procNoiseInfoMatE = ets_lowerTriangularInverse(procNoiseInfoMatE, &inverted);
    if (!decomposed || !inverted) {
      throw ert_Error(
          "void est_KalmanSRIF::timeUpdate( float ) : something went wrong computing the process "
          "noise data equation");
    }
  }
  // Must come before the product below, because it refreshes transInverseE.
  updateStateInfoVec();
  const ets_FloatMat t = stateInfoMatE * transInverseE;
  const int32 n = stateSizeE;
  if (procNoiseInfoVecE.size() != n || !isSquare(procNoiseInfoMatE, n)) {
    throw ert_Error("void est_KalmanSRIF::timeUpdate( float ) : the filter is not initialised");
  }
  ets_FloatMat& a = timeSysMatE;
  // The unknowns are the n noise values followed by the n new states, with the right side in the
  // last column: for n = 2, 4 rows of 5 columns. The upper rows describe the noise; the lower ones
  // express the old state as F^-1 * (new state - noise).
  zeroMat(a, 2 * n + 1, 2 * n);
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) {
      a[i][j] = procNoiseInfoMatE[i][j];
      a[n + i][j] = -t[i][j];
      a[n + i][n + j] = t[i][j];
    }
    a[i][2 * n] = procNoiseInfoVecE[i];
    a[n + i][2 * n] = stateInfoVecE[i];
  }
  // Only the noise columns are eliminated, which leaves the lower n rows as equations in the new
  // state alone. With M = 0.5, F = 1 and Q = 4, the new M is about 0.354, a covariance of 4 + 4 =
  // 8.
  for (int32 col = 0; col < n; ++col) {
    ets_householderZeroRowLeftOf(a, col, col, householderVecE, householderWorkE);
  }
  for (int32 i = 0; i < n; ++i) {
    // This block is generally not triangular; the next mexsUpdate() triangularises it before
    // solving for the state.
    for (int32 j = 0; j < n; ++j) stateInfoMatE[i][j] = a[n + i][n + j];
    stateInfoVecE[i] = a[n + i][2 * n];
  }
  updateStateE = 2;
}
