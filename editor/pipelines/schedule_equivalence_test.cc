// The resize, box blur and tilt pipelines against the schedules they had
// before (testing/previous_schedules.h): random pictures at 1 x 1,
// odd widths, widths below one vector, the thresholds between paths and large
// sizes, every output byte compared, including the bytes outside the region.
#include <gtest/gtest.h>

#include <math.h>

#include <random>
#include <vector>

#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/box_filter_grayscale.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/previous_schedules.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

using testing::MakeBuffer;
using testing::OwnedBuffer;

void FillRandom(OwnedBuffer& image, uint32_t seed) {
  std::mt19937 random(seed);
  for (uint8_t& b : image.bytes) b = static_cast<uint8_t>(random());
}

// Two copies of an output, filled alike, for the present and previous schedule.
struct OutputPair {
  OwnedBuffer present, previous;
};
OutputPair Outputs(const OwnedBuffer& shape) {
  OutputPair pair{shape, shape};
  const ptrdiff_t offset = shape.buffer.host - shape.bytes.data();
  pair.present.buffer.host = pair.present.bytes.data() + offset;
  pair.previous.buffer.host = pair.previous.bytes.data() + offset;
  return pair;
}

// Interleaved (pixel stride = channels) or planar, width x height x channels.
OwnedBuffer Image(int width, int height, int channels, bool interleaved, int planes = 0) {
  std::vector<int> extents = {width, height, channels};
  if (planes > 0) extents.push_back(planes);
  std::vector<int> strides = interleaved ? std::vector<int>{channels, width * channels, 1}
                                         : std::vector<int>{1, width, width * height};
  if (planes > 0) strides.push_back(width * height * channels);
  return MakeBuffer(extents, 1, {}, strides);
}

TEST(ScheduleEquivalenceTest, ResizeMatchesThePreviousSchedule) {
  struct Case {
    int src_w, src_h, src_c, dst_w, dst_h, dst_c;
    bool interleaved_in, interleaved_out;
  };
  const Case cases[] = {
      {1, 1, 1, 1, 1, 1, false, false},
      {1, 1, 3, 7, 5, 3, false, false},
      {5, 3, 3, 1, 1, 4, true, true},
      {15, 9, 3, 17, 6, 3, false, false},
      {17, 7, 3, 15, 9, 3, true, false},
      {16, 16, 1, 31, 33, 3, false, true},
      {33, 21, 4, 31, 5, 4, true, true},
      {100, 80, 3, 50, 40, 3, false, false},
      {640, 480, 3, 96, 41, 3, false, false},
      {301, 170, 3, 257, 83, 4, true, false},
      {61, 37, 3, 203, 150, 3, false, false},
      {4000, 30, 3, 3840, 29, 3, false, false},
      {400, 300, 3, 399, 299, 3, true, true},
      {40000, 3, 1, 33, 5, 1, false, false},
      {200, 1000, 1, 101, 499, 1, false, false},
      {200, 999, 1, 101, 500, 1, false, false},
  };
  uint32_t seed = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.src_w << "x" << k.src_h << "x" << k.src_c << " -> "
                                      << k.dst_w << "x" << k.dst_h << "x" << k.dst_c);
    OwnedBuffer in = Image(k.src_w, k.src_h, k.src_c, k.interleaved_in);
    FillRandom(in, seed++);
    OwnedBuffer shape = Image(k.dst_w, k.dst_h, k.dst_c, k.interleaved_out);
    FillRandom(shape, seed++);
    OutputPair out = Outputs(shape);
    ASSERT_EQ(resize_image_bilinear(in.get(), k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h, k.dst_c,
                                    out.present.get()),
              0);
    ASSERT_EQ(testing::PreviousResizeImageBilinear(in.get(), k.src_w, k.src_h, k.src_c, k.dst_w,
                                                   k.dst_h, k.dst_c, out.previous.get()),
              0);
    ASSERT_EQ(out.present.bytes, out.previous.bytes);
  }

  // Output tiles away from the origin: where whole source rows are paired,
  // the pairs are clamped into the rows that the tile reads, which may start
  // or end on either row of a pair. Columns left of the origin sample the
  // first source column alone.
  struct Tile {
    int src_w, src_h, dst_w, dst_h, x, y, width, height;
  };
  const Tile tiles[] = {
      {61, 37, 203, 150, 17, 40, 33, 9},      {61, 37, 203, 150, 0, 41, 203, 5},
      {400, 300, 399, 299, 3, 1, 1, 6},       {400, 300, 399, 299, 380, 290, 19, 9},
      {4000, 30, 3840, 29, 100, 7, 3000, 13}, {61, 37, 203, 150, -3, 5, 20, 6},
      {400, 300, 399, 299, -20, 0, 40, 4},    {640, 480, 96, 41, -5, 0, 30, 4},
  };
  for (const Tile& k : tiles) {
    SCOPED_TRACE(::testing::Message()
                 << k.src_w << "x" << k.src_h << " -> " << k.dst_w << "x" << k.dst_h << ", tile at "
                 << k.x << "," << k.y << " of " << k.width << "x" << k.height);
    OwnedBuffer in = Image(k.src_w, k.src_h, 3, false);
    FillRandom(in, seed++);
    OwnedBuffer shape = MakeBuffer({k.width, k.height, 3}, 1, {k.x, k.y, 0});
    FillRandom(shape, seed++);
    OutputPair out = Outputs(shape);
    ASSERT_EQ(resize_image_bilinear(in.get(), k.src_w, k.src_h, 3, k.dst_w, k.dst_h, 3,
                                    out.present.get()),
              0);
    ASSERT_EQ(testing::PreviousResizeImageBilinear(in.get(), k.src_w, k.src_h, 3, k.dst_w, k.dst_h,
                                                   3, out.previous.get()),
              0);
    ASSERT_EQ(out.present.bytes, out.previous.bytes);
  }
}

