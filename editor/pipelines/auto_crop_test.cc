// The partial Haar filter against a scalar model, the region search of the
// automatic crop on hand-made detail masks, and AutoCropHaar end to end.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "editor/core/pixel_bytes.h"
#include "editor/pipelines/editing/algorithms/content_detection/auto_crop.h"
#include "editor/pipelines/editing/algorithms/content_detection/detail_mask.h"
#include "editor/pipelines/partial_haar_filter_2_levels.h"
#include "editor/pipelines/testing/test_images.h"
#include "platform/android/log/log_capture.h"

namespace editor {
namespace pipelines {
namespace {

using auto_crop_internal::ChooseBoxes;
using auto_crop_internal::FaceRectangles;
using auto_crop_internal::FilterRegions;
using auto_crop_internal::FindDetailRegions;
using auto_crop_internal::MergeRegions;
using orrimo_editing_core::CompactFaceParams;
using testing::MakeBuffer;
using testing::OwnedBuffer;

// The text of every "native" record logged while alive.
class NativeLogCapture {
 public:
  NativeLogCapture() { android_log_set_sink(&NativeLogCapture::Sink, this); }
  ~NativeLogCapture() { android_log_set_sink(nullptr, nullptr); }
  std::string Text() const { return text_; }

 private:
  static void Sink(int, const char* tag, const char* text, void* context) {
    if (std::string(tag) == "native") static_cast<NativeLogCapture*>(context)->text_ += text;
  }
  std::string text_;
};

// ---- partial_haar_filter_2_levels ----

int ClampInt(int v, int lo, int hi) { return std::max(std::min(v, hi), lo); }

// Level 1 and level 2 from the index and sign tables, in plain loops.
std::vector<int16_t> HaarModel(OwnedBuffer& in, int out_w, int out_h) {
  const buffer_t& b = in.buffer;
  const int w = b.extent[0], h = b.extent[1];
  const int a1 = w >> 1, b1 = h >> 1, a2 = w >> 2, b2 = h >> 2;
  auto pixel = [&](int x, int y, int c) {
    return static_cast<int>(b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]]);
  };
  auto step = [&](auto&& source, int x, int y, int c, int half_x, int half_y) {
    int i = ClampInt(2 * x - (x < half_x ? 0 : 2 * half_x), 0, w - 2);
    int j = ClampInt(2 * y - (y < half_y ? 0 : 2 * half_y), 0, h - 2);
    int sx = x < half_x ? 1 : -1, sy = y < half_y ? 1 : -1;
    return static_cast<int16_t>(source(i, j, c) + sy * source(i, j + 1, c) +
                                sx * (source(i + 1, j, c) + sy * source(i + 1, j + 1, c)));
  };
  std::vector<int16_t> level1(static_cast<size_t>(w) * h * 3);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) level1[(c * h + y) * w + x] = step(pixel, x, y, c, a1, b1);
    }
  }
  auto l1 = [&](int x, int y, int c) { return static_cast<int>(level1[(c * h + y) * w + x]); };
  std::vector<int16_t> out(static_cast<size_t>(out_w) * out_h * 3);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < out_h; ++y) {
      for (int x = 0; x < out_w; ++x) out[(c * out_h + y) * out_w + x] = step(l1, x, y, c, a2, b2);
    }
  }
  return out;
}

std::vector<int16_t> Coefficients(const OwnedBuffer& out) {
  const int16_t* values = reinterpret_cast<const int16_t*>(out.bytes.data());
  return std::vector<int16_t>(values, values + out.bytes.size() / 2);
}

TEST(PartialHaarTest, MatchesTheModel) {
  struct Case {
    int width, height;
    bool interleaved;
  };
  // 6 wide: a2 = 1, the last output column reads a level-1 difference; 16
  // and 17 wide run the vector paths.
  const Case cases[] = {{6, 6, false}, {8, 5, false},   {16, 12, false},
                        {17, 9, true}, {33, 20, false}, {32, 16, true}};
  std::mt19937 random(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    OwnedBuffer in = c.interleaved ? MakeBuffer({c.width, c.height, 3}, 1, {}, {3, 3 * c.width, 1})
                                   : MakeBuffer({c.width, c.height, 3}, 1);
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
    OwnedBuffer out = MakeBuffer({c.width / 2, c.height / 2, 3}, 2);
    ASSERT_EQ(partial_haar_filter_2_levels(in.get(), out.get()), 0);
    EXPECT_EQ(Coefficients(out), HaarModel(in, c.width / 2, c.height / 2));
  }
}

