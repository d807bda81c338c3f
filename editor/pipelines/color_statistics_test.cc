// YCbCr conversion, saturation and histograms: the conversion against its
// test vectors and an exact integer model, the histograms against netpbm's
// pgmhist over PGM files written here.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/histograms.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

// Finds a byte through the buffer's own mins and strides, so it works for planar, interleaved and
// shifted images. It returns a reference because tests also write through it. Coordinates are not
// checked, and c can be left out for a single plane.
uint8_t& At(OwnedBuffer& b, int x, int y, int c = 0) {
  const buffer_t& d = b.buffer;
  return d.host[(x - d.min[0]) * d.stride[0] + (y - d.min[1]) * d.stride[1] +
                (c - d.min[2]) * d.stride[2]];
}

// ---- rgb_to_ycbcr ----

// floor((257 s + bias) / (2^24 - 1)) in 64-bit arithmetic.
int YcbcrModel(int64_t s, int64_t bias) {
  // The products need 64 bits: pure blue brings the Cb numerator to 4294901759, beyond a 32-bit
  // int.
  int64_t n = 257 * s + bias;
  int64_t d = 16777215;
  // C++ division rounds towards zero, so negative numerators take the second form to get a true
  // floor: n = -1 gives -1, not 0.
  return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

void YcbcrOf(int r, int g, int b, int out[3]) {
  // The luma weights add up to 65535 and each chroma row adds up to 1, not 0. A grey thus moves
  // the chroma sum slightly: level 127 stays just under 128 and gives 127, level 128 gives 128.
  out[0] = YcbcrModel(19595 * r + 38469 * g + 7471 * b, 32767);
  out[1] = YcbcrModel(-11075 * r - 21692 * g + 32768 * b, 2147450879);
  out[2] = YcbcrModel(32768 * r - 27459 * g - 5308 * b, 2147450879);
}

TEST(RgbToYcbcrTest, TestVectors) {
  struct Case {
    int rgb[3];
    int ycbcr[3];
  };
  // The primaries drive channels to their extremes. The greys 127 and 128 sit on either side of
  // the chroma step, so an error of one unit in the weights or the bias can show there.
  const Case cases[] = {
      {{255, 0, 0}, {76, 84, 255}},       {{0, 0, 255}, {29, 255, 107}},
      {{0, 255, 0}, {150, 43, 20}},       {{0, 0, 0}, {0, 127, 127}},
      {{255, 255, 255}, {255, 128, 128}}, {{127, 127, 127}, {127, 127, 127}},
      {{128, 128, 128}, {128, 128, 128}},
  };
  // Width 3 runs pixel by pixel, width 8 in vectors of 4.
  for (int width : {3, 8}) {
    for (const Case& c : cases) {
      OwnedBuffer in = MakeBuffer({width, 2, 3}, 1);
      OwnedBuffer out = MakeBuffer({width, 2, 3}, 1);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) {
          for (int k = 0; k < 3; ++k) At(in, x, y, k) = static_cast<uint8_t>(c.rgb[k]);
        }
      }
      ASSERT_EQ(rgb_to_ycbcr(in.get(), out.get()), 0);
      for (int k = 0; k < 3; ++k) {
        // The picture has one flat colour, so a single pixel can stand for it. The last one of the
        // last row is the one a loop that stops short would miss.
        EXPECT_EQ(At(out, width - 1, 1, k), c.ycbcr[k])
            << "rgb " << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2] << " width " << width;
      }
    }
  }
}

TEST(RgbToYcbcrTest, EveryPixelMatchesTheExactModel) {
  std::mt19937 random(5);
  // The widths are below one vector of 4, exactly one, and five vectors with one pixel left over.
  for (int width : {3, 4, 21}) {
    OwnedBuffer in = MakeBuffer({width, 9, 3}, 1);
    OwnedBuffer out = MakeBuffer({width, 9, 3}, 1);
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
    ASSERT_EQ(rgb_to_ycbcr(in.get(), out.get()), 0);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < width; ++x) {
        int expected[3];
        YcbcrOf(At(in, x, y, 0), At(in, x, y, 1), At(in, x, y, 2), expected);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(At(out, x, y, k), expected[k]) << x << "," << y;
      }
    }
  }
}

