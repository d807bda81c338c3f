// Copy and bilinear resize against scalar models of their formulas, across
// layouts and on both sides of every specialisation threshold.
#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/runtime_use.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

enum Layout { kPlanar, kInterleaved, kRowInterleaved };

const char* LayoutName(Layout layout) {
  return layout == kPlanar ? "planar" : layout == kInterleaved ? "interleaved" : "row-interleaved";
}

// A width x height x channels image (extent 1 in dimension 3) in |layout|.
OwnedBuffer MakeImage(int width, int height, int channels, Layout layout,
                      std::vector<int> mins = {}) {
  std::vector<int> strides;
  switch (layout) {
    case kPlanar:
      strides = {1, width, width * height, width * height * channels};
      break;
    case kInterleaved:
      strides = {channels, width * channels, 1, width * height * channels};
      break;
    case kRowInterleaved:
      strides = {1, width * channels, width, width * height * channels};
      break;
  }
  return MakeBuffer({width, height, channels, 1}, 1, mins, strides);
}

uint8_t& At(buffer_t& b, int x, int y, int c, int w = 0) {
  int64_t offset = static_cast<int64_t>(x - b.min[0]) * b.stride[0] +
                   static_cast<int64_t>(y - b.min[1]) * b.stride[1] +
                   static_cast<int64_t>(c - b.min[2]) * b.stride[2] +
                   static_cast<int64_t>(w - b.min[3]) * b.stride[3];
  return b.host[offset];
}

void FillRandom(OwnedBuffer& image, uint32_t seed) {
  std::mt19937 random(seed);
  for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(random());
}

bool Inside(const buffer_t& b, int d, int v) { return v >= b.min[d] && v < b.min[d] + b.extent[d]; }

// ---- copy_image_uint8_filter ----

void ExpectCopied(buffer_t& in, buffer_t& out) {
  for (int w = out.min[3]; w < out.min[3] + out.extent[3]; ++w) {
    for (int c = out.min[2]; c < out.min[2] + out.extent[2]; ++c) {
      for (int y = out.min[1]; y < out.min[1] + out.extent[1]; ++y) {
        for (int x = out.min[0]; x < out.min[0] + out.extent[0]; ++x) {
          bool inside =
              Inside(in, 0, x) && Inside(in, 1, y) && Inside(in, 2, c) && Inside(in, 3, w);
          int expected = inside ? At(in, x, y, c, w) : 255;
          ASSERT_EQ(At(out, x, y, c, w), expected) << x << "," << y << "," << c << "," << w;
        }
      }
    }
  }
}

TEST(CopyImageTest, LayoutsChannelsAndThresholds) {
  const Layout layouts[] = {kPlanar, kInterleaved, kRowInterleaved};
  struct Size {
    int width, height;
  };
  // 15 columns or 4 rows run the scalar path, 16 x 5 and more the strips.
  const Size sizes[] = {{15, 4}, {16, 4}, {15, 5}, {16, 5}, {37, 10}};
  const int channel_pairs[][2] = {{3, 3}, {3, 4}, {4, 3}, {1, 3}};
  uint32_t seed = 1;
  for (const Size& size : sizes) {
    for (Layout from : layouts) {
      for (Layout to : layouts) {
        for (const auto& channels : channel_pairs) {
          SCOPED_TRACE(::testing::Message()
                       << size.width << "x" << size.height << " " << LayoutName(from) << " "
                       << channels[0] << " -> " << LayoutName(to) << " " << channels[1]);
          OwnedBuffer in = MakeImage(size.width, size.height, channels[0], from);
          OwnedBuffer out = MakeImage(size.width, size.height, channels[1], to);
          FillRandom(in, seed++);
          ASSERT_EQ(copy_image_uint8_filter(in.get(), out.get()), 0);
          ExpectCopied(in.buffer, out.buffer);
        }
      }
    }
  }
}

