#ifndef VISION_ETS_ETS_VEC_H_
#define VISION_ETS_ETS_VEC_H_

// The variable-length vectors: ets_FloatVec, the feature vector of the whole
// vision library, its double twin, and the complex and amplitude-phase
// vectors. Storage, element access, the element-wise comparison and the
// records are the typed arrays'; the vectors add their class numbers,
// arithmetic and conversions.

#include "vision/ebs/ebs_arrays.h"

class ets_FloatVec : public ebs_FloatArr {
 public:
  ets_FloatVec() = default;
  ets_FloatVec(const ets_FloatVec& vecA);
  explicit ets_FloatVec(const ebs_Object& objectA);
  ~ets_FloatVec() override = default;

  ets_FloatVec& operator=(const ets_FloatVec& vecA);
  // Accepts float, double, complex (magnitudes), amplitude-phase (amplitudes)
  // and compact vectors.
  ets_FloatVec& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  // An empty argument changes nothing, an empty vector becomes a copy (or
  // the negation); otherwise the sizes must agree.
  ets_FloatVec& operator+=(const ets_FloatVec& floatVecA);
  ets_FloatVec& operator-=(const ets_FloatVec& floatVecA);
  ets_FloatVec& operator*=(float factorA);
  // Leaves a vector of length 0 unchanged.
  void normalize();
  ets_FloatVec normalized() const;
  ets_FloatVec operator+(const ets_FloatVec& vecA) const;
  ets_FloatVec operator-(const ets_FloatVec& vecA) const;
  ets_FloatVec operator-() const;
  ets_FloatVec operator*(float factorA) const;
  // The elements [startA, startA + lengthA) clipped to the vector.
  ets_FloatVec subVec(int32 lengthA, int32 startA) const;
};

ets_FloatVec operator*(float factorA, const ets_FloatVec& vecA);

class ets_DoubleVec : public ebs_DoubleArr {
 public:
  ets_DoubleVec() = default;
  ets_DoubleVec(const ets_DoubleVec& vecA);
  ~ets_DoubleVec() override = default;

  ets_DoubleVec& operator=(const ets_DoubleVec& vecA);
  // Accepts double, float, complex and amplitude-phase vectors.
  ets_DoubleVec& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;

  ets_DoubleVec& operator-=(const ets_DoubleVec& doubleVecA);
  ets_DoubleVec& operator*=(double factorA);
  void normalize();
  ets_DoubleVec operator-() const;
  ets_DoubleVec operator*(double factorA) const;
};

class ets_ComplexVec : public ebs_ComplexArr {
 public:
  ets_ComplexVec() = default;
  ets_ComplexVec(const ets_ComplexVec& vecA) = default;
  ~ets_ComplexVec() override = default;
  ets_ComplexVec& operator=(const ets_ComplexVec& vecA) {
    ebs_ComplexArr::operator=(vecA);
    return *this;
  }
  using ebs_ComplexArr::operator=;
  const ebs_ClassId& classId() const override;
};

class ets_AbsPhaseVec : public ebs_AbsPhaseArr {
 public:
  ets_AbsPhaseVec() = default;
  ets_AbsPhaseVec(const ets_AbsPhaseVec& vecA) = default;
  ~ets_AbsPhaseVec() override = default;
  ets_AbsPhaseVec& operator=(const ets_AbsPhaseVec& vecA) {
    ebs_AbsPhaseArr::operator=(vecA);
    return *this;
  }
  using ebs_AbsPhaseArr::operator=;
  const ebs_ClassId& classId() const override;
};

#endif  // VISION_ETS_ETS_VEC_H_