TEST(RgbToYcbcrTest, RegionsAndChannels) {
  // The capture has to exist before the failing calls, as their messages are searched afterwards.
  testing::HalideLogCapture log;
  // A 3-wide output of a 4-wide input misses the vector's reach.
  OwnedBuffer in = MakeBuffer({4, 2, 3}, 1);
  OwnedBuffer narrow = MakeBuffer({3, 2, 3}, 1);
  // The codes are Halide's own: -4 is an access outside a buffer, -2 a violated explicit bound and
  // -8 a violated constraint, here the input's stride of 3 between neighbouring pixels.
  EXPECT_EQ(rgb_to_ycbcr(in.get(), narrow.get()), -4);
  // A fourth output channel leaves the fixed channel bounds.
  OwnedBuffer four = MakeBuffer({4, 2, 4}, 1);
  EXPECT_EQ(rgb_to_ycbcr(in.get(), four.get()), -2);
  EXPECT_NE(log.Text().find("f1"), std::string::npos);
  OwnedBuffer interleaved = MakeBuffer({4, 2, 3}, 1, {}, {3, 12, 1});
  OwnedBuffer out = MakeBuffer({4, 2, 3}, 1);
  EXPECT_EQ(rgb_to_ycbcr(interleaved.get(), out.get()), -8);
  EXPECT_NE(log.Text().find("input.stride.0"), std::string::npos);
}

// ---- saturation ----

int SaturationModel(int cb_byte, int cr_byte) {
  // The centre lies at 127.5, between two byte values, so no byte pair gives exactly 0. (127, 127)
  // is off by 0.00196 in both and yields 1.41, truncated to 1.
  float cb = static_cast<float>(cb_byte) * (1.0f / 255.0f) - 0.5f;
  float cr = static_cast<float>(cr_byte) * (1.0f / 255.0f) - 0.5f;
  float s = 2.0f * sqrtf(cb * cb + cr * cr);
  // The corners of the chroma square lie further out than 1: (255, 0) reaches about 1.41 and is
  // cut to 1, which gives 255.
  s = s < 0.0f ? 0.0f : s > 1.0f ? 1.0f : s;
  return static_cast<int>(255.0f * s);
}

TEST(SaturationTest, MatchesTheModelAndKeepsOnlyShadows) {
  const int width = 256, height = 4;
  OwnedBuffer in = MakeBuffer({width, height, 3}, 1);
  std::mt19937 random(6);
  for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
  // Row 0: the documented corner cases.
  const int corners[][3] = {
      {10, 127, 127}, {10, 128, 128}, {10, 255, 128}, {61, 255, 0}, {60, 255, 0}};
  // The corner cases overwrite random pixels, so this must follow the fill. Cases 3 and 4 differ
  // only in Y, 61 against 60, and show that the shadow limit includes 60.
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 3; ++k) At(in, i, 0, k) = static_cast<uint8_t>(corners[i][k]);
  }
  OwnedBuffer all = MakeBuffer({width, height}, 1);
  OwnedBuffer shadows = MakeBuffer({width, height}, 1);
  ASSERT_EQ(saturation_from_ycbcr(in.get(), all.get()), 0);
  ASSERT_EQ(shadows_saturation_from_ycbcr(in.get(), shadows.get()), 0);
  EXPECT_EQ(At(all, 0, 0), 1);
  EXPECT_EQ(At(all, 1, 0), 1);
  EXPECT_EQ(At(all, 2, 0), 255);
  EXPECT_EQ(At(shadows, 3, 0), 0);
  EXPECT_EQ(At(shadows, 4, 0), At(all, 4, 0));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int expected = SaturationModel(At(in, x, y, 1), At(in, x, y, 2));
      ASSERT_EQ(At(all, x, y), expected) << x << "," << y;
      // The Y value decides only whether the saturation is kept; a kept value must equal the one
      // in the full image.
      ASSERT_EQ(At(shadows, x, y), At(in, x, y, 0) <= 60 ? expected : 0) << x << "," << y;
    }
  }
}

TEST(SaturationTest, OutputNarrowerThanEightIsRefused) {
  OwnedBuffer in = MakeBuffer({7, 2, 3}, 1);
  OwnedBuffer out = MakeBuffer({7, 2}, 1);
  testing::HalideLogCapture log;
  // A vector of 8 that ends at the last of 7 columns would begin at column -1, which is the access
  // named in the log.
  EXPECT_EQ(saturation_from_ycbcr(in.get(), out.get()), -4);
  EXPECT_EQ(shadows_saturation_from_ycbcr(in.get(), out.get()), -4);
  // The input comes first in the alphabetical order of the access checks.
  EXPECT_NE(log.Text().find("Input buffer input is accessed at -1"), std::string::npos);
}

