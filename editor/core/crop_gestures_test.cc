#include "editor/core/crop_gestures.h"

#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>

#include "editor/core/crop_geometry.h"
#include "editor/core/testing/native_log_capture.h"

namespace {

using orrimo_editing_mobile::testing::NativeLogCapture;

constexpr float kQuarterTurn = 1.5707964f;
// How far outside the outline a corner may end: the inside test accepts a
// cross product within 0.001 of 0.
constexpr float kOutlineSlack = 2e-3f;

constexpr char kForbidden[] = "Dragging edge is forbidden for non square aspect ratio.";

// The isotropic frame of a picture, worked out here independently.
struct Frame {
  float aspect;    // displayed height over displayed width
  float zoom;      // cover zoom
  float min_side;  // 32 displayed pixels
};

Frame FrameOf(float width, float height, float rotation, float straighten) {
  const bool swaps = RotationSwapsSides(rotation);
  const float dw = swaps ? height : width, dh = swaps ? width : height;
  return {dh / dw, ComputeRotationZoomFactor(width, height, straighten), 32.0f / dw};
}

float Width(const CropRect& c) { return c.right - c.left; }
float Height(const CropRect& c, const Frame& f) { return (c.bottom - c.top) * f.aspect; }

// Whether every corner of the view crop lies inside the picture turned by
// |straighten| and zoomed to cover the frame, within |slack|.
bool InsideOutline(const CropRect& crop, const Frame& f, float straighten, float slack) {
  const float cy = f.aspect / 2, half = f.zoom / 2;
  for (CropPoint p :
       RectCorners(crop.left, crop.top * f.aspect, crop.right, crop.bottom * f.aspect)) {
    const CropPoint q = RotatePoint(p.x, p.y, -straighten, 0.5f, cy);
    if (fabsf(q.x - 0.5f) > half + slack || fabsf(q.y - cy) > half * f.aspect + slack) {
      return false;
    }
  }
  return true;
}

void ExpectCrop(const CropRect& actual, const CropRect& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.left, expected.left, tolerance);
  EXPECT_NEAR(actual.top, expected.top, tolerance);
  EXPECT_NEAR(actual.right, expected.right, tolerance);
  EXPECT_NEAR(actual.bottom, expected.bottom, tolerance);
}

