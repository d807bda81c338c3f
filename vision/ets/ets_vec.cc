#include "vision/ets/ets_vec.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ets/ets_compact_vec.h"
#include "vision/ets/ets_library.h"

namespace {

template <class T>
const T* kindOf(const ebs_Object& objectA, int32 indexA) {
  return objectA.isKindOf(ets_cid(indexA)) ? dynamic_cast<const T*>(&objectA) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- ets_FloatVec

ets_FloatVec::ets_FloatVec(const ets_FloatVec& vecA) : ert_RefCounter(), ebs_FloatArr() {
  *this = vecA;
}

ets_FloatVec::ets_FloatVec(const ebs_Object& objectA) { *this = objectA; }

ets_FloatVec& ets_FloatVec::operator=(const ets_FloatVec& vecA) {
  assignElements(vecA);
  return *this;
}

ets_FloatVec& ets_FloatVec::operator=(const ebs_Object& objectA) {
  if (const auto* vec = kindOf<ets_FloatVec>(objectA, 20)) return *this = *vec;
  if (const auto* vec = kindOf<ets_DoubleVec>(objectA, 9)) {
    convertElements(*vec, [](double vA) { return static_cast<float>(vA); });
  } else if (const auto* vec = kindOf<ets_ComplexVec>(objectA, 4)) {
    convertElements(*vec, [](const ebs_Complex& vA) {
      const double re = vA.realE, im = vA.imagE;
      return static_cast<float>(std::sqrt(re * re + im * im));
    });
  } else if (const auto* vec = kindOf<ets_AbsPhaseVec>(objectA, 1)) {
    convertElements(*vec, [](const ebs_AbsPhase& vA) { return vA.absE; });
  } else if (const auto* vec = kindOf<ets_CompactVec>(objectA, 38)) {
    vec->convertTo(*this);
  } else {
    throw ert_Error(
        "ets_FloatVec& ets_FloatVec::operator=( const ebs_Object& objectA ): cannot convert "
        "class '%s&' into '%s&'",
        objectA.classId().name, "ets_FloatVec");
  }
  return *this;
}

const ebs_ClassId& ets_FloatVec::classId() const { return ets_cid(20); }

ets_FloatVec& ets_FloatVec::operator+=(const ets_FloatVec& floatVecA) {
  if (floatVecA.sizeE == 0) return *this;
  if (sizeE == 0) return *this = floatVecA;
  if (floatVecA.sizeE != sizeE) {
    throw ert_Error("%s:\nfloatVecA.sizeE (%i) != sizeE (%i)",
                    "ets_FloatVec& ets_FloatVec::operator+=( const ets_FloatVec& floatVecA )",
                    floatVecA.sizeE, sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] += floatVecA.arrPtrE[i];
  return *this;
}

ets_FloatVec& ets_FloatVec::operator-=(const ets_FloatVec& floatVecA) {
  if (floatVecA.sizeE == 0) return *this;
  if (sizeE == 0) return *this = -floatVecA;
  if (floatVecA.sizeE != sizeE) {
    throw ert_Error("%s:\nfloatVecA.sizeE (%i) != sizeE (%i)",
                    "ets_FloatVec& ets_FloatVec::operator-=( const ets_FloatVec& floatVecA )",
                    floatVecA.sizeE, sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] -= floatVecA.arrPtrE[i];
  return *this;
}

ets_FloatVec& ets_FloatVec::operator*=(float factorA) {
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] *= factorA;
  return *this;
}

void ets_FloatVec::normalize() {
  const float length = std::sqrt(ebs_dotProduct(arrPtrE, arrPtrE, sizeE));
  if (length == 0) return;
  *this *= 1.0f / length;
}

ets_FloatVec ets_FloatVec::normalized() const {
  ets_FloatVec vec(*this);
  vec.normalize();
  return vec;
}

ets_FloatVec ets_FloatVec::operator+(const ets_FloatVec& vecA) const {
  ets_FloatVec vec(*this);
  vec += vecA;
  return vec;
}

ets_FloatVec ets_FloatVec::operator-(const ets_FloatVec& vecA) const {
  ets_FloatVec vec(*this);
  vec -= vecA;
  return vec;
}

ets_FloatVec ets_FloatVec::operator-() const {
  ets_FloatVec vec;
  vec.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vec.arrPtrE[i] = -arrPtrE[i];
  return vec;
}

ets_FloatVec ets_FloatVec::operator*(float factorA) const {
  ets_FloatVec vec;
  vec.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vec.arrPtrE[i] = arrPtrE[i] * factorA;
  return vec;
}

ets_FloatVec operator*(float factorA, const ets_FloatVec& vecA) { return vecA * factorA; }

ets_FloatVec ets_FloatVec::subVec(int32 lengthA, int32 startA) const {
  const int32 start = startA < 0 ? 0 : (startA > sizeE ? sizeE : startA);
  const int32 length = lengthA < 0 ? 0 : (lengthA > sizeE - start ? sizeE - start : lengthA);
  ets_FloatVec vec;
  vec.size(length);
  for (int32 i = 0; i < length; ++i) vec.arrPtrE[i] = arrPtrE[start + i];
  return vec;
}

// ---------------------------------------------------------------- ets_DoubleVec

ets_DoubleVec::ets_DoubleVec(const ets_DoubleVec& vecA) : ert_RefCounter(), ebs_DoubleArr() {
  *this = vecA;
}

ets_DoubleVec& ets_DoubleVec::operator=(const ets_DoubleVec& vecA) {
  assignElements(vecA);
  return *this;
}

ets_DoubleVec& ets_DoubleVec::operator=(const ebs_Object& objectA) {
  if (const auto* vec = kindOf<ets_DoubleVec>(objectA, 9)) return *this = *vec;
  if (const auto* vec = kindOf<ets_FloatVec>(objectA, 20)) {
    convertElements(*vec, [](float vA) { return static_cast<double>(vA); });
  } else if (const auto* vec = kindOf<ets_ComplexVec>(objectA, 4)) {
    convertElements(*vec, [](const ebs_Complex& vA) {
      const double re = vA.realE, im = vA.imagE;
      return std::sqrt(re * re + im * im);
    });
  } else if (const auto* vec = kindOf<ets_AbsPhaseVec>(objectA, 1)) {
    convertElements(*vec, [](const ebs_AbsPhase& vA) { return static_cast<double>(vA.absE); });
  } else {
    throw ert_Error(
        "ets_DoubleVec& ets_DoubleVec::operator=( const ebs_Object& objectA ): cannot convert "
        "class '%s&' into '%s&'",
        objectA.classId().name, "ets_DoubleVec");
  }
  return *this;
}

const ebs_ClassId& ets_DoubleVec::classId() const { return ets_cid(9); }

ets_DoubleVec& ets_DoubleVec::operator-=(const ets_DoubleVec& doubleVecA) {
  if (doubleVecA.sizeE == 0) return *this;
  if (sizeE == 0) return *this = -doubleVecA;
  if (doubleVecA.sizeE != sizeE) {
    throw ert_Error("%s:\ndoubleVecA.sizeE (%i) != sizeE (%i)",
                    "ets_DoubleVec& ets_DoubleVec::operator-=( const ets_DoubleVec& doubleVecA )",
                    doubleVecA.sizeE, sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] -= doubleVecA.arrPtrE[i];
  return *this;
}

ets_DoubleVec& ets_DoubleVec::operator*=(double factorA) {
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i] *= factorA;
  return *this;
}

void ets_DoubleVec::normalize() {
  const double length = std::sqrt(ebs_dotProduct(arrPtrE, arrPtrE, sizeE));
  if (length == 0) return;
  *this *= 1.0 / length;
}

ets_DoubleVec ets_DoubleVec::operator-() const {
  ets_DoubleVec vec;
  vec.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vec.arrPtrE[i] = -arrPtrE[i];
  return vec;
}

ets_DoubleVec ets_DoubleVec::operator*(double factorA) const {
  ets_DoubleVec vec;
  vec.size(sizeE);
  for (int32 i = 0; i < sizeE; ++i) vec.arrPtrE[i] = arrPtrE[i] * factorA;
  return vec;
}

// ---------------------------------------------------------------- complex and amplitude-phase

const ebs_ClassId& ets_ComplexVec::classId() const { return ets_cid(4); }

const ebs_ClassId& ets_AbsPhaseVec::classId() const { return ets_cid(1); }