TEST(PartialHaarTest, BlockSumsAndAnEdge) {
  // Constant 9: 16 * 9 in the top-left quadrant, 0 elsewhere.
  OwnedBuffer flat = MakeBuffer({16, 16, 3}, 1);
  for (uint8_t& b : flat.bytes) b = 9;
  OwnedBuffer out = MakeBuffer({8, 8, 3}, 2);
  ASSERT_EQ(partial_haar_filter_2_levels(flat.get(), out.get()), 0);
  std::vector<int16_t> coef = Coefficients(out);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(coef[(c * 8 + y) * 8 + x], x < 4 && y < 4 ? 144 : 0) << x << "," << y;
      }
    }
  }
  // 0 up to column 4k + 1 and 255 from column 4k + 2 on (k = 1): -2040 in
  // column k of the top-right quadrant, nothing in the other differences.
  OwnedBuffer edge = MakeBuffer({16, 16, 3}, 1);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) edge.bytes[(c * 16 + y) * 16 + x] = x >= 6 ? 255 : 0;
    }
  }
  ASSERT_EQ(partial_haar_filter_2_levels(edge.get(), out.get()), 0);
  coef = Coefficients(out);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (x < 4 && y < 4) continue;
      int expected = (x == 4 + 1 && y < 4) ? -2040 : 0;
      ASSERT_EQ(coef[y * 8 + x], expected) << x << "," << y;
    }
  }
}

TEST(PartialHaarTest, Failures) {
  testing::HalideLogCapture log;
  OwnedBuffer thin = MakeBuffer({1, 8, 3}, 1);
  OwnedBuffer out = MakeBuffer({1, 4, 3}, 2);
  EXPECT_EQ(partial_haar_filter_2_levels(thin.get(), out.get()), -4);
  EXPECT_NE(log.Text().find("Input buffer input"), std::string::npos);
  OwnedBuffer in = MakeBuffer({8, 8, 4}, 1);
  OwnedBuffer four = MakeBuffer({4, 4, 4}, 2);
  EXPECT_EQ(partial_haar_filter_2_levels(in.get(), four.get()), -2);
  EXPECT_NE(log.Text().find("iter2_next_result"), std::string::npos);
  OwnedBuffer bytes = MakeBuffer({4, 4, 3}, 1);
  EXPECT_EQ(partial_haar_filter_2_levels(in.get(), bytes.get()), -3);
}

// ---- region search ----

// A mask from rows of characters: '#' detailed (100), '.' not (0).
std::vector<uint8_t> Mask(const std::vector<std::string>& rows) {
  std::vector<uint8_t> mask;
  for (const std::string& row : rows) {
    for (char ch : row) mask.push_back(ch == '#' ? 100 : 0);
  }
  return mask;
}

TEST(RegionSearchTest, FloodFillBridgesFiveGapsButNotSix) {
  std::vector<int32_t> labels;
  // Five pixels that are not detailed between the first pixel and the next:
  // one region of two pixels.
  std::vector<uint8_t> five = Mask({"#.....#"});
  std::vector<AutoCropBox> regions = FindDetailRegions(five, 7, 1, 24, &labels);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 6, 0, 2}));
  EXPECT_EQ(labels, (std::vector<int32_t>{0, -1, -1, -1, -1, -1, 0}));
  // Six: two regions.
  std::vector<uint8_t> six = Mask({"#......#"});
  regions = FindDetailRegions(six, 8, 1, 24, &labels);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 0, 0, 1}));
  EXPECT_EQ(regions[1], (AutoCropBox{7, 0, 7, 0, 1}));
  EXPECT_EQ(labels[7], 1);
  // The threshold is strict: a value equal to it is not detailed.
  std::vector<uint8_t> at_threshold = {24, 25};
  regions = FindDetailRegions(at_threshold, 2, 1, 24, &labels);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0], (AutoCropBox{1, 0, 1, 0, 1}));
}

TEST(RegionSearchTest, RegionsGrowAcrossRowsAndCountTheirPixels) {
  std::vector<int32_t> labels;
  std::vector<uint8_t> mask = Mask({
      "##..........",
      ".#..........",
      "............",
      "............",
      "............",
      "............",
      "............",
      "..........##",
  });
  std::vector<AutoCropBox> regions = FindDetailRegions(mask, 12, 8, 24, &labels);
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 1, 1, 3}));
  EXPECT_EQ(regions[1], (AutoCropBox{10, 7, 11, 7, 2}));
}

