/*
 * Implements the record I/O, assignment, algebra and angle functions of the fixed 2 x 2 and 3 x 3
 * matrices. The element lists pass through the two templates below; the float classes put a
 * class-id record in front of them, the double classes write bare elements. Products are built
 * from fused multiply-adds, so the order of the terms decides the last bits of a result. Inversion
 * starts from det() and tests it against exactly 0. The angle functions build on one another: the
 * tilt is read from the third column, and inPlaneAngle() first removes that tilt.
 */
#include "vision/ets/ets_fixed_mat.h"

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr double pi = 3.141592653589793;

// "( ( a, b ), ( c, d ) )" in text, the raw elements in binary.
template <class T>
void writeElements(esm_OutStream& outA, const T* arrA, int32 nA) {
  // Binary output carries no delimiters and no dimension, so the reader has to be called with the
  // same nA.
  if (outA.ioTypeE != esm_IO_ASCII) {
    for (int32 i = 0; i < nA * nA; ++i) outA.write(arrA[i]);
    return;
  }
  outA.write("( ( ");
  for (int32 r = 0; r < nA; ++r) {
    if (r > 0) outA.write(" ), ( ");
    for (int32 c = 0; c < nA; ++c) {
      if (c > 0) outA.write(", ");
      outA.write(arrA[r * nA + c]);
    }
  }
  outA.write(" ) )");
}

// The float matrices read the tokens one by one, the double matrices the
// row delimiters with their inner blanks.
template <class T>
void readElements(esm_InStream& inA, T* arrA, int32 nA, bool compactTokensA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    for (int32 i = 0; i < nA * nA; ++i) inA.read(arrA[i]);
    return;
  }
  // Splitting "( (" into two tokens makes the blank between them optional: "((1,0),(0,1))" and "(
  // ( 1, 0 ), ( 0, 1 ) )" both read. The joined form insists on the blank.
  if (compactTokensA) {
    inA.read("(");
    inA.read("(");
  } else {
    inA.read("( (");
  }
  for (int32 r = 0; r < nA; ++r) {
    if (r > 0) {
      if (compactTokensA) {
        inA.read("),");
        inA.read("(");
      } else {
        inA.read("), (");
      }
    }
    for (int32 c = 0; c < nA; ++c) {
      if (c > 0) inA.read(",");
      inA.read(arrA[r * nA + c]);
    }
  }
  if (compactTokensA) {
    inA.read(")");
    inA.read(")");
  } else {
    inA.read(") )");
  }
}

// p q - r s as one fused step.
float cross2(float pA, float qA, float rA, float sA) { return ert_fma(pA, qA, -(rA * sA)); }

// Rounding can push a component of a normalised vector slightly past 1, where acos yields NaN;
// 1.0000001 gives 0 here instead. A NaN argument fails both comparisons and still comes out as
// NaN.
float clampedAcos(float valueA) {
  if (valueA > 1) return 0;
  if (valueA < -1) return static_cast<float>(pi);
  return static_cast<float>(std::acos(static_cast<double>(valueA)));
}

}  // namespace

// ---------------------------------------------------------------- ets_Float2DMat

ets_Float2DMat& ets_Float2DMat::operator=(const ets_Float2DMat& matA) {
  for (int32 i = 0; i < 4; ++i) arrE[i] = matA.arrE[i];
  return *this;
}

// The conversion is checked before an element is written, so a refused class such as
// ets_Float3DMat leaves the target as it was.
ebs_Object& ets_Float2DMat::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Float2DMat>(objectA, ets_cid(10), true);
}

// No tolerance, unlike the 3 x 3 comparison: 4 and 4.00001 differ, 0 equals -0, and a matrix
// holding a NaN is unequal to itself.
bool ets_Float2DMat::operator==(const ets_Float2DMat& matA) const {
  for (int32 i = 0; i < 4; ++i) {
    if (arrE[i] != matA.arrE[i]) return false;
  }
  return true;
}

const ebs_ClassId& ets_Float2DMat::classId() const { return ets_cid(10); }

esm_OutStream& ets_Float2DMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeElements(outA, arrE, 2);
  return outA;
}

esm_InStream& ets_Float2DMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float2DMat>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    readElements(inA, arrE, 2, true);
    return inA;
  });
}

