// FillInFaceData on several threads at once over the synthetic face model,
// each thread with detectors of its own. The threads are released together
// into their first call, so their first Inits race for the vision library's
// one-time set-up; ctest runs the case in a fresh process, where nothing has
// set the library up before. Also run under ThreadSanitizer.
#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "editor/face/fill_in_face_data.h"
#include "editor/face/interleaved_picture.h"
#include "editor/face/synthetic_face.h"
#include "gtest/gtest.h"

namespace {

using orrimo_editing_filters::EditListFaceData;

TEST(FillInFaceDataThreadsTest, FourThreadsWithRacingFirstInits) {
  FaceModuleData model;
  model.face_module = synthetic_face::CommittedModel();
  ASSERT_FALSE(model.face_module.empty());

  // A 3-channel picture with two patterns; the copy is the picture itself.
  constexpr int32_t kWidth = 200, kHeight = 160;
  std::vector<uint8_t> pixels =
      synthetic_face::PlantedPicture(kWidth, kHeight, 3, 120, {{20, 30, 60}, {120, 60, 30}});
  const buffer_t picture = InterleavedPicture(pixels.data(), kWidth, kHeight, 3);

  constexpr int kThreads = 4;
  constexpr int kCallsPerThread = 3;
  std::mutex mutex;
  std::condition_variable start;
  bool go = false;
  std::vector<std::vector<EditListFaceData>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        start.wait(lock, [&] { return go; });
      }
      for (int i = 0; i < kCallsPerThread; ++i) {
        EditListFaceData face_data;
        if (!FillInFaceData(model, picture, kWidth, FaceDetector::Options(), &face_data)) {
          face_data.set_image_width(-1);  // marks the failure
        }
        results[t].push_back(face_data);
      }
    });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  start.notify_all();
  for (std::thread& thread : threads) thread.join();

  const EditListFaceData& first = results[0][0];
  EXPECT_EQ(first.image_width(), kWidth);
  EXPECT_EQ(first.faces_size(), 2);
  for (int t = 0; t < kThreads; ++t) {
    for (const EditListFaceData& face_data : results[t]) {
      EXPECT_EQ(face_data.SerializeAsString(), first.SerializeAsString()) << "thread " << t;
    }
  }
}

}  // namespace
