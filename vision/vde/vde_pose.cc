/*
 * Builds rotation matrices from tilt, pan and roll and recovers the angles from them. The
 * conversions refuse an unknown convention before they use two shared helpers: poseMatrix writes
 * the closed-form product, and poseAngles inverts it from ratios of elements. Both helpers treat
 * every convention but 0 as 1, so the check has to come first. The patch helpers at the end move a
 * point between a window's corner and its centre.
 */
#include "vision/vde/vde_pose.h"

#include <cmath>

#include "vision/ert/ert_error.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The enum has a fixed underlying type, so a cast can put any int32 in it. signatureA is the
// caller's, so the message names the public function and not this helper.
void checkConvention(vde_EulerConvention conventionA, const char* signatureA) {
  if (conventionA != vde_EULER_CONVENTION_0 && conventionA != vde_EULER_CONVENTION_1) {
    throw ert_Error("%s:\nunhandled convention '%i'", signatureA, static_cast<int32>(conventionA));
  }
}

double radians(float degreesA) { return static_cast<double>(degreesA) * pi / 180.0; }
float degrees(double radiansA) { return static_cast<float>(radiansA * 180.0 / pi); }

// The rotation of the angles in degrees, every element times scaleA, rounded
// to float at the end.
ets_Float3DMat poseMatrix(float tiltA, float panA, float rollA, double scaleA,
                          vde_EulerConvention conventionA) {
  double t = radians(tiltA);
  double p = radians(panA);
  const double r = radians(rollA);
  // Keep cos t and cos p away from 0, where the angles cannot be recovered.
  if (std::cos(t) < 0.0001) t *= 0.9999;
  // The factor moves pan away from the pole on the side where it lies: just below 90 degrees it
  // shrinks, just above it grows. 90 becomes 89.991, and because this is a factor, -90 becomes
  // -89.991.
  if (std::fabs(std::cos(p)) < 0.0001) p *= std::cos(p) < 0 ? 1.0001 : 0.9999;
  const double ct = std::cos(t), st = std::sin(t);
  const double cp = std::cos(p), sp = std::sin(p);
  const double cr = std::cos(r), sr = std::sin(r);
  double m[9];
  // In both forms the last row is free of roll and m[8] is cos tilt times cos pan; poseAngles
  // relies on this layout.
  if (conventionA == vde_EULER_CONVENTION_0) {
    m[0] = cp * cr;
    m[1] = st * sp * cr - ct * sr;
    m[2] = -(ct * sp * cr + st * sr);
    m[3] = cp * sr;
    m[4] = st * sp * sr + ct * cr;
    m[5] = st * cr - ct * sp * sr;
    m[6] = sp;
    m[7] = -st * cp;
    m[8] = ct * cp;
  } else {
    m[0] = cr * cp - sr * st * sp;
    m[1] = -sr * ct;
    m[2] = -(cr * sp + sr * st * cp);
    m[3] = sr * cp + cr * st * sp;
    m[4] = cr * ct;
    m[5] = cr * st * cp - sr * sp;
    m[6] = ct * sp;
    m[7] = -st;
    m[8] = ct * cp;
  }
  ets_Float3DMat mat;
  for (int32 i = 0; i < 9; ++i) mat.arrE[i] = static_cast<float>(m[i] * scaleA);
  return mat;
}

// +180 or -180 degrees in radians, for an angle the matrix leaves open.
double halfTurn(bool positiveA) { return positiveA ? pi : -pi; }

ets_Float3DVec poseAngles(const ets_Float3DMat& matA, vde_EulerConvention conventionA) {
  const float m00 = matA.arrE[0], m01 = matA.arrE[1], m02 = matA.arrE[2];
  const float m10 = matA.arrE[3], m11 = matA.arrE[4], m12 = matA.arrE[5];
  const float m20 = matA.arrE[6], m21 = matA.arrE[7], m22 = matA.arrE[8];
  double tilt = 0, pan = 0, roll = 0;
  if (conventionA == vde_EULER_CONVENTION_0) {
    const float q = m21 * m21 + m22 * m22;
    // At tilt and pan 90, both nudged to 89.991, m22 is still about 2.5e-8, so even that matrix
    // takes this first branch.
    if (std::fabs(static_cast<double>(m22)) > 1e-10) {
      // The sign s makes the second argument for tilt positive, which keeps tilt within +-90
      // degrees and leaves the rest of the turn to pan. For (0, 180, 0), m00 and m22 are -1 and so
      // is s: roll and tilt come out as 0, and pan is atan2 of about 0 and -1, which is 180.
      const double s = m22 >= 0 ? 1.0 : -1.0;
      roll = std::atan2(s * m10, s * m00);
      tilt = std::atan2(-s * m21, s * m22);
      pan = std::atan2(static_cast<double>(m20), s * std::sqrt(static_cast<double>(q)));
    } else if (q > 1e-10) {
      roll = std::atan2(static_cast<double>(m10), static_cast<double>(m00));
      pan = std::atan2(static_cast<double>(m20), std::sqrt(static_cast<double>(q)));
      tilt = halfTurn(m21 < 0);
    } else {
      roll = std::atan2(-static_cast<double>(m01), static_cast<double>(m11));
      tilt = 0;
      pan = halfTurn(m20 > 0);
    }
  } else {
    const float q = m20 * m20 + m22 * m22;
    if (std::fabs(static_cast<double>(m22)) > 1e-10) {
      roll = std::atan2(-static_cast<double>(m01), static_cast<double>(m11));
      pan = std::atan2(static_cast<double>(m20), static_cast<double>(m22));
      // The root is never negative, so tilt stays within +-90 degrees, while pan covers the full
      // turn.
      tilt = std::atan2(-static_cast<double>(m21), std::sqrt(static_cast<double>(q)));
    } else if (q > 1e-10) {
      roll = std::atan2(-static_cast<double>(m01), static_cast<double>(m11));
      tilt = std::atan2(-static_cast<double>(m21), std::sqrt(static_cast<double>(q)));
      pan = halfTurn(m20 > 0);
    } else {
      roll = std::atan2(-static_cast<double>(m12), -static_cast<double>(m02));
      pan = 0;
      tilt = halfTurn(m21 < 0);
    }
  }
  return {degrees(tilt), degrees(pan), degrees(roll)};
}