TEST(RegionSearchTest, SizeFilterAndMerging) {
  // Region 0: 4 pixels at the left; region 1: 3 pixels, too small to keep,
  // 7 columns away; region 2: 4 pixels far right.
  std::vector<uint8_t> mask = Mask({
      "##.......###.........##",
      "##...................##",
  });
  const int32_t w = 23, h = 2;
  std::vector<int32_t> labels;
  std::vector<AutoCropBox> regions = FindDetailRegions(mask, w, h, 24, &labels);
  ASSERT_EQ(regions.size(), 3u);
  FilterRegions(w, h, &regions);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 4, 1, 4}));
  EXPECT_EQ(regions[1], (AutoCropBox{9, 0, 11, 0, 0}));  // bounds kept, count 0
  EXPECT_EQ(regions[2], (AutoCropBox{18, 0, 22, 1, 4}));
  // Region 0's widened bounds end at column 4: no label on its border.
  // Region 1 (rows 0-0, columns 9-11) reaches nothing either; widen region 0
  // by hand to column 9 so that it touches region 1, which then carries it no
  // further than its own bounds.
  regions[0].right = 9;
  MergeRegions(labels, w, &regions);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 11, 1, 4}));
  EXPECT_EQ(regions[1], (AutoCropBox{9, 0, 11, 0, 0}));
  EXPECT_EQ(regions[2], (AutoCropBox{18, 0, 22, 1, 4}));
}

TEST(RegionSearchTest, MergingFollowsChainsOfRegions) {
  // Region 0's border touches region 1, whose bounds reach region 2.
  std::vector<uint8_t> mask = Mask({
      "#####.....",
      "#####.....",
      "#####.....",
      "#####.....",
      "#####.....",
      "..........",
      "..........",
      "..........",
      "......####",
      "......####",
  });
  std::vector<int32_t> labels(100, -1);
  std::vector<AutoCropBox> regions = {{0, 0, 4, 4, 25}, {4, 3, 7, 8, 5}, {6, 8, 9, 9, 8}};
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (mask[y * 10 + x] != 0) labels[y * 10 + x] = y < 5 ? 0 : 2;
    }
  }
  labels[5 * 10 + 4] = 1;  // one pixel of region 1 on region 0's widened border
  regions[0].bottom = 5;
  MergeRegions(labels, 10, &regions);
  EXPECT_EQ(regions[0], (AutoCropBox{0, 0, 9, 9, 25}));
}

// ---- candidates ----

TEST(ChooseBoxesTest, SizeDuplicatesFacesAndUnion) {
  const int32_t W = 1000, H = 1000;
  // Too small in both directions, thin, and large regions.
  std::vector<AutoCropBox> regions = {
      {0, 0, 60, 60, 9},        // 61 x 61: not above W/15 = 66
      {0, 0, 300, 60, 9},       // wide enough but only 61 high
      {100, 100, 400, 400, 9},  // a candidate
      {109, 109, 409, 409, 9},  // within 9 of the previous in every bound
      {110, 100, 400, 400, 9},  // 10 away in one bound: kept
      {500, 500, 900, 900, 0},  // dropped by the size filter
  };
  std::vector<AutoCropBox> boxes = ChooseBoxes(regions, {}, W, H, false);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], (AutoCropBox{0, 0, W - 1, H - 1, 0}));
  EXPECT_EQ(boxes[1], regions[2]);
  EXPECT_EQ(boxes[2], regions[4]);

  // A face inside the second candidate only: only it is kept.
  std::vector<AutoCropBox> faces = {{101, 101, 108, 108, 0}};
  boxes = ChooseBoxes(regions, faces, W, H, false);
  ASSERT_EQ(boxes.size(), 2u);  // the whole picture touches the face too
  EXPECT_EQ(boxes[1], regions[2]);

  // A face that crosses a candidate with no corner of either inside the
  // other does not touch it.
  std::vector<AutoCropBox> cross = {{50, 200, 450, 300, 0}};
  boxes = ChooseBoxes({regions[2]}, cross, W, H, true);
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{regions[2]}));
  boxes = ChooseBoxes({regions[2], {600, 150, 990, 450, 7}}, cross, W, H, true);
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{{100, 100, 990, 450, 9}}));

  // Nothing found with single_box: the whole picture.
  boxes = ChooseBoxes({}, {}, W, H, true);
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{{0, 0, W - 1, H - 1, 0}}));
  // Below 100 pixels the duplicate limit is 0: nothing is dropped.
  boxes = ChooseBoxes({{0, 0, 50, 50, 5}, {0, 0, 50, 50, 5}}, {}, 90, 90, false);
  EXPECT_EQ(boxes.size(), 3u);
}

