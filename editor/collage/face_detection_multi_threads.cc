/*
 * Runs one face detection job for each picture on a pool that lives only for the call, and folds
 * the results into one shared flag. Each job looks up the model bytes of its own thread under the
 * mutex, detects on a reduced copy, then scales the faces to picture pixels. The model map stays
 * with the object, so later calls find the entries of earlier ones.
 */
#include "editor/collage/face_detection_multi_threads.h"

#include <exception>

#include "editor/base/callback.h"
#include "editor/base/logging.h"
#include "editor/base/thread_pool.h"
#include "editor/core/face_utils.h"
#include "editor/face/fill_in_face_data.h"

namespace orrimo_editing_collage {

FaceDetectionMultiThreads::FaceDetectionMultiThreads() = default;

FaceDetectionMultiThreads::~FaceDetectionMultiThreads() = default;

bool FaceDetectionMultiThreads::DetectFaces(const std::string& model, int32_t max_size,
                                            bool store_3d_landmarks, int32_t num_threads,
                                            const CollagePictures* pictures) {
  CHECK(pictures != nullptr);
  // Declared outside the pool's block because the jobs hold its address until the pool has ended.
  std::atomic<bool> success(true);
  if (pictures->empty()) return true;
  {
    ThreadPool pool(num_threads);
    pool.StartWorkers();
    for (const std::unique_ptr<CollagePicture>& picture : *pictures) {
      CHECK(picture != nullptr);
      pool.Add(NewCallback(this, &FaceDetectionMultiThreads::DetectFacesInPhoto, model,
                           picture->pixels.buffer, max_size, store_3d_landmarks,
                           &picture->face_data, &success));
    }
    // The pool's end waits for every job.
  }
  return success.load();
}

const FaceModuleData& FaceDetectionMultiThreads::ModuleDataOfThisThread(const std::string& model) {
  MutexLock lock(&mutex_);
  std::unique_ptr<FaceModuleData>& entry = module_data_[pthread_self()];
  // A thread of an earlier pool may have left its id here with other bytes.
  if (entry == nullptr || entry->face_module != model) {
    entry = std::make_unique<FaceModuleData>();
    entry->face_module = model;
  }
  // The reference stays good after the lock is released: the map holds pointers, so inserts by
  // other threads don't move this data.
  return *entry;
}

void FaceDetectionMultiThreads::DetectFacesInPhoto(
    const std::string& model, const buffer_t& picture, int32_t max_size, bool store_3d_landmarks,
    orrimo_editing_filters::EditListFaceData* face_data, std::atomic<bool>* success) {
  const FaceModuleData& module_data = ModuleDataOfThisThread(model);
  FaceDetector::Options options;
  options.store_3d_landmarks = store_3d_landmarks;
  bool ok;
  // A worker thread has nobody to hand an exception to: it fails this picture.
  try {
    // Scaling runs only after a successful detection, as it works on the faces just written.
    ok = FillInFaceData(module_data, picture, max_size, options, face_data) &&
         ScaleFaces(picture.extent[0], picture.extent[1], face_data);
  } catch (const std::exception& e) {
    LOG(ERROR) << "Face detection failed: " << e.what();
    ok = false;
  } catch (...) {
    LOG(ERROR) << "Face detection failed.";
    ok = false;
  }
  // Jobs only ever store false, so a later success can't hide an earlier failure.
  if (!ok) success->store(false);
}

}  // namespace orrimo_editing_collage