TEST(CopyImageTest, RegionsOutsideTheInputAre255) {
  // Output 2 columns wider than the input and shifted one row up.
  OwnedBuffer in = MakeImage(30, 12, 3, kInterleaved);
  OwnedBuffer out = MakeImage(32, 12, 3, kPlanar, {0, -1, 0, 0});
  FillRandom(in, 7);
  ASSERT_EQ(copy_image_uint8_filter(in.get(), out.get()), 0);
  ExpectCopied(in.buffer, out.buffer);
  EXPECT_EQ(At(out.buffer, 31, 5, 2), 255);
  EXPECT_EQ(At(out.buffer, 3, -1, 0), 255);

  // A plane wholly outside the input in dimension 3.
  OwnedBuffer beyond = MakeImage(30, 12, 3, kPlanar, {0, 0, 0, 1});
  ASSERT_EQ(copy_image_uint8_filter(in.get(), beyond.get()), 0);
  for (uint8_t b : beyond.bytes) ASSERT_EQ(b, 255);
}

TEST(CopyImageTest, FailuresLeaveTheOutputAlone) {
  OwnedBuffer in = MakeImage(20, 8, 3, kPlanar);
  OwnedBuffer out = MakeImage(20, 8, 3, kPlanar);
  std::vector<uint8_t> before = out.bytes;
  in.buffer.extent[3] = 0;
  testing::HalideLogCapture log;
  EXPECT_EQ(copy_image_uint8_filter(in.get(), out.get()), -4);
  EXPECT_NE(log.Text().find("Input buffer copy_input"), std::string::npos);
  in.buffer.extent[3] = 1;
  out.buffer.elem_size = 2;
  EXPECT_EQ(copy_image_uint8_filter(in.get(), out.get()), -3);
  EXPECT_NE(log.Text().find("Output buffer copy_output"), std::string::npos);
  EXPECT_EQ(out.bytes, before);
  EXPECT_EQ(copy_image_uint8_filter(nullptr, out.get()), -12);
}

// In every build nothing is allocated, and copies narrower than 16 columns
// or lower than 5 rows run on the calling thread.
TEST(CopyImageTest, NoScratchAndSmallCopiesOnTheCallingThread) {
  const struct {
    Layout in, out;
    int width, height, channels;
  } cases[] = {
      {kPlanar, kPlanar, 40, 30, 3},
      {kInterleaved, kPlanar, 40, 30, 3},
      {kInterleaved, kPlanar, 41, 30, 4},
      {kPlanar, kInterleaved, 40, 30, 3},
      {kInterleaved, kInterleaved, 40, 30, 4},
      {kInterleaved, kPlanar, 15, 30, 3},
      {kPlanar, kPlanar, 40, 4, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << LayoutName(k.in) << " to " << LayoutName(k.out) << ", "
                                      << k.width << " x " << k.height << " x " << k.channels);
    OwnedBuffer in = MakeImage(k.width, k.height, k.channels, k.in);
    OwnedBuffer out = MakeImage(k.width, k.height, k.channels, k.out);
    FillRandom(in, 12);
    const testing::RuntimeUse use =
        testing::MeasureRuntimeUse([&] { return copy_image_uint8_filter(in.get(), out.get()); });
    EXPECT_EQ(use.result, 0);
    EXPECT_EQ(use.blocks, 0);
    if (k.width < 16 || k.height < 5) {
      EXPECT_TRUE(use.loops.empty());
    }
    ExpectCopied(in.buffer, out.buffer);
  }
}

// Interleaved RGB pictures of 16 MiB and more into planes, as the editor
// copies camera pictures: every byte lands in its plane, with a height that
// is no multiple of any strip height, and with plane starts on and off
// 32-byte boundaries.
TEST(CopyImageTest, LargeInterleavedRgbIntoPlanes) {
  const int width = 2400, height = 2403;
  OwnedBuffer in = MakeImage(width, height, 3, kInterleaved);
  FillRandom(in, 13);
  for (int shift : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "planes shifted by " << shift);
    const size_t plane = size_t{width} * height;
    std::vector<uint8_t> bytes(3 * plane + shift, 0);
    OwnedBuffer out = MakeImage(width, height, 3, kPlanar);
    out.buffer.host = bytes.data() + shift;
    ASSERT_EQ(copy_image_uint8_filter(in.get(), out.get()), 0);
    for (size_t i = 0; i < plane; ++i) {
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bytes[shift + c * plane + i], in.bytes[3 * i + c]) << i << ", " << c;
      }
    }
  }
}