// ---- histograms ----

// Counts of one byte plane by netpbm's pgmhist.
std::vector<int> PgmHist(const std::vector<uint8_t>& plane, int width, int height) {
  std::string pattern = ::testing::TempDir() + "histogram_test_XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  char* path = name.data();
  int fd = mkstemp(path);
  // The function returns a value, so the fatal ASSERT macros cannot be used in it.
  EXPECT_GE(fd, 0);
  FILE* file = fdopen(fd, "wb");
  // A maximum of 255 in the PGM header means one byte per sample, so the plane can follow as it
  // is.
  fprintf(file, "P5\n%d %d\n255\n", width, height);
  fwrite(plane.data(), 1, plane.size(), file);
  // Closing flushes the data; the tool started next would otherwise read an incomplete file.
  fclose(file);
  std::string command = std::string("pgmhist -machine ") + path;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<int> counts(256, 0);
  int value, count;
  // Values that the tool does not list keep the count 0. If it cannot be run, all counts stay 0
  // and the caller's comparison fails.
  while (pipe != nullptr && fscanf(pipe, "%d %d", &value, &count) == 2) {
    if (value >= 0 && value < 256) counts[value] = count;
  }
  if (pipe != nullptr) pclose(pipe);
  // The tool opens the file by its path, so the file goes only after pclose has waited for the
  // tool to end.
  unlink(path);
  return counts;
}

// Copies the top-left window of one channel row by row without gaps, the order in which PGM
// expects the samples.
std::vector<uint8_t> Plane(OwnedBuffer& image, int c, int width, int height) {
  std::vector<uint8_t> plane;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) plane.push_back(At(image, x, y, c));
  }
  return plane;
}

TEST(HistogramTest, ImageHistogramAgreesWithPgmhist) {
  // The window is smaller than the image: only columns and rows from 0 count.
  // Its widths leave 0 to 3 columns beyond a multiple of 4.
  OwnedBuffer in = MakeBuffer({40, 30, 3}, 1);
  std::mt19937 random(8);
  // The values gather around 255 * 0.4 = 102, so some bins get high counts while those far away
  // stay empty.
  std::binomial_distribution<int> values(255, 0.4);
  for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(values(random));
  for (int width : {33, 34, 35, 40}) {
    SCOPED_TRACE(width);
    OwnedBuffer hist = MakeBuffer({256, 3}, 4);
    // Filling the bins with a nonzero pattern shows that the pipeline clears them itself instead
    // of adding to what it finds.
    for (uint8_t& b : hist.bytes) b = 0x77;
    ASSERT_EQ(image_histogram(in.get(), width, 27, hist.get()), 0);
    const int32_t* counts = reinterpret_cast<const int32_t*>(hist.bytes.data());
    for (int c = 0; c < 3; ++c) {
      std::vector<int> expected = PgmHist(Plane(in, c, width, 27), width, 27);
      for (int v = 0; v < 256; ++v) ASSERT_EQ(counts[256 * c + v], expected[v]) << c << "," << v;
    }
  }

  OwnedBuffer single = MakeBuffer({40, 30}, 1);
  for (uint8_t& b : single.bytes) b = static_cast<uint8_t>(values(random));
  for (int width : {37, 38, 39, 40}) {
    SCOPED_TRACE(width);
    OwnedBuffer hist1 = MakeBuffer({256}, 4);
    ASSERT_EQ(single_channel_image_histogram(single.get(), width, 30, hist1.get()), 0);
    std::vector<uint8_t> window;
    for (int y = 0; y < 30; ++y) {
      // Rows lie 40 bytes apart in the image, while the window keeps only the first width bytes of
      // each.
      window.insert(window.end(), single.bytes.begin() + 40 * y,
                    single.bytes.begin() + 40 * y + width);
    }
    std::vector<int> expected = PgmHist(window, width, 30);
    const int32_t* counts1 = reinterpret_cast<const int32_t*>(hist1.bytes.data());
    for (int v = 0; v < 256; ++v) ASSERT_EQ(counts1[v], expected[v]) << v;
  }
}

