/*
 * Implements the conversions, arithmetic and stream calls of the small vector values. Integer
 * results go through ert_truncSat, either directly or after import has applied a chosen rounding,
 * while integer sums and products use the ert_wrap helpers. The norms build on sqrNorm, and
 * normalize and angle build on the norms and dot products, so a change in how those round reaches
 * them too. Write and read pass the components to the shared stream templates and must keep the
 * same order.
 */
#include "vision/ets/ets_fixed_vec.h"

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_library.h"

namespace {

constexpr double pi = 3.141592653589793;

}  // namespace

// The tolerance scales with the larger operand and has no absolute floor, so zero does not match
// even a tiny finite value: 0 against 1e-9 asks whether 1e-9 <= 1e-13. 10000 matches 10001 (1 <=
// about 1.0001) but not 10002. A NaN operand gives false.
bool ets_relEqual(float aA, float bA) {
  const float difference = std::fabs(aA - bA);
  const double larger = std::fmax(std::fabs(aA), std::fabs(bA));
  return difference <= larger * static_cast<double>(0.0001f);
}

bool ets_relEqual(double aA, double bA) {
  return std::fabs(aA - bA) <= std::fmax(std::fabs(aA), std::fabs(bA)) * 0.0001;
}

// ---------------------------------------------------------------- ets_Float2DVec

ets_Float2DVec::ets_Float2DVec(const ets_Double2DVec& vecA)
    : x(static_cast<float>(vecA.x)), y(static_cast<float>(vecA.y)) {}

// A float holds 24 significant bits, so large int32 values can be rounded: 16777217 becomes
// 16777216.
ets_Float2DVec::ets_Float2DVec(const ets_Int2DVec& vecA)
    : x(static_cast<float>(vecA.x)), y(static_cast<float>(vecA.y)) {}

ets_Float2DVec& ets_Float2DVec::operator=(const ets_Int2DVec& vecA) {
  x = static_cast<float>(vecA.x);
  y = static_cast<float>(vecA.y);
  return *this;
}

const ebs_ClassId& ets_Float2DVec::classId() const { return ets_cid(11); }

esm_OutStream& ets_Float2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y);
  return outA;
}

esm_InStream& ets_Float2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y);
  return inA;
}

float ets_Float2DVec::operator*(const ets_Float2DVec& vecA) const {
  return ert_fma(x, vecA.x, y * vecA.y);
}

// Components are compared separately, not by distance, so (1, 0) and (1, 1e-9) differ although the
// points nearly coincide. The tolerance also makes equality non-transitive, which rules it out as
// a key comparison.
bool ets_Float2DVec::operator==(const ets_Float2DVec& vecA) const {
  return ets_relEqual(x, vecA.x) && ets_relEqual(y, vecA.y);
}

// y * y is formed in float before the result widens to double, so the return type adds no range: y
// = 1e20 already overflows to infinity.
double ets_Float2DVec::sqrNorm() const { return ert_fma(x, x, y * y); }

double ets_Float2DVec::norm() const { return std::sqrt(sqrNorm()); }

void ets_Float2DVec::normalize() {
  const double length = norm();
  // Without this exit a zero vector would become NaN, from zero times an infinite reciprocal.
  if (length == 0) return;
  const float reciprocal = static_cast<float>(1.0 / length);
  x *= reciprocal;
  y *= reciprocal;
}

// The dot product over the product of the lengths gives the cosine, whose arc cosine is the
// unsigned angle; a second dot product supplies the sign. If either vector is zero the angle is 0.
float ets_Float2DVec::angle(const ets_Float2DVec& vecA) const {
  const float d = static_cast<float>(std::sqrt(sqrNorm() * vecA.sqrNorm()));
  if (d == 0) return 0;
  const float c = (*this * vecA) / d;
  float magnitude = 0;
  // Rounding can push the cosine of parallel vectors slightly past 1 or -1, where acos would
  // return NaN, so those cases are set directly.
  if (c > 1) {
    magnitude = 0;
  } else if (c < -1) {
    magnitude = static_cast<float>(pi);
  } else {
    magnitude = static_cast<float>(std::acos(static_cast<double>(c)));
  }
  // This equals x * vecA.y - y * vecA.x, positive for a turn from the x axis towards the y axis:
  // (1, 0) to (0, 1) gives side 1 and +pi/2, the reverse gives -1 and -pi/2. Opposite vectors such
  // as (1, 0) and (-1, 0) have side 0 and yield +pi.
  const float side = *this * ets_Float2DVec(vecA.y, -vecA.x);
  return side < 0 ? -magnitude : magnitude;
}