// Plane after plane on the calling thread, each plane's strips of 4 rows in
// one parallel loop, whatever the layouts; small copies run serially.
// Nothing is allocated.
TEST(CopyImageTest, PlanesInTurnStripsOfFourRows) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  struct Case {
    Layout in, out;
    int width, channels;
    std::vector<int> loops;
  };
  const Case cases[] = {
      {kPlanar, kPlanar, 40, 3, {8, 8, 8}},
      {kInterleaved, kPlanar, 40, 3, {8, 8, 8}},
      {kInterleaved, kPlanar, 40, 4, {8, 8, 8, 8}},
      {kPlanar, kInterleaved, 40, 3, {8, 8, 8}},
      {kInterleaved, kInterleaved, 40, 4, {8, 8, 8, 8}},
      {kInterleaved, kPlanar, 15, 3, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << LayoutName(k.in) << " to " << LayoutName(k.out) << ", "
                                      << k.width << " x 30 x " << k.channels);
    OwnedBuffer in = MakeImage(k.width, 30, k.channels, k.in);
    OwnedBuffer out = MakeImage(k.width, 30, k.channels, k.out);
    FillRandom(in, 12);
    const testing::RuntimeUse use =
        testing::MeasureRuntimeUse([&] { return copy_image_uint8_filter(in.get(), out.get()); });
    EXPECT_EQ(use.result, 0);
    EXPECT_EQ(use.loops, k.loops);
    EXPECT_EQ(use.blocks, 0);
  }
}

// Interleaved RGB into planes, the editor's most common layout change: every
// failing check is the pipeline's, with its code, and the output stays as it
// was.
TEST(CopyImageTest, InterleavedRgbIntoPlanesFailuresAreThePipelines) {
  struct Case {
    const char* what;
    void (*spoil)(buffer_t& in, buffer_t& out);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"input element size", [](buffer_t& in, buffer_t&) { in.elem_size = 2; }, -3,
       "Input buffer copy_input"},
      {"output element size", [](buffer_t&, buffer_t& out) { out.elem_size = 4; }, -3,
       "Output buffer copy_output"},
      {"input without a plane", [](buffer_t& in, buffer_t&) { in.extent[3] = 0; }, -4,
       "Input buffer copy_input"},
      {"input plane stride times extent of 2^31",
       [](buffer_t& in, buffer_t&) {
         in.stride[3] = 1 << 30;
         in.extent[3] = 2;
       },
       -5, "copy_input"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OwnedBuffer in = MakeImage(64, 8, 3, kInterleaved);
    OwnedBuffer out = MakeImage(64, 8, 3, kPlanar);
    FillRandom(in, 11);
    const std::vector<uint8_t> before = out.bytes;
    k.spoil(in.buffer, out.buffer);
    testing::HalideLogCapture log;
    EXPECT_EQ(copy_image_uint8_filter(in.get(), out.get()), k.code);
    EXPECT_NE(log.Text().find(k.message), std::string::npos) << log.Text();
    EXPECT_EQ(out.bytes, before);
  }
}

TEST(CopyImageTest, QueryGetsTheOutputRegionClampedIntoTheInput) {
  OwnedBuffer in = MakeImage(20, 8, 3, kPlanar);
  buffer_t query = in.buffer;
  query.host = nullptr;
  OwnedBuffer out = MakeImage(24, 4, 4, kInterleaved, {-2, 6, 0, 0});
  ASSERT_EQ(copy_image_uint8_filter(&query, out.get()), 0);
  EXPECT_EQ(query.min[0], 0);
  EXPECT_EQ(query.extent[0], 20);
  EXPECT_EQ(query.min[1], 6);
  EXPECT_EQ(query.extent[1], 2);
  EXPECT_EQ(query.min[2], 0);
  EXPECT_EQ(query.extent[2], 3);
  EXPECT_EQ(query.stride[1], 20);
  EXPECT_EQ(query.elem_size, 1);
}

// ---- resize_image_bilinear ----

int Div255(int a) {
  int t = a + 128;
  return (t + (t >> 8)) >> 8;
}

int64_t Step(int src, int dst) {
  int n = dst - 1;
  int64_t d = n >= 2 ? n : 1;
  int64_t h = n >= 2 ? n / 2 : 0;
  int64_t num = (static_cast<int64_t>(src) - 1) * 65536 + h;
  return num >= 0 ? num / d : -((-num + d - 1) / d);
}

