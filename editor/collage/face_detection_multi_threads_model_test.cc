// FaceDetectionMultiThreads over the synthetic face model: real detection on
// the worker threads, the same faces on any number of them.
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor/collage/collage_testing.h"
#include "editor/collage/face_detection_multi_threads.h"
#include "editor/face/synthetic_face.h"
#include "gtest/gtest.h"

namespace orrimo_editing_collage {
namespace {

using testing_util::MakePicture;

// A pattern box in pixels of a picture's 500-pixel detection copy.
struct CopyBox {
  int32_t x, y, side;
};

struct Sample {
  int32_t width, height;
  std::vector<CopyBox> faces;
};

// Pictures whose copies at 500 hold patterns of the sides the model finds,
// planted at the picture's own scale.
const Sample kSamples[] = {
    {1000, 1000, {{20, 40, 30}, {300, 200, 60}}},
    {750, 500, {{100, 100, 60}}},
    {1500, 600, {{400, 20, 30}, {40, 100, 60}}},
    {500, 250, {}},
};

CollagePictures Pictures() {
  CollagePictures pictures;
  for (int i = 0; i < 8; ++i) {
    const Sample& s = kSamples[i % 4];
    pictures.push_back(MakePicture(s.width, s.height, {90, 110, 130, 255}));
    const buffer_t& b = pictures.back()->pixels.buffer;
    const double f = std::max(s.width, s.height) / 500.0;
    for (const CopyBox& c : s.faces) {
      synthetic_face::Plant(b.host, s.width, s.height, 4, b.stride[1],
                            static_cast<int32_t>(c.x * f), static_cast<int32_t>(c.y * f),
                            static_cast<int32_t>(c.side * f));
    }
  }
  return pictures;
}

TEST(FaceDetectionMultiThreadsModelTest, EveryPictureGetsItsFacesOnAnyNumberOfThreads) {
  const std::string model = synthetic_face::CommittedModel();
  ASSERT_FALSE(model.empty());
  std::vector<std::string> first;
  for (int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    CollagePictures pictures = Pictures();
    FaceDetectionMultiThreads detection;
    ASSERT_TRUE(detection.DetectFaces(model, 500, false, threads, &pictures));
    std::vector<std::string> results;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const Sample& s = kSamples[i % 4];
      const auto& data = pictures[i]->face_data;
      EXPECT_EQ(data.image_width(), s.width);
      EXPECT_EQ(data.image_height(), s.height);
      ASSERT_EQ(data.faces_size(), static_cast<int>(s.faces.size())) << i;
      // In picture pixels: a pixel of the copy is f pixels here.
      const double f = std::max(s.width, s.height) / 500.0;
      for (const CopyBox& c : s.faces) {
        bool seen = false;
        for (const auto& face : data.faces()) {
          const auto& box = face.detection_box();
          seen |= std::abs(box.point1().x() - c.x * f) <= f + 1 &&
                  std::abs(box.point1().y() - c.y * f) <= f + 1 &&
                  std::abs(box.point2().x() - (c.x + c.side) * f) <= f + 1 &&
                  std::abs(box.point2().y() - (c.y + c.side) * f) <= f + 1;
        }
        EXPECT_TRUE(seen) << "picture " << i << ": no face at " << c.x << ", " << c.y;
      }
      results.push_back(data.SerializeAsString());
    }
    if (threads == 1) {
      first = results;
    } else {
      EXPECT_EQ(results, first);
    }
  }
}

}  // namespace
}  // namespace orrimo_editing_collage
