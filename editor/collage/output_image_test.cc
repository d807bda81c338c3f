/*
 * Checks the canvas by drawing solid colours and reading single pixels back. The drawing tests
 * follow the engine's order, Init, StartDrawing, DrawPhoto, then FirstFailedPicture, and look both
 * inside the target and just outside it. Failures must leave every canvas pixel white and report
 * the right index. CopyRect is also tested alone, between two memory layouts and with rectangles
 * of unequal size.
 */
#include "editor/collage/output_image.h"

#include <string.h>

#include <limits>
#include <vector>

#include "editor/collage/collage_testing.h"
#include "gtest/gtest.h"

namespace orrimo_editing_collage {
namespace {

using testing_util::NativeLog;
using testing_util::Rgba;

// Red, green and blue each use three different channel values, so swapped channels would change
// them. None equals the canvas's white.
constexpr Rgba kWhite = {255, 255, 255, 255};
constexpr Rgba kRed = {200, 10, 20, 255};
constexpr Rgba kGreen = {10, 180, 30, 255};
constexpr Rgba kBlue = {5, 15, 220, 255};
constexpr Rgba kGrey = {90, 90, 90, 255};

// Relies on the canvas rows being packed, so the width passed must be the canvas's own. On a
// canvas 7 wide, pixel (2, 1) starts at byte (7 + 2) * 4 = 36.
Rgba CanvasPixel(OutputImageForAndroid& image, int32_t width, int32_t x, int32_t y) {
  const uint8_t* p = image.GetData() + (int64_t{y} * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// A picture of four solid quadrants: red, green above; blue, grey below.
void FillQuadrants(PixelBytes* picture, int32_t width, int32_t height) {
  // ASSERT macros need a function returning void, hence the output parameter.
  ASSERT_TRUE(picture->InitFromDimensions(width, height, 4, 1, 1));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgba& c =
          y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kGrey);
      memcpy(picture->buffer.host + (int64_t{y} * width + x) * 4, c.data(), 4);
    }
  }
}

TEST(OutputImageTest, InitMakesAnOpaqueWhiteCanvas) {
  OutputImageForAndroid image;
  EXPECT_EQ(image.GetData(), nullptr);
  ASSERT_TRUE(image.Init(7, 5));
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(CanvasPixel(image, 7, x, y), kWhite);
  }
  EXPECT_FALSE(image.Init(0, 5));
  EXPECT_FALSE(image.Init(7, -1));
}

TEST(OutputImageTest, APictureOfTheCellsSizeIsCopiedIntoItsCell) {
  OutputImageForAndroid image;
  ASSERT_TRUE(image.Init(1000, 800));
  PixelBytes picture(PixelBytes::kInterleaved);
  // The size must match the truncated cell for DrawPhoto to copy instead of resize: (0.49375 -
  // 0.02) * 1000 = 473.75 becomes 473, and 0.96 * 800 is 768.
  ASSERT_TRUE(picture.InitFromDimensions(473, 768, 4, 1, 1));
  for (int64_t i = 0; i < 473 * 768; ++i) memcpy(picture.buffer.host + 4 * i, kRed.data(), 4);
  image.StartDrawing(1);
  // The cell covers the pixels (20, 16) to (492, 783).
  image.DrawPhoto(0, picture, Rectangle<float>(0, 0, 1, 1),
                  Rectangle<float>(0.02f, 0.02f, 0.49375f, 0.98f));
  EXPECT_EQ(image.FirstFailedPicture(), -1);
  EXPECT_EQ(CanvasPixel(image, 1000, 20, 16), kRed);
  EXPECT_EQ(CanvasPixel(image, 1000, 492, 783), kRed);
  // One pixel beyond each of the four edges shows that the copy neither spills over nor is
  // shifted.
  EXPECT_EQ(CanvasPixel(image, 1000, 19, 16), kWhite);
  EXPECT_EQ(CanvasPixel(image, 1000, 493, 16), kWhite);
  EXPECT_EQ(CanvasPixel(image, 1000, 20, 15), kWhite);
  EXPECT_EQ(CanvasPixel(image, 1000, 20, 784), kWhite);
}