ets_VectorMap2D& ets_Float2DMat::operator=(const ets_VectorMap2D& mapA) {
  // The cast selects the ebs_Object overload. Without it the call would resolve to this same
  // function and recurse without end.
  ets_Float2DMat::operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

ets_Float2DVec ets_Float2DMat::map(const ets_Float2DVec& vecA) const {
  return {ert_fma(arrE[0], vecA.x, arrE[1] * vecA.y), ert_fma(arrE[2], vecA.x, arrE[3] * vecA.y)};
}

const ets_VectorMap2D& ets_Float2DMat::map(const ets_Float2DVec& inVecA,
                                           ets_Float2DVec& outVecA) const {
  // The by-value map finishes before outVecA is written, so both arguments may be the same vector.
  outVecA = map(inVecA);
  return *this;
}

ets_Float2DMat ets_Float2DMat::operator*(const ets_Float2DMat& matA) const {
  ets_Float2DMat result;
  for (int32 r = 0; r < 2; ++r) {
    for (int32 c = 0; c < 2; ++c) {
      result(r, c) = ert_fma((*this)(r, 0), matA(0, c), (*this)(r, 1) * matA(1, c));
    }
  }
  return result;
}

ets_Float2DMat& ets_Float2DMat::operator*=(float factorA) {
  for (float& element : arrE) element *= factorA;
  return *this;
}

// The product a d is not rounded before the subtraction, so a nearly singular matrix can keep a
// tiny nonzero determinant where separate rounding would give 0. That decides which branch
// invert() takes.
float ets_Float2DMat::det() const { return cross2(arrE[0], arrE[3], arrE[1], arrE[2]); }

ets_Float2DMat& ets_Float2DMat::invert() {
  const float d = det();
  // Just an exact 0 counts as singular; a tiny determinant goes on and yields very large elements.
  if (d == 0) return *this = ets_Float2DMat();
  const float r = 1.0f / d;
  // The elements are copied first because the assignments below overwrite values that later ones
  // need. For (2, 0, 0, 4): d = 8, r = 0.125, giving (0.5, 0, 0, 0.25).
  const float a = arrE[0], b = arrE[1], c = arrE[2], e = arrE[3];
  arrE[0] = e * r;
  arrE[1] = -(b * r);
  arrE[2] = -(c * r);
  arrE[3] = a * r;
  return *this;
}

// The angle is in radians; a positive one turns the x axis towards the y axis, as (1, 0) maps to
// (cos, sin).
ets_Float2DMat& ets_Float2DMat::setRotation(float angleA) {
  const float c = static_cast<float>(std::cos(static_cast<double>(angleA)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angleA)));
  arrE[0] = c;
  arrE[1] = -s;
  arrE[2] = s;
  arrE[3] = c;
  return *this;
}

// ---------------------------------------------------------------- ets_Float3DMat

ets_Float3DMat& ets_Float3DMat::operator=(const ets_Float3DMat& matA) {
  for (int32 i = 0; i < 9; ++i) arrE[i] = matA.arrE[i];
  return *this;
}

ebs_Object& ets_Float3DMat::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ets_Float3DMat>(objectA, ets_cid(13), true);
}

bool ets_Float3DMat::operator==(const ets_Float3DMat& matA) const {
  for (int32 i = 0; i < 9; ++i) {
    if (!ets_relEqual(arrE[i], matA.arrE[i])) return false;
  }
  return true;
}

const ebs_ClassId& ets_Float3DMat::classId() const { return ets_cid(13); }

esm_OutStream& ets_Float3DMat::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeElements(outA, arrE, 3);
  return outA;
}

esm_InStream& ets_Float3DMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Float3DMat>(*this, [&]() -> esm_InStream& {
    ebs_ClassId next;
    // Number 0 means that no class-id record is present, so a bare "((1,0,0),(0,1,0),(0,0,1))"
    // goes straight to the elements.
    if (next.tryRead(inA).number != 0) {
      ebs_Object::read(inA);
    } else {
      ebs_refuseCutClassId(inA);
    }
    readElements(inA, arrE, 3, true);
    return inA;
  });
}

ets_Float3DVec ets_Float3DMat::map(const ets_Float3DVec& vecA) const {
  ets_Float3DVec out;
  float* o[3] = {&out.x, &out.y, &out.z};
  // The column 1 product is rounded first, then column 0 and last column 2 are fused on. The
  // matrix product uses the same order, so each of its columns equals the mapped column of the
  // right factor to the last bit.
  for (int32 r = 0; r < 3; ++r) {
    *o[r] = ert_fma((*this)(r, 2), vecA.z, ert_fma((*this)(r, 0), vecA.x, (*this)(r, 1) * vecA.y));
  }
  return out;
}

const ets_VectorMap3D& ets_Float3DMat::map(const ets_Float3DVec& inVecA,
                                           ets_Float3DVec& outVecA) const {
  outVecA = map(inVecA);
  return *this;
}

ets_Float3DMat ets_Float3DMat::operator+(const ets_Float3DMat& matA) const {
  ets_Float3DMat result(*this);
  return result += matA;
}

