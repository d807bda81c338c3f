#include "editor/core/crop_geometry.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

constexpr float kQuarterTurn = 1.5707964f;

TEST(CropGeometryTest, ZoomFactor) {
  EXPECT_EQ(ComputeRotationZoomFactor(400, 300, 0.0f), 1.0f);
  // Straightening by 2 degrees: sin(2 deg) * 4/3 + cos(2 deg).
  const float two_degrees = static_cast<float>(2.0 * 3.141592653589793 / 180.0);
  EXPECT_NEAR(ComputeRotationZoomFactor(400, 300, two_degrees), 1.04592, 1e-5);
  for (float angle : {0.1f, -0.3f, 0.7f, 1.2f}) {
    EXPECT_EQ(ComputeRotationZoomFactor(400, 300, angle),
              ComputeRotationZoomFactor(300, 400, angle));
    // The closed form of the cover zoom below pi/4.
    if (fabsf(angle) <= 0.785f) {
      const double a = fabs(angle);
      EXPECT_NEAR(ComputeRotationZoomFactor(400, 300, angle), 4.0 / 3 * sin(a) + cos(a), 1e-6);
    }
  }
  // Continuous at pi/4, where both branches give (m + 1) / sqrt(2).
  const float below = ComputeRotationZoomFactor(400, 300, 0.7853981f);
  const float above = ComputeRotationZoomFactor(400, 300, 0.7853983f);
  EXPECT_NEAR(below, (4.0 / 3 + 1) / sqrt(2.0), 1e-5);
  EXPECT_NEAR(above, below, 1e-5);
}

TEST(CropGeometryTest, RotationSwapsSides) {
  EXPECT_FALSE(RotationSwapsSides(0.0f));
  EXPECT_TRUE(RotationSwapsSides(kQuarterTurn));
  EXPECT_FALSE(RotationSwapsSides(2 * kQuarterTurn));
  EXPECT_TRUE(RotationSwapsSides(3 * kQuarterTurn));
  EXPECT_FALSE(RotationSwapsSides(-kQuarterTurn));
}

TEST(CropGeometryTest, ViewAndImageCropsRoundTripForEveryQuarterTurn) {
  const float crop[4] = {0.1f, 0.2f, 0.7f, 0.9f};
  for (int q = 0; q < 4; ++q) {
    for (float straighten : {0.0f, 0.05f, -0.2f}) {
      SCOPED_TRACE(q);
      float view[4], image[4];
      ConvertImageCropToViewCrop(&view[0], &view[1], &view[2], &view[3], crop[0], crop[1], crop[2],
                                 crop[3], straighten, q * kQuarterTurn, 400, 300);
      ConvertViewCropToImageCrop(&image[0], &image[1], &image[2], &image[3], view[0], view[1],
                                 view[2], view[3], straighten, q * kQuarterTurn, 400, 300);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(image[i], crop[i], 1e-5);
    }
  }
}

TEST(CropGeometryTest, QuarterTurnMapsTheViewCropOntoTheImage) {
  // Turned 90 degrees clockwise, the view's left strip is the image's bottom.
  float l, t, r, b;
  ConvertViewCropToImageCrop(&l, &t, &r, &b, 0.0f, 0.0f, 0.25f, 1.0f, 0.0f, kQuarterTurn, 400, 300);
  EXPECT_NEAR(l, 0.0f, 1e-6);
  EXPECT_NEAR(t, 0.75f, 1e-6);
  EXPECT_NEAR(r, 1.0f, 1e-6);
  EXPECT_NEAR(b, 1.0f, 1e-6);
}

}  // namespace