// Whole destinations and regions of them: 1 x 1, widths below one vector
// and odd ones, shrinks by 2 to 12 and near 1, enlargements, interleaved and
// planar sides, regions away from the origin and beyond the destination,
// channels beyond the source's (255), and the widest rows.
TEST(ScheduleEquivalenceTest, ResizeRegionsMatchThePreviousSchedule) {
  struct Case {
    int src_w, src_h, src_c, dst_w, dst_h;
    bool interleaved_in, interleaved_out;
    int x, y, c, width, height, channels;  // the output region
  };
  const Case cases[] = {
      {5, 3, 3, 1, 1, false, false, 0, 0, 0, 1, 1, 3},
      {8, 8, 1, 2, 2, false, false, 0, 0, 0, 2, 2, 1},
      {4, 4, 3, 7, 7, true, true, 0, 0, 0, 7, 7, 3},
      {17, 7, 3, 15, 9, true, false, 0, 0, 0, 15, 9, 3},
      {33, 21, 4, 31, 5, true, true, 0, 0, 0, 31, 5, 4},
      {9, 40, 3, 5, 6, false, false, 0, 0, 0, 5, 6, 3},
      {800, 600, 3, 400, 300, false, false, 0, 0, 0, 400, 300, 3},
      {800, 601, 3, 267, 201, false, false, 0, 0, 0, 267, 201, 3},
      {800, 600, 3, 201, 150, true, false, 0, 0, 0, 201, 150, 3},
      {800, 600, 1, 160, 120, false, false, 0, 0, 0, 160, 120, 1},
      {803, 597, 3, 101, 75, false, true, 0, 0, 0, 101, 75, 3},
      {400, 300, 3, 399, 299, false, false, 0, 0, 0, 399, 299, 3},
      {4000, 30, 3, 3840, 29, false, false, 0, 0, 0, 3840, 29, 3},
      {61, 37, 3, 203, 150, false, false, 0, 0, 0, 203, 150, 3},
      {16, 16, 1, 31, 33, false, true, 0, 0, 0, 31, 33, 3},
      {61, 37, 3, 203, 150, false, false, 17, 40, 1, 33, 9, 2},
      {400, 300, 3, 399, 299, true, false, 380, 290, 0, 19, 9, 4},
      {640, 480, 3, 96, 41, false, false, 50, 20, 0, 46, 21, 4},
      {301, 170, 3, 257, 83, false, false, 3, 0, 0, 5, 4, 3},
      {50, 40, 1, 20, 4, false, false, 7, 1, 0, 1, 1, 1},
      {40000, 3, 1, 32769, 5, false, false, 0, 0, 0, 32769, 5, 1},
      {3, 40000, 1, 2, 20001, false, false, 0, 0, 0, 2, 20001, 1},
      {4000, 40, 3, 800, 8, false, false, 0, 0, 0, 800, 8, 3},
      {1500, 100, 1, 750, 50, false, false, 13, 3, 0, 333, 17, 1},
      {600, 30, 1, 100, 5, false, false, 0, 0, 0, 100, 5, 1},
      {1001, 50, 1, 143, 7, false, true, 0, 0, 0, 143, 7, 1},
      {999, 60, 2, 111, 6, false, false, 0, 0, 0, 111, 6, 2},
      {1200, 20, 1, 100, 5, false, false, 0, 0, 0, 100, 5, 1},
      {40, 12, 1, 13, 4, false, false, 0, 0, 0, 13, 4, 1},
      {2000, 200, 3, 400, 40, false, false, 37, 9, 1, 201, 13, 2},
      {61, 37, 3, 203, 150, false, false, 0, -2, 0, 33, 9, 3},
      {61, 37, 3, 203, 150, false, false, 190, 145, 0, 20, 9, 3},
      {61, 37, 1, 203, 150, false, false, 0, 0, 1, 203, 150, 2},
  };
  uint32_t seed = 700;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << k.src_w << "x" << k.src_h << "x" << k.src_c << " -> " << k.dst_w << "x"
                 << k.dst_h << ", region at " << k.x << "," << k.y << "," << k.c << " of "
                 << k.width << "x" << k.height << "x" << k.channels);
    OwnedBuffer in = Image(k.src_w, k.src_h, k.src_c, k.interleaved_in);
    FillRandom(in, seed++);
    OwnedBuffer shape = Image(k.width, k.height, k.channels, k.interleaved_out);
    shape.buffer.min[0] = k.x;
    shape.buffer.min[1] = k.y;
    shape.buffer.min[2] = k.c;
    FillRandom(shape, seed++);
    OutputPair out = Outputs(shape);
    ASSERT_EQ(resize_image_bilinear(in.get(), k.src_w, k.src_h, k.src_c, k.dst_w, k.dst_h,
                                    k.channels, out.present.get()),
              0);
    ASSERT_EQ(testing::PreviousResizeImageBilinear(in.get(), k.src_w, k.src_h, k.src_c, k.dst_w,
                                                   k.dst_h, k.channels, out.previous.get()),
              0);
    ASSERT_EQ(out.present.bytes, out.previous.bytes);
  }
}