ets_Float3DMat& ets_Float3DMat::operator+=(const ets_Float3DMat& matA) {
  for (int32 i = 0; i < 9; ++i) arrE[i] += matA.arrE[i];
  return *this;
}

ets_Float3DMat ets_Float3DMat::operator*(const ets_Float3DMat& matA) const {
  ets_Float3DMat result;
  for (int32 r = 0; r < 3; ++r) {
    for (int32 c = 0; c < 3; ++c) {
      result(r, c) = ert_fma((*this)(r, 2), matA(2, c),
                             ert_fma((*this)(r, 0), matA(0, c), (*this)(r, 1) * matA(1, c)));
    }
  }
  return result;
}

ets_Float3DMat ets_Float3DMat::operator*(float factorA) const {
  ets_Float3DMat result(*this);
  return result *= factorA;
}

ets_Float3DMat& ets_Float3DMat::operator*=(float factorA) {
  for (float& element : arrE) element *= factorA;
  return *this;
}

// Written as six plain triple products, not through cross2 as in the 2 x 2 case. The exact zero
// tests in inverse() and normalizeDet() depend on how this sum rounds.
float ets_Float3DMat::det() const {
  const float a = arrE[0], b = arrE[1], c = arrE[2];
  const float d = arrE[3], e = arrE[4], f = arrE[5];
  const float g = arrE[6], h = arrE[7], i = arrE[8];
  return a * e * i + b * f * g + c * d * h - a * f * h - b * d * i - c * e * g;
}

ets_Float3DMat ets_Float3DMat::inverse() const {
  const float d = det();
  if (d == 0) return ets_Float3DMat();
  const float r = 1.0f / d;
  const float a = arrE[0], b = arrE[1], c = arrE[2];
  // dd is the element called d in det(); here d holds the determinant.
  const float dd = arrE[3], e = arrE[4], f = arrE[5];
  const float g = arrE[6], h = arrE[7], i = arrE[8];
  // The transposed cofactors times 1 / d, with the signs folded into the operand order: the second
  // argument is c h - b i. For diag(2, 4, 8), d = 64 and the first element is 32 / 64 = 0.5.
  return ets_Float3DMat(cross2(e, i, f, h) * r, cross2(c, h, b, i) * r, cross2(b, f, c, e) * r,
                        cross2(f, g, dd, i) * r, cross2(a, i, c, g) * r, cross2(c, dd, a, f) * r,
                        cross2(dd, h, e, g) * r, cross2(b, g, a, h) * r, cross2(a, e, b, dd) * r);
}

// inverse() builds a separate matrix, so no element is overwritten while it is still needed.
ets_Float3DMat& ets_Float3DMat::invert() { return *this = inverse(); }

void ets_Float3DMat::normalizeDet() {
  const float d = det();
  // log(0) is minus infinity and would turn the scale factor into infinity.
  if (d == 0) return;
  *this *= static_cast<float>(
      std::exp(std::log(std::fabs(static_cast<double>(d))) * -0.333333333333333));
}

// A column (3, 4, 0) becomes (0.6, 0.8, 0).
void ets_Float3DMat::normalizeColumns() {
  for (int32 c = 0; c < 3; ++c) {
    ets_Float3DVec column((*this)(0, c), (*this)(1, c), (*this)(2, c));
    column.normalize();
    (*this)(0, c) = column.x;
    (*this)(1, c) = column.y;
    (*this)(2, c) = column.z;
  }
}

