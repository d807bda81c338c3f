#ifndef VISION_EST_EST_KALMAN_H_
#define VISION_EST_EST_KALMAN_H_

// Discrete Kalman filters on single-precision matrices. est_Kalman holds the
// system model (transition F and process noise Q as polynomials in the time
// step, control input B, measurement noise R, initial covariance P0) and the
// running estimate x with covariance P; three filters fold measurements in:
//   est_KalmanReg   one batch update with the matrix gain P H^T S^-1,
//   est_KalmanSeq   scalar measurements one after another (only the diagonal
//                   of R takes part; nothing is inverted),
//   est_KalmanSRIF  a square-root information filter: Rx with P^-1 = Rx^T Rx
//                   and Rx x = zx, updated by Householder triangularisation.
// A cycle is setAbsMex per scalar measurement (at most m of them; further ones
// are dropped), mexsUpdate(), timeUpdate( dT ). The square-root filter needs
// initialize() first (reading a record runs it) and alternating updates.
//
// The polynomial order counts the coefficients used: of the order + 1 values
// of a coefficient vector the last takes no part, as stored models expect.
//
// System classes: bit 1 cleared 0 is a linear transition (F), otherwise the
// owner's Jacobian J in transJacobianE; above 1 the measurement is nonlinear
// (the square-root filter then uses the owner's prediction mexPredE). For a
// linear transition the square-root filter inverts transJacobianE as an upper
// triangular matrix: the owner stores its upper triangular F there before the
// first time update, which refuses an empty or mis-sized one.
//
// Record (after the class-id record): "est_Kalman version = 1.00", then
// "system class = ", "init state cov = ", "mex noise cov = ", "control
// input = ", the coefficient vectors "transCoeff[i][j] = " and
// "procNoiseCovCoeff[i][j] = ", "dTE =                    ", "trans coeff
// order =      ", "proc noise coeff order = " and "state pred coeff order = ",
// one per line; then the filter's own "<class> version = 1.00". Binary: the
// values and records alone. n, m and c are the widths of P0, R and B.

#include "vision/ets/ets_float_mat.h"

class est_Kalman : public ebs_Object {
 public:
  est_Kalman() = default;
  est_Kalman(const est_Kalman& kalmanA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Every member but lastMexCountE, auxMatE and transJacobianE.
  virtual est_Kalman& operator=(const est_Kalman& kalmanA);
  virtual void timeUpdate(float dTA) = 0;
  virtual bool mexsUpdate() = 0;
  virtual void initialize() = 0;
  // One measurement absA with its measurement row cA (n values).
  virtual void setAbsMex(float absA, ets_FloatVec cA) = 0;
  // Measurement i is absA( i ) with row i of cA, for the first m.
  virtual void setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) = 0;
  // R( rowA, colA ); indices outside R throw ert_RangeError.
  virtual void setR(int32 rowA, int32 colA, float valueA) = 0;

  // Sizes every member for n, m, c and the orders, all values 0.
  void setSizes(int32 stateSizeA, int32 mexSizeA, int32 controlSizeA, int32 transOrderA,
                int32 procNoiseOrderA, int32 statePredOrderA);
  // R becomes its top-left sizeA x sizeA block; sizeA may not exceed m.
  void resizeMexNoiseCov(int32 sizeA);
  void computeTransition();
  void predictState();
  void predictCovariance();

  int32 systemClassE = 0;
  int32 stateSizeE = 0;
  int32 mexSizeE = 0;
  int32 controlSizeE = 0;
  float dTE = 0.0f;
  ets_FloatMat controlInputE;
  ets_FloatMat mexNoiseCovE;
  ets_FloatMat initStateCovE;
  // Element (i, j) of the n x n coefficient arrays is entry i n + j.
  ets_FloatVecArr transCoeffE;
  int32 transCoeffOrderE = 0;
  ets_FloatVecArr procNoiseCovCoeffE;
  int32 procNoiseCoeffOrderE = 0;
  ets_FloatVecArr statePredCoeffE;
  int32 statePredCoeffOrderE = 0;
  int32 mexCountE = 0;
  int32 lastMexCountE = 0;
  ets_FloatVec stateE;
  ets_FloatVec controlE;
  ets_FloatVec mexE;
  ets_FloatVec innovationE;
  ets_FloatMat stateCovE;
  ets_FloatMat gainE;
  ets_FloatMat transE;
  ets_FloatMat procNoiseCovE;
  ets_FloatMat mexMatE;
  ets_FloatVec stateAuxE;
  ets_FloatVec mexPredE;
  int32 updateStateE = 0;
  bool transDirtyE = true;
  bool mexNoiseDirtyE = true;
  bool initStateDirtyE = true;
  ets_FloatMat auxMatE;
  ets_FloatMat transJacobianE;