TEST(ApplyDragAspectTest, FitsTheRatioKeepingWhatIsFixed) {
  struct Case {
    const char* name;
    int fixed_corners;
    int count;
    bool support;
    CropRect points;
    float ratio;
    CropRect expected;
  };
  const CropRect wide = {0, 0, 0.4f, 0.2f};
  const CropRect oblong = {0.2f, 0.2f, 0.6f, 0.5f};
  const Case cases[] = {
      // Corner drags keep their fixed corner.
      {"to square, top-left fixed", 0b0001, 1, true, wide, 1, {0, 0, 0.2f, 0.2f}},
      {"to square, bottom-right fixed", 0b0100, 1, true, wide, 1, {0.2f, 0, 0.4f, 0.2f}},
      {"too flat, grown", 0b0001, 1, true, {0, 0, 0.4f, 0.02f}, 1, {0, 0, 0.05f, 0.05f}},
      {"2:1, grown, bottom-left", 0b1000, 1, true, {0, 0, 0.06f, 0.4f}, 2, {0, 0.35f, 0.1f, 0.4f}},
      // Edge drags of the old crop tool are squared from the fixed edge.
      {"left edge squared", 0b0110, 2, false, oblong, 1, {0.3f, 0.2f, 0.6f, 0.5f}},
      {"right edge squared", 0b1001, 2, false, oblong, 1, {0.2f, 0.2f, 0.5f, 0.5f}},
      {"top edge squared", 0b1100, 2, false, oblong, 1, {0.2f, 0.1f, 0.6f, 0.5f}},
      {"bottom edge squared", 0b0011, 2, false, oblong, 1, {0.2f, 0.2f, 0.6f, 0.6f}},
      {"edge drag, ratio support", 0b0011, 2, true, oblong, 1, oblong},
      {"edge drag, other ratio", 0b0011, 2, false, oblong, 1.5f, oblong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NativeLogCapture log;
    std::array<CropPoint, 4> points =
        RectCorners(c.points.left, c.points.top, c.points.right, c.points.bottom);
    ApplyDragAspect(c.fixed_corners, c.count, c.support, &points, c.ratio, 0.05f);
    ExpectCrop({points[0].x, points[0].y, points[2].x, points[2].y}, c.expected);
    // The rebuilt points are a rectangle in corner order.
    EXPECT_FLOAT_EQ(points[1].x, points[2].x);
    EXPECT_FLOAT_EQ(points[3].y, points[2].y);
    const bool forbidden = !c.support && c.count != 1 && c.ratio != 1;
    EXPECT_EQ(log.Count(kForbidden), forbidden ? 1 : 0);
  }
}

TEST(MagicMoveTest, WholeFrameMoveShiftsBackInsideWithoutResizing) {
  struct Case {
    float straighten;
    CropRect proposed;
  };
  const Case cases[] = {
      {0.0f, {0.7f, 0.2f, 1.2f, 0.6f}},   // off the right side
      {0.0f, {-0.2f, 0.1f, 1.1f, 0.6f}},  // wider than the picture
      {0.2f, {0.6f, -0.3f, 1.0f, 0.2f}},  // off a turned corner
      {-0.3f, {-0.5f, -0.5f, 1.5f, 1.5f}},
  };
  for (const Case& c : cases) {
    const Frame f = FrameOf(400, 300, 0, c.straighten);
    CropRect crop = c.proposed;
    MagicMove(400, 300, kCropMoveWholeFrame, false, true, &crop, 0, c.straighten, 1, 1, 0,
              {0.4f, 0.4f, 0.6f, 0.6f});
    EXPECT_NEAR(Width(crop), Width(c.proposed), 1e-5);
    EXPECT_NEAR(Height(crop, f), Height(c.proposed, f), 1e-5);
    if (c.proposed.right - c.proposed.left < 1) {
      EXPECT_TRUE(InsideOutline(crop, f, c.straighten, 1e-5f));
    }
  }
  // Straight and too wide, the farthest overflow (the left one) wins.
  CropRect crop = {-0.2f, 0.1f, 1.1f, 0.6f};
  MagicMove(400, 300, kCropMoveWholeFrame, false, true, &crop, 0, 0, 1, 1, 0, crop);
  ExpectCrop(crop, {0.0f, 0.1f, 1.3f, 0.6f});
}

TEST(MagicMoveTest, DragsStopAtTheMinimumSizeFromTheFixedSide) {
  // 400 x 300 pixels: 32 pixels are 0.08 of the width and 0.1067 of the
  // height.
  const CropRect previous = {0.2f, 0.2f, 0.6f, 0.6f};
  struct Case {
    int mask;
    CropRect proposed;
    CropRect expected;
  };
  const Case cases[] = {
      // Top-left corner dragged past the right edge: 32 pixels left of it.
      {kCropEdgeLeft | kCropEdgeTop, {0.59f, 0.3f, 0.6f, 0.6f}, {0.52f, 0.3f, 0.6f, 0.6f}},
      // Bottom-right corner dragged up over the top edge: 32 pixels below it.
      {kCropEdgeRight | kCropEdgeBottom,
       {0.2f, 0.2f, 0.5f, 0.1f},
       {0.2f, 0.2f, 0.5f, 0.2f + 0.32f / 3}},
      // The right edge alone, dragged over the left one.
      {kCropEdgeRight, {0.2f, 0.2f, 0.1f, 0.6f}, {0.2f, 0.2f, 0.28f, 0.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    CropRect crop = c.proposed;
    MagicMove(400, 300, c.mask, false, true, &crop, 0, 0, 1, 1, 0, previous);
    ExpectCrop(crop, c.expected);
  }
}

TEST(MagicMoveTest, CornerDragsStopAtTheOutlineWithTheirShape) {
  // A square picture straightened by 0.1: the bottom-right corner is dragged
  // far out to the right. The proposal is first clamped to the outline's
  // bounding box, then grown from the fixed corner until a corner meets the
  // outline, keeping the clamped proposal's shape.
  const float angle = 0.1f;
  const Frame f = FrameOf(1000, 1000, 0, angle);
  const float box_right = 0.5f + f.zoom / 2 * (cosf(angle) + sinf(angle));
  const CropRect previous = {0.2f, 0.2f, 0.5f, 0.5f};
  CropRect crop = {0.2f, 0.2f, 1.4f, 0.8f};
  MagicMove(1000, 1000, kCropEdgeRight | kCropEdgeBottom, false, true, &crop, 0, angle, 1, 1, 0,
            previous);
  EXPECT_FLOAT_EQ(crop.left, 0.2f);
  EXPECT_FLOAT_EQ(crop.top, 0.2f);
  EXPECT_NEAR(Width(crop) / Height(crop, f), (box_right - 0.2f) / 0.6f, 1e-4);
  EXPECT_TRUE(InsideOutline(crop, f, angle, kOutlineSlack));
  // It got as far as the outline: a little larger no longer fits.
  const CropRect larger = {0.2f, 0.2f, crop.left + Width(crop) * 1.01f,
                           crop.top + (crop.bottom - crop.top) * 1.01f};
  EXPECT_FALSE(InsideOutline(larger, f, angle, 0));
}

TEST(MagicMoveTest, NearlySquareDragsSnapWithinTheirTolerance) {
  // A square picture of 1000 pixels; the bottom-right corner is dragged to a
  // crop of 100 x 110 pixels.
  const CropRect square = {0.2f, 0.2f, 0.5f, 0.5f};
  const CropRect oblong = {0.2f, 0.2f, 0.5f, 0.6f};
  const CropRect proposed = {0.2f, 0.2f, 0.3f, 0.31f};
  struct Case {
    CropRect previous;
    float zoom;
    bool snaps;
  };
  const Case cases[] = {{square, 1, true}, {oblong, 1, false}, {square, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " snaps " << c.snaps);
    CropRect crop = proposed;
    MagicMove(1000, 1000, kCropEdgeRight | kCropEdgeBottom, true, true, &crop, 0, 0, c.zoom, 1, 0,
              c.previous);
    ExpectCrop(crop, c.snaps ? CropRect{0.2f, 0.2f, 0.3f, 0.3f} : proposed);
  }
  // Without the snap flag nothing snaps.
  CropRect crop = proposed;
  MagicMove(1000, 1000, kCropEdgeRight | kCropEdgeBottom, false, true, &crop, 0, 0, 1, 1, 0,
            square);
  ExpectCrop(crop, proposed);
}

TEST(MagicMoveTest, EdgeDragsOfTheOldCropToolWithAForcedRatio) {
  const CropRect previous = {0.2f, 0.2f, 0.5f, 0.5f};
  NativeLogCapture log;
  CropRect crop = {0.2f, 0.2f, 0.6f, 0.5f};
  MagicMove(1000, 1000, kCropEdgeRight, false, false, &crop, 0, 0, 1, 1, 1.5f, previous);
  EXPECT_TRUE(log.Contains(kForbidden));
  // The drag goes on without the ratio.
  ExpectCrop(crop, {0.2f, 0.2f, 0.6f, 0.5f});

  log.Clear();
  for (int mask : {kCropEdgeLeft, kCropEdgeTop, kCropEdgeRight, kCropEdgeBottom}) {
    SCOPED_TRACE(mask);
    crop = previous;
    if (mask == kCropEdgeLeft) crop.left = 0.1f;
    if (mask == kCropEdgeTop) crop.top = 0.05f;
    if (mask == kCropEdgeRight) crop.right = 0.7f;
    if (mask == kCropEdgeBottom) crop.bottom = 0.65f;
    MagicMove(1000, 1000, mask, false, false, &crop, 0, 0, 1, 1, 1.0f, previous);
    EXPECT_NEAR(Width(crop), crop.bottom - crop.top, 1e-5);
  }
  EXPECT_FALSE(log.Contains(kForbidden));
}

TEST(MagicMoveTest, QuarterTurnsInvertTheForcedRatio) {
  // 3:2 in stored pixels is 2:3 on a picture turned sideways.
  const Frame f = FrameOf(600, 400, kQuarterTurn, 0);
  const CropRect previous = {0.3f, 0.3f / f.aspect, 0.5f, 0.6f / f.aspect};
  CropRect crop = previous;
  crop.right = 0.6f;
  crop.bottom = 0.8f / f.aspect;
  MagicMove(600, 400, kCropEdgeRight | kCropEdgeBottom, false, true, &crop, kQuarterTurn, 0, 1, 1,
            1.5f, previous);
  EXPECT_NEAR(Width(crop) / Height(crop, f), 2.0f / 3, 1e-4);
}

TEST(MagicMoveTest, NoPictureKeepsThePreviousCrop) {
  const CropRect previous = {0.1f, 0.2f, 0.3f, 0.4f};
  for (int mask : {kCropMoveWholeFrame, kCropEdgeLeft | kCropEdgeTop}) {
    CropRect crop = {0.5f, 0.5f, 0.9f, 0.9f};
    MagicMove(0, 0, mask, true, true, &crop, 0, 0, 1, 1, 0, previous);
    ExpectCrop(crop, previous, 0);
  }
  CropRect crop = {0.5f, 0.5f, 0.9f, 0.9f};
  MagicPinch(0, 0, &crop, 0, 0, 1, previous);
  ExpectCrop(crop, previous, 0);
}

TEST(MagicPinchTest, GrowsToTheMinimumAndStaysInside) {
  const CropRect previous = {0.4f, 0.4f, 0.6f, 0.6f};
  struct Case {
    const char* name;
    CropRect proposed;
    CropRect expected;
  };
  const Case cases[] = {
      // 20 x 10 pixels of 1000 grow to 64 x 32 about their centre.
      {"too small", {0.49f, 0.495f, 0.51f, 0.505f}, {0.468f, 0.484f, 0.532f, 0.516f}},
      {"too tall and thin", {0.499f, 0.49f, 0.501f, 0.51f}, {0.484f, 0.34f, 0.516f, 0.66f}},
      {"off the left side", {-0.2f, 0.3f, 0.8f, 0.7f}, {0.0f, 0.3f, 1.0f, 0.7f}},
      // Wider than the picture: shifted by its larger overflow onto the left
      // side, then reached from the previous crop 4/9 of the way, where it
      // meets the right side.
      {"too wide",
       {-0.3f, 0.2f, 1.2f, 0.8f},
       {0.4f - 1.6f / 9, 0.4f - 0.8f / 9, 1.0f, 0.6f + 0.8f / 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CropRect crop = c.proposed;
    MagicPinch(1000, 1000, &crop, 0, 0, 1, previous);
    ExpectCrop(crop, c.expected);
  }
}

TEST(MagicPinchTest, FlatOrTurnedInsideOutProposalsKeepThePreviousCrop) {
  const CropRect previous = {0.4f, 0.4f, 0.6f, 0.6f};
  const CropRect proposals[] = {
      {0.3f, 0.5f, 0.7f, 0.5f}, {0.5f, 0.3f, 0.5f, 0.7f}, {0.6f, 0.3f, 0.5f, 0.7f}};
  for (const CropRect& proposed : proposals) {
    CropRect crop = proposed;
    MagicPinch(1000, 1000, &crop, 0, 0, 1, previous);
    ExpectCrop(crop, previous, 0);
  }
}

TEST(MagicStraightenTest, RefusesPicturesTooSmallToStraighten) {
  NativeLogCapture log;
  const CropRect start = {0.1f, 0.2f, 0.9f, 0.8f};
  for (const auto& [width, height] : {std::pair{40.0f, 400.0f}, std::pair{400.0f, 45.0f}}) {
    CropRect crop = start;
    MagicStraighten(width, height, &crop, 0, 0, 0.2f, 0);
    ExpectCrop(crop, start, 0);
  }
  EXPECT_EQ(log.Count("Image is too small."), 2);
  // 46 pixels hold the diagonal of a 32-pixel crop.
  CropRect crop = {0.4f, 0.4f, 0.6f, 0.6f};
  MagicStraighten(46, 46, &crop, 0, 0, 0.2f, 0);
  EXPECT_EQ(log.Count("Image is too small."), 2);
}

TEST(MagicStraightenTest, RefusesAForcedRatioWhoseMinimumDoesNotFit) {
  NativeLogCapture log;
  const CropRect start = {0.4f, 0.4f, 0.6f, 0.6f};
  CropRect crop = start;
  // 32 pixels high at 50:1 is four times the picture's width.
  MagicStraighten(400, 300, &crop, 0, 0, 0.1f, 50);
  ExpectCrop(crop, start, 0);
  EXPECT_TRUE(log.Contains("Minimum size rectangle doesn't fit into rotated image!"));
}

TEST(MagicStraightenTest, BackAndForthReturnsToTheStart) {
  const CropRect start = {0.4f, 0.35f, 0.6f, 0.6f};
  for (const auto& [from, to] : {std::pair{0.0f, 0.1f}, std::pair{0.05f, -0.2f}}) {
    for (float rotation : {0.0f, kQuarterTurn}) {
      CropRect crop = start;
      MagicStraighten(400, 300, &crop, rotation, from, to, 0);
      const Frame f = FrameOf(400, 300, rotation, to);
      // The size stays while the crop travels with the content.
      EXPECT_NEAR(Width(crop), Width(start), 1e-5);
      EXPECT_NEAR(Height(crop, f), Height(start, f), 1e-5);
      EXPECT_TRUE(InsideOutline(crop, f, to, kOutlineSlack));
      MagicStraighten(400, 300, &crop, rotation, to, from, 0);
      ExpectCrop(crop, start);
    }
  }
}

TEST(MagicStraightenTest, SmallCropsGrowToTheMinimumSize) {
  // 10 x 15 pixels of a 400 x 300 picture grow to 32 x 48 about their
  // centre.
  CropRect crop = {0.45f, 0.45f, 0.475f, 0.5f};
  MagicStraighten(400, 300, &crop, 0, 0.1f, 0.1f, 0);
  EXPECT_NEAR(Width(crop) * 400, 32.0f, 1e-3);
  EXPECT_NEAR((crop.bottom - crop.top) * 300, 48.0f, 1e-3);
  EXPECT_NEAR((crop.left + crop.right) / 2, 0.4625f, 1e-5);
  EXPECT_NEAR((crop.top + crop.bottom) / 2, 0.475f, 1e-5);
}

TEST(MagicStraightenTest, FlatCropsStayAsTheyAre) {
  const CropRect flat = {0.5f, 0.3f, 0.5f, 0.7f};
  CropRect crop = flat;
  MagicStraighten(1000, 1000, &crop, 0, 0, 0.1f, 0);
  ExpectCrop(crop, flat, 0);
}

TEST(MagicStraightenTest, TheFullFrameShrinksIntoTheTurnedPicture) {
  CropRect crop = {0, 0, 1, 1};
  MagicStraighten(400, 300, &crop, 0, 0, 0.2f, 0);
  const Frame f = FrameOf(400, 300, 0, 0.2f);
  EXPECT_TRUE(InsideOutline(crop, f, 0.2f, kOutlineSlack));
  // Grown out of the centre, it stays centred.
  EXPECT_NEAR((crop.left + crop.right) / 2, 0.5f, 1e-5);
  EXPECT_NEAR((crop.top + crop.bottom) / 2, 0.5f, 1e-5);
  EXPECT_GT(Width(crop), 0.5f);
}

// Random gestures on valid crops: every result lies inside the turned
// picture, keeps the minimum size and, where the gesture fits a ratio, the
// forced ratio.
class CropGestureProperties : public testing::Test {
 protected:
  struct Picture {
    float width;
    float height;
    float rotation;
    float straighten;
    Frame frame;
  };

  Picture RandomPicture() {
    static constexpr std::pair<float, float> kSizes[] = {
        {400, 300}, {300, 400}, {1000, 1000}, {4000, 3000}, {1200, 500}};
    const auto [w, h] = kSizes[Index(std::size(kSizes))];
    const float rotation = Index(4) * kQuarterTurn;
    const float straighten = Uniform(-0.7f, 0.7f);
    return {w, h, rotation, straighten, FrameOf(w, h, rotation, straighten)};
  }

  // A crop inside the picture with sides of at least |min_side| (the
  // minimum size when 0); with |ratio| (in the isotropic frame) of that
  // shape.
  CropRect RandomValidCrop(const Picture& p, float ratio, float min_side = 0) {
    const Frame& f = p.frame;
    if (min_side == 0) min_side = f.min_side;
    for (;;) {
      const float w = Uniform(min_side, 0.9f);
      const float h = ratio > 0 ? w / ratio : Uniform(min_side, 0.9f * f.aspect);
      if (h < min_side) continue;
      const float cx = Uniform(0, 1), cy = Uniform(0, f.aspect);
      const CropRect crop = {cx - w / 2, (cy - h / 2) / f.aspect, cx + w / 2,
                             (cy + h / 2) / f.aspect};
      if (InsideOutline(crop, f, p.straighten, -1e-4f)) return crop;
    }
  }

  void ExpectValid(const CropRect& crop, const Picture& p, float straighten) {
    EXPECT_TRUE(InsideOutline(crop, p.frame, straighten, kOutlineSlack))
        << crop.left << " " << crop.top << " " << crop.right << " " << crop.bottom;
    EXPECT_GE(Width(crop), p.frame.min_side - 1e-5f);
    EXPECT_GE(Height(crop, p.frame), p.frame.min_side - 1e-5f);
  }

  float Uniform(float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random_);
  }
  size_t Index(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool Coin() { return Index(2) == 1; }

  std::mt19937 random_{20261222};
};

constexpr int kTrials = 400;

TEST_F(CropGestureProperties, Drags) {
  const int masks[] = {kCropEdgeLeft,
                       kCropEdgeTop,
                       kCropEdgeRight,
                       kCropEdgeBottom,
                       kCropEdgeLeft | kCropEdgeTop,
                       kCropEdgeTop | kCropEdgeRight,
                       kCropEdgeRight | kCropEdgeBottom,
                       kCropEdgeBottom | kCropEdgeLeft};
  const float ratios[] = {0, 1, 1.5f, 0.75f};
  for (int trial = 0; trial < kTrials; ++trial) {
    const Picture p = RandomPicture();
    const int mask = masks[Index(std::size(masks))];
    const bool corner = mask != kCropEdgeLeft && mask != kCropEdgeTop && mask != kCropEdgeRight &&
                        mask != kCropEdgeBottom;
    const bool support = Coin(), snap = Coin();
    float ratio = ratios[Index(std::size(ratios))];
    // An edge drag of the old tool with another ratio than 1 is refused with
    // a log line; its worked case covers it.
    if (!corner && !support && ratio != 1) ratio = 0;
    const float working_ratio =
        ratio == 0 ? 0 : (RotationSwapsSides(p.rotation) ? 1 / ratio : ratio);
    const bool keeps_ratio = ratio != 0 && (corner || !support);

    const CropRect previous = RandomValidCrop(p, working_ratio);
    CropRect crop = previous;
    if (mask & kCropEdgeLeft) crop.left += Uniform(-0.6f, 0.6f);
    if (mask & kCropEdgeRight) crop.right += Uniform(-0.6f, 0.6f);
    if (mask & kCropEdgeTop) crop.top += Uniform(-0.6f, 0.6f);
    if (mask & kCropEdgeBottom) crop.bottom += Uniform(-0.6f, 0.6f);

    SCOPED_TRACE(testing::Message() << "trial " << trial << " mask " << mask << " ratio " << ratio);
    MagicMove(p.width, p.height, mask, snap, support, &crop, p.rotation, p.straighten, 1, 1, ratio,
              previous);
    ExpectValid(crop, p, p.straighten);
    // The edges not dragged stay put.
    if (!(mask & kCropEdgeLeft)) {
      EXPECT_NEAR(crop.left, previous.left, 1e-5);
    }
    if (!(mask & kCropEdgeRight)) {
      EXPECT_NEAR(crop.right, previous.right, 1e-5);
    }
    if (!(mask & kCropEdgeTop)) {
      EXPECT_NEAR(crop.top, previous.top, 1e-5);
    }
    if (!(mask & kCropEdgeBottom)) {
      EXPECT_NEAR(crop.bottom, previous.bottom, 1e-5);
    }
    if (keeps_ratio) {
      EXPECT_NEAR(Width(crop) / Height(crop, p.frame), working_ratio, 1e-3 * working_ratio);
    }
  }
}

TEST_F(CropGestureProperties, WholeFrameMoves) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const Picture p = RandomPicture();
    const CropRect previous = RandomValidCrop(p, 0);
    const float dx = Uniform(-1, 1), dy = Uniform(-1, 1);
    CropRect crop = {previous.left + dx, previous.top + dy, previous.right + dx,
                     previous.bottom + dy};
    SCOPED_TRACE(trial);
    MagicMove(p.width, p.height, kCropMoveWholeFrame, true, true, &crop, p.rotation, p.straighten,
              1, 1, 1.5f, previous);
    ExpectValid(crop, p, p.straighten);
    EXPECT_NEAR(Width(crop), Width(previous), 1e-5);
    EXPECT_NEAR(Height(crop, p.frame), Height(previous, p.frame), 1e-5);
  }
}

TEST_F(CropGestureProperties, Pinches) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const Picture p = RandomPicture();
    const CropRect previous = RandomValidCrop(p, 0);
    const float cx = Uniform(-0.2f, 1.2f), cy = Uniform(-0.2f, 1.2f);
    const float w = Uniform(0.001f, 1.5f), h = Uniform(0.001f, 1.5f);
    CropRect crop = {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    SCOPED_TRACE(trial);
    MagicPinch(p.width, p.height, &crop, p.rotation, p.straighten, 1, previous);
    ExpectValid(crop, p, p.straighten);
  }
}

TEST_F(CropGestureProperties, Straightening) {
  const float ratios[] = {0, 1, 1.5f, 0.75f};
  for (int trial = 0; trial < kTrials; ++trial) {
    const Picture p = RandomPicture();
    const float ratio = ratios[Index(std::size(ratios))];
    // Half of the crops start below the minimum size.
    const CropRect start = RandomValidCrop(p, ratio, Coin() ? p.frame.min_side / 4 : 0);
    const float new_angle = Uniform(-0.7f, 0.7f);
    CropRect crop = start;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " ratio " << ratio);
    MagicStraighten(p.width, p.height, &crop, p.rotation, p.straighten, new_angle, ratio);
    const Picture turned = {p.width, p.height, p.rotation, new_angle,
                            FrameOf(p.width, p.height, p.rotation, new_angle)};
    ExpectValid(crop, turned, new_angle);
    if (ratio != 0) {
      EXPECT_NEAR(Width(crop) / Height(crop, turned.frame), ratio, 1e-3 * ratio);
    }
  }
}

}  // namespace