ets_Float3DMat& ets_Float3DMat::setIdentity() {
  return *this = ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

ets_Float3DMat& ets_Float3DMat::setRotationZ(float angleA) {
  const float c = static_cast<float>(std::cos(static_cast<double>(angleA)));
  const float s = static_cast<float>(std::sin(static_cast<double>(angleA)));
  return *this = ets_Float3DMat(c, -s, 0, s, c, 0, 0, 0, 1);
}

ets_Float3DMat& ets_Float3DMat::setRotation(const ets_Float3DVec& vecA) {
  // The identity is both the result for a negligible angle and the first term of the sum built
  // below.
  setIdentity();
  const float theta = static_cast<float>(vecA.norm());
  // A zero vector would otherwise lead to 0 / 0 in both factors.
  if (std::fabs(theta) < 1e-20) return *this;
  // k times x is the cross product of vecA and x. It holds the unnormalised vector, so the sine
  // term is divided by theta and the k2 term by theta squared.
  const ets_Float3DMat k(0, -vecA.z, vecA.y, vecA.z, 0, -vecA.x, -vecA.y, vecA.x, 0);
  const ets_Float3DMat k2 = k * k;
  const double t = theta;
  const float thetaSquare = theta * theta;
  const float sinFactor = static_cast<float>(std::sin(t) / t);
  const float cosFactor = static_cast<float>((1.0 - std::cos(t)) / thetaSquare);
  *this += k * sinFactor;
  *this += k2 * cosFactor;
  return *this;
}

// Equals a turn by -directionA about z, a tilt about y, and the turn back. The z axis lands on (ca
// sb, sa sb, cb), the third column, from which tiltAngle() and tiltDirection() recover the two
// angles.
ets_Float3DMat& ets_Float3DMat::setTilt(float directionA, float tiltA) {
  const float sa = static_cast<float>(std::sin(static_cast<double>(directionA)));
  const float ca = static_cast<float>(std::cos(static_cast<double>(directionA)));
  const float sb = static_cast<float>(std::sin(static_cast<double>(tiltA)));
  const float cb = static_cast<float>(std::cos(static_cast<double>(tiltA)));
  const float off = sa * ca * (cb - 1);
  return *this = ets_Float3DMat(ca * ca * cb + sa * sa, off, ca * sb, off, sa * sa * cb + ca * ca,
                                sa * sb, -ca * sb, -sa * sb, cb);
}

// The angle between the z axis and its image, from 0 to pi. Normalising the column cancels a
// uniform scale.
float ets_Float3DMat::tiltAngle() const {
  const ets_Float3DVec column =
      ets_Float3DVec((*this)(0, 2), (*this)(1, 2), (*this)(2, 2)).normalized();
  return clampedAcos(column.z);
}

float ets_Float3DMat::tiltDirection() const {
  // Near zero tilt the x and y parts of the column almost vanish and rounding would pick the
  // direction, so 0 is returned below 0.001 radians.
  if (tiltAngle() < 0.001f) return 0;
  ets_Float2DVec direction((*this)(0, 2), (*this)(1, 2));
  direction.normalize();
  const float angle = clampedAcos(direction.x);
  // acos covers 0 to pi, so the sign of y selects the half plane: the direction (0, -1) gives -pi
  // / 2.
  return direction.y < 0 ? -angle : angle;
}

float ets_Float3DMat::inPlaneAngle() const {
  ets_Float3DMat untilt;
  // The same direction with the negated tilt undoes the tilt, which leaves p as the turn within
  // the plane.
  untilt.setTilt(tiltDirection(), -tiltAngle());
  const ets_Float3DMat p = untilt * *this;
  // w is the image of (1, 1). For a pure z rotation by 0.3 the tilt is 0, untilt is the identity,
  // and the angle from (1, 1) to w is 0.3.
  const ets_Float2DVec w(p(0, 0) + p(0, 1), p(1, 0) + p(1, 1));
  return ets_Float2DVec(1, 1).angle(w);
}

// ---------------------------------------------------------------- double matrices

const ebs_ClassId& ets_Double2DMat::classId() const { return ets_cid(5); }

esm_OutStream& ets_Double2DMat::write(esm_OutStream& outA) const {
  writeElements(outA, arrE, 2);
  return outA;
}

esm_InStream& ets_Double2DMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Double2DMat>(*this, [&]() -> esm_InStream& {
    // With false the blanks inside the row delimiters are required: "( ( 1, 2 ), ( 3, 4 ) )"
    // reads, "((1,2),(3,4))" is an error.
    readElements(inA, arrE, 2, false);
    return inA;
  });
}

ets_Double2DVec ets_Double2DMat::operator*(const ets_Double2DVec& vecA) const {
  return {ert_fma(arrE[0], vecA.x, arrE[1] * vecA.y), ert_fma(arrE[2], vecA.x, arrE[3] * vecA.y)};
}

// Copies the elements alone; the ert_RefCounter base of the target is not assigned.
ets_Double3DMat& ets_Double3DMat::operator=(const ets_Double3DMat& matA) {
  for (int32 i = 0; i < 9; ++i) arrE[i] = matA.arrE[i];
  return *this;
}

const ebs_ClassId& ets_Double3DMat::classId() const { return ets_cid(7); }

esm_OutStream& ets_Double3DMat::write(esm_OutStream& outA) const {
  writeElements(outA, arrE, 3);
  return outA;
}

esm_InStream& ets_Double3DMat::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ets_Double3DMat>(*this, [&]() -> esm_InStream& {
    readElements(inA, arrE, 3, false);
    return inA;
  });
}

bool ets_Double3DMat::operator==(const ets_Double3DMat& matA) const {
  for (int32 i = 0; i < 9; ++i) {
    if (!ets_relEqual(arrE[i], matA.arrE[i])) return false;
  }
  return true;
}
