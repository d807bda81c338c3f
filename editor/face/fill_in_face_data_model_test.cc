// FillInFaceData end to end over the synthetic face model: the model bytes
// read by the vision library's module interface, real detection over the
// scaled copy of a picture with planted patterns.
#include <stdint.h>

#include <string>
#include <vector>

#include "editor/face/fill_in_face_data.h"
#include "editor/face/interleaved_picture.h"
#include "editor/face/synthetic_face.h"
#include "gtest/gtest.h"

namespace {

using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;

using synthetic_face::Box;

// A 4-channel interleaved picture of one grey with the patterns planted.
struct Picture {
  Picture(int32_t width, int32_t height, const std::vector<Box>& boxes)
      : bytes(synthetic_face::PlantedPicture(width, height, 4, 120, boxes)),
        buffer(InterleavedPicture(bytes.data(), width, height, 4)) {}
  std::vector<uint8_t> bytes;
  buffer_t buffer;
};

FaceModuleData Model() {
  FaceModuleData data;
  data.face_module = synthetic_face::CommittedModel();
  return data;
}

// The face whose detector box lies within a pixel of the planted box, scaled
// to the copy by (sx, sy); null when there is none.
const CompactFaceParams* FaceAt(const EditListFaceData& data, const Box& b, double sx, double sy) {
  for (const CompactFaceParams& face : data.faces()) {
    const auto& p1 = face.detection_box().point1();
    const auto& p2 = face.detection_box().point2();
    if (synthetic_face::Near(b, p1.x(), p1.y(), p2.x(), p2.y(), sx, sy)) return &face;
  }
  return nullptr;
}

TEST(FillInFaceDataModelTest, OneFacePerPlantedPatternInPixelsOfTheCopy) {
  // The 333 x 1000 picture is searched in a 166 x 500 copy, where the
  // patterns are 30 and 60 pixels wide.
  const std::vector<Box> both = {{40, 80, 60}, {120, 520, 120}};
  const double sx = 166.0 / 333, sy = 0.5;
  struct Case {
    const char* name;
    std::vector<Box> planted;
    float min_face_size;
    std::vector<Box> expected;
  } cases[] = {
      {"both", both, 20, both},
      {"small one below the minimum size", both, 40, {both[1]}},
      {"blank", {}, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(333, 1000, c.planted);
    FaceDetector::Options options;
    options.min_face_size = c.min_face_size;
    EditListFaceData data;
    data.add_faces();  // an earlier result is replaced
    ASSERT_TRUE(FillInFaceData(Model(), picture.buffer, 500, options, &data));
    EXPECT_EQ(data.image_width(), 166);
    EXPECT_EQ(data.image_height(), 500);
    ASSERT_EQ(data.faces_size(), static_cast<int>(c.expected.size()));
    for (const Box& b : c.expected) {
      const CompactFaceParams* face = FaceAt(data, b, sx, sy);
      ASSERT_NE(face, nullptr) << "no face at " << b.x << ", " << b.y;
      EXPECT_EQ(face->image_width(), 166);
      EXPECT_EQ(face->image_height(), 500);
      // (act + 1) / 2 of an accepted detection.
      EXPECT_GT(face->detection_confidence(), 0.5f);
      EXPECT_LT(face->detection_confidence(), 1.0f);
      // The finder reports an upright, frontal pose.
      ASSERT_TRUE(face->has_roll() && face->has_pan() && face->has_tilt());
      EXPECT_EQ(face->roll(), 0.0f);
      EXPECT_EQ(face->pan(), 0.0f);
      EXPECT_EQ(face->tilt(), 0.0f);
      // A face module alone gives no landmarks and no classifier scores.
      EXPECT_FALSE(face->has_landmark_box());
      EXPECT_EQ(face->landmarks_size(), 0);
      EXPECT_FALSE(face->has_landmark_confidence());
      EXPECT_FALSE(face->has_age() || face->has_joy() || face->has_quality());
    }
  }
}

}  // namespace
