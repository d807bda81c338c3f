/*
 * Checks the vignette estimate and its score on synthetic pictures whose brightness pattern is
 * known. Flat pictures score 0, so the tests that use them see the effect of the faces alone,
 * while radial ramps push the score out of range on either side. Captured log lines tell apart
 * outcomes that return the same values, and they name the step that failed.
 */
#include "editor/core/vignette_parameter_estimation.h"

#include <gtest/gtest.h>
#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/core/pixel_bytes.h"
#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_core::CompactFaceParams;
using testing::NativeLogCapture;

enum class Shading { kFlat, kBrightCentre, kBrightCorners };

// A planar RGB picture: flat grey, or a radial ramp bright in the middle or
// at the corners.
std::unique_ptr<PixelBytes> Picture(int width, int height, Shading shading = Shading::kFlat) {
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  EXPECT_TRUE(picture->InitFromDimensions(width, height, 3, 1, 32));
  const buffer_t& b = picture->buffer;
  const float cx = (width - 1) * 0.5f, cy = (height - 1) * 0.5f;
  // The distance from the middle to a corner, which scales r to 0..1.
  const float reach = hypotf(cx, cy);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float r = hypotf(x - cx, y - cy) / reach;  // 0 in the middle, 1 at the corners
      // Both ramps run between 30 and 230, so the conversion to a byte cannot overflow.
      float v = shading == Shading::kFlat           ? 120.0f
                : shading == Shading::kBrightCentre ? 230.0f - 200.0f * r
                                                    : 30.0f + 200.0f * r;
      // Equal channels keep the picture grey.
      for (int c = 0; c < 3; ++c) {
        b.host[x + y * b.stride[1] + c * b.stride[2]] = static_cast<uint8_t>(v);
      }
    }
  }
  return picture;
}

// The default image size matches the 800 x 600 pictures, so pixel boxes normalise easily: x 320
// becomes 0.4.
CompactFaceParams Face(int x0, int y0, int x1, int y1, int width = 800, int height = 600) {
  CompactFaceParams face;
  face.set_image_width(width);
  face.set_image_height(height);
  auto* box = face.mutable_detection_box();
  box->mutable_point1()->set_x(x0);
  box->mutable_point1()->set_y(y0);
  box->mutable_point2()->set_x(x1);
  box->mutable_point2()->set_y(y1);
  return face;
}

struct Estimate {
  bool ok;
  float x, y, strength;
};

Estimate EstimateFor(const PixelBytes& picture, const std::vector<CompactFaceParams>& faces) {
  Estimate e;
  // The estimate writes its defaults before anything else, so the fields left uninitialised above
  // are set on every return.
  e.ok = EstimateVignetteParams(picture.buffer, faces, &e.x, &e.y, &e.strength);
  return e;
}

TEST(VignetteEstimationTest, FaceCases) {
  const std::unique_ptr<PixelBytes> flat = Picture(800, 600);
  // The middle face spans 0.2 each way, below the 0.9 floor, which gives -1.5 * 0.1 = -0.15. The
  // edge faces are centred at 0.1 and 0.9 and get clamped. The equal pair has centres 0.3 and 0.7,
  // averaging 0.5, and a joint width of 0.6. The last box is 760 / 800 = 0.95 wide, leaving 0.05 *
  // 1.5 = 0.075.
  struct Case {
    const char* what;
    std::vector<CompactFaceParams> faces;
    float x, y, strength;
  } cases[] = {
      {"no faces", {}, 0.5f, 0.5f, -0.05f},
      {"the middle fifth", {Face(320, 240, 480, 360)}, 0.5f, 0.5f, -0.15f},
      {"a face at the left edge", {Face(40, 240, 120, 360)}, 0.33f, 0.5f, -0.15f},
      {"a face low on the right", {Face(680, 500, 760, 580)}, 0.66f, 0.66f, -0.15f},
      // Areas 0.04 and 0.01: the second lies below 0.4 of the first.
      {"the smaller face is ignored",
       {Face(240, 120, 400, 240), Face(80, 420, 160, 480)},
       0.4f,
       0.3f + 0.03f,
       -0.15f},
      {"two faces of equal size",
       {Face(160, 240, 320, 360), Face(480, 240, 640, 360)},
       0.5f,
       0.5f,
       -0.15f},
      {"a face box 0.95 wide", {Face(20, 150, 780, 450)}, 0.5f, 0.5f, -0.075f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Estimate e = EstimateFor(*flat, c.faces);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(e.x, c.x, 1e-5f);
    EXPECT_NEAR(e.y, c.y, 1e-5f);
    EXPECT_NEAR(e.strength, c.strength, 1e-5f);
  }
}

TEST(VignetteEstimationTest, UnusableFacesAreLoggedAndSkipped) {
  const std::unique_ptr<PixelBytes> flat = Picture(800, 600);
  CompactFaceParams no_box;
  no_box.set_image_width(800);
  no_box.set_image_height(600);
  // One record for each reason to skip a face: zero image width, zero image height, no box, and an
  // empty box.
  std::vector<CompactFaceParams> faces = {Face(10, 10, 100, 100, 0, 600),
                                          Face(10, 10, 100, 100, 800, 0), no_box,
                                          Face(10, 10, 10, 100)};  // no width: skipped silently
  NativeLogCapture log;
  Estimate e = EstimateFor(*flat, faces);
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.strength, -0.05f);
  EXPECT_EQ(e.x, 0.5f);
  // Comparing the whole list also proves that the fourth face logged nothing. The leading 6 is
  // Android's error priority.
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>(
                {"6/Illegal image size: 0 of 4 image dimension: 0 600",
                 "6/Illegal image size: 1 of 4 image dimension: 800 0", "6/No bounding box: 2 of 4",
                 "6/No faces found; so returning early from vignette estimation"}));
}

