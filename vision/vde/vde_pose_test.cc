/*
 * Compares the closed-form pose matrices with products of elementary rotations computed here in
 * double, then converts them back to angles. The later tests cover the nudge at the poles, the
 * scale of the rigid forms, the refusal of unknown conventions, mirroring and the patch helpers.
 * Most comparisons need a tolerance because the matrices hold floats.
 */
#include "vision/vde/vde_pose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/ert/ert_error.h"

namespace {

// Textbook right-handed rotations in double precision, composed independently
// of the closed forms under test.
struct Mat {
  double m[3][3];
  Mat operator*(const Mat& o) const {
    // The elements must start at zero because the loop adds to them.
    Mat r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
};

Mat rx(double a) { return {{{1, 0, 0}, {0, cos(a), -sin(a)}, {0, sin(a), cos(a)}}}; }
Mat ry(double a) { return {{{cos(a), 0, sin(a)}, {0, 1, 0}, {-sin(a), 0, cos(a)}}}; }
Mat rz(double a) { return {{{cos(a), -sin(a), 0}, {sin(a), cos(a), 0}, {0, 0, 1}}}; }
// Multiplying by d on both sides flips the z axis yet keeps the determinant at +1, since d enters
// twice.
const Mat d = {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};

double rad(double degA) { return degA * M_PI / 180.0; }

Mat reference(double tA, double pA, double rA, int conventionA) {
  return conventionA == 0 ? d * rz(rad(rA)) * ry(rad(pA)) * rx(rad(tA)) * d
                          : d * rz(rad(rA)) * rx(rad(tA)) * ry(rad(pA)) * d;
}

// Tilt and pan stay inside +-90 degrees, where the recovered angles are the ones put in; a larger
// tilt returns as a different triple for the same rotation. Roll may take the full turn.
const double poses[][3] = {{0, 0, 0},     {0, 0, 90},    {10, 20, 30},  {-35, 60, -170},
                           {80, -85, 45}, {-60, 5, 179}, {45, -45, -90}};

TEST(VdePose, MatricesAreTheComposedRotationsAndRoundTrip) {
  for (int convention = 0; convention < 2; ++convention) {
    for (const auto& pose : poses) {
      SCOPED_TRACE(testing::Message()
                   << convention << ": " << pose[0] << " " << pose[1] << " " << pose[2]);
      const ets_Float3DVec vec(pose[0], pose[1], pose[2]);
      const ets_Float3DMat mat = vde_poseMat(vec, static_cast<vde_EulerConvention>(convention));
      const Mat ref = reference(pose[0], pose[1], pose[2], convention);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(mat(i, j), ref.m[i][j], 1e-6);
      // Orthonormal with determinant +1.
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          double dot = 0;
          for (int k = 0; k < 3; ++k) dot += double(mat(k, i)) * mat(k, j);
          EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6);
        }
      }
      EXPECT_NEAR(mat.det(), 1.0, 1e-6);
      const ets_Float3DVec back = vde_poseVec(mat, static_cast<vde_EulerConvention>(convention));
      EXPECT_NEAR(back.x, pose[0], 2e-3);
      EXPECT_NEAR(back.y, pose[1], 2e-3);
      EXPECT_NEAR(back.z, pose[2], 2e-3);
    }
  }
  const ets_Float3DMat a = vde_poseMat({10, 20, 30}, vde_EULER_CONVENTION_0);
  const ets_Float3DMat b = vde_poseMat({10, 20, 30}, vde_EULER_CONVENTION_1);
  float largest = 0;
  // The conventions differ only in the order of the tilt and pan rotations, so both angles must be
  // nonzero for the matrices to differ. Element 1 is about -0.441 under convention 0 and -0.492
  // under convention 1.
  for (int i = 0; i < 9; ++i) largest = std::max(largest, std::fabs(a.arrE[i] - b.arrE[i]));
  EXPECT_GT(largest, 1e-2);
}

