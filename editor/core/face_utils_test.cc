/*
 * Tests the float, crop, thumbnail and face helpers with small hand-computed cases, mostly tables
 * of inputs and expected outputs. The face tests build their records with Face() and check
 * truncation, saturation, which records survive a copy, and the order of rows in the box image.
 */
#include "editor/core/face_utils.h"

#include <gtest/gtest.h>
#include <stdint.h>

namespace {

using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;

TEST(FaceUtilsTest, ApproximatelyEqual) {
  EXPECT_TRUE(ApproximatelyEqual(1.0f, 1.0009f));
  // As a float, 1.001 lies slightly above its decimal value, so the difference is about 0.00100005
  // and just misses the tolerance.
  EXPECT_FALSE(ApproximatelyEqual(1.0f, 1.001f));
  EXPECT_TRUE(ApproximatelyEqual(1.0f, 1.04f, 0.05f));
}

// The first two cases leave the targets zeroed because snapping is off, and the second shows that
// an edge beyond 1 (1.0004) is pulled back too. In the third, top 0.0004 is far from its target
// 0.1 and falls back to 0, while bottom 0.95 is near neither 0.9 nor 1 and stays.
TEST(FaceUtilsTest, SnapCropEdges) {
  struct Case {
    bool enabled;
    float in[4], targets[4], out[4];
    bool result;
  } cases[] = {
      {false, {0.0005f, 0.2f, 0.9995f, 0.8f}, {}, {0, 0.2f, 1, 0.8f}, true},
      {false, {0.0005f, 0.0002f, 0.9999f, 1.0004f}, {}, {0, 0, 1, 1}, false},
      {true,
       {0.1005f, 0.0004f, 0.9f, 0.95f},
       {0.1f, 0.1f, 0.9f, 0.9f},
       {0.1f, 0, 0.9f, 0.95f},
       true},
  };
  for (const Case& c : cases) {
    float e[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    EXPECT_EQ(SnapCropEdges(c.enabled, &e[0], &e[1], &e[2], &e[3], c.targets[0], c.targets[1],
                            c.targets[2], c.targets[3]),
              c.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i], c.out[i]) << i;
  }
}

// The 3000 x 1 case fails although both input sides are valid, because its height rounds to 0. The
// 400 x 300 case shows that a larger limit does not enlarge.
TEST(FaceUtilsTest, ComputeThumbnailSize) {
  struct Case {
    int w, h, max_w, max_h;
    bool ok;
    int out_w, out_h;
  } cases[] = {
      {4000, 3000, 800, 800, true, 800, 600}, {400, 300, 800, 800, true, 400, 300},
      {640, 480, 0, 0, true, 640, 480},       {3000, 1, 800, 800, false, 0, 0},
      {0, 10, 800, 800, false, 0, 0},
  };
  for (const Case& c : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(ComputeThumbnailSize(c.w, c.h, c.max_w, c.max_h, &w, &h), c.ok) << c.w;
    // Sizes are compared only on success, since a failed call may or may not have written them.
    if (c.ok) {
      EXPECT_EQ(w, c.out_w);
      EXPECT_EQ(h, c.out_h);
    }
  }
  int w;
  EXPECT_FALSE(ComputeThumbnailSize(10, 10, 5, 5, &w, nullptr));
}

// Sets only the detection box and the image size, so the landmark box and landmarks stay absent
// unless a test adds them.
CompactFaceParams Face(int x0, int y0, int x1, int y1, int width, int height) {
  CompactFaceParams face;
  face.mutable_detection_box()->mutable_point1()->set_x(x0);
  face.mutable_detection_box()->mutable_point1()->set_y(y0);
  face.mutable_detection_box()->mutable_point2()->set_x(x1);
  face.mutable_detection_box()->mutable_point2()->set_y(y1);
  face.set_image_width(width);
  face.set_image_height(height);
  return face;
}

// The factors are 0.5 and 0.4, so landmark x 333 becomes 166.5 and is cut to 166, and box y 50
// becomes 20.
TEST(FaceUtilsTest, ScaleFaceTruncatesAndCreatesTheDetectionBox) {
  CompactFaceParams face = Face(100, 50, 300, 250, 1000, 1000);
  face.add_landmarks()->mutable_point()->set_x(333);
  ASSERT_TRUE(ScaleFace(500, 400, &face));
  EXPECT_EQ(face.detection_box().point1().x(), 50);
  EXPECT_EQ(face.detection_box().point1().y(), 20);
  EXPECT_EQ(face.detection_box().point2().x(), 150);
  EXPECT_EQ(face.detection_box().point2().y(), 100);
  EXPECT_EQ(face.landmarks(0).point().x(), 166);
  EXPECT_FALSE(face.has_landmark_box());
  EXPECT_EQ(face.image_width(), 500);

  CompactFaceParams bare;
  bare.set_image_width(10);
  bare.set_image_height(10);
  ASSERT_TRUE(ScaleFace(20, 20, &bare));
  EXPECT_TRUE(bare.has_detection_box());
  EXPECT_FALSE(ScaleFace(20, 20, nullptr));
}

// Faces also come from stored edit lists, whose sizes and corners may be far
// from any picture: scaled coordinates beyond 32 bits saturate.
TEST(FaceUtilsTest, ScaleFaceSaturatesCoordinatesBeyondInt32) {
  // With an image of 1 x 1 the factors are 800 and 600: the large corners overflow in both
  // directions, while y 1 becomes an ordinary 600.
  CompactFaceParams face = Face(-2000000000, 2000000000, 2000000000, 1, 1, 1);
  ASSERT_TRUE(ScaleFace(800, 600, &face));
  EXPECT_EQ(face.detection_box().point1().x(), INT32_MIN);
  EXPECT_EQ(face.detection_box().point1().y(), INT32_MAX);
  EXPECT_EQ(face.detection_box().point2().x(), INT32_MAX);
  EXPECT_EQ(face.detection_box().point2().y(), 600);

  // A stored width of -1 gives a factor of -800, which flips the signs: the left corner saturates
  // at the maximum and the right one at the minimum.
  CompactFaceParams shrunk = Face(-2000000000, 0, 2000000000, 0, -1, 1);
  ASSERT_TRUE(ScaleFace(800, 600, &shrunk));
  EXPECT_EQ(shrunk.detection_box().point1().x(), INT32_MAX);
  EXPECT_EQ(shrunk.detection_box().point2().x(), INT32_MIN);
}

TEST(FaceUtilsTest, ScaleFaceData) {
  EditListFaceData source;
  source.set_image_width(1000);
  source.set_image_height(1000);
  *source.add_faces() = Face(100, 50, 300, 250, 1000, 1000);
  *source.add_faces() = Face(1, 1, 2, 2, 0, 1000);  // no size: dropped
  // An entry here makes it visible that the plain copy keeps field_1 and the scaling path clears
  // it.
  source.add_field_1();

  EditListFaceData same_size;
  ASSERT_TRUE(ScaleFaceData(source, 1000, 1000, &same_size));
  // Equal bytes mean that even the face without a size survived the plain copy.
  EXPECT_EQ(same_size.SerializeAsString(), source.SerializeAsString());

  EditListFaceData scaled;
  ASSERT_TRUE(ScaleFaceData(source, 500, 400, &scaled));
  EXPECT_EQ(scaled.faces_size(), 1);
  EXPECT_EQ(scaled.field_1_size(), 0);
  EXPECT_EQ(scaled.image_width(), 500);
  EXPECT_EQ(scaled.faces(0).detection_box().point2().y(), 100);

  // The same object is refused only because the size differs; at 1000 x 1000 the call would return
  // true without touching it.
  EXPECT_FALSE(ScaleFaceData(source, 500, 400, &source));
}

TEST(FaceUtilsTest, FaceBoundingBoxesKeepTheTenLargestFaces) {
  EditListFaceData data;
  // Right edges run from 10 to 21 at equal height, so areas run from 100 to 210 and the faces with
  // right edges 10 and 11 drop out.
  for (int i = 0; i < 12; ++i) *data.add_faces() = Face(0, 0, 10 + i, 10, 100, 50);
  FaceBoundingBoxes boxes;
  ASSERT_TRUE(ComputeFaceBoundingBoxes(&boxes, data));
  ASSERT_EQ(boxes.num_faces, 10);
  const buffer_t& image = boxes.boxes->buffer;
  EXPECT_EQ(image.extent[0], 4);
  EXPECT_EQ(image.extent[1], 10);
  EXPECT_EQ(image.elem_size, 4);
  const float* rows = reinterpret_cast<const float*>(image.host);
  for (int r = 0; r < 10; ++r) {
    // Row 0 holds the largest face, with right edge 21 / 100, and each later row is one pixel
    // narrower.
    EXPECT_EQ(rows[r * image.stride[1] + 2], (21.0f - r) / 100.0f);
    EXPECT_EQ(rows[r * image.stride[1] + 3], 10.0f / 50.0f);
  }

  EditListFaceData three;
  for (int i = 0; i < 3; ++i) *three.add_faces() = Face(i, 0, 10, 10, 100, 100);
  ASSERT_TRUE(ComputeFaceBoundingBoxes(&boxes, three));
  ASSERT_EQ(boxes.num_faces, 3);
  for (int r = 0; r < 3; ++r) {
    const buffer_t& b = boxes.boxes->buffer;
    EXPECT_EQ(reinterpret_cast<const float*>(b.host)[r * b.stride[1]], r / 100.0f);
  }

  // Areas of boxes from stored edit lists exceed 32 bits: the widest box
  // (2^31 - 1 by 2) still ranks first among eleven.
  EditListFaceData huge;
  for (int i = 0; i < 10; ++i) *huge.add_faces() = Face(0, 0, 1000, 1000, 100, 100);
  *huge.add_faces() = Face(-1, 0, INT32_MAX - 1, 2, 100, 100);
  ASSERT_TRUE(ComputeFaceBoundingBoxes(&boxes, huge));
  ASSERT_EQ(boxes.num_faces, 10);
  // Only the widest face has a left edge of -1, so this value in row 0 proves that it ranked
  // first.
  EXPECT_EQ(reinterpret_cast<const float*>(boxes.boxes->buffer.host)[0], -1.0f / 100.0f);

  ASSERT_TRUE(ComputeFaceBoundingBoxes(&boxes, EditListFaceData()));
  EXPECT_EQ(boxes.num_faces, 0);
  EXPECT_EQ(boxes.boxes->buffer.extent[0], 1);
  EXPECT_EQ(boxes.boxes->buffer.elem_size, 1);
}

}  // namespace