TEST(VignetteEstimationTest, LandmarkBoxServesWhenThereIsNoDetectionBox) {
  const std::unique_ptr<PixelBytes> flat = Picture(800, 600);
  CompactFaceParams face = Face(40, 240, 120, 360);
  *face.mutable_landmark_box() = face.detection_box();
  // Cleared after the copy above, since clearing resets the box that was copied from.
  face.clear_detection_box();
  Estimate e = EstimateFor(*flat, {face});
  ASSERT_TRUE(e.ok);
  EXPECT_NEAR(e.x, 0.33f, 1e-6f);
  EXPECT_NEAR(e.strength, -0.15f, 1e-5f);
}

TEST(VignetteEstimationTest, ScoreOutsideItsRangeKeepsTheDefaults) {
  const std::unique_ptr<PixelBytes> corners = Picture(800, 600, Shading::kBrightCorners);
  float score;
  ASSERT_TRUE(ComputeVignetteScore(corners->buffer, nullptr, &score));
  EXPECT_LT(score, -0.35f);
  NativeLogCapture log;
  // With a score in range this face would give the same centre and strength -0.15, so the strength
  // and the log line are what reveal the early return.
  Estimate e = EstimateFor(*corners, {Face(320, 240, 480, 360)});
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.x, 0.5f);
  EXPECT_EQ(e.y, 0.5f);
  EXPECT_EQ(e.strength, 0.0f);
  EXPECT_TRUE(log.Contains("6/vignette estimation returning early"));

  // At most 100 pixels on the long side, so this picture is scored without resizing.
  const std::unique_ptr<PixelBytes> centre = Picture(90, 60, Shading::kBrightCentre);
  ASSERT_TRUE(ComputeVignetteScore(centre->buffer, nullptr, &score));
  EXPECT_GT(score, 0.3f) << "a bright centre scores high";
  ASSERT_TRUE(ComputeVignetteScore(Picture(90, 60)->buffer, nullptr, &score));
  EXPECT_EQ(score, 0.0f) << "a flat picture stretches to 0 everywhere";
}

TEST(VignetteEstimationTest, ScoreSizeLimits) {
  // The cases bracket the limits of the pipelines. Grey images 5 and 6 wide fail in the grey
  // conversion while 16 passes; 2 rows get through that step but fail in the box filter, while 4
  // rows pass both. The 800 x 20 case has 2 rows because 2.5 is truncated.
  struct Case {
    int width, height;
    const char* failure;  // null: succeeds
  } cases[] = {
      {800, 40, nullptr},                                                 // grey image 100 x 5
      {800, 20, "ComputeVignetteScore failed at box_filter_grayscale."},  // 100 x 2
      {40, 800, "ComputeVignetteScore failed at grayscale_filter."},      // 5 x 100
      {100, 100, nullptr},
      {16, 4, nullptr},
      {6, 50, "ComputeVignetteScore failed at grayscale_filter."},
      {0, 50, "ComputeVignetteScore failed: image width or height is zero."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    // Lives as long as the description, which is a plain copy of the buffer fields and refers to
    // these pixels.
    std::unique_ptr<PixelBytes> picture;
    buffer_t description;
    if (c.width > 0) {
      picture = Picture(c.width, c.height);
      description = picture->buffer;
    } else {
      // Allocates a real picture one pixel wide and zeroes the extent in the description alone, so
      // the width check is reached without asking for an empty allocation.
      picture = Picture(1, c.height);
      description = picture->buffer;
      description.extent[0] = 0;
    }
    float score = 7.0f;
    NativeLogCapture log;
    EXPECT_EQ(ComputeVignetteScore(description, nullptr, &score), c.failure == nullptr);
    if (c.failure != nullptr) {
      EXPECT_TRUE(log.Contains(std::string("6/") + c.failure));
    }
  }
}

TEST(VignetteEstimationTest, FailedScoreFailsTheEstimateWithTheDefaults) {
  const std::unique_ptr<PixelBytes> thin = Picture(800, 20);
  NativeLogCapture log;
  // The face covers 0.2 x 0.5 of the frame and is usable, so the estimate gets as far as the
  // score, which fails on the 100 x 2 grey image.
  Estimate e = EstimateFor(*thin, {Face(320, 5, 480, 15, 800, 20)});
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.x, 0.5f);
  EXPECT_EQ(e.strength, 0.0f);
  EXPECT_TRUE(log.Contains("6/EstimateVignetteParams failed at ComputeVignetteScore."));
}

}  // namespace
}  // namespace orrimo_editing_mobile