int ClampInt(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

// The resize formula for output element (x, y, c).
int ResizeModel(buffer_t& in, int src_w, int src_h, int src_c, int dst_w, int dst_h, int x, int y,
                int c) {
  if (c >= src_c) return 255;
  int64_t px = Step(src_w, dst_w) * x, py = Step(src_h, dst_h) * y;
  int64_t ix = px >> 16, iy = py >> 16;
  int wx = static_cast<int>(px & 0xffff) / 257, wy = static_cast<int>(py & 0xffff) / 257;
  int xa = ClampInt(ix, 0, src_w - 1), xb = ClampInt(ix + 1, 0, src_w - 1);
  int ya = ClampInt(iy, 0, src_h - 1), yb = ClampInt(iy + 1, 0, src_h - 1);
  int cs = ClampInt(c, 0, src_c - 1);
  int top = Div255(At(in, xa, ya, cs) * (255 - wx) + At(in, xb, ya, cs) * wx);
  int bottom = Div255(At(in, xa, yb, cs) * (255 - wx) + At(in, xb, yb, cs) * wx);
  return Div255(top * (255 - wy) + bottom * wy);
}

int Resize(OwnedBuffer& in, OwnedBuffer& out) {
  return resize_image_bilinear(in.get(), in.buffer.extent[0], in.buffer.extent[1],
                               in.buffer.extent[2], out.buffer.extent[0], out.buffer.extent[1],
                               out.buffer.extent[2], out.get());
}

void ExpectResized(OwnedBuffer& in, OwnedBuffer& out) {
  const buffer_t& i = in.buffer;
  buffer_t& o = out.buffer;
  for (int c = 0; c < o.extent[2]; ++c) {
    for (int y = 0; y < o.extent[1]; ++y) {
      for (int x = 0; x < o.extent[0]; ++x) {
        ASSERT_EQ(At(o, x, y, c), ResizeModel(in.buffer, i.extent[0], i.extent[1], i.extent[2],
                                              o.extent[0], o.extent[1], x, y, c))
            << x << "," << y << "," << c;
      }
    }
  }
}

TEST(ResizeBilinearTest, MatchesTheModelAcrossThresholds) {
  // Widths 3 and 15 against 4 and 16 (vector paths from 16 on), heights 4
  // (serial) against 5 (parallel strips), in three layouts.
  const int widths[] = {3, 4, 15, 16};
  const int heights[] = {4, 5};
  const Layout layouts[] = {kPlanar, kInterleaved, kRowInterleaved};
  const int channel_pairs[][2] = {{3, 3}, {3, 4}, {1, 3}};
  uint32_t seed = 100;
  for (int dst_w : widths) {
    for (int dst_h : heights) {
      for (Layout layout : layouts) {
        for (const auto& channels : channel_pairs) {
          // A larger and a smaller source for each destination.
          for (int scale : {2, -1}) {
            int src_w = scale > 0 ? dst_w * 2 + 1 : (dst_w > 3 ? dst_w - 1 : 2);
            int src_h = scale > 0 ? dst_h * 2 + 3 : dst_h - 1;
            SCOPED_TRACE(::testing::Message()
                         << src_w << "x" << src_h << "x" << channels[0] << " -> " << dst_w << "x"
                         << dst_h << "x" << channels[1] << " " << LayoutName(layout));
            OwnedBuffer in = MakeImage(src_w, src_h, channels[0], layout);
            OwnedBuffer out = MakeImage(dst_w, dst_h, channels[1], layout);
            FillRandom(in, seed++);
            ASSERT_EQ(Resize(in, out), 0);
            ExpectResized(in, out);
          }
        }
      }
    }
  }
}

TEST(ResizeBilinearTest, MatchesTheModelOverManyStripsAndTasks) {
  // Enough rows for several tasks of several strips, the last group and the
  // last strip partial; shrinking and enlarging, dense and gathering layouts.
  const int sizes[][4] = {{301, 170, 257, 83}, {61, 37, 203, 150}, {640, 480, 96, 41}};
  uint32_t seed = 500;
  for (const auto& size : sizes) {
    for (Layout layout : {kPlanar, kInterleaved}) {
      SCOPED_TRACE(::testing::Message() << size[0] << "x" << size[1] << " -> " << size[2] << "x"
                                        << size[3] << " " << LayoutName(layout));
      OwnedBuffer in = MakeImage(size[0], size[1], 3, layout);
      OwnedBuffer out = MakeImage(size[2], size[3], 3, layout);
      FillRandom(in, seed++);
      ASSERT_EQ(Resize(in, out), 0);
      ExpectResized(in, out);
    }
  }
}

TEST(ResizeBilinearTest, WorkedCases) {
  // 4 x 4 -> 7 x 7: half-pixel steps.
  OwnedBuffer in = MakeImage(4, 4, 1, kPlanar);
  FillRandom(in, 3);
  OwnedBuffer out = MakeImage(7, 7, 1, kPlanar);
  ASSERT_EQ(Resize(in, out), 0);
  int p0 = At(in.buffer, 0, 0, 0), p1 = At(in.buffer, 1, 0, 0);
  EXPECT_EQ(At(out.buffer, 1, 0, 0), Div255(Div255(p0 * 128 + p1 * 127) * 255));
  EXPECT_EQ(At(out.buffer, 6, 6, 0), At(in.buffer, 3, 3, 0));

  // 8 x 8 -> 2 x 2: the four corners.
  OwnedBuffer big = MakeImage(8, 8, 3, kInterleaved);
  FillRandom(big, 4);
  OwnedBuffer corners = MakeImage(2, 2, 3, kInterleaved);
  ASSERT_EQ(Resize(big, corners), 0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(At(corners.buffer, 0, 0, c), At(big.buffer, 0, 0, c));
    EXPECT_EQ(At(corners.buffer, 1, 0, c), At(big.buffer, 7, 0, c));
    EXPECT_EQ(At(corners.buffer, 0, 1, c), At(big.buffer, 0, 7, c));
    EXPECT_EQ(At(corners.buffer, 1, 1, c), At(big.buffer, 7, 7, c));
  }

  // Any source -> 1 x 1 is its first pixel.
  OwnedBuffer one = MakeImage(1, 1, 3, kPlanar);
  ASSERT_EQ(Resize(big, one), 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(At(one.buffer, 0, 0, c), At(big.buffer, 0, 0, c));

  // A uniform picture stays uniform; a fourth channel of a 3-channel source is 255.
  OwnedBuffer flat = MakeImage(13, 9, 3, kPlanar);
  for (uint8_t& b : flat.bytes) b = 77;
  OwnedBuffer flat_out = MakeImage(20, 6, 4, kPlanar);
  ASSERT_EQ(Resize(flat, flat_out), 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 20; ++x) {
      for (int c = 0; c < 3; ++c) ASSERT_EQ(At(flat_out.buffer, x, y, c), 77);
      ASSERT_EQ(At(flat_out.buffer, x, y, 3), 255);
    }
  }
}

// A destination of 4 rows or fewer is resized in one serial pass on the
// calling thread, whatever the layouts.
TEST(ResizeBilinearTest, FewRowsStayOnTheCallingThread) {
  for (Layout layout : {kPlanar, kInterleaved}) {
    OwnedBuffer in = MakeImage(40, 30, 3, layout);
    FillRandom(in, 5);
    for (int rows = 1; rows <= 4; ++rows) {
      SCOPED_TRACE(::testing::Message() << "layout " << layout << ", rows " << rows);
      OwnedBuffer out = MakeImage(20, rows, 3, layout);
      const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] { return Resize(in, out); });
      EXPECT_EQ(use.result, 0);
      EXPECT_TRUE(use.loops.empty());
    }
  }
}

