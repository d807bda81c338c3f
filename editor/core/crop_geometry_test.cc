#include "editor/core/crop_geometry.h"

#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <vector>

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
  // Angles from Java beyond any quarter-turn count, or NaN, are no turn.
  EXPECT_FALSE(RotationSwapsSides(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(RotationSwapsSides(3e38f));
  EXPECT_FALSE(RotationSwapsSides(-std::numeric_limits<float>::infinity()));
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

TEST(CropGeometryTest, LinesAndTolerances) {
  const auto x = LineIntersection({0, 0}, {2, 2}, {0, 2}, {2, 0});
  ASSERT_TRUE(x.has_value());
  EXPECT_FLOAT_EQ(x->x, 1.0f);
  EXPECT_FLOAT_EQ(x->y, 1.0f);
  EXPECT_FALSE(LineIntersection({0, 0}, {1, 1}, {0, 1}, {1, 2}).has_value());
  EXPECT_TRUE(WithinRelativeTolerance(100.0f, 104.0f, 0.05f));
  EXPECT_FALSE(WithinRelativeTolerance(100.0f, 120.0f, 0.05f));
  EXPECT_TRUE(WithinRelativeTolerance(1.0f, 1.0005f, 0.0f));
}

const std::vector<CropPoint> kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(CropGeometryTest, ConstrainMoveToPolygon) {
  const std::vector<CropPoint> from = {{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}};
  const std::vector<CropPoint> fallback = {{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  // A move that stays inside reaches its targets.
  std::vector<CropPoint> inside = {{0.3f, 0.2f}, {0.7f, 0.2f}, {0.7f, 0.6f}, {0.3f, 0.6f}};
  std::vector<CropPoint> moved = inside;
  ConstrainMoveToPolygon(kUnitSquare, from, fallback, &moved);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(moved[i].x, inside[i].x, 1e-6);
  // The right corners would cross x = 1 at 40 % of their way: every corner
  // moves 40 % of its way.
  std::vector<CropPoint> far = {{1.2f, 0.2f}, {1.6f, 0.2f}, {1.6f, 0.6f}, {1.2f, 0.6f}};
  moved = far;
  ConstrainMoveToPolygon(kUnitSquare, from, fallback, &moved);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(moved[i].x, from[i].x + 0.4f, 1e-5) << i;
    EXPECT_NEAR(moved[i].y, from[i].y, 1e-6);
  }
}

TEST(CropGeometryTest, ShrinkTowardCentre) {
  const std::array<CropPoint, 4> square = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const auto fitted =
      ShrinkTowardCentre({0.5f, 0.5f}, RectCorners(-0.5f, 0.25f, 1.5f, 0.75f), square);
  // Half of the way: the left and right corners land on the square's sides.
  EXPECT_NEAR(fitted[0].x, 0.0f, 1e-6);
  EXPECT_NEAR(fitted[0].y, 0.375f, 1e-6);
  EXPECT_NEAR(fitted[2].x, 1.0f, 1e-6);
  EXPECT_NEAR(fitted[2].y, 0.625f, 1e-6);
}

TEST(CropGeometryTest, CropsFollowTheStraightenAngle) {
  // An unchanged straighten angle leaves the crop exactly as it was.
  CropRect crop = {0.1f, 0.2f, 0.6f, 0.7f};
  FollowCrop(400, 300, &crop, 0.0f, 0.1f, 0.1f);
  EXPECT_EQ(crop.left, 0.1f);
  EXPECT_EQ(crop.top, 0.2f);
  EXPECT_EQ(crop.right, 0.6f);
  EXPECT_EQ(crop.bottom, 0.7f);

  // The full frame carried to a new angle shrinks into the turned picture,
  // keeping its aspect and its centre.
  const CropRect fitted = FitAndRotateRect({0, 0, 1, 1}, 400, 300, 0.0f, 0.1f);
  EXPECT_NEAR((fitted.left + fitted.right) / 2, 0.5f, 1e-5);
  EXPECT_NEAR((fitted.top + fitted.bottom) / 2, 0.5f, 1e-5);
  EXPECT_NEAR((fitted.right - fitted.left) / (fitted.bottom - fitted.top), 1.0f, 1e-4);
  EXPECT_LT(fitted.right - fitted.left, 1.0f);
  // Its corners lie inside the picture turned by the new angle.
  const float k = 400.0f / 300.0f;
  std::vector<CropPoint> outline;
  for (CropPoint p : RectCorners(-0.5f * k, -0.5f, 0.5f * k, 0.5f)) {
    outline.push_back(RotatePoint(p.x, p.y, 0.1f, 0, 0));
  }
  for (CropPoint p : RectCorners(fitted.left, fitted.top, fitted.right, fitted.bottom)) {
    const CropPoint q = {(p.x - 0.5f) * k, p.y - 0.5f};
    for (size_t i = 0; i < 4; ++i) {
      const CropPoint a = outline[i], b = outline[(i + 1) % 4];
      EXPECT_GE((b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x), -1e-5);
    }
  }
}

TEST(CropGeometryTest, AspectRatioChanges) {
  // A square crop on a square picture already has ratio 1.
  const CropRect square = {0.2f, 0.2f, 0.6f, 0.6f};
  const CropRect same = ChangeToDesiredCropRect(false, square, 1.0f, 0.0f, 0.1f, 1.0f);
  EXPECT_FLOAT_EQ(same.left, 0.2f);
  EXPECT_FLOAT_EQ(same.right, 0.6f);
  // The full width of a 4:3 picture refitted to 1:1: full height, centred.
  const CropRect full = ChangeToDesiredCropRect(false, {0, 0, 1, 1}, 4.0f / 3, 0.0f, 0.0f, 1.0f);
  EXPECT_NEAR(full.right - full.left, 0.75f, 1e-6);
  EXPECT_NEAR(full.left, 0.125f, 1e-6);
  EXPECT_NEAR(full.bottom - full.top, 1.0f, 1e-6);
  // Area kept, aspect reached.
  const CropRect resized = ResizeRectToAspectRatio({0.2f, 0.2f, 0.6f, 0.6f}, 1.0f, 2.0f);
  EXPECT_NEAR((resized.right - resized.left) / (resized.bottom - resized.top), 2.0f, 1e-5);
  EXPECT_NEAR((resized.right - resized.left) * (resized.bottom - resized.top), 0.16f, 1e-6);
  EXPECT_FLOAT_EQ(ChangeToDesiredCropRect(false, square, 1.0f, 0.0f, 0.1f, 0.0f).left, 0.2f);
}

TEST(CropGeometryTest, ForcedAspectDrag) {
  // A 1:1 crop in pixels of a square picture; its right edge dragged out.
  const CropRect previous = {0.3f, 0.3f, 0.5f, 0.5f};
  const CropRect dragged = ResizeCropRectWithForcedAspectRatio(
      100, 100, previous, {0.3f, 0.3f, 0.6f, 0.5f}, 1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(dragged.left, 0.3f, 1e-5);
  EXPECT_NEAR(dragged.right, 0.6f, 1e-5);
  EXPECT_NEAR(dragged.bottom - dragged.top, 0.3f, 1e-5);
  EXPECT_NEAR((dragged.top + dragged.bottom) / 2, 0.4f, 1e-5);

  auto unchanged = [&](const CropRect& requested, float ratio) {
    const CropRect r =
        ResizeCropRectWithForcedAspectRatio(100, 100, previous, requested, ratio, 0.0f, 0.0f);
    return r.left == previous.left && r.top == previous.top && r.right == previous.right &&
           r.bottom == previous.bottom;
  };
  EXPECT_TRUE(unchanged({0.2f, 0.3f, 0.6f, 0.5f}, 1.0f));  // two edges moved
  EXPECT_TRUE(unchanged({0.3f, 0.3f, 0.6f, 0.5f}, 2.0f));  // previous lacks the ratio
  EXPECT_TRUE(unchanged(previous, 1.0f));
}

TEST(CropGeometryTest, UserFriendlyCoordinatesRemoveTheZoom) {
  const CropRect crop = GetUserFriendlyCropCoordinates({0, 0, 1, 1}, 0.0f, kQuarterTurn, 400, 300);
  EXPECT_NEAR(crop.left, 0.0f, 1e-6);
  EXPECT_NEAR(crop.bottom, 1.0f, 1e-6);
  const CropRect zoomed = GetUserFriendlyCropCoordinates({0, 0, 1, 1}, 0.2f, 0.0f, 400, 300);
  const float zoom = ComputeRotationZoomFactor(400, 300, 0.2f);
  EXPECT_NEAR(zoomed.right - zoomed.left, 1.0f / zoom, 1e-5);
}

}  // namespace