TEST(HistogramTest, EmptyWindowClearsAndBinCountsAreChecked) {
  OwnedBuffer in = MakeBuffer({4, 4, 3}, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      At(in, x, y, 0) = 10;
      At(in, x, y, 1) = 20;
      At(in, x, y, 2) = 30;
    }
  }
  OwnedBuffer hist = MakeBuffer({256, 3}, 4);
  const int32_t* counts = reinterpret_cast<const int32_t*>(hist.bytes.data());
  ASSERT_EQ(image_histogram(in.get(), 4, 4, hist.get()), 0);
  for (int c = 0; c < 3; ++c) {
    // The channels hold 10, 20 and 30 throughout, so each has all 4 * 4 = 16 pixels in one bin.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(counts[256 * c + v], v == 10 * (c + 1) ? 16 : 0);
  }
  // The same buffer is used again on purpose: it still holds the counts of 16, which an empty
  // window must reset.
  ASSERT_EQ(image_histogram(in.get(), 0, 4, hist.get()), 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(counts[i], 0);

  testing::HalideLogCapture log;
  OwnedBuffer wide = MakeBuffer({257, 3}, 4);
  // A result with 257 bins exceeds the fixed bound and gives -2; one with 255 is too small to hold
  // the bins and gives -4.
  EXPECT_EQ(image_histogram(in.get(), 4, 4, wide.get()), -2);
  OwnedBuffer narrow = MakeBuffer({255, 3}, 4);
  EXPECT_EQ(image_histogram(in.get(), 4, 4, narrow.get()), -4);
  OwnedBuffer narrow1 = MakeBuffer({255}, 4);
  OwnedBuffer plane = MakeBuffer({4, 4}, 1);
  EXPECT_EQ(single_channel_image_histogram(plane.get(), 4, 4, narrow1.get()), -4);
  // Five columns are asked of a picture that has four, so here the input is at fault and not the
  // histogram.
  EXPECT_EQ(image_histogram(in.get(), 5, 4, hist.get()), -4);
  EXPECT_NE(log.Text().find("Input buffer input"), std::string::npos);
}

// The conversion runs one parallel loop with a task per row (serially on the
// calling thread below 4 pixels of width); the saturation images one loop
// with a task per row too. None of them allocates, on any build; the
// conversion's loop over wider pictures is the AArch64 build's.
TEST(ColorStatisticsTest, ATaskPerRowWithoutScratch) {
  const int height = 23;
  for (int width : {3, 37}) {
    SCOPED_TRACE(width);
    OwnedBuffer in = MakeBuffer({width, height, 3}, 1);
    OwnedBuffer ycbcr = MakeBuffer({width, height, 3}, 1);
    const testing::RuntimeUse use =
        testing::MeasureRuntimeUse([&] { return rgb_to_ycbcr(in.get(), ycbcr.get()); });
    EXPECT_EQ(use.result, 0);
    // The number of loops depends on the build for wide pictures, so it is checked there only with
    // the phone schedules. The result and the lack of allocations are checked in all builds.
    if (testing::kPhoneSchedules || width < 4) {
      EXPECT_EQ(use.loops, width < 4 ? std::vector<int>() : std::vector<int>({height}));
    }
    EXPECT_EQ(use.blocks, 0);
  }
  OwnedBuffer ycbcr = MakeBuffer({37, height, 3}, 1);
  OwnedBuffer saturation = MakeBuffer({37, height}, 1);
  for (auto pipeline : {&saturation_from_ycbcr, &shadows_saturation_from_ycbcr}) {
    const testing::RuntimeUse use =
        testing::MeasureRuntimeUse([&] { return pipeline(ycbcr.get(), saturation.get()); });
    EXPECT_EQ(use.result, 0);
    EXPECT_EQ(use.loops, std::vector<int>({height}));
    EXPECT_EQ(use.blocks, 0);
  }
}