// From 5 destination rows on, channel after channel: one parallel loop per
// channel with a task per strip of 4 rows (the last shifted inwards), each
// task taking its own strip of interpolated rows as the only scratch block.
// Channels beyond the source's run the same loop.
TEST(ResizeBilinearTest, ChannelsInTurnStripsOfFourRows) {
  SKIP_UNLESS_PHONE_SCHEDULES();
  struct Case {
    Layout in, out;
    int src_w, src_h, dst_w, dst_h, src_c, dst_c;
    std::vector<int> loops;
  };
  const Case cases[] = {
      {kPlanar, kPlanar, 40, 30, 20, 30, 3, 3, {8, 8, 8}},
      {kInterleaved, kPlanar, 40, 30, 61, 17, 3, 3, {5, 5, 5}},
      {kInterleaved, kInterleaved, 100, 80, 50, 40, 3, 4, {10, 10, 10, 10}},
      {kPlanar, kRowInterleaved, 7, 5, 3, 5, 1, 3, {2, 2, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << k.src_w << "x" << k.src_h << "x" << k.src_c << " " << LayoutName(k.in) << " -> "
                 << k.dst_w << "x" << k.dst_h << "x" << k.dst_c << " " << LayoutName(k.out));
    OwnedBuffer in = MakeImage(k.src_w, k.src_h, k.src_c, k.in);
    OwnedBuffer out = MakeImage(k.dst_w, k.dst_h, k.dst_c, k.out);
    FillRandom(in, 13);
    const testing::RuntimeUse use = testing::MeasureRuntimeUse([&] { return Resize(in, out); });
    EXPECT_EQ(use.result, 0);
    EXPECT_EQ(use.loops, k.loops);
    int tasks = 0;
    for (int n : k.loops) tasks += n;
    EXPECT_EQ(use.blocks, tasks);
    ExpectResized(in, out);
  }
}

TEST(ResizeBilinearTest, FourChannelSourceWithThreeRealChannels) {
  OwnedBuffer in = MakeImage(10, 10, 4, kInterleaved);
  FillRandom(in, 9);
  OwnedBuffer out = MakeImage(6, 7, 4, kInterleaved);
  ASSERT_EQ(resize_image_bilinear(in.get(), 10, 10, 3, 6, 7, 4, out.get()), 0);
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(At(out.buffer, x, y, 3), 255);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(At(out.buffer, x, y, c), ResizeModel(in.buffer, 10, 10, 3, 6, 7, x, y, c));
      }
    }
  }
}

