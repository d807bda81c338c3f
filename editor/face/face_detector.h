// FaceDetector, the editor's face detector, and FaceModuleData, the model
// bytes it is initialised from. A detector runs over an 8-bit RGB picture and
// turns every face it accepts into one CompactFaceParams record.
//
// Until the detection modules over the vision library land, this detector
// loads no module: Init checks the model bytes as the real detector does, and
// DetectFaces checks its arguments and finds no faces. Tests and callers that
// need faces install a detector of their own with
// face_detector_internal::SetFactoryForTesting; FillInFaceData makes its
// detectors with NewFaceDetector.
#ifndef EDITOR_FACE_FACE_DETECTOR_H_
#define EDITOR_FACE_FACE_DETECTOR_H_

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/schema/compact_face_params.pb.h"

// The serialized models of one detector; an empty buffer means that model is
// absent. The order of the members is the order of the model set.
struct FaceModuleData {
  std::string face_module;
  std::string landmarker;
  std::string converter;
  std::string relator;
  // The attribute classifiers.
  std::string age;
  std::string joy;
  std::string sorrow;
  std::string anger;
  std::string surprise;
  std::string glasses;
  std::string dark_glasses;
  std::string female;
  std::string beard;
  std::string mouth_open;
  std::string eyes_closed;
  std::string frontal_gaze;
  std::string under_exposed;
  std::string blurred;
  std::string headwear;
  std::string long_hair;
  std::string non_human;
  std::string quality;
};

class FaceDetector {
 public:
  struct Options {
    // Also write each landmark's 3D position.
    bool store_3d_landmarks = false;
    // Faces with a lower detector confidence are skipped.
    float min_face_confidence = 0.1f;
    // Landmark results with a lower confidence are ignored.
    float min_landmark_confidence = 0.1f;
    // The range of face sizes the face module searches.
    float min_face_size = 20.0f;
    float max_face_size = 1000.0f;
    // The roll range in degrees.
    float roll = 45.0f;
    // Settings of a tracking face module.
    float track_quality = 0.5f;
    float track_smoothness = 0.1f;
  };

  FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;
  virtual ~FaceDetector();

  // Loads the models; may be called again, and every call starts from
  // scratch. Without a face module the detector stays uninitialised (logged).
  virtual void Init(const FaceModuleData& module_data, const Options& options);

  // Finds the faces of |rgb| (interleaved, rows of exactly 3 x width bytes)
  // and replaces |faces| by them. |track_ids| and |templates| are optional
  // outputs, emptied first. |time| is the picture's acquisition time. False
  // when the detector is not initialised or templates are asked for without a
  // converter; true otherwise, also when no face was found.
  virtual bool DetectFaces(const uint8_t* rgb, int32_t width, int32_t height,
                           std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                           std::vector<int32_t>* track_ids,
                           std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                           double time);

  bool initialized() const { return initialized_; }
  const Options& options() const { return options_; }

 private:
  bool initialized_ = false;
  bool has_converter_ = false;
  Options options_;
};

// A new, uninitialised detector: a FaceDetector, or what the installed factory makes.
std::unique_ptr<FaceDetector> NewFaceDetector();

namespace face_detector_internal {

using Factory = std::function<std::unique_ptr<FaceDetector>()>;

// Makes NewFaceDetector use |factory| from now on; an empty factory restores
// the default. The factory may be called from several threads at once.
void SetFactoryForTesting(Factory factory);

}  // namespace face_detector_internal

#endif  // EDITOR_FACE_FACE_DETECTOR_H_