// Odd sizes round down: 25 gives 12. Both patch functions use this same half, which is what makes
// them inverse to each other.
int32 half(int32 lengthA) { return lengthA >> 1; }

}  // namespace

ets_Float3DMat vde_poseMat(const ets_Float3DVec& poseVecA, vde_EulerConvention conventionA) {
  checkConvention(conventionA,
                  "ets_Float3DMat vde_poseMat( const ets_Float3DVec& poseVecA, vde_EulerConvention "
                  "conventionA )");
  return poseMatrix(poseVecA.x, poseVecA.y, poseVecA.z, 1.0, conventionA);
}

ets_Float3DVec vde_poseVec(const ets_Float3DMat& poseMatA, vde_EulerConvention conventionA) {
  checkConvention(conventionA,
                  "ets_Float3DVec vde_poseVec( const ets_Float3DMat& poseMatA, vde_EulerConvention "
                  "conventionA )");
  return poseAngles(poseMatA, conventionA);
}

ets_Float3DMat vde_rigidMat(const ets_FloatVec& rigidVecA, vde_EulerConvention conventionA) {
  static const char* const signature =
      "ets_Float3DMat vde_rigidMat( const ets_FloatVec& rigidVecA, vde_EulerConvention "
      "conventionA )";
  if (rigidVecA.size() < 4) throw ert_Error("%s:\nrigidVecA.size() < 4", signature);
  checkConvention(conventionA, signature);
  return poseMatrix(rigidVecA[0], rigidVecA[1], rigidVecA[2], rigidVecA[3], conventionA);
}

ets_FloatVec vde_rigidVec(const ets_Float3DMat& rigidMatA, vde_EulerConvention conventionA) {
  checkConvention(conventionA,
                  "ets_FloatVec vde_rigidVec( const ets_Float3DMat& rigidMatA, vde_EulerConvention "
                  "conventionA )");
  ets_FloatVec vec;
  vec.size(4);
  vec.fill(0.0f);
  const ets_Float3DVec angles = poseAngles(rigidMatA, conventionA);
  vec[0] = angles.x;
  vec[1] = angles.y;
  vec[2] = angles.z;
  const float* m = rigidMatA.arrE;
  const double det = static_cast<double>(m[0]) *
                         (static_cast<double>(m[4]) * m[8] - static_cast<double>(m[5]) * m[7]) -
                     static_cast<double>(m[1]) *
                         (static_cast<double>(m[3]) * m[8] - static_cast<double>(m[5]) * m[6]) +
                     static_cast<double>(m[2]) *
                         (static_cast<double>(m[3]) * m[7] - static_cast<double>(m[4]) * m[6]);
  // A scale s multiplies the determinant by s cubed, so twice the identity gives 8 and a scale of
  // 2. std::pow returns NaN for a negative determinant, such as that of a reflection.
  vec[3] = static_cast<float>(std::pow(det, 1.0 / 3.0));
  return vec;
}

void vde_mirrorPoseMat(ets_Float3DMat& matA, vde_EulerConvention conventionA) {
  // Going through the angles drops any scale in matA, because vde_poseMat builds a pure rotation.
  ets_Float3DVec vec = vde_poseVec(matA, conventionA);
  vec.y = -vec.y;
  matA = vde_poseMat(vec, conventionA);
}

ets_Float3DVec vde_patchCenter(const ets_Float3DVec& posA, int32 widthA, int32 heightA) {
  // std::fma rounds once for the product and the sum. A corner at x = 10 with scale 1.5 and width
  // 25 gives 10 + 1.5 * 12 = 28.
  return {std::fma(posA.z, static_cast<float>(half(widthA)), posA.x),
          std::fma(posA.z, static_cast<float>(half(heightA)), posA.y), posA.z};
}

ets_Float3DVec vde_patchOrigin(const ets_Float3DVec& posA, int32 widthA, int32 heightA) {
  return {std::fma(-posA.z, static_cast<float>(half(widthA)), posA.x),
          std::fma(-posA.z, static_cast<float>(half(heightA)), posA.y), posA.z};
}

ets_FloatVec vde_floatVec(const ets_Float3DVec& vecA) {
  ets_FloatVec vec;
  vec.size(3);
  vec[0] = vecA.x;
  vec[1] = vecA.y;
  vec[2] = vecA.z;
  return vec;
}