// ---------------------------------------------------------------- ets_Int2DVec

ets_Int2DVec::ets_Int2DVec(const ets_Float2DVec& vecA)
    : x(ert_truncSat<int32>(vecA.x)), y(ert_truncSat<int32>(vecA.y)) {}

ets_Int2DVec::ets_Int2DVec(const ets_Double2DVec& vecA)
    : x(ert_truncSat<int32>(vecA.x)), y(ert_truncSat<int32>(vecA.y)) {}

// Goes through the converting constructor so that assignment and construction truncate alike.
ets_Int2DVec& ets_Int2DVec::operator=(const ets_Float2DVec& vecA) {
  return *this = ets_Int2DVec(vecA);
}

ets_Int2DVec& ets_Int2DVec::operator=(const ets_Double2DVec& vecA) {
  return *this = ets_Int2DVec(vecA);
}

const ebs_ClassId& ets_Int2DVec::classId() const { return ets_cid(21); }

esm_OutStream& ets_Int2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y);
  return outA;
}

esm_InStream& ets_Int2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y);
  return inA;
}

// Signed overflow with a plain + would be undefined in C++, hence the helper.
void ets_Int2DVec::operator+=(const ets_Int2DVec& vecA) {
  x = ert_wrapAdd(x, vecA.x);
  y = ert_wrapAdd(y, vecA.y);
}

void ets_Int2DVec::operator-=(const ets_Int2DVec& vecA) {
  x = ert_wrapSub(x, vecA.x);
  y = ert_wrapSub(y, vecA.y);
}

void ets_Int2DVec::operator*=(double factorA) {
  x = ert_truncSat<int32>(x * factorA);
  y = ert_truncSat<int32>(y * factorA);
}

int32 ets_Int2DVec::operator*(const ets_Int2DVec& vecA) const {
  return ert_wrapAdd(ert_wrapMul(x, vecA.x), ert_wrapMul(y, vecA.y));
}

// The sum is formed in int32 and widened afterwards, so it is exact only while x * x + y * y stays
// within 2147483647.
double ets_Int2DVec::sqrNorm() const { return *this * *this; }

// Picks one conversion for both components. Halves round upwards: 2.5 becomes 3 and -2.5 becomes
// -2, while floor gives -3 for the latter. Working in double keeps 0.49999997f + 0.5 below 1,
// where a float sum would round up to 1.
ets_Int2DVec& ets_Int2DVec::import(const ets_Float2DVec& float2DVecA, ebs_FloatConvType convTypeA) {
  double (*convert)(double) = nullptr;
  switch (convTypeA) {
    case ebs_FLOAT_CONV_ROUND:
      convert = [](double vA) { return std::floor(vA + 0.5); };
      break;
    case ebs_FLOAT_CONV_FLOOR:
      convert = [](double vA) { return std::floor(vA); };
      break;
    case ebs_FLOAT_CONV_CEIL:
      convert = [](double vA) { return std::ceil(vA); };
      break;
    // Thrown before x or y is assigned, so an unknown type leaves the vector unchanged.
    default:
      throw ert_Error("%s: unhandled conversion type",
                      "ets_Int2DVec& ets_Int2DVec::import( const ets_Float2DVec& float2DVecA, "
                      "ebs_FloatConvType convTypeA )");
  }
  x = ert_truncSat<int32>(convert(float2DVecA.x));
  y = ert_truncSat<int32>(convert(float2DVecA.y));
  return *this;
}

// ---------------------------------------------------------------- ets_Double2DVec

