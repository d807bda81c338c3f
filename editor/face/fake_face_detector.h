// Test double of FaceDetector: while a ScopedFakeFaceDetector lives, every
// detector NewFaceDetector makes answers DetectFaces through the given function
// of the picture, and the last Init's model bytes and options are recorded.
// The double loads no module: it keeps the detector's checks over the model
// bytes (a face module must be given, templates need converter bytes), so any
// placeholder bytes do. Only tests include this header.
#ifndef EDITOR_FACE_FAKE_FACE_DETECTOR_H_
#define EDITOR_FACE_FAKE_FACE_DETECTOR_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "editor/base/mutex.h"
#include "editor/face/face_detector.h"

class ScopedFakeFaceDetector {
 public:
  // Fills |faces| for a picture; the result is DetectFaces's result.
  using DetectFunction = std::function<bool(const uint8_t* rgb, int32_t width, int32_t height,
                                            std::vector<orrimo_editing_core::CompactFaceParams>*)>;

  explicit ScopedFakeFaceDetector(DetectFunction detect) : detect_(std::move(detect)) {
    face_detector_internal::SetFactoryForTesting(
        [this]() -> std::unique_ptr<FaceDetector> { return std::make_unique<Detector>(this); });
  }
  ScopedFakeFaceDetector(const ScopedFakeFaceDetector&) = delete;
  ScopedFakeFaceDetector& operator=(const ScopedFakeFaceDetector&) = delete;
  ~ScopedFakeFaceDetector() { face_detector_internal::SetFactoryForTesting(nullptr); }

  // What the last Init received, and how many Init calls there were.
  FaceModuleData last_module_data() {
    MutexLock lock(&mutex_);
    return module_data_;
  }
  FaceDetector::Options last_options() {
    MutexLock lock(&mutex_);
    return options_;
  }
  int init_calls() {
    MutexLock lock(&mutex_);
    return init_calls_;
  }

 private:
  class Detector : public FaceDetector {
   public:
    explicit Detector(ScopedFakeFaceDetector* owner) : owner_(owner) {}

    void Init(const FaceModuleData& module_data, const Options& options) override {
      InitWithoutModules(module_data, options);
      MutexLock lock(&owner_->mutex_);
      owner_->module_data_ = module_data;
      owner_->options_ = options;
      ++owner_->init_calls_;
    }

    bool DetectFaces(const uint8_t* rgb, int32_t width, int32_t height,
                     std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                     std::vector<int32_t>* track_ids,
                     std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                     double /*time*/) override {
      if (!CheckDetectArguments(faces, track_ids, templates)) return false;
      return owner_->detect_(rgb, width, height, faces);
    }

   private:
    ScopedFakeFaceDetector* const owner_;
  };

  const DetectFunction detect_;
  Mutex mutex_;
  FaceModuleData module_data_;
  FaceDetector::Options options_;
  int init_calls_ = 0;
};

#endif  // EDITOR_FACE_FAKE_FACE_DETECTOR_H_
