// The session's analysis over the face bridge: the installed models reach
// FillInFaceData with the low-resolution image and the session's roll range,
// and the faces come back in that image's pixels.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "editor/core/edit_processor.h"
#include "editor/core/testing/native_log_capture.h"
#include "editor/face/fake_face_detector.h"
#include "editor/face/fill_in_face_data.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_core::CompactFaceParams;

// Runs whole analyses with installed face models against a scoped fake of the detector. One test
// records what reaches the detector and follows the returned face into the edit list; the other
// checks that unusable and removed models fail the analysis with different log lines. The
// fixture's teardown removes the process-wide models, so one test's models don't reach the next.
std::unique_ptr<PixelBytes> Picture(int width, int height) {
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  EXPECT_TRUE(picture->InitFromDimensions(width, height, 3, 1, 32));
  buffer_t& b = picture->buffer;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] =
            static_cast<uint8_t>(60 + (x * 5 + y * 3 + c * 40) % 150);
      }
    }
  }
  return picture;
}

std::unique_ptr<FaceModuleData> Models(const char* face_module) {
  auto models = std::make_unique<FaceModuleData>();
  models->face_module = face_module;
  return models;
}

class EditProcessorFaceModelsTest : public ::testing::Test {
 protected:
  void TearDown() override { EditProcessor::SetFaceModuleData(nullptr); }
};

TEST_F(EditProcessorFaceModelsTest, FacesOfTheLowResolutionImage) {
  // The fake's callback writes to these by reference, so they are declared first and outlive it.
  int detected_width = 0, detected_height = 0;
  ScopedFakeFaceDetector fake(
      [&](const uint8_t*, int32_t width, int32_t height, std::vector<CompactFaceParams>* faces) {
        detected_width = width;
        detected_height = height;
        CompactFaceParams face;
        face.set_image_width(width);
        face.set_image_height(height);
        face.mutable_detection_box()->mutable_point1()->set_x(100);
        face.mutable_detection_box()->mutable_point1()->set_y(50);
        face.mutable_detection_box()->mutable_point2()->set_x(300);
        face.mutable_detection_box()->mutable_point2()->set_y(250);
        face.set_detection_confidence(0.8f);
        faces->push_back(face);
        return true;
      });
  EditProcessor::SetFaceModuleData(Models("face module bytes"));

  std::unique_ptr<PixelBytes> picture = Picture(1000, 500);
  EditProcessor session;
  ASSERT_TRUE(session.Initialize(picture->buffer));
  // Comes after Initialize, which puts the setting back to off; the 180 degree roll range checked
  // below depends on it.
  session.SetAutoOrientationEnabled(true);
  ASSERT_TRUE(session.ComputeEditingData());

  // The detector gets the low-resolution image, not the picture: 1000 x 500 is scaled by 800 /
  // 1000, which gives 800 x 400.
  EXPECT_EQ(detected_width, 800);
  EXPECT_EQ(detected_height, 400);
  EXPECT_EQ(fake.last_module_data().face_module, "face module bytes");
  EXPECT_EQ(fake.last_options().roll, 180.0f);
  EXPECT_FALSE(fake.last_options().store_3d_landmarks);
  EXPECT_EQ(fake.last_options().min_face_size, 20.0f);

  orrimo_editing_filters::EditList list;
  ASSERT_TRUE(session.GetEditList(&list));
  const orrimo_editing_filters::EditListFaceData& faces = list.data().face_data();
  EXPECT_EQ(faces.image_width(), 800);
  EXPECT_EQ(faces.image_height(), 400);
  ASSERT_EQ(faces.faces_size(), 1);
  // The box corner comes back as the fake gave it, in pixels of the 800 x 400 image, not scaled up
  // to the picture.
  EXPECT_EQ(faces.faces(0).detection_box().point2().x(), 300);
}

TEST_F(EditProcessorFaceModelsTest, ModelsWithoutDetectorOrLandmarkerFailTheAnalysis) {
  // An empty module still installs a finder, so the session gets past its own check for models and
  // FillInFaceData is the one to refuse.
  EditProcessor::SetFaceModuleData(Models(""));
  std::unique_ptr<PixelBytes> picture = Picture(200, 100);
  EditProcessor session;
  ASSERT_TRUE(session.Initialize(picture->buffer));
  testing::NativeLogCapture log;
  EXPECT_FALSE(session.ComputeEditingData());
  EXPECT_TRUE(log.Contains("FillInFaceData: module_data is not valid."));
  EXPECT_TRUE(log.Contains("ComputeEditingData: FillInFaceData failed."));

  // Removing the models is the same as never installing them.
  EditProcessor::SetFaceModuleData(nullptr);
  // The failed run kept the low-resolution image, so this one gets as far as the missing finder.
  EXPECT_FALSE(session.ComputeEditingData());
  EXPECT_TRUE(log.Contains("ComputeEditingData: Face module data is not set yet."));
}

}  // namespace
}  // namespace orrimo_editing_mobile
