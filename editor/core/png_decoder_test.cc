#include "editor/core/png_decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

// A PNG written by libpng's own encoder: |rows| hold the samples packed as the
// PNG format stores them at |bit_depth| (big-endian 16-bit samples).
struct PngFixture {
  PngFixture(uint32_t w, uint32_t h, int depth, int type, std::vector<std::vector<uint8_t>> packed)
      : width(w), height(h), bit_depth(depth), color_type(type), rows(std::move(packed)) {}

  uint32_t width;
  uint32_t height;
  int bit_depth;
  int color_type;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns_alpha;  // palette alpha values
  bool gray_trns = false;
  uint16_t trns_gray = 0;
  int interlace = PNG_INTERLACE_NONE;
};

void AppendBytes(png_structp png_ptr, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png_ptr));
  out->append(reinterpret_cast<const char*>(data), length);
}

// One encoding by libpng. libpng's errors leave WriteRows by longjmp, so what
// outlives the jump is reached through the job only and nothing in the frames
// it leaves has a destructor.
struct PngWriteJob {
  const PngFixture* fixture;
  png_structp png_ptr;
  png_infop info_ptr;
  std::vector<png_bytep> rows;
  std::string out;
};

void WriteRows(PngWriteJob* job) {
  const PngFixture& fixture = *job->fixture;
  png_structp png_ptr = job->png_ptr;
  png_infop info_ptr = job->info_ptr;
  png_set_write_fn(png_ptr, &job->out, AppendBytes, nullptr);
  png_set_IHDR(png_ptr, info_ptr, fixture.width, fixture.height, fixture.bit_depth,
               fixture.color_type, fixture.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!fixture.palette.empty()) {
    png_set_PLTE(png_ptr, info_ptr, fixture.palette.data(),
                 static_cast<int>(fixture.palette.size()));
  }
  if (!fixture.trns_alpha.empty()) {
    png_set_tRNS(png_ptr, info_ptr, fixture.trns_alpha.data(),
                 static_cast<int>(fixture.trns_alpha.size()), nullptr);
  }
  if (fixture.gray_trns) {
    png_color_16 trans{};
    trans.gray = fixture.trns_gray;
    png_set_tRNS(png_ptr, info_ptr, nullptr, 0, &trans);
  }
  png_write_info(png_ptr, info_ptr);
  png_write_image(png_ptr, job->rows.data());
  png_write_end(png_ptr, nullptr);
}

bool RunWrite(PngWriteJob* job) {
  if (setjmp(png_jmpbuf(job->png_ptr))) return false;
  WriteRows(job);
  return true;
}

std::string WritePng(const PngFixture& fixture) {
  PngWriteJob job;
  job.fixture = &fixture;
  job.png_ptr = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  job.info_ptr = png_create_info_struct(job.png_ptr);
  for (const auto& row : fixture.rows) job.rows.push_back(const_cast<png_bytep>(row.data()));
  const bool written = RunWrite(&job);
  png_destroy_write_struct(&job.png_ptr, &job.info_ptr);
  if (!written) {
    ADD_FAILURE() << "libpng could not write the fixture";
    return std::string();
  }
  return job.out;
}