TEST(VdePose, GuardsNudgeTheSingularAngles) {
  struct Case {
    ets_Float3DVec pose;
    float tilt, pan;
  };
  // The expected angles are the inputs times 0.9999: 90 gives 89.991 and 180 gives 179.982. The
  // guards act before the convention is looked at, so both conventions share these values.
  const Case cases[] = {
      {{90, 0, 0}, 89.991f, 0},
      {{180, 0, 0}, 179.982f, 0},
      {{0, 90, 0}, 0, 89.991f},
      {{0, -90, 0}, 0, -89.991f},
  };
  for (const Case& c : cases) {
    for (int convention = 0; convention < 2; ++convention) {
      const auto conv = static_cast<vde_EulerConvention>(convention);
      const ets_Float3DVec back = vde_poseVec(vde_poseMat(c.pose, conv), conv);
      if (c.tilt == 179.982f) {
        // A tilt past 90 comes back as the equivalent pose; the matrix is
        // that of 179.982 degrees.
        const Mat ref = reference(179.982, 0, 0, convention);
        const ets_Float3DMat mat = vde_poseMat(c.pose, conv);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) EXPECT_NEAR(mat(i, j), ref.m[i][j], 1e-6);
        continue;
      }
      // The tolerance is well below the 0.009 degrees of the nudge, so an angle left at 90 would
      // fail.
      EXPECT_NEAR(back.x, c.tilt, 1e-3);
      EXPECT_NEAR(back.y, c.pan, 1e-3);
    }
  }
  // Pan 180 passes unchanged: cos p is -1, far from 0.
  const ets_Float3DMat mat = vde_poseMat({0, 180, 0}, vde_EULER_CONVENTION_0);
  EXPECT_NEAR(mat(0, 0), -1.0, 1e-6);
}

TEST(VdePose, RigidFormsCarryTheScale) {
  ets_FloatVec vec;
  vec.size(4);
  vec[0] = vec[1] = vec[2] = 0;
  vec[3] = 2;
  const ets_Float3DMat mat = vde_rigidMat(vec, vde_EULER_CONVENTION_1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(mat(i, j), i == j ? 2.0f : 0.0f);
  const ets_FloatVec back = vde_rigidVec(mat, vde_EULER_CONVENTION_1);
  ASSERT_EQ(back.size(), 4);
  EXPECT_FLOAT_EQ(back[0], 0);
  EXPECT_FLOAT_EQ(back[3], 2);

  // The determinant is -1, and std::pow gives NaN for its cube root.
  ets_Float3DMat flip(1, 0, 0, 0, 1, 0, 0, 0, -1);
  EXPECT_TRUE(std::isnan(vde_rigidVec(flip, vde_EULER_CONVENTION_0)[3]));

  // One element short of tilt, pan, roll and scale.
  vec.size(3);
  try {
    vde_rigidMat(vec, vde_EULER_CONVENTION_0);
    FAIL();
  } catch (const ert_Error& e) {
    EXPECT_NE(strstr(e.text, "rigidVecA.size() < 4"), nullptr);
  }
}

TEST(VdePose, UnknownConventionsAreRefused) {
  const auto bad = static_cast<vde_EulerConvention>(2);
  ets_Float3DMat mat;
  mat.setIdentity();
  ets_FloatVec vec;
  // With four elements vde_rigidMat gets past its size check, so the throw comes from the
  // convention.
  vec.size(4);
  EXPECT_THROW(vde_poseMat({0, 0, 0}, bad), ert_Error);
  EXPECT_THROW(vde_poseVec(mat, bad), ert_Error);
  EXPECT_THROW(vde_rigidMat(vec, bad), ert_Error);
  EXPECT_THROW(vde_rigidVec(mat, bad), ert_Error);
  try {
    vde_poseVec(mat, bad);
  } catch (const ert_Error& e) {
    EXPECT_NE(strstr(e.text, "unhandled convention '2'"), nullptr);
  }
}

TEST(VdePose, MirrorTwiceAndPatchHelpers) {
  ets_Float3DMat mat = vde_poseMat({10, 25, -30}, vde_EULER_CONVENTION_1);
  const ets_Float3DMat start = mat;
  vde_mirrorPoseMat(mat, vde_EULER_CONVENTION_1);
  EXPECT_NEAR(vde_poseVec(mat, vde_EULER_CONVENTION_1).y, -25, 1e-3);
  vde_mirrorPoseMat(mat, vde_EULER_CONVENTION_1);
  // Two mirrorings negate pan twice, but each pass through float angles rounds, so the match is
  // only close.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mat.arrE[i], start.arrE[i], 1e-5);

  // The half of 25 is 12, so the centre is 10 + 1.5 * 12 = 28 and 20 + 1.5 * 12 = 38; the way back
  // subtracts the same 18.
  const ets_Float3DVec center = vde_patchCenter({10, 20, 1.5f}, 25, 25);
  EXPECT_FLOAT_EQ(center.x, 28);
  EXPECT_FLOAT_EQ(center.y, 38);
  EXPECT_FLOAT_EQ(center.z, 1.5f);
  const ets_Float3DVec origin = vde_patchOrigin(center, 25, 25);
  EXPECT_FLOAT_EQ(origin.x, 10);
  EXPECT_FLOAT_EQ(origin.y, 20);
  const ets_FloatVec v = vde_floatVec({1, 2, 3});
  ASSERT_EQ(v.size(), 3);
  EXPECT_FLOAT_EQ(v[2], 3);
}

}  // namespace