TEST(FaceRectanglesTest, LandmarkBoxDetectionBoxOrNone) {
  CompactFaceParams detection;
  auto* box = detection.mutable_detection_box();
  box->mutable_point1()->set_x(100);
  box->mutable_point1()->set_y(100);
  box->mutable_point2()->set_x(140);
  box->mutable_point2()->set_y(140);
  CompactFaceParams landmark;
  landmark.mutable_landmark_box()->mutable_point1()->set_x(-5);
  landmark.mutable_landmark_box()->mutable_point2()->set_x(500);
  landmark.mutable_landmark_box()->mutable_point2()->set_y(20);
  *landmark.mutable_detection_box() = *box;
  CompactFaceParams none;
  NativeLogCapture log;
  std::vector<AutoCropBox> rects =
      FaceRectangles({none, detection, none, landmark, none}, 300, 200);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (AutoCropBox{90, 90, 150, 150, 0}));
  EXPECT_EQ(rects[1], (AutoCropBox{0, 0, 300, 20, 0}));
  EXPECT_NE(log.Text().find("No bounding box: 2 of 5"), std::string::npos) << log.Text();
}

// ---- AutoCropHaar end to end ----

// A planar picture of width x height x 3: flat grey with, optionally, a
// checkerboard of squares of |square| pixels in [x0, x1) x [y0, y1).
std::unique_ptr<PixelBytes> Picture(int width, int height, int x0 = 0, int y0 = 0, int x1 = 0,
                                    int y1 = 0, int square = 2, int dark = 20, int bright = 230) {
  auto picture = std::make_unique<PixelBytes>();
  EXPECT_TRUE(picture->InitFromDimensions(width, height, 3, 1, 32));
  const buffer_t& b = picture->buffer;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bool board = x >= x0 && x < x1 && y >= y0 && y < y1;
        int value = board ? (((x / square + y / square) % 2) ? bright : dark) : 128;
        b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] = static_cast<uint8_t>(value);
      }
    }
  }
  return picture;
}

TEST(AutoCropHaarTest, FlatPictureGivesTheWholePicture) {
  std::unique_ptr<PixelBytes> flat = Picture(120, 80);
  std::vector<AutoCropBox> boxes;
  ASSERT_TRUE(AutoCropHaar(flat->buffer, {}, true, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].left, 0);
  EXPECT_EQ(boxes[0].top, 0);
  EXPECT_EQ(boxes[0].right, 119);
  EXPECT_EQ(boxes[0].bottom, 79);
  ASSERT_TRUE(AutoCropHaar(flat->buffer, {}, false, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].right, 119);
  EXPECT_EQ(boxes[0].bottom, 79);
}

TEST(AutoCropHaarTest, DetailedAreaIsBoxed) {
  // 1600 x 800 shrinks to 800 x 400 (resize path); 160 x 120 is copied.
  struct Case {
    int width, height, x0, y0, x1, y1;
  };
  const Case cases[] = {{160, 120, 40, 32, 104, 88}, {1600, 800, 400, 200, 1000, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const int scale = c.width / std::min(c.width, 800);
    std::unique_ptr<PixelBytes> picture =
        Picture(c.width, c.height, c.x0, c.y0, c.x1, c.y1, 2 * scale);
    std::vector<AutoCropBox> boxes = {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}};
    ASSERT_TRUE(AutoCropHaar(picture->buffer, {}, true, &boxes));
    ASSERT_EQ(boxes.size(), 1u);
    // The box holds the board and its 3-mask-pixel margin (12 small-picture
    // pixels), not much more.
    const int margin = 16 * scale;
    EXPECT_LE(boxes[0].left, c.x0);
    EXPECT_GE(boxes[0].left, c.x0 - margin);
    EXPECT_LE(boxes[0].top, c.y0);
    EXPECT_GE(boxes[0].top, c.y0 - margin);
    EXPECT_GE(boxes[0].right, c.x1 - 1);
    EXPECT_LE(boxes[0].right, c.x1 - 1 + margin);
    EXPECT_GE(boxes[0].bottom, c.y1 - 1);
    EXPECT_LE(boxes[0].bottom, c.y1 - 1 + margin);
  }
}

CompactFaceParams Face(int x0, int y0, int x1, int y1) {
  CompactFaceParams face;
  auto* box = face.mutable_landmark_box();
  box->mutable_point1()->set_x(x0);
  box->mutable_point1()->set_y(y0);
  box->mutable_point2()->set_x(x1);
  box->mutable_point2()->set_y(y1);
  return face;
}