// The three histograms count serially on the calling thread into the
// caller's bins: no parallel loop runs and nothing is allocated.
TEST(HistogramTest, CountsOnTheCallingThreadWithoutScratch) {
  OwnedBuffer in = MakeBuffer({37, 23, 3}, 1);
  std::mt19937 random(37);
  for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
  OwnedBuffer plane = MakeBuffer({37, 23}, 1);
  for (uint8_t& b : plane.bytes) b = static_cast<uint8_t>(random());
  OwnedBuffer hist = MakeBuffer({256, 3}, 4);
  OwnedBuffer hist1 = MakeBuffer({256}, 4);
  OwnedBuffer hist2 = MakeBuffer({256, 2}, 4);
  const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] {
    // The codes are joined with a bitwise or, so the result is 0 only if all three calls return 0.
    return image_histogram(in.get(), 37, 23, hist.get()) |
           single_channel_image_histogram(plane.get(), 37, 23, hist1.get()) |
           skin_tone_histogram(in.get(), 0, 0, 37, 23, hist2.get());
  });
  EXPECT_EQ(use.result, 0);
  EXPECT_TRUE(use.loops.empty());
  EXPECT_EQ(use.blocks, 0);
  const int32_t* counts = reinterpret_cast<const int32_t*>(hist.bytes.data());
  int total = 0;
  for (int v = 0; v < 256; ++v) total += counts[v];
  // Each pixel falls into exactly one bin, so the sum shows that the measured call really counted
  // the whole picture.
  EXPECT_EQ(total, 37 * 23);
}

// The two rows of the skin histogram, 256 bins each.
struct SkinCounts {
  std::vector<int> luma, chroma;
};

SkinCounts Skin(OwnedBuffer& in, int min_x, int min_y, int width, int height) {
  OwnedBuffer hist = MakeBuffer({256, 2}, 4);
  // The nonzero fill matters for the empty rectangles below: their totals are 0 only if the
  // pipeline clears the bins even when it counts nothing.
  for (uint8_t& b : hist.bytes) b = 0x33;
  EXPECT_EQ(skin_tone_histogram(in.get(), min_x, min_y, width, height, hist.get()), 0);
  const int32_t* counts = reinterpret_cast<const int32_t*>(hist.bytes.data());
  return {std::vector<int>(counts, counts + 256), std::vector<int>(counts + 256, counts + 512)};
}

int Total(const std::vector<int>& bins) {
  int total = 0;
  for (int v : bins) total += v;
  return total;
}

TEST(HistogramTest, SkinToneCountsSkinPixelsOfTheClippedRectangle) {
  // 6 x 4 picture: column 0 skin (120, 110, 150), column 1 too bright
  // (200, 110, 150), the rest grey (128, 128, 128), which is never skin.
  OwnedBuffer in = MakeBuffer({6, 4, 3}, 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      int pixel[3] = {x == 1 ? 200 : x == 0 ? 120 : 128, x < 2 ? 110 : 128, x < 2 ? 150 : 128};
      for (int k = 0; k < 3; ++k) At(in, x, y, k) = static_cast<uint8_t>(pixel[k]);
    }
  }
  SkinCounts all = Skin(in, 0, 0, 6, 4);
  EXPECT_EQ(all.luma[120], 4);
  // Bin 57 matches the formula in SaturationModel: (110, 150) lies 17.5 and 22.5 from the centre,
  // and twice the root of 812.5 is 57.01.
  EXPECT_EQ(all.chroma[57], 4);
  EXPECT_EQ(Total(all.luma), 4);
  EXPECT_EQ(Total(all.chroma), 4);
  SkinCounts rows = Skin(in, -3, 1, 5, 2);  // clipped to columns 0-1, rows 1-2
  // Only column 0 is skin, so the two remaining rows give two pixels.
  EXPECT_EQ(rows.luma[120], 2);

  // Rectangles outside the picture or empty count nothing.
  struct Rect {
    int min_x, min_y, width, height;
  };
  // The first four positions just touch the picture's borders from outside: columns -5 to -1,
  // columns from 6, rows -4 to -1 and rows from 4. The others have a zero or negative size, which
  // must act as empty and not as an error.
  const Rect empty[] = {{-5, 0, 5, 4}, {6, 0, 3, 4}, {0, 0, 0, 4}, {0, -4, 6, 4},
                        {0, 4, 6, 2},  {0, 0, 6, 0}, {0, 0, -3, 4}};
  for (const Rect& r : empty) {
    SkinCounts none = Skin(in, r.min_x, r.min_y, r.width, r.height);
    EXPECT_EQ(Total(none.luma) + Total(none.chroma), 0)
        << r.min_x << "," << r.min_y << " " << r.width << "x" << r.height;
  }
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
