// The session's face detection over the face bridge: the installed models
// and FillInFaceData.
#include <memory>
#include <utility>

#include "editor/core/edit_processor.h"
#include "editor/face/fill_in_face_data.h"

namespace orrimo_editing_mobile {
namespace {

// Adapts the face bridge to the session's FaceFinder interface. Installing models wraps them in a
// finder that becomes the process-wide one, and each detection copies the session's options field
// by field into the detector's own options before FillInFaceData does the work.
class FaceModuleFinder : public FaceFinder {
 public:
  explicit FaceModuleFinder(std::unique_ptr<FaceModuleData> models) : models_(std::move(models)) {}

  bool FindFaces(const buffer_t& image, int32_t long_side, const FaceFinderOptions& options,
                 orrimo_editing_filters::EditListFaceData* faces) const override {
    FaceDetector::Options detector;
    detector.store_3d_landmarks = options.store_3d_landmarks;
    detector.min_face_confidence = options.min_face_confidence;
    detector.min_landmark_confidence = options.min_landmark_confidence;
    detector.min_face_size = options.min_face_size;
    detector.max_face_size = options.max_face_size;
    detector.roll = options.roll;
    detector.track_quality = options.track_quality;
    detector.track_smoothness = options.track_smoothness;
    return FillInFaceData(*models_, image, long_side, detector, faces);
  }

 private:
  // Set once and only read by FindFaces, which several sessions may run at the same time.
  const std::unique_ptr<FaceModuleData> models_;
};

}  // namespace

void EditProcessor::SetFaceModuleData(std::unique_ptr<FaceModuleData> models) {
  // Null models must become a null finder rather than a finder around null, because FindFaces
  // dereferences models_ without a check.
  SetFaceFinder(models == nullptr ? nullptr
                                  : std::make_unique<FaceModuleFinder>(std::move(models)));
}

}  // namespace orrimo_editing_mobile