const ebs_ClassId& ets_Double2DVec::classId() const { return ets_cid(6); }

esm_OutStream& ets_Double2DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y);
  return outA;
}

esm_InStream& ets_Double2DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y);
  return inA;
}

double ets_Double2DVec::operator*(const ets_Double2DVec& vecA) const {
  return ert_fma(x, vecA.x, y * vecA.y);
}

// Not explicitly fused, unlike operator*, so v.sqrNorm() and v * v may differ in the last bit.
double ets_Double2DVec::sqrNorm() const { return x * x + y * y; }

double ets_Double2DVec::norm() const { return std::sqrt(sqrNorm()); }

void ets_Double2DVec::normalize() {
  const double length = norm();
  if (length == 0) return;
  const double reciprocal = 1.0 / length;
  x *= reciprocal;
  y *= reciprocal;
}

// ---------------------------------------------------------------- ets_Float3DVec

ets_Float3DVec::ets_Float3DVec(const ets_Double3DVec& vecA)
    : x(static_cast<float>(vecA.x)), y(static_cast<float>(vecA.y)), z(static_cast<float>(vecA.z)) {}

// The constructor leaves z at its default, so assigning a 2D vector also resets z to 0.
ets_Float3DVec& ets_Float3DVec::operator=(const ets_Float2DVec& vecA) {
  return *this = ets_Float3DVec(vecA);
}

ets_Float3DVec& ets_Float3DVec::operator=(const ets_Double3DVec& vecA) {
  return *this = ets_Float3DVec(vecA);
}

const ebs_ClassId& ets_Float3DVec::classId() const { return ets_cid(15); }

esm_OutStream& ets_Float3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y, z);
  return outA;
}

esm_InStream& ets_Float3DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y, z);
  return inA;
}

float ets_Float3DVec::operator*(const ets_Float3DVec& vecA) const {
  return ert_fma(z, vecA.z, ert_fma(x, vecA.x, y * vecA.y));
}

// Right-handed: (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and swapping the operands flips the sign.
ets_Float3DVec ets_Float3DVec::cross(const ets_Float3DVec& vecA) const {
  return {y * vecA.z - z * vecA.y, z * vecA.x - x * vecA.z, x * vecA.y - y * vecA.x};
}

bool ets_Float3DVec::operator==(const ets_Float3DVec& vecA) const {
  return ets_relEqual(x, vecA.x) && ets_relEqual(y, vecA.y) && ets_relEqual(z, vecA.z);
}

double ets_Float3DVec::sqrNorm() const { return ert_fma(z, z, ert_fma(x, x, y * y)); }

double ets_Float3DVec::norm() const { return std::sqrt(sqrNorm()); }

ets_Float3DVec& ets_Float3DVec::normalize() {
  // The length is narrowed before the division, unlike the 2D version, which divides in double;
  // the last bits can therefore differ for the same x and y.
  const float length = static_cast<float>(norm());
  if (length == 0) return *this;
  const float reciprocal = 1.0f / length;
  x *= reciprocal;
  y *= reciprocal;
  z *= reciprocal;
  return *this;
}

ets_Float3DVec ets_Float3DVec::normalized() const {
  ets_Float3DVec vec(*this);
  // normalize returns a reference to the local vec, but the by-value return type copies it before
  // vec is destroyed.
  return vec.normalize();
}

// ---------------------------------------------------------------- 3D int and double

const ebs_ClassId& ets_Int3DVec::classId() const { return ets_cid(23); }

esm_OutStream& ets_Int3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y, z);
  return outA;
}

esm_InStream& ets_Int3DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y, z);
  return inA;
}

const ebs_ClassId& ets_Double3DVec::classId() const { return ets_cid(8); }

esm_OutStream& ets_Double3DVec::write(esm_OutStream& outA) const {
  ets_writeComponents(outA, x, y, z);
  return outA;
}

// Values land directly in the fields, so an exception partway leaves the earlier components
// already replaced.
esm_InStream& ets_Double3DVec::read(esm_InStream& inA) {
  ets_readComponents(inA, x, y, z);
  return inA;
}