// Rows of |width| samples of |bit_depth| bits (MSB first), values from |value|.
std::vector<std::vector<uint8_t>> PackRows(uint32_t width, uint32_t height, int samples,
                                           int bit_depth,
                                           const std::function<int(int, int, int)>& value) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t> row((static_cast<size_t>(width) * samples * bit_depth + 7) / 8, 0);
    size_t bit = 0;
    for (uint32_t x = 0; x < width; ++x) {
      for (int s = 0; s < samples; ++s) {
        const int v = value(x, y, s);
        if (bit_depth == 16) {
          row[bit / 8] = static_cast<uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<uint8_t>(v);
        } else if (bit_depth == 8) {
          row[bit / 8] = static_cast<uint8_t>(v);
        } else {
          const int shift = 8 - bit_depth - static_cast<int>(bit % 8);
          row[bit / 8] |= static_cast<uint8_t>(v << shift);
        }
        bit += bit_depth;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

struct Decoded {
  uint32_t width = 1234;
  uint32_t height = 1234;
  std::vector<uint8_t> rgba{1, 2, 3};
};

Decoded Decode(const std::string& png) {
  Decoded d;
  DecodePng(png, &d.width, &d.height, &d.rgba);
  return d;
}

// RGBA of pixel (x, y).
std::vector<int> At(const Decoded& d, uint32_t x, uint32_t y) {
  const uint8_t* p = &d.rgba[(static_cast<size_t>(y) * d.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(DecodePngTest, GrayAtEveryBitDepthExpandsToFullRange) {
  for (int depth : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(depth);
    const int max = (1 << depth) - 1;
    const uint32_t w = 13, h = 3;
    auto value = [&](int x, int y, int) { return (x * 7 + y * 3) % (max + 1); };
    PngFixture fixture{w, h, depth, PNG_COLOR_TYPE_GRAY, PackRows(w, h, 1, depth, value)};
    Decoded d = Decode(WritePng(fixture));
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    ASSERT_EQ(d.rgba.size(), w * h * 4u);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int v = value(x, y, 0);
        // Low depths scale to 0..255 exactly; 16-bit keeps the high byte.
        const int g = depth == 16 ? v >> 8 : v * 255 / max;
        EXPECT_EQ(At(d, x, y), (std::vector<int>{g, g, g, 255})) << x << "," << y;
      }
    }
  }
}

TEST(DecodePngTest, SixteenBitSamplesKeepTheirHighBytes) {
  const uint32_t w = 5, h = 2;
  auto value = [](int x, int y, int s) { return (x * 13107 + y * 257 + s * 4001) & 0xffff; };
  for (int type : {PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
    SCOPED_TRACE(type);
    const int samples = type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    PngFixture fixture{w, h, 16, type, PackRows(w, h, samples, 16, value)};
    Decoded d = Decode(WritePng(fixture));
    ASSERT_EQ(d.width, w);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        std::vector<int> hi;
        for (int s = 0; s < samples; ++s) hi.push_back(value(x, y, s) >> 8);
        std::vector<int> expected =
            samples == 2 ? std::vector<int>{hi[0], hi[0], hi[0], hi[1]}
                         : std::vector<int>{hi[0], hi[1], hi[2], samples == 4 ? hi[3] : 255};
        EXPECT_EQ(At(d, x, y), expected);
      }
    }
  }
}

TEST(DecodePngTest, EightBitColourTypes) {
  const uint32_t w = 7, h = 4;
  auto value = [](int x, int y, int s) { return (x * 37 + y * 61 + s * 91) & 0xff; };
  struct Case {
    int type;
    int samples;
  } cases[] = {
      {PNG_COLOR_TYPE_GRAY_ALPHA, 2}, {PNG_COLOR_TYPE_RGB, 3}, {PNG_COLOR_TYPE_RGB_ALPHA, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    PngFixture fixture{w, h, 8, c.type, PackRows(w, h, c.samples, 8, value)};
    Decoded d = Decode(WritePng(fixture));
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        std::vector<int> s;
        for (int i = 0; i < c.samples; ++i) s.push_back(value(x, y, i));
        std::vector<int> expected;
        if (c.samples == 2) expected = {s[0], s[0], s[0], s[1]};
        if (c.samples == 3) expected = {s[0], s[1], s[2], 255};
        if (c.samples == 4) expected = s;
        EXPECT_EQ(At(d, x, y), expected);
      }
    }
  }
}

TEST(DecodePngTest, InterlacedImageDecodesLikeAPlainOne) {
  const uint32_t w = 11, h = 9;
  auto value = [](int x, int y, int s) { return (x * 23 + y * 41 + s * 7) & 0xff; };
  PngFixture plain{w, h, 8, PNG_COLOR_TYPE_RGB, PackRows(w, h, 3, 8, value)};
  PngFixture interlaced = plain;
  interlaced.interlace = PNG_INTERLACE_ADAM7;
  EXPECT_EQ(Decode(WritePng(interlaced)).rgba, Decode(WritePng(plain)).rgba);
}

TEST(DecodePngTest, PaletteWithTransparencyGivesThePaletteAlpha) {
  const uint32_t w = 4, h = 2;
  PngFixture fixture{w, h, 4, PNG_COLOR_TYPE_PALETTE,
                     PackRows(w, h, 1, 4, [](int x, int y, int) { return (x + y * 4) % 5; })};
  fixture.palette = {{10, 20, 30}, {200, 100, 0}, {1, 2, 3}, {255, 255, 255}, {9, 8, 7}};
  fixture.trns_alpha = {0, 128, 255};  // entries 3 and 4 stay opaque
  Decoded d = Decode(WritePng(fixture));
  ASSERT_EQ(d.width, w);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const int i = (x + y * 4) % 5;
      const png_color& c = fixture.palette[i];
      const int a = i < 3 ? fixture.trns_alpha[i] : 255;
      EXPECT_EQ(At(d, x, y), (std::vector<int>{c.red, c.green, c.blue, a}));
    }
  }
}

TEST(DecodePngTest, GrayTransparencyMarksOnlyTheTransparentValue) {
  const uint32_t w = 6, h = 1;
  PngFixture fixture{w, h, 8, PNG_COLOR_TYPE_GRAY,
                     PackRows(w, h, 1, 8, [](int x, int, int) { return x % 2 ? 77 : x * 10; })};
  fixture.gray_trns = true;
  fixture.trns_gray = 77;
  Decoded d = Decode(WritePng(fixture));
  ASSERT_EQ(d.width, w);
  for (uint32_t x = 0; x < w; ++x) {
    const int g = x % 2 ? 77 : x * 10;
    EXPECT_EQ(At(d, x, 0), (std::vector<int>{g, g, g, x % 2 ? 0 : 255}));
  }
}