 protected:
  bool linearTransition() const { return (systemClassE & ~2) == 0; }
  bool nonlinearMex() const { return systemClassE > 1; }
  // The time update of the regular and the sequential filter.
  void regularTimeUpdate(float dTA);
  // The shared form of setAbsMex over the own form.
  void setAbsMexArr(const ets_FloatVec& absA, const ets_FloatMat& cA);
  // Warns with warningA unless cA has n values; returns cA cut or padded
  // with zeros to n values, so that H keeps rows of n.
  ets_FloatVec mexRow(const ets_FloatVec& cA, const char* warningA) const;
  void checkRIndices(int32 rowA, int32 colA, const char* signatureA) const;
  // Reads the own class's version header after the est_Kalman part.
  void readOwnVersion(esm_InStream& inA);
  void writeOwnVersion(esm_OutStream& outA) const;

 private:
  // Sizes the running quantities after a record, from P0, R and B.
  void dimension();
};

class est_KalmanReg : public est_Kalman {
 public:
  est_KalmanReg() = default;
  est_KalmanReg(const est_KalmanReg& kalmanA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  est_Kalman& operator=(const est_Kalman& kalmanA) override;
  virtual est_KalmanReg& operator=(const est_KalmanReg& kalmanA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void timeUpdate(float dTA) override;
  // Throws "Kalman: mexsUpdate: gain comp.: non-invertible!" for a singular S.
  bool mexsUpdate() override;
  void initialize() override {}
  void setAbsMex(float absA, ets_FloatVec cA) override;
  void setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) override;
  void setR(int32 rowA, int32 colA, float valueA) override;
};

class est_KalmanSeq : public est_Kalman {
 public:
  est_KalmanSeq() = default;
  est_KalmanSeq(const est_KalmanSeq& kalmanA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  est_Kalman& operator=(const est_Kalman& kalmanA) override;
  virtual est_KalmanSeq& operator=(const est_KalmanSeq& kalmanA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void timeUpdate(float dTA) override;
  bool mexsUpdate() override;
  void initialize() override {}
  void setAbsMex(float absA, ets_FloatVec cA) override;
  void setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) override;
  // Only the diagonal; an off-diagonal element warns and changes nothing.
  void setR(int32 rowA, int32 colA, float valueA) override;
};

class est_KalmanSRIF : public est_Kalman {
 public:
  est_KalmanSRIF() = default;
  est_KalmanSRIF(const est_KalmanSRIF& kalmanA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  est_Kalman& operator=(const est_Kalman& kalmanA) override;
  virtual est_KalmanSRIF& operator=(const est_KalmanSRIF& kalmanA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Runs initialize() after the record.
  esm_InStream& read(esm_InStream& inA) override;

  void timeUpdate(float dTA) override;
  bool mexsUpdate() override;
  // Rx and zx from P0 and x, W from R. A linear system whose owner has not
  // stored its transition yet gets it checked by the first time update.
  void initialize() override;
  void setAbsMex(float absA, ets_FloatVec cA) override;
  void setAbsMex(const ets_FloatVec& absA, const ets_FloatMat& cA) override;
  void setR(int32 rowA, int32 colA, float valueA) override;

  void convertMexNoiseCov();
  void convertInitStateNoiseCov();
  void invertTrans();
  void updateStateInfoVec();

  ets_FloatMat stateInfoMatE;
  ets_FloatMat procNoiseInfoMatE;
  ets_FloatMat mexSysMatE;
  ets_FloatMat timeSysMatE;
  ets_FloatVec whiteMexE;
  ets_FloatMat whiteMexMatE;
  ets_FloatVec stateInfoVecE;
  ets_FloatVec procNoiseInfoVecE;
  ets_FloatMat mexWhiteningE;
  ets_FloatMat transInverseE;
  // The first residual of the last measurement update (0 without measurements).
  float residualE = 0.0f;

 private:
  // The work matrices of the Householder steps.
  ets_FloatMat householderVecE;
  ets_FloatMat householderWorkE;
};

#endif  // VISION_EST_EST_KALMAN_H_
