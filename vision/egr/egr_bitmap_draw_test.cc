// Drawing into bitmaps and the scaled copies: lines, boxes and ellipses as
// small pictures, the clip window, the depth warnings, block moves, the
// pixel conversions of the copies, and copies whose rectangles reach past
// any edge of either bitmap.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vision/egr/egr_library.h"
#include "vision/egr/egr_test_tools.h"

namespace {

class EgrBitmapDrawTest : public testing::Test {
 protected:
  void SetUp() override { egr_init(); }
};

egr_Bitmap grey(int32 widthA, int32 heightA) {
  egr_Bitmap bitmap;
  bitmap.allocate(egr_BYTE_GRAY, widthA, heightA, 2);
  return bitmap;
}

// One string per row: '.' for 0, '#' for any other value.
std::vector<std::string> picture(const egr_Bitmap& bitmapA) {
  std::vector<std::string> rows;
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    std::string row;
    for (int32 x = 0; x < bitmapA.widthE; ++x) row += bitmapA.getPixel(x, y) != 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::string>;

TEST_F(EgrBitmapDrawTest, Lines) {
  for (const bool reversed : {false, true}) {
    egr_Bitmap bitmap = grey(5, 4);
    if (reversed) {
      bitmap.drawLine(3, 3, 0, 0, 7);
    } else {
      bitmap.drawLine(0, 0, 3, 3, 7);
    }
    EXPECT_EQ(picture(bitmap), (Rows{"#....", ".#...", "..#..", "...#."})) << reversed;
    EXPECT_EQ(bitmap.getPixel(2, 2), 7u);
  }
  egr_Bitmap bitmap = grey(6, 5);
  bitmap.drawLine(1, 0, 3, 4, 1);    // steep
  bitmap.drawLine(-3, 4, 30, 4, 1);  // horizontal, clipped
  bitmap.drawLine(5, -9, 5, 1, 1);   // vertical, clipped
  // Steep: x steps by 0.5 from 1 and rounds ties to even.
  EXPECT_EQ(picture(bitmap), (Rows{".#...#", "..#..#", "..#...", "..#...", "######"}));

  // The clip window limits every line; a default bitmap draws nothing.
  egr_Bitmap clipped = grey(6, 4);
  clipped.clipXMinE = 1;
  clipped.clipXMaxE = 4;
  clipped.drawLine(0, 0, 5, 3, 1);
  // Entering at the window's left edge, y starts at 0.6.
  EXPECT_EQ(picture(clipped), (Rows{"......", ".##...", "...#..", "......"}));
  egr_Bitmap empty;
  empty.drawLine(0, 0, 3, 3, 1);
  EXPECT_EQ(empty.size(), 0);
}

TEST_F(EgrBitmapDrawTest, RectanglesAndEllipses) {
  egr_Bitmap bitmap = grey(7, 6);
  bitmap.drawRect(3, 4, 1, 1, 1);
  EXPECT_EQ(picture(bitmap),
            (Rows{".......", ".......", ".......", ".......", "...#...", "......."}));

  // The left edge lies left of the clip window: not drawn, the top and
  // bottom rows start at the window's edge.
  bitmap = grey(7, 6);
  bitmap.clipXMinE = 2;
  bitmap.drawRect(0, 1, 5, 4, 1);
  EXPECT_EQ(picture(bitmap),
            (Rows{".......", "..###..", "....#..", "....#..", "..###..", "......."}));
  bitmap = grey(7, 6);
  bitmap.fillRect(-2, 4, 4, 9, 1);
  bitmap.drawRect(10, 1, 3, 3, 1);  // misses the window: nothing
  bitmap.drawRect(3, 0, 0, 5, 1);   // no pixels: nothing
  EXPECT_EQ(picture(bitmap),
            (Rows{".......", ".......", ".......", ".......", "##.....", "##....."}));

  bitmap = grey(7, 6);
  bitmap.fillOval(2, 2, 1, 1, 1);
  EXPECT_EQ(picture(bitmap),
            (Rows{".......", ".......", "..#....", ".......", ".......", "......."}));
  bitmap = grey(9, 7);
  bitmap.drawOval(0, 0, 9, 7, 1);
  EXPECT_EQ(picture(bitmap), (Rows{"..#####..", ".#.....#.", "#.......#", "#.......#", "#.......#",
                                   ".#.....#.", "..#####.."}));
  bitmap = grey(8, 6);
  bitmap.fillOval(0, 0, 8, 6, 1);
  EXPECT_EQ(picture(bitmap),
            (Rows{"..####..", ".######.", "########", "########", ".######.", "..####.."}));
  // Clipped to a window of two rows, the same ellipse keeps those rows.
  egr_Bitmap window = grey(8, 6);
  window.clipYMinE = 1;
  window.clipYMaxE = 3;
  window.fillOval(0, 0, 8, 6, 1);
  EXPECT_EQ(picture(window),
            (Rows{"........", ".######.", "########", "........", "........", "........"}));
}

TEST_F(EgrBitmapDrawTest, DepthsWithoutDrawingWarn) {
  egr_Bitmap mask;
  mask.allocate(egr_BIT_MASK, 16, 4, 2);
  WarningCapture warnings;
  mask.drawPixel(1, 1, 1);
  mask.drawLine(0, 0, 3, 3, 1);
  mask.drawRect(0, 0, 4, 4, 1);
  mask.fillRect(0, 0, 4, 4, 1);
  mask.drawOval(0, 0, 4, 4, 1);
  mask.fillOval(0, 0, 4, 4, 1);
  mask.move(0, 0, 4, 4, 1, 1);
  ASSERT_EQ(warnings.texts().size(), 7u);
  EXPECT_EQ(warnings.texts()[0],
            "void egr_Bitmap::drawPixel( int32 xA, int32 yA ): drawing on 1 bit bitmaps not "
            "supported");
  EXPECT_NE(warnings.texts()[6].find("moving on 1 bit bitmaps not supported"), std::string::npos);
  for (int32 i = 0; i < mask.size(); ++i) EXPECT_EQ(mask[i], 0) << i;

  egr_Bitmap words;
  words.allocate(egr_SHORT_565_RGB, 3, 2, 2);
  words.drawPixel(1, 1, 0x1234ABCD);
  EXPECT_EQ(words.getPixel(1, 1) & 0xFFFF, 0xABCDu);
}

TEST_F(EgrBitmapDrawTest, MovesBlocksInEveryDirection) {
  const struct { int32 dx, dy; } cases[] = {{2, 1}, {-1, -2}, {1, 0}, {-2, 0}, {0, 3}};
  for (const auto& c : cases) {
    egr_Bitmap bitmap = grey(8, 7);
    for (int32 y = 0; y < 7; ++y) {
      for (int32 x = 0; x < 8; ++x) bitmap.setPixel(x, y, static_cast<uint32>(10 * y + x));
    }
    const egr_Bitmap before = bitmap;
    bitmap.move(2, 2, 4, 3, c.dx, c.dy);
    for (int32 y = 0; y < 7; ++y) {
      for (int32 x = 0; x < 8; ++x) {
        const int32 sx = x - c.dx, sy = y - c.dy;
        const bool moved = sx >= 2 && sx < 6 && sy >= 2 && sy < 5;
        EXPECT_EQ(bitmap.getPixel(x, y), moved ? before.getPixel(sx, sy) : before.getPixel(x, y))
            << c.dx << "," << c.dy << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(EgrBitmapDrawTest, ScaledCopiesConvertPixels) {
  egr_Bitmap argb;
  argb.allocate(egr_LONG_ARGB, 2, 2, 2);
  argb.setPixel(0, 0, 0x10203040);
  argb.setPixel(1, 0, 0x80FF0000);
  argb.setPixel(0, 1, 0x00000000);
  argb.setPixel(1, 1, 0x7F00FF00);
  egr_Bitmap out;
  out.allocate(egr_LONG_ARGB, 4, 4, 2);
  out.drawBitmap(0, 0, 4, 4, argb, 0, 0, 2, 2);
  for (int32 y = 0; y < 4; ++y) {
    for (int32 x = 0; x < 4; ++x) {
      EXPECT_EQ(out.getPixel(x, y), argb.getPixel(x / 2, y / 2) | 0xFF000000u) << x << "," << y;
    }
  }
  out.drawBitmap(1, 1, 2, 2, argb, 0, 0, 2, 2);  // equal sizes keep alpha
  EXPECT_EQ(out.getPixel(1, 1), 0x10203040u);

  const struct {
    egr_PixelType from, to;
    uint32 value, expected;
  } cases[] = {
      {egr_BYTE_GRAY, egr_SHORT_565_RGB, 0xFF, 0xFFFF},
      {egr_BYTE_GRAY, egr_LONG_ARGB, 0x40, 0xFF404040},
      {egr_BYTE_GRAY, egr_BIT_MASK, 128, 1},
      {egr_BYTE_GRAY, egr_BIT_MASK, 127, 0},
      {egr_SHORT_555_RGB, egr_SHORT_565_RGB, 0x7C1F, 0xF81F},
      {egr_SHORT_565_RGB, egr_LONG_RGB, 0x07E0, 0x00FC00},
      {egr_LONG_ARGB, egr_LONG_RGB, 0x80123456, 0x123456},
      {egr_LONG_RGB, egr_LONG_RGB, 0x7F123456, 0x7F123456},  // unchanged, as the equal-size copy
      {egr_LONG_ARGB, egr_BIT_MASK, 0x80000000, 1},
      {egr_BIT_MASK, egr_LONG_ARGB, 1, 0xFF000000},
      {egr_BIT_MASK, egr_SHORT_555_RGB, 1, 0x7FFF},
  };
  for (const auto& c : cases) {
    egr_Bitmap from, to;
    from.allocate(c.from, 1, 1, 2);
    from.setPixel(0, 0, c.value);
    to.allocate(c.to, 2, 1, 2);
    to.drawBitmap(0, 0, 2, 1, from, 0, 0, 1, 1);
    EXPECT_EQ(to.getPixel(1, 0) & (to.bitsPerPixelE == 16 ? 0xFFFFu : 0xFFFFFFFFu), c.expected)
        << egr_string(c.from).cStr() << " to " << egr_string(c.to).cStr();
  }

  egr_Bitmap rgb, gray = grey(4, 4);
  rgb.allocate(egr_LONG_RGB, 2, 2, 2);
  EXPECT_EQ(ebs_errorText([&] { gray.drawBitmap(0, 0, 4, 4, rgb, 0, 0, 2, 2); }),
            "ert_Error Cannot convert from egr_LONG_RGB to egr_BYTE_GRAY");

  // A source left with a pixel type outside the six (by an allocation that
  // refused it) leaves the destination as it was.
  egr_Bitmap unknown = grey(2, 2);
  EXPECT_NE(ebs_errorText([&] { unknown.allocate(static_cast<egr_PixelType>(9), 2, 2, 2); }), "");
  egr_Bitmap target = grey(4, 4);
  target.setPixel(1, 1, 77);
  EXPECT_EQ(ebs_errorText([&] { target.drawBitmap(0, 0, 4, 4, unknown, 0, 0, 2, 2); }), "");
  EXPECT_EQ(target.getPixel(1, 1), 77u);
  EXPECT_EQ(target.getPixel(0, 0), 0u);
}

TEST_F(EgrBitmapDrawTest, CopiesClipAllFourEdges) {
  egr_Bitmap source = grey(4, 3);
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 4; ++x) source.setPixel(x, y, static_cast<uint32>(1 + 10 * y + x));
  }
  // Equal sizes: a destination origin left of and above the bitmap, and a
  // source origin outside the source.
  egr_Bitmap out = grey(4, 3);
  out.drawBitmap(-1, -1, 4, 3, source, 0, 0, 4, 3);
  EXPECT_EQ(out.getPixel(0, 0), source.getPixel(1, 1));
  EXPECT_EQ(out.getPixel(2, 1), source.getPixel(3, 2));
  EXPECT_EQ(out.getPixel(3, 0), 0u);
  out = grey(4, 3);
  out.drawBitmap(0, 0, 4, 3, source, -2, 1, 4, 3);
  EXPECT_EQ(out.getPixel(2, 0), source.getPixel(0, 1));
  EXPECT_EQ(out.getPixel(0, 0), 0u);
  EXPECT_EQ(out.getPixel(0, 2), 0u);
  // Far outside either bitmap: nothing, on every path.
  const egr_Bitmap blank = grey(4, 3);
  for (const bool smooth : {false, true}) {
    for (const int32 offset : {-1000000, 1000000, INT32_MIN, INT32_MAX}) {
      out = grey(4, 3);
      for (const int32 size : {4, 9}) {
        if (smooth) {
          out.drawBitmapSmooth(offset, offset, size, 3, source, 0, 0, 4, 3);
          out.drawBitmapSmooth(0, 0, size, 3, source, offset, offset, 4, 3);
        } else {
          out.drawBitmap(offset, offset, size, 3, source, 0, 0, 4, 3);
          out.drawBitmap(0, 0, size, 3, source, offset, offset, 4, 3);
        }
      }
      EXPECT_TRUE(out == blank) << smooth << " " << offset;
    }
  }
  // A scaled copy with a negative origin places the visible part as the
  // whole copy would.
  out = grey(4, 3);
  out.drawBitmap(-2, 0, 8, 3, source, 0, 0, 4, 3);
  EXPECT_EQ(out.getPixel(0, 0), source.getPixel(1, 0));
  EXPECT_EQ(out.getPixel(2, 2), source.getPixel(2, 2));
}

TEST_F(EgrBitmapDrawTest, SmoothCopiesInterpolate) {
  egr_Bitmap source = grey(2, 2);
  source.setPixel(0, 0, 0);
  source.setPixel(1, 0, 100);
  source.setPixel(0, 1, 200);
  source.setPixel(1, 1, 40);
  egr_Bitmap out = grey(3, 3);
  out.drawBitmapSmooth(0, 0, 3, 3, source, 0, 0, 2, 2);
  // Corner-aligned: the corners are the source's, the centre their mean.
  EXPECT_EQ(out.getPixel(0, 0), 0u);
  EXPECT_EQ(out.getPixel(2, 0), 100u);
  EXPECT_EQ(out.getPixel(0, 2), 200u);
  EXPECT_EQ(out.getPixel(2, 2), 40u);
  EXPECT_EQ(out.getPixel(1, 0), 50u);
  EXPECT_EQ(out.getPixel(1, 1), 85u);

  egr_Bitmap rgb;
  rgb.allocate(egr_LONG_RGB, 3, 1, 2);
  rgb.setPixel(0, 0, 0x000000);
  rgb.setPixel(1, 0, 0xC86432);
  rgb.setPixel(2, 0, 0xFFFFFF);
  egr_Bitmap wide;
  wide.allocate(egr_LONG_RGB, 4, 1, 2);
  wide.drawBitmapSmooth(0, 0, 4, 1, rgb, 0, 0, 3, 1);
  // Steps of (3 - 1) / 4: the second pixel lies half way to the first
  // source pixel.
  EXPECT_EQ(wide.getPixel(0, 0), 0x000000u);
  EXPECT_EQ(wide.getPixel(1, 0), 0x643219u);
  // Grey into 565 through the temporary conversion.
  egr_Bitmap words;
  words.allocate(egr_SHORT_565_RGB, 3, 3, 2);
  words.drawBitmapSmooth(0, 0, 3, 3, source, 0, 0, 2, 2);
  EXPECT_EQ(words.getPixel(0, 0) & 0xFFFF, 0u);
}

}  // namespace