TEST(OutputImageTest, TheSourceRectangleIsScaledIntoTheTarget) {
  PixelBytes picture(PixelBytes::kInterleaved);
  FillQuadrants(&picture, 640, 480);
  // The 640 x 480 picture changes colour at x = 320 and y = 240. The second source is exactly the
  // green quadrant. The third covers x 0 to 320 and y 120 to 360, so the change from red to blue
  // falls halfway down the target.
  struct Case {
    Rectangle<float> source;
    Rgba top_left, top_right, bottom_left, bottom_right;
  } cases[] = {
      {{0, 0, 1, 1}, kRed, kGreen, kBlue, kGrey},
      {{0.5f, 0, 1, 0.5f}, kGreen, kGreen, kGreen, kGreen},
      {{0, 0.25f, 0.5f, 0.75f}, kRed, kRed, kBlue, kBlue},
  };
  for (const Case& c : cases) {
    OutputImageForAndroid image;
    ASSERT_TRUE(image.Init(400, 300));
    image.StartDrawing(1);
    // Target pixels (100, 60) to (299, 239), 200 x 180.
    image.DrawPhoto(0, picture, c.source, Rectangle<float>(0.25f, 0.2f, 0.75f, 0.8f));
    EXPECT_EQ(image.FirstFailedPicture(), -1);
    // The samples stay well away from the colour seams at x = 200 and y = 150, where bilinear
    // scaling may blend neighbours.
    EXPECT_EQ(CanvasPixel(image, 400, 110, 70), c.top_left);
    EXPECT_EQ(CanvasPixel(image, 400, 290, 70), c.top_right);
    EXPECT_EQ(CanvasPixel(image, 400, 110, 230), c.bottom_left);
    EXPECT_EQ(CanvasPixel(image, 400, 290, 230), c.bottom_right);
    EXPECT_EQ(CanvasPixel(image, 400, 99, 100), kWhite);
    EXPECT_EQ(CanvasPixel(image, 400, 300, 100), kWhite);
    EXPECT_EQ(CanvasPixel(image, 400, 150, 59), kWhite);
    EXPECT_EQ(CanvasPixel(image, 400, 150, 240), kWhite);
  }
}