TEST(ResizeBilinearTest, SourcesBeyond32768PixelsSampleTheirLastPixel) {
  // (40000 - 1) * 65536 does not fit 32 bits: the last output column must
  // still sample the last source column, and every column follows the model.
  const int src_w = 40000;
  OwnedBuffer in = MakeImage(src_w, 2, 1, kPlanar);
  FillRandom(in, 11);
  OwnedBuffer out = MakeImage(9, 2, 1, kPlanar);
  ASSERT_EQ(Resize(in, out), 0);
  EXPECT_EQ(At(out.buffer, 8, 0, 0), At(in.buffer, src_w - 1, 0, 0));
  EXPECT_EQ(At(out.buffer, 0, 1, 0), At(in.buffer, 0, 1, 0));
  ExpectResized(in, out);
}

// The input region a resize of |out|'s region reads: from the smallest left
// neighbour to the largest right one, likewise for rows, channels clamped.
struct Box {
  int min[3], max[3];
};
Box ReadBox(int src_w, int src_h, int src_c, int dst_w, int dst_h, const buffer_t& out) {
  Box box = {{INT32_MAX, INT32_MAX, 0}, {INT32_MIN, INT32_MIN, 0}};
  const int src[2] = {src_w, src_h}, dst[2] = {dst_w, dst_h};
  for (int d = 0; d < 2; ++d) {
    for (int v = out.min[d]; v < out.min[d] + out.extent[d]; ++v) {
      int64_t i = (Step(src[d], dst[d]) * v) >> 16;
      box.min[d] = std::min(box.min[d], ClampInt(i, 0, src[d] - 1));
      box.max[d] = std::max(box.max[d], ClampInt(i + 1, 0, src[d] - 1));
    }
  }
  box.min[2] = ClampInt(out.min[2], 0, src_c - 1);
  box.max[2] = ClampInt(out.min[2] + out.extent[2] - 1, 0, src_c - 1);
  return box;
}