TEST(AutoCropHaarTest, FacesCountFiveTimesAndArePreferred) {
  // A faint board (mask value 3 * ((8 * 10) >> 4) = 15, below the threshold
  // of 24) is found only under a face, where it counts 75.
  std::unique_ptr<PixelBytes> faint = Picture(160, 120, 40, 32, 104, 88, 2, 120, 130);
  std::vector<AutoCropBox> boxes;
  ASSERT_TRUE(AutoCropHaar(faint->buffer, {}, true, &boxes));
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{{0, 0, 159, 119, 0}}));
  ASSERT_TRUE(AutoCropHaar(faint->buffer, {Face(40, 32, 104, 88)}, true, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LE(boxes[0].left, 40);
  EXPECT_GE(boxes[0].left, 24);
  EXPECT_GE(boxes[0].right, 103);
  EXPECT_LE(boxes[0].right, 119);

  // Two strong boards; the face on the right one keeps only that one.
  std::unique_ptr<PixelBytes> two = Picture(320, 120, 16, 16, 80, 104);
  {
    std::unique_ptr<PixelBytes> right = Picture(320, 120, 224, 16, 304, 104);
    const buffer_t& to = two->buffer;
    const buffer_t& from = right->buffer;
    for (int c = 0; c < 3; ++c) {
      for (int y = 16; y < 104; ++y) {
        for (int x = 224; x < 304; ++x) {
          to.host[x + y * to.stride[1] + c * to.stride[2]] =
              from.host[x + y * from.stride[1] + c * from.stride[2]];
        }
      }
    }
  }
  ASSERT_TRUE(AutoCropHaar(two->buffer, {}, true, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_LE(boxes[0].left, 16);
  EXPECT_GE(boxes[0].right, 303);
  ASSERT_TRUE(AutoCropHaar(two->buffer, {Face(250, 40, 270, 60)}, true, &boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_GE(boxes[0].left, 200);
  EXPECT_LE(boxes[0].left, 224);
  EXPECT_GE(boxes[0].right, 303);
  // Without single_box the whole picture comes first; it touches the face too.
  ASSERT_TRUE(AutoCropHaar(two->buffer, {Face(250, 40, 270, 60)}, false, &boxes));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (AutoCropBox{0, 0, 319, 119, 0}));
  EXPECT_GE(boxes[1].left, 200);
}

TEST(AutoCropHaarTest, PicturesThatCannotBeShrunk) {
  std::vector<AutoCropBox> boxes = {{1, 2, 3, 4, 5}};
  OwnedBuffer tall = MakeBuffer({1, 1000, 3}, 1);
  EXPECT_FALSE(AutoCropHaar(tall.buffer, {}, true, &boxes));
  OwnedBuffer empty = MakeBuffer({0, 0, 3}, 1);
  EXPECT_FALSE(AutoCropHaar(empty.buffer, {}, true, &boxes));
  OwnedBuffer no_rows = MakeBuffer({10, 0, 3}, 1);
  EXPECT_FALSE(AutoCropHaar(no_rows.buffer, {}, true, &boxes));
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{{1, 2, 3, 4, 5}}));
}

TEST(AutoCropHaarTest, OtherChannelCountsFallBackToTheWholePicture) {
  PixelBytes grey;
  ASSERT_TRUE(grey.InitFromDimensions(64, 48, 1, 1, 32));
  NativeLogCapture log;
  std::vector<AutoCropBox> boxes;
  ASSERT_TRUE(AutoCropHaar(grey.buffer, {}, true, &boxes));
  EXPECT_EQ(boxes, (std::vector<AutoCropBox>{{0, 0, 63, 47, 0}}));
  EXPECT_NE(log.Text().find("partial_haar_filter failed."), std::string::npos);
  EXPECT_NE(log.Text().find("RunPartialHaar2Levels failed"), std::string::npos);
}

TEST(DetailMaskTest, SumsTheLevelTwoDetailOfEveryChannel) {
  std::unique_ptr<PixelBytes> picture = Picture(32, 16, 0, 0, 32, 16);
  std::vector<uint8_t> mask(3, 7);  // resized; existing values are kept
  ASSERT_TRUE(ComputeDetailMask(*picture, &mask));
  ASSERT_EQ(mask.size(), 8u * 4u);
  // 2 x 2 squares: the level-1 sums alternate between 80 and 920 within each
  // 4 x 4 block, so only the diagonal band is non-zero (2 * 920 - 2 * 80 =
  // 1680). Three channels of 1680 >> 4 = 105 wrap past 255.
  for (size_t i = 0; i < mask.size(); ++i) {
    ASSERT_EQ(mask[i], static_cast<uint8_t>((i < 3 ? 7 : 0) + 3 * 105)) << i;
  }
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