TEST(DecodePngTest, DamagedInputGivesAnEmptyImageAndPngError) {
  const uint32_t w = 40, h = 30;
  const std::string good =
      WritePng({w, h, 8, PNG_COLOR_TYPE_RGB,
                PackRows(w, h, 3, 8, [](int x, int y, int s) { return (x * y + s) & 0xff; })});
  std::string bad_crc = good;
  bad_crc[good.size() / 2] ^= 0x5a;
  const std::string inputs[] = {
      std::string(),
      "not a png at all",
      good.substr(0, 8),                 // signature only
      good.substr(0, 30),                // inside the header chunk
      good.substr(0, good.size() / 2),   // inside the image data
      good.substr(0, good.size() - 12),  // without the end chunk
      bad_crc,
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    testing::NativeLogCapture log;
    Decoded d = Decode(input);
    EXPECT_EQ(d.width, 0u);
    EXPECT_EQ(d.height, 0u);
    EXPECT_TRUE(d.rgba.empty());
    EXPECT_EQ(log.Count("4/png error"), 1) << ::testing::PrintToString(log.Lines());
  }
}

TEST(DecodePngTest, SidesAboveTheLimitAreRefusedFromTheHeader) {
  struct Case {
    uint32_t width, height;
    bool accepted;
  } cases[] = {{8192, 1, true}, {1, 8192, true}, {8193, 1, false}, {1, 8193, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    PngFixture fixture{c.width, c.height, 1, PNG_COLOR_TYPE_GRAY,
                       PackRows(c.width, c.height, 1, 1, [](int x, int, int) { return x & 1; })};
    testing::NativeLogCapture log;
    Decoded d = Decode(WritePng(fixture));
    if (c.accepted) {
      EXPECT_EQ(d.width, c.width);
      EXPECT_EQ(d.height, c.height);
      EXPECT_EQ(d.rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(d.width, 0u);
      EXPECT_EQ(d.height, 0u);
      EXPECT_TRUE(d.rgba.empty());
      EXPECT_EQ(log.Count("6/PNG dimension is too large"), 1)
          << ::testing::PrintToString(log.Lines());
      EXPECT_FALSE(log.Contains("png error"));
    }
  }
}

TEST(PngDecoderTest, PremultiplyRoundsToNearestForEveryAlphaAndColour) {
  // Red runs over every colour value along x, alpha over every value along y.
  const uint32_t size = 256;
  PngFixture fixture{size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PackRows(size, size, 4, 8, [](int x, int y, int s) {
                       return s == 0 ? x : s == 1 ? 255 - x : s == 2 ? 128 : y;
                     })};
  const std::string png = WritePng(fixture);
  PngDecoder straight(png, false);
  PngDecoder premultiplied(png, true);
  ASSERT_FALSE(premultiplied.failed());
  ASSERT_EQ(premultiplied.channels(), 4);
  for (uint32_t a = 0; a < size; ++a) {
    for (uint32_t c = 0; c < size; ++c) {
      const uint32_t expected = static_cast<uint32_t>(std::lround(a * c / 255.0));
      ASSERT_EQ(PremultiplyByte(a, c), expected) << a << " " << c;
      const uint32_t word = premultiplied.pixel(c, a);
      ASSERT_EQ(word >> 24, a);
      ASSERT_EQ((word >> 16) & 0xff, expected) << a << " " << c;
      ASSERT_EQ((word >> 8) & 0xff, PremultiplyByte(a, 255 - c));
      ASSERT_EQ(word & 0xff, PremultiplyByte(a, 128));
      ASSERT_EQ(straight.pixel(c, a), (a << 24) | (c << 16) | ((255 - c) << 8) | 128u);
    }
  }
  // The worked example: alpha 128 and colour (255, 128, 0).
  EXPECT_EQ(PremultiplyByte(128, 255), 128);
  EXPECT_EQ(PremultiplyByte(128, 128), 64);
}

TEST(PngDecoderTest, AccessorsDescribeTheDecodedRows) {
  PngFixture fixture{
      3, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA,
      PackRows(3, 2, 2, 8, [](int x, int y, int s) { return s ? 200 : x + 10 * y; })};
  PngDecoder decoder(WritePng(fixture), false);
  ASSERT_FALSE(decoder.failed());
  EXPECT_EQ(decoder.width(), 3u);
  EXPECT_EQ(decoder.height(), 2u);
  EXPECT_EQ(decoder.channels(), 2);
  EXPECT_EQ(decoder.sample(2, 1, 0), 12);
  EXPECT_EQ(decoder.sample(2, 1, 1), 200);
  EXPECT_EQ(decoder.pixel(2, 1), 0xC80C0C0Cu);

  PngDecoder empty(std::string(), false);
  EXPECT_TRUE(empty.failed());
  EXPECT_EQ(empty.width(), 0u);
  EXPECT_EQ(empty.height(), 0u);
}

}  // namespace
}  // namespace orrimo_editing_mobile