TEST(ResizeBilinearTest, InputRegionIsTheBoxTheOutputTileReads) {
  struct Case {
    int src_w, src_h, src_c, dst_w, dst_h;
    int x, y, c, width, height, channels;  // the output tile
  };
  const Case cases[] = {
      {200, 200, 1, 100, 100, 10, 5, 0, 10, 10, 1},   // shrink by 2
      {200, 200, 1, 100, 100, 0, 0, 0, 100, 100, 1},  // the whole output
      {200, 200, 1, 100, 100, 99, 96, 0, 1, 4, 1},    // the last column
      {61, 37, 3, 203, 150, 17, 40, 1, 33, 9, 2},     // enlarge, channels 1 and 2
      {640, 480, 3, 96, 41, 50, 20, 0, 46, 21, 4},    // steep shrink, extra channel
      {301, 170, 3, 257, 83, 3, 0, 0, 5, 4, 3},       // below one vector
      {50, 40, 1, 20, 4, 7, 1, 0, 1, 1, 1},           // serial path, one pixel
  };
  uint32_t seed = 900;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.src_w << "x" << k.src_h << " -> " << k.dst_w << "x"
                                      << k.dst_h << ", tile at " << k.x << "," << k.y << "," << k.c
                                      << " of " << k.width << "x" << k.height << "x" << k.channels);
    OwnedBuffer out = MakeBuffer({k.width, k.height, k.channels}, 1, {k.x, k.y, k.c});
    const Box box = ReadBox(k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h, out.buffer);

    buffer_t query = testing::MakeQuery({k.src_w, k.src_h, k.src_c});
    ASSERT_EQ(resize_image_bilinear(&query, k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h, k.channels,
                                    out.get()),
              0);
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(query.min[d], box.min[d]) << "dimension " << d;
      EXPECT_EQ(query.min[d] + query.extent[d] - 1, box.max[d]) << "dimension " << d;
    }

    // An input holding exactly that box is enough, and gives the model's values.
    OwnedBuffer full = MakeImage(k.src_w, k.src_h, k.src_c, kPlanar);
    FillRandom(full, seed++);
    const int extents[3] = {box.max[0] - box.min[0] + 1, box.max[1] - box.min[1] + 1,
                            box.max[2] - box.min[2] + 1};
    OwnedBuffer exact =
        MakeBuffer({extents[0], extents[1], extents[2]}, 1, {box.min[0], box.min[1], box.min[2]});
    for (int c = box.min[2]; c <= box.max[2]; ++c) {
      for (int y = box.min[1]; y <= box.max[1]; ++y) {
        for (int x = box.min[0]; x <= box.max[0]; ++x)
          At(exact.buffer, x, y, c) = At(full.buffer, x, y, c);
      }
    }
    ASSERT_EQ(resize_image_bilinear(exact.get(), k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h,
                                    k.channels, out.get()),
              0);
    for (int c = k.c; c < k.c + k.channels; ++c) {
      for (int y = k.y; y < k.y + k.height; ++y) {
        for (int x = k.x; x < k.x + k.width; ++x) {
          ASSERT_EQ(At(out.buffer, x, y, c),
                    ResizeModel(full.buffer, k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h, x, y, c))
              << x << "," << y << "," << c;
        }
      }
    }
  }
}

TEST(ResizeBilinearTest, Failures) {
  OwnedBuffer in = MakeImage(8, 8, 3, kPlanar);
  OwnedBuffer out = MakeImage(5, 5, 3, kPlanar);
  std::vector<uint8_t> before = out.bytes;
  testing::HalideLogCapture log;
  // The scalars claim a larger source than the buffer holds.
  EXPECT_EQ(resize_image_bilinear(in.get(), 9, 8, 3, 5, 5, 3, out.get()), -4);
  EXPECT_NE(log.Text().find("Input buffer input"), std::string::npos);
  // Five destination rows need an output of at least one strip of 4 rows.
  OwnedBuffer short_out = MakeImage(5, 3, 3, kPlanar);
  EXPECT_EQ(resize_image_bilinear(in.get(), 8, 8, 3, 5, 5, 3, short_out.get()), -4);
  EXPECT_NE(log.Text().find("Output buffer resize_image_bilinear_output"), std::string::npos);
  in.buffer.elem_size = 2;
  EXPECT_EQ(Resize(in, out), -3);
  EXPECT_EQ(resize_image_bilinear(in.get(), 8, 8, 3, 5, 5, 3, nullptr), -12);
  EXPECT_EQ(out.bytes, before);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