TEST(ScheduleEquivalenceTest, BoxBlurMatchesThePreviousSchedule) {
  struct Case {
    int width, height;
    uint32_t box_size;
  };
  // Windows 2 to 5 take the fused path, 6 and more the running sums.
  const Case cases[] = {
      {16, 4, 5},    {17, 5, 5},    {33, 9, 5},    {100, 4, 5},   {100, 8, 5},  {200, 100, 5},
      {200, 100, 4}, {200, 100, 3}, {200, 100, 1}, {200, 100, 6}, {31, 200, 5}, {1001, 777, 5},
  };
  uint32_t seed = 300;
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.width << "x" << k.height << " box " << k.box_size);
    OwnedBuffer in = MakeBuffer({k.width, k.height}, 1);
    FillRandom(in, seed++);
    OwnedBuffer shape = MakeBuffer({k.width, k.height}, 1);
    FillRandom(shape, seed++);
    OutputPair out = Outputs(shape);
    ASSERT_EQ(box_filter_grayscale(in.get(), k.box_size, out.present.get()), 0);
    ASSERT_EQ(testing::PreviousBoxFilterGrayscale(in.get(), k.box_size, out.previous.get()), 0);
    ASSERT_EQ(out.present.bytes, out.previous.bytes);

    // In place, as the vignette score blurs.
    OutputPair in_place = Outputs(in);
    ASSERT_EQ(box_filter_grayscale(in_place.present.get(), k.box_size, in_place.present.get()), 0);
    ASSERT_EQ(in_place.present.bytes, out.previous.bytes);
  }
}

TEST(ScheduleEquivalenceTest, TiltMatchesThePreviousSchedule) {
  struct Case {
    int width, height, channels;
    double stripes;  // weight of tilted stripes over noise: 0 is pure noise
  };
  // Noise alone is incoherent (0); stripes under noise give a tilt. Heights
  // that are not multiples of 8 leave a short last band; below 8 rows there
  // are no bands and both schedules fail alike.
  const Case cases[] = {
      {1, 1, 3, 0.0},       {1, 1, 1, 1.0},     {7, 5, 3, 1.0},     {15, 3, 3, 0.0},
      {17, 9, 4, 1.0},      {33, 31, 3, 0.8},   {64, 64, 3, 0.0},   {129, 67, 3, 0.9},
      {250, 187, 1, 0.7},   {601, 451, 3, 1.0}, {800, 600, 3, 0.9}, {600, 800, 3, 0.0},
      {2003, 1499, 3, 0.9},
  };
  std::mt19937 random(500);
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << k.width << "x" << k.height << "x" << k.channels << " stripes " << k.stripes);
    const double a = std::uniform_real_distribution<double>(-20.0, 20.0)(random) * M_PI / 180.0;
    OwnedBuffer in = MakeBuffer({k.width, k.height, k.channels}, 1);
    for (int c = 0; c < k.channels; ++c) {
      for (int y = 0; y < k.height; ++y) {
        for (int x = 0; x < k.width; ++x) {
          const double stripe = 100.0 * sin(2.0 * M_PI * (x * cos(a) + y * sin(a)) / 24.0);
          const double noise = static_cast<double>(random() % 256) - 128.0;
          in.bytes[(static_cast<size_t>(c) * k.height + y) * k.width + x] =
              static_cast<uint8_t>(lround(128.0 + k.stripes * stripe + (1.0 - k.stripes) * noise));
        }
      }
    }
    OwnedBuffer shape = MakeBuffer({2, 2}, 4);
    FillRandom(shape, static_cast<uint32_t>(random()));
    OutputPair out = Outputs(shape);
    const int code = auto_rotate_no_resampling(in.get(), out.present.get());
    ASSERT_EQ(code, testing::PreviousAutoRotateNoResampling(in.get(), out.previous.get()));
    EXPECT_EQ(code == 0, k.height >= 8);
    ASSERT_EQ(out.present.bytes, out.previous.bytes);
  }
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
