#include "editor/face/face_detector.h"

#include "editor/base/logging.h"
#include "editor/base/mutex.h"

namespace {

Mutex& FactoryMutex() {
  static Mutex* mutex = new Mutex;
  return *mutex;
}

face_detector_internal::Factory& InstalledFactory() {
  static face_detector_internal::Factory* factory = new face_detector_internal::Factory;
  return *factory;
}

}  // namespace

FaceDetector::FaceDetector() = default;

FaceDetector::~FaceDetector() = default;

void FaceDetector::Init(const FaceModuleData& module_data, const Options& options) {
  initialized_ = false;
  has_converter_ = false;
  options_ = options;
  if (module_data.face_module.empty()) {
    LOG(ERROR) << "Face detection not possible due to missing face module.";
    return;
  }
  has_converter_ = !module_data.converter.empty();
  initialized_ = true;
}

bool FaceDetector::DetectFaces(const uint8_t* rgb, int32_t width, int32_t height,
                               std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                               std::vector<int32_t>* track_ids,
                               std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                               double time) {
  CHECK(faces != nullptr);
  if (!initialized_) {
    LOG(ERROR) << "FaceDetector not initialized. Cannot detect or track faces.";
    return false;
  }
  faces->clear();
  if (track_ids != nullptr) track_ids->clear();
  if (templates != nullptr) {
    templates->clear();
    if (!has_converter_) {
      LOG(ERROR) << "Converter module not initialized but templates requested.";
      return false;
    }
  }
  return true;
}

std::unique_ptr<FaceDetector> NewFaceDetector() {
  face_detector_internal::Factory factory;
  {
    MutexLock lock(&FactoryMutex());
    factory = InstalledFactory();
  }
  if (factory) return factory();
  return std::make_unique<FaceDetector>();
}

namespace face_detector_internal {

void SetFactoryForTesting(Factory factory) {
  MutexLock lock(&FactoryMutex());
  InstalledFactory() = std::move(factory);
}

}  // namespace face_detector_internal
