// FaceDetectionMultiThreads: finds the faces of every picture of a collage on
// a pool of worker threads and stores them in each picture's face data, in
// pixels of the picture. Each worker thread keeps one copy of the model bytes
// for all the pictures it handles.
#ifndef EDITOR_COLLAGE_FACE_DETECTION_MULTI_THREADS_H_
#define EDITOR_COLLAGE_FACE_DETECTION_MULTI_THREADS_H_

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "editor/base/mutex.h"
#include "editor/collage/collage_layout.h"
#include "editor/core/buffer_t.h"
#include "editor/face/face_detector.h"

namespace orrimo_editing_collage {

class FaceDetectionMultiThreads {
 public:
  FaceDetectionMultiThreads();
  FaceDetectionMultiThreads(const FaceDetectionMultiThreads&) = delete;
  FaceDetectionMultiThreads& operator=(const FaceDetectionMultiThreads&) = delete;
  ~FaceDetectionMultiThreads();

  // Detects on copies of the pictures whose longer side is |max_size|, with
  // |model| as the face module, on |num_threads| threads (0 means 1), and
  // returns when every picture is done. False when any picture failed; the
  // others have their faces either way. |pictures| is required.
  bool DetectFaces(const std::string& model, int32_t max_size, bool store_3d_landmarks,
                   int32_t num_threads, const CollagePictures* pictures);

 private:
  // One picture's job, on a worker thread.
  void DetectFacesInPhoto(const std::string& model, const buffer_t& picture, int32_t max_size,
                          bool store_3d_landmarks,
                          orrimo_editing_filters::EditListFaceData* face_data,
                          std::atomic<bool>* success);
  // The calling thread's model data, made from |model| on its first use.
  const FaceModuleData& ModuleDataOfThisThread(const std::string& model);

  Mutex mutex_;
  // Guarded by mutex_; an entry is read only by the thread it belongs to.
  std::unordered_map<pthread_t, std::unique_ptr<FaceModuleData>> module_data_;
};

}  // namespace orrimo_editing_collage

#endif  // EDITOR_COLLAGE_FACE_DETECTION_MULTI_THREADS_H_
