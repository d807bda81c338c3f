#include "editor/collage/collage_layout.h"

#include <math.h>

#include <random>
#include <set>

#include "editor/collage/collage_testing.h"
#include "gtest/gtest.h"

namespace orrimo_editing_collage {
namespace {

using testing_util::Box;
using testing_util::MakePicture;

Rectangle<float> CellRectangle(const CollageCell& c) {
  return Rectangle<float>(c.x, c.y, c.x + c.width, c.y + c.height);
}

void ExpectNear(const Rectangle<float>& actual, const Rectangle<float>& expected) {
  EXPECT_NEAR(actual.x0, expected.x0, 1e-5);
  EXPECT_NEAR(actual.y0, expected.y0, 1e-5);
  EXPECT_NEAR(actual.x1, expected.x1, 1e-5);
  EXPECT_NEAR(actual.y1, expected.y1, 1e-5);
}

bool Overlap(const CollageCell& a, const CollageCell& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(CollageLayoutTest, TemplatesForTwoToNinePictures) {
  const size_t kLayouts[] = {0, 0, 2, 2, 1, 1, 1, 2, 2, 1, 0};
  for (int32_t count = 0; count <= 10; ++count) {
    SCOPED_TRACE(count);
    const std::vector<CollageLayout>& layouts = CollageLayoutsFor(count);
    ASSERT_EQ(layouts.size(), kLayouts[count]);
    for (const CollageLayout& layout : layouts) {
      ASSERT_EQ(layout.size(), static_cast<size_t>(count));
      for (size_t k = 0; k < layout.size(); ++k) {
        const CollageCell& c = layout[k];
        EXPECT_GT(c.width, 0);
        EXPECT_GT(c.height, 0);
        EXPECT_GE(c.x, 0.02f);
        EXPECT_GE(c.y, 0.02f);
        EXPECT_LE(c.x + c.width, 0.98f + 1e-6f);
        EXPECT_LE(c.y + c.height, 0.98f + 1e-6f);
        if (k > 0) {
          EXPECT_LE(layout[k - 1].width / layout[k - 1].height, c.width / c.height);
        }
        for (size_t j = 0; j < k; ++j) EXPECT_FALSE(Overlap(layout[j], c)) << j << " " << k;
      }
    }
  }
  EXPECT_TRUE(CollageLayoutsFor(-1).empty());
  const CollageCell& first = CollageLayoutsFor(2)[0][0];
  EXPECT_EQ(first.x, 0.02f);
  EXPECT_EQ(first.width, 0.47375f);
  EXPECT_EQ(first.height, 0.96f);
}

TEST(CollageLayoutTest, ComputeMaxSizeForInput) {
  struct Case {
    int32_t size, count, result;
  } cases[] = {
      {1000, 9, 800},   // 0.312 x 1000 = 312, raised to 800
      {1000, 2, 960},   // 0.96 x 1000
      {3000, 9, 936},   // 0.312 x 3000
      {2000, 6, 1272},  // 0.636 x 2000
      {1000, 1, 800},   // no layout
      {1000, 10, 800},  // no layout
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeMaxSizeForInput(c.size, c.count), c.result) << c.size << " " << c.count;
  }
}

TEST(CollageLayoutTest, RefusedPictureLists) {
  std::vector<CollagePlacement> placements(1);
  placements[0].half_width = 0.25f;
  CollagePictures pictures;
  EXPECT_FALSE(ComputeLayout(pictures, &placements));
  pictures.push_back(MakePicture(300, 200));
  EXPECT_FALSE(ComputeLayout(pictures, &placements));
  pictures.push_back(MakePicture(0, 200, {}, {}, false));
  EXPECT_FALSE(ComputeLayout(pictures, &placements));
  pictures.pop_back();
  for (int i = 1; i < 10; ++i) pictures.push_back(MakePicture(300, 200));
  EXPECT_FALSE(ComputeLayout(pictures, &placements));
  ASSERT_EQ(placements.size(), 1u);
  EXPECT_EQ(placements[0].half_width, 0.25f);
}

TEST(CollageLayoutTest, WithoutFacesTheLeastSquarePictureChoosesTheTemplate) {
  CollagePictures pictures;
  pictures.push_back(MakePicture(300, 200));  // 1.5: deviation 0.5
  pictures.push_back(MakePicture(200, 300));  // 0.66: deviation 0.34
  std::vector<CollagePlacement> placements;
  ASSERT_TRUE(ComputeLayout(pictures, &placements));
  ASSERT_EQ(placements.size(), 2u);
  // Template 1, stacked wide cells; sorted by aspect, the portrait picture takes cell 0.
  const CollageLayout& layout = CollageLayoutsFor(2)[1];
  ExpectNear(TargetRectangle(placements[1]), CellRectangle(layout[0]));
  ExpectNear(TargetRectangle(placements[0]), CellRectangle(layout[1]));
  // Each picture is cut to its cell's shape, centred: the portrait one keeps its
  // width and a band of its height around the middle.
  const float cell_aspect = layout[0].width / layout[0].height;
  const float band = (200.0f / cell_aspect) / 300.0f;
  ExpectNear(placements[1].source, Rectangle<float>(0, 0.5f - band / 2, 1, 0.5f + band / 2));
}

TEST(CollageLayoutTest, FacesNarrowerThanHalfTheWidestAreLeftOut) {
  struct Case {
    int32_t third_width;
    size_t kept;
  } cases[] = {{49, 2}, {50, 2}, {51, 3}};
  for (const Case& c : cases) {
    CollagePictures pictures;
    pictures.push_back(MakePicture(
        1000, 800, {}, {{0, 0, 100, 100}, {200, 0, 260, 60}, {300, 0, 300 + c.third_width, 50}}));
    pictures.push_back(MakePicture(1000, 800, {}, {{10, 10, 20, 20}}));
    pictures.push_back(MakePicture(1000, 800, {}, {{10, 10, 10, 20}}));  // no area
    const auto rectangles = CollectFaceRectangles(pictures);
    ASSERT_EQ(rectangles.size(), 3u);
    EXPECT_EQ(rectangles[0].size(), c.kept) << c.third_width;
    EXPECT_EQ(rectangles[0][1], Rectangle<float>(200, 0, 260, 60));
    EXPECT_EQ(rectangles[1].size(), 1u);
    EXPECT_TRUE(rectangles[2].empty());
  }
}

TEST(CollageLayoutTest, RegionsAreWidenedToThePictureShape) {
  CollagePictures pictures;
  pictures.push_back(MakePicture(2000, 1000, {}, {{100, 100, 200, 300}, {400, 200, 500, 300}}));
  pictures.push_back(MakePicture(1000, 2000, {}, {{100, 100, 200, 200}}));
  pictures.push_back(MakePicture(1000, 2000));
  std::vector<Rectangle<float>> regions(3);
  ComputeRegionsOfInterest(pictures, CollectFaceRectangles(pictures), &regions);
  // Wide picture: each face widened to twice its height around its centre.
  ExpectNear(regions[0], Rectangle<float>(-50.0f / 2000, 0.1f, 550.0f / 2000, 0.3f));
  // Tall picture: each face made twice as high as wide.
  ExpectNear(regions[1], Rectangle<float>(0.1f, 50.0f / 2000, 0.2f, 250.0f / 2000));
  ExpectNear(regions[2], Rectangle<float>(0, 0, 1, 1));
}

TEST(CollageLayoutTest, ASmallFaceRegionDoesNotChooseTheTemplateButCentresTheCrop) {
  struct Case {
    Box face;
    size_t layout;
  } cases[] = {
      {{450, 1150, 550, 1250}, 1},  // region 0.1 x 0.1: counts as no face
      {{350, 1050, 650, 1350}, 0},  // region 0.3 wide: the face's tall region decides
  };
  for (const Case& c : cases) {
    CollagePictures pictures;
    pictures.push_back(MakePicture(2000, 1000));
    pictures.push_back(MakePicture(1000, 1500, {}, {c.face}));
    std::vector<CollagePlacement> placements;
    ASSERT_TRUE(ComputeLayout(pictures, &placements));
    const CollageLayout& layout = CollageLayoutsFor(2)[c.layout];
    // The tall picture sorts first in both templates.
    ExpectNear(TargetRectangle(placements[1]), CellRectangle(layout[0]));
    if (c.layout == 1) {
      // A wide cell: a full-width band of the picture, centred on the face at y = 0.8.
      const Rectangle<float>& s = placements[1].source;
      EXPECT_NEAR((s.y0 + s.y1) / 2, 0.8f, 1e-5);
      EXPECT_NEAR(s.x0, 0, 1e-6);
      EXPECT_NEAR(s.x1, 1, 1e-6);
    }
  }
}

TEST(CollageLayoutTest, ACropThatWouldLeaveThePictureIsPushedBack) {
  CollagePictures pictures;
  pictures.push_back(MakePicture(2000, 1000, {}, {{1800, 400, 1900, 500}}));
  for (int i = 0; i < 3; ++i) pictures.push_back(MakePicture(1000, 1000));
  std::vector<CollagePlacement> placements;
  ASSERT_TRUE(ComputeLayout(pictures, &placements));
  // A square cell shows half the width; centred on the face it would reach 1.175.
  ExpectNear(placements[0].source, Rectangle<float>(0.5f, 0, 1, 1));
}

TEST(CollageLayoutTest, ThePictureWithTheMostFacesTakesTheLargestCell) {
  struct Case {
    std::vector<Box> faces;
    bool swapped;
  } cases[] = {
      // Region 0.4 x 0.8 of the picture: larger than a quarter of the holder's.
      {{{150, 100, 350, 300}, {150, 500, 350, 700}}, true},
      // Region 0.2 x 0.6: too small to take the cell from a whole picture.
      {{{200, 100, 300, 200}, {200, 500, 300, 600}}, false},
  };
  const CollageLayout& layout = CollageLayoutsFor(6)[0];
  for (const Case& c : cases) {
    CollagePictures pictures;
    // Region aspects below 0.6, then 0.6, ..., 1.0: picture i sorts into cell i;
    // cell 5 is the largest.
    pictures.push_back(MakePicture(500, 1000, {}, c.faces));
    for (int i = 1; i < 6; ++i) pictures.push_back(MakePicture(500 + 100 * i, 1000));
    std::vector<CollagePlacement> placements;
    ASSERT_TRUE(ComputeLayout(pictures, &placements));
    ExpectNear(TargetRectangle(placements[0]), CellRectangle(layout[c.swapped ? 5 : 0]));
    ExpectNear(TargetRectangle(placements[5]), CellRectangle(layout[c.swapped ? 0 : 5]));
    for (int i = 1; i < 5; ++i)
      ExpectNear(TargetRectangle(placements[i]), CellRectangle(layout[i]));
  }
}

// Over random pictures and faces: every picture gets its own cell, and its
// source is inside the picture, spans its full width or height and has the
// cell's shape in pixels.
TEST(CollageLayoutTest, SourcesFitTheirCells) {
  std::mt19937 random(19);
  std::uniform_int_distribution<int32_t> side(50, 4000);
  for (int round = 0; round < 200; ++round) {
    const int32_t count = 2 + round % 8;
    CollagePictures pictures;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t w = side(random), h = side(random);
      std::vector<Box> faces;
      for (int f = static_cast<int>(random() % 4); f > 0; --f) {
        const int32_t x = static_cast<int32_t>(random() % w),
                      y = static_cast<int32_t>(random() % h);
        const int32_t s = 1 + static_cast<int32_t>(random() % (w / 3 + 1));
        faces.push_back({x, y, x + s, y + s});
      }
      pictures.push_back(MakePicture(w, h, {}, faces, false));
    }
    std::vector<CollagePlacement> placements;
    ASSERT_TRUE(ComputeLayout(pictures, &placements));
    ASSERT_EQ(placements.size(), static_cast<size_t>(count));
    // The targets are the cells of one template, each cell taken once.
    bool one_template = false;
    for (const CollageLayout& layout : CollageLayoutsFor(count)) {
      std::set<int32_t> cells;
      for (int32_t i = 0; i < count; ++i) {
        const Rectangle<float> target = TargetRectangle(placements[i]);
        for (int32_t k = 0; k < count; ++k) {
          const Rectangle<float> r = CellRectangle(layout[k]);
          if (fabsf(r.x0 - target.x0) < 1e-5f && fabsf(r.y0 - target.y0) < 1e-5f &&
              fabsf(r.x1 - target.x1) < 1e-5f && fabsf(r.y1 - target.y1) < 1e-5f) {
            cells.insert(k);
          }
        }
      }
      if (cells.size() == static_cast<size_t>(count)) one_template = true;
    }
    EXPECT_TRUE(one_template);
    for (int32_t i = 0; i < count; ++i) {
      const Rectangle<float> target = TargetRectangle(placements[i]);
      const Rectangle<float>& s = placements[i].source;
      EXPECT_GE(s.x0, 0);
      EXPECT_GE(s.y0, 0);
      EXPECT_LE(s.x1, 1 + 1e-5f);
      EXPECT_LE(s.y1, 1 + 1e-5f);
      EXPECT_TRUE(fabsf(s.Width() - 1) < 1e-5f || fabsf(s.Height() - 1) < 1e-5f);
      const float source_aspect =
          (s.Width() * pictures[i]->width) / (s.Height() * pictures[i]->height);
      EXPECT_NEAR(source_aspect / (target.Width() / target.Height()), 1.0f, 1e-4f);
    }
  }
}

}  // namespace
}  // namespace orrimo_editing_collage
