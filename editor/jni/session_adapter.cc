/*
 * Runs face detection for an editing session by translating the finder's options into the
 * detector's own, then passing them with the stored face models to FillInFaceData, whose result is
 * returned as it is.
 */
#include "editor/jni/session_adapter.h"

#include "editor/face/fill_in_face_data.h"

namespace orrimo_editing_mobile_jni {

bool ModuleFaceFinder::FindFaces(const buffer_t& image, int32_t long_side,
                                 const orrimo_editing_mobile::FaceFinderOptions& options,
                                 orrimo_editing_filters::EditListFaceData* faces) const {
  // The fields are copied one by one, so a new finder option reaches the detector only once it is
  // assigned here too.
  FaceDetector::Options detector_options;
  detector_options.store_3d_landmarks = options.store_3d_landmarks;
  detector_options.min_face_confidence = options.min_face_confidence;
  detector_options.min_landmark_confidence = options.min_landmark_confidence;
  detector_options.min_face_size = options.min_face_size;
  detector_options.max_face_size = options.max_face_size;
  detector_options.roll = options.roll;
  detector_options.track_quality = options.track_quality;
  detector_options.track_smoothness = options.track_smoothness;
  return FillInFaceData(module_data_, image, long_side, detector_options, faces);
}

}  // namespace orrimo_editing_mobile_jni
