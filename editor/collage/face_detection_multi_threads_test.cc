/*
 * Tests run the detection with a fake detector in place of the model, so expected boxes and
 * confidences follow from the size and colour of each picture. They cover equal results on
 * different thread counts, scaling back to picture pixels, and failures that stay with their own
 * picture. The last test runs detection and collage drawing on two caller threads at once. The
 * fake is a scoped object, created before the first detection in each test.
 */
#include "editor/collage/face_detection_multi_threads.h"

#include <pthread.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/collage/collage_engine.h"
#include "editor/collage/collage_testing.h"
#include "editor/face/fake_face_detector.h"
#include "gtest/gtest.h"

namespace orrimo_editing_collage {
namespace {

using orrimo_editing_core::CompactFaceParams;
using testing_util::MakePicture;
using testing_util::NativeLog;
using testing_util::TestClient;

// The faces the double finds in a detection copy: one face whose box is the
// middle quarter of the copy, confidence from the red of its first pixel, and
// a second one for green pictures (green above 128).
bool FacesOfPicture(const uint8_t* rgb, int32_t width, int32_t height,
                    std::vector<CompactFaceParams>* faces) {
  // Integer division sets the corners: an 800 x 400 copy gives (200, 100) to (600, 300).
  CompactFaceParams face;
  face.mutable_detection_box()->mutable_point1()->set_x(width / 4);
  face.mutable_detection_box()->mutable_point1()->set_y(height / 4);
  face.mutable_detection_box()->mutable_point2()->set_x(width * 3 / 4);
  face.mutable_detection_box()->mutable_point2()->set_y(height * 3 / 4);
  face.set_image_width(width);
  face.set_image_height(height);
  face.set_detection_confidence(rgb[0] / 255.0f);
  faces->push_back(face);
  // The second face reuses the first one and moves only its first corner to the origin, so the far
  // corner, image size and confidence are the same in both.
  if (rgb[1] > 128) {
    face.mutable_detection_box()->mutable_point1()->set_x(0);
    face.mutable_detection_box()->mutable_point1()->set_y(0);
    faces->push_back(face);
  }
  return true;
}

// Red is 30 * i, from 0 to 210, so the confidences differ from picture to picture and a swapped
// result would show. Green is 200 for pictures 0, 3 and 6, which therefore get two faces, and 50
// for the rest. The sizes mix landscape, portrait and square, with longer sides both above and
// below the 800 used as max_size.
CollagePictures SomePictures() {
  const int32_t sizes[][2] = {{2000, 1000}, {640, 480},  {480, 640}, {1000, 1000},
                              {300, 900},   {1200, 800}, {801, 799}, {512, 256}};
  CollagePictures pictures;
  for (int i = 0; i < 8; ++i) {
    pictures.push_back(MakePicture(
        sizes[i][0], sizes[i][1],
        {static_cast<uint8_t>(30 * i), static_cast<uint8_t>(i % 3 == 0 ? 200 : 50), 9, 255}));
    // Faces from an earlier detection are replaced.
    pictures.back()->face_data.add_faces()->set_detection_confidence(0.5f);
  }
  return pictures;
}

TEST(FaceDetectionMultiThreadsTest, SameFacesOnAnyNumberOfThreads) {
  ScopedFakeFaceDetector fake(FacesOfPicture);
  std::vector<std::string> first;
  for (int32_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    CollagePictures pictures = SomePictures();
    FaceDetectionMultiThreads detection;
    ASSERT_TRUE(detection.DetectFaces("model", 800, false, threads, &pictures));
    std::vector<std::string> results;
    for (const auto& picture : pictures) {
      const auto& data = picture->face_data;
      // In pixels of the picture itself.
      EXPECT_EQ(data.image_width(), picture->width);
      EXPECT_EQ(data.image_height(), picture->height);
      // The face added by SomePictures would raise the count to 2 or 3 if detection appended
      // instead of replacing.
      ASSERT_EQ(data.faces_size(), picture->pixels.buffer.host[1] > 128 ? 2 : 1);
      const auto& face = data.faces(0);
      EXPECT_EQ(face.image_width(), picture->width);
      EXPECT_EQ(face.image_height(), picture->height);
      // The slack covers rounding in the copy: for the 2000-pixel picture at 800, one copy pixel
      // is 2.5 picture pixels, and the allowed error is 2000 / 100 + 2 = 22.
      EXPECT_NEAR(face.detection_box().point1().x(), picture->width / 4, picture->width / 100 + 2);
      EXPECT_NEAR(face.detection_box().point2().y(), picture->height * 3 / 4,
                  picture->height / 100 + 2);
      EXPECT_FLOAT_EQ(face.detection_confidence(), picture->pixels.buffer.host[0] / 255.0f);
      results.push_back(data.SerializeAsString());
    }
    // The single-threaded run must stay first in the list, because its serialized faces are the
    // reference for the runs with 2 and 8 threads.
    if (threads == 1) {
      first = results;
    } else {
      EXPECT_EQ(results, first);
    }
    EXPECT_EQ(fake.last_module_data().face_module, "model");
    // DetectFaces sets only store_3d_landmarks, so this checks an option value that the caller
    // never passes.
    EXPECT_EQ(fake.last_options().roll, 45.0f);
  }
}

TEST(FaceDetectionMultiThreadsTest, BoxesAreScaledBackToThePicture) {
  // A corner found at (100, 40) in the 800 x 400 copy of a 2000 x 1000 picture.
  ScopedFakeFaceDetector fake(
      [](const uint8_t*, int32_t width, int32_t height, std::vector<CompactFaceParams>* faces) {
        CompactFaceParams face;
        face.mutable_detection_box()->mutable_point1()->set_x(100);
        face.mutable_detection_box()->mutable_point1()->set_y(40);
        face.mutable_detection_box()->mutable_point2()->set_x(300);
        face.mutable_detection_box()->mutable_point2()->set_y(240);
        face.set_image_width(width);
        face.set_image_height(height);
        faces->push_back(face);
        return true;
      });
  CollagePictures pictures;
  pictures.push_back(MakePicture(2000, 1000));
  FaceDetectionMultiThreads detection;
  ASSERT_TRUE(detection.DetectFaces("model", 800, true, 2, &pictures));
  const auto& data = pictures[0]->face_data;
  EXPECT_EQ(data.image_width(), 2000);
  EXPECT_EQ(data.image_height(), 1000);
  ASSERT_EQ(data.faces_size(), 1);
  // The factor is 2000 / 800 = 2.5, so 100 becomes 250, 40 becomes 100, 300 becomes 750 and 240
  // becomes 600.
  EXPECT_EQ(data.faces(0).detection_box().point1().x(), 250);
  EXPECT_EQ(data.faces(0).detection_box().point1().y(), 100);
  EXPECT_EQ(data.faces(0).detection_box().point2().x(), 750);
  EXPECT_EQ(data.faces(0).detection_box().point2().y(), 600);
  EXPECT_TRUE(fake.last_options().store_3d_landmarks);
}

TEST(FaceDetectionMultiThreadsTest, AFailedPictureFailsTheCallButNotTheOthers) {
  ScopedFakeFaceDetector fake(
      [](const uint8_t* rgb, int32_t width, int32_t height, std::vector<CompactFaceParams>* faces) {
        // Red 13 marks the picture that throws. The reds of SomePictures are multiples of 30, so
        // no other picture there can trigger it.
        if (rgb[0] == 13) throw std::runtime_error("vision failure");
        return FacesOfPicture(rgb, width, height, faces);
      });
  CollagePictures pictures = SomePictures();
  // Both replacements are made without the face that SomePictures adds, so the zero counts checked
  // below mean that the failed jobs wrote no faces.
  pictures[2] = MakePicture(640, 480);
  pictures[2]->pixels.buffer.extent[0] = 0;  // a buffer of width 0
  pictures[5] = MakePicture(300, 200, {13, 0, 0, 255});
  NativeLog log;
  FaceDetectionMultiThreads detection;
  EXPECT_FALSE(detection.DetectFaces("model", 500, false, 4, &pictures));
  EXPECT_NE(log.text().find("FillInFaceData: image width or height is invalid."),
            std::string::npos);
  EXPECT_NE(log.text().find("Face detection failed: vision failure"), std::string::npos);
  // These are all the indices except 2 and 5, the two pictures made to fail.
  for (int i : {0, 1, 3, 4, 6, 7}) {
    EXPECT_EQ(pictures[i]->face_data.image_width(), pictures[i]->width) << i;
    EXPECT_GE(pictures[i]->face_data.faces_size(), 1) << i;
  }
  // The failed pictures keep what they had.
  EXPECT_EQ(pictures[2]->face_data.faces_size(), 0);
  EXPECT_EQ(pictures[5]->face_data.faces_size(), 0);

  // Without a face module every picture fails, also on threads that handled
  // pictures of an earlier call with another model.
  CollagePictures more = SomePictures();
  EXPECT_FALSE(detection.DetectFaces("", 500, false, 2, &more));
  CollagePictures none;
  // An empty collage succeeds before any pool is made.
  EXPECT_TRUE(detection.DetectFaces("model", 500, false, 2, &none));
}

// Detection, then collages, on two caller threads at once: each collage draws
// on its own pool of four threads into its own canvas, and the two share the
// XMP toolkit.
TEST(CollageThreadsTest, TwoCollagesAtOnce) {
  // One fake serves both threads, so it has to outlive them; they are joined before it leaves
  // scope.
  ScopedFakeFaceDetector fake(FacesOfPicture);
  struct Job {
    // Each job owns its pictures, since detection writes into their face data.
    CollagePictures pictures = SomePictures();
    bool detected = false;
    std::string jpeg;
    std::string error;
  } jobs[2];
  // The lambda captures nothing, which lets it convert to the plain function pointer that
  // pthread_create takes; its state arrives through arg.
  auto run = [](void* arg) -> void* {
    Job* job = static_cast<Job*>(arg);
    FaceDetectionMultiThreads detection;
    job->detected = detection.DetectFaces("model", 800, false, 3, &job->pictures);
    TestClient client(&job->pictures, 640, 480);
    CollageEngine engine;
    // DetectFaces has waited for its workers by now, so no job is still writing face data while
    // the collage is drawn.
    job->jpeg = engine.CreateCollage(job->pictures, &client);
    job->error = client.error;
    return nullptr;
  };
  pthread_t threads[2];
  for (int i = 0; i < 2; ++i) ASSERT_EQ(pthread_create(&threads[i], nullptr, run, &jobs[i]), 0);
  // The results in jobs are read only after both joins, and the checks on them run on the test's
  // own thread.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  for (const Job& job : jobs) {
    EXPECT_TRUE(job.detected);
    EXPECT_EQ(job.error, "");
    EXPECT_FALSE(job.jpeg.empty());
  }
  // Both jobs start from equal pictures, so any state leaking from one collage into the other
  // would show as differing bytes.
  EXPECT_EQ(jobs[0].jpeg, jobs[1].jpeg);
}

}  // namespace
}  // namespace orrimo_editing_collage
