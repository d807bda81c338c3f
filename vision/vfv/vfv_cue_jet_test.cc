// The local frame of a cue and the depth-angle limit shared by the jet and
// patch samplers, checked against the rotations they must be.

#include "vision/vfv/vfv_cue_jet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ets_Float3DVec column2(const ets_Float3DMat& matA) {
  return ets_Float3DVec(matA(0, 2), matA(1, 2), matA(2, 2));
}

double angleToZ(const ets_Float3DVec& vecA) {
  return std::acos(vecA.normalized().z) * 180.0 / M_PI;
}

// The rotation by degreesA about the y axis.
ets_Float3DMat aboutY(double degreesA) {
  const float c = static_cast<float>(std::cos(degreesA * M_PI / 180));
  const float s = static_cast<float>(std::sin(degreesA * M_PI / 180));
  return ets_Float3DMat(c, 0, s, 0, 1, 0, -s, 0, c);
}

TEST(VfvCueJet, SurfaceFrameTurnsTheViewingDirectionOntoTheNormal) {
  for (const ets_Float3DVec& normal :
       {ets_Float3DVec(0, 0, -1), ets_Float3DVec(0.5f, 0, -0.75f), ets_Float3DVec(0, -2, -2),
        ets_Float3DVec(0.3f, 0.4f, -0.5f), ets_Float3DVec(0.6f, -0.8f, 0)}) {
    for (const bool clamp : {false, true}) {
      const ets_Float3DMat frame = vfv_surfaceFrame(normal, clamp);
      const ets_Float3DVec turned = frame.map(ets_Float3DVec(0, 0, -1));
      const ets_Float3DVec unit = normal.normalized();
      EXPECT_NEAR(turned.x, unit.x, 1e-6) << normal.x << ", " << normal.y << ", " << normal.z;
      EXPECT_NEAR(turned.y, unit.y, 1e-6);
      EXPECT_NEAR(turned.z, unit.z, 1e-6);
      EXPECT_NEAR(frame.det(), 1.0, 1e-5);
    }
  }
}

TEST(VfvCueJet, DepthLimitTiltsTheFrameBackToTheMaximum) {
  struct Case {
    double frameAngle;
    float limit;
    double angle;
  };
  for (const Case& c : {Case{60, 45, 45}, Case{30, 45, 30}, Case{-70, 20, 20}, Case{100, 180, 100},
                        Case{100, 200, 100}, Case{100, 179, 100}, Case{10, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.frameAngle << " limited to " << c.limit);
    // A scaled frame: only the direction of its third column counts.
    ets_Float3DMat frame = aboutY(c.frameAngle) * 2.0f;
    vfv_limitDepthAngle(frame, c.limit);
    EXPECT_NEAR(angleToZ(column2(frame)), c.angle, 1e-3);
    EXPECT_NEAR(frame.det(), 8.0, 1e-4);
    // The tilt is about the horizontal axis across the column: y stays 0.
    EXPECT_NEAR(column2(frame).y, 0.0, 1e-6);
  }
}

}  // namespace