TEST(OutputImageTest, APictureThatCannotBeDrawnIsMarkedAndLeavesTheCanvas) {
  PixelBytes picture(PixelBytes::kInterleaved);
  FillQuadrants(&picture, 64, 48);
  PixelBytes wide_elements(PixelBytes::kInterleaved);
  ASSERT_TRUE(wide_elements.InitFromDimensions(64, 48, 4, 2, 1));
  // The cases are refused at different points. The first source spans x 32 to 96 of 64, the second
  // target starts at -4, and infinity cannot be truncated. The empty source passes the bounds
  // check and fails when the crop is sized; the last has two-byte elements.
  struct Case {
    const char* name;
    const PixelBytes* picture;
    Rectangle<float> source, target;
  } cases[] = {
      {"source outside the picture", &picture, {0.5f, 0, 1.5f, 1}, {0, 0, 0.5f, 0.5f}},
      {"target outside the canvas", &picture, {0, 0, 1, 1}, {-0.1f, 0, 0.5f, 0.5f}},
      {"target not finite",
       &picture,
       {0, 0, 1, 1},
       {0, 0, std::numeric_limits<float>::infinity(), 0.5f}},
      {"empty source", &picture, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0.5f, 0.5f}},
      {"16-bit picture", &wide_elements, {0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputImageForAndroid image;
    ASSERT_TRUE(image.Init(40, 30));
    // With three pictures started, the expected 2 cannot be confused with 3, the result for marks
    // outside the range.
    image.StartDrawing(3);
    NativeLog log;
    image.DrawPhoto(2, *c.picture, c.source, c.target);
    EXPECT_EQ(image.FirstFailedPicture(), 2);
    EXPECT_NE(log.text().find("DrawPhoto: "), std::string::npos);
    for (int32_t i = 0; i < 40 * 30; ++i) ASSERT_EQ(CanvasPixel(image, 40, i % 40, i / 40), kWhite);
  }
  // An empty target draws nothing and is no failure.
  OutputImageForAndroid image;
  ASSERT_TRUE(image.Init(40, 30));
  image.StartDrawing(1);
  image.DrawPhoto(0, picture, Rectangle<float>(0, 0, 1, 1), Rectangle<float>(0.5f, 0, 0.5f, 1));
  EXPECT_EQ(image.FirstFailedPicture(), -1);
  // Marks under indices the engine did not hand out still count.
  image.MarkDrawFailed(7);
  // Index 7 is outside the one started picture, so the result is the number of pictures, 1.
  EXPECT_EQ(image.FirstFailedPicture(), 1);
  image.StartDrawing(1);
  EXPECT_EQ(image.FirstFailedPicture(), -1);
}

TEST(OutputImageTest, CopyRectMixesLayouts) {
  PixelBytes interleaved(PixelBytes::kInterleaved);
  FillQuadrants(&interleaved, 8, 6);
  PixelBytes planar;
  ASSERT_TRUE(planar.InitFromDimensions(5, 4, 4, 1, 1));
  // The zeros make a write outside the block visible: row 0 and column 0 must keep them.
  memset(planar.buffer.host, 0, 5 * 4 * 4);
  // The 4 x 3 block at (2, 1) of the picture into (1, 1) of the planar image.
  OutputImageForAndroid::CopyRect(interleaved, Rectangle<int>::FromOriginAndSize(2, 1, 4, 3),
                                  Rectangle<int>::FromOriginAndSize(1, 1, 4, 3), &planar);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      Rgba expected = {0, 0, 0, 0};
      if (x >= 1 && y >= 1) {
        // Target (1, 1) holds source (2, 1), so x moves by one and y stays. Target x = 3 is source
        // x = 4, the first column of the right half.
        const int32_t sx = x + 1, sy = y;
        expected = sy < 3 ? (sx < 4 ? kRed : kGreen) : (sx < 4 ? kBlue : kGrey);
      }
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(planar.buffer.host[c * planar.buffer.stride[2] + y * planar.buffer.stride[1] + x],
                  expected[c])
            << x << " " << y << " " << c;
      }
    }
  }
}

// EXPECT_DEATH runs each call in a child process and matches its error output against a regular
// expression, hence the escaped parentheses. The second call keeps the widths equal so that the
// height check is reached.
TEST(OutputImageDeathTest, CopyRectNeedsRectanglesOfOneSize) {
  PixelBytes a(PixelBytes::kInterleaved), b(PixelBytes::kInterleaved);
  ASSERT_TRUE(a.InitFromDimensions(8, 8, 4, 1, 1));
  ASSERT_TRUE(b.InitFromDimensions(8, 8, 4, 1, 1));
  EXPECT_DEATH(OutputImageForAndroid::CopyRect(a, Rectangle<int>(0, 0, 4, 4),
                                               Rectangle<int>(0, 0, 3, 4), &b),
               "Check failed: src_rect.Width\\(\\) == dst_rect.Width\\(\\) ");
  EXPECT_DEATH(OutputImageForAndroid::CopyRect(a, Rectangle<int>(0, 0, 4, 4),
                                               Rectangle<int>(0, 0, 4, 5), &b),
               "Check failed: src_rect.Height\\(\\) == dst_rect.Height\\(\\) ");
}

}  // namespace
}  // namespace orrimo_editing_collage
