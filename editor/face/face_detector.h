// FaceDetector, the editor's face detector, and FaceModuleData, the model
// bytes it is initialised from. The detector reads a face module and, when
// their bytes are given, a landmarker, a template converter, a relator and
// up to eighteen attribute classifiers through the vision library's public
// module interface (vtk_*). It runs them over an 8-bit RGB picture and turns
// every face it accepts into one CompactFaceParams record: detector box,
// confidence, landmarks, a face box fitted to the landmarks over a small 3D
// face model, pose angles, classifier scores and the picture's size.
//
// A detector belongs to one thread; the vision library's one-time set-up is
// the only process-wide step and runs once, whatever thread comes first.
// Errors the vision library throws are logged and turn into the detector's
// own failures (Init leaves it uninitialised, DetectFaces returns false), so
// no model record can end the process. FillInFaceData makes its detectors
// with NewFaceDetector; tests install detectors of their own with
// face_detector_internal::SetFactoryForTesting.
#ifndef EDITOR_FACE_FACE_DETECTOR_H_
#define EDITOR_FACE_FACE_DETECTOR_H_

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/schema/compact_face_params.pb.h"

class vtk_DCR;
class vtk_GeneralModule;
class vtk_Relator;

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
  // scratch. Without a face module, or when the vision library refuses a
  // model, the detector stays uninitialised (logged).
  virtual void Init(const FaceModuleData& module_data, const Options& options);

  // Finds the faces of |rgb| (interleaved, rows of exactly 3 x width bytes)
  // and replaces |faces| by them. |track_ids| and |templates| are optional
  // outputs, emptied first. |time| is the picture's acquisition time. False
  // when the detector is not initialised, templates are asked for without a
  // converter, a classifier fails or the vision library throws; true
  // otherwise, also when no face was found.
  virtual bool DetectFaces(const uint8_t* rgb, int32_t width, int32_t height,
                           std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                           std::vector<int32_t>* track_ids,
                           std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                           double time);

  bool initialized() const { return initialized_; }
  bool is_tracker() const { return is_tracker_; }
  const Options& options() const { return options_; }

 protected:
  // The checks of Init and DetectFaces over the model bytes alone, for test
  // doubles that answer detection themselves: InitWithoutModules keeps the
  // options and marks the detector initialised when face-module bytes are
  // given (else logs the missing-module message); CheckDetectArguments empties
  // the outputs and refuses, with DetectFaces's messages, an uninitialised
  // detector and templates asked for without converter bytes.
  void InitWithoutModules(const FaceModuleData& module_data, const Options& options);
  bool CheckDetectArguments(std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                            std::vector<int32_t>* track_ids,
                            std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates);

 private:
  void InitModules(const FaceModuleData& module_data);
  bool DetectWithModules(const uint8_t* rgb, int32_t width, int32_t height,
                         std::vector<orrimo_editing_core::CompactFaceParams>* faces,
                         std::vector<int32_t>* track_ids,
                         std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                         double time);
  // Reads |bytes| into |module|; an empty buffer leaves it null.
  static void LoadModule(const std::string& bytes, std::unique_ptr<vtk_GeneralModule>* module);
  // Feeds the carrier into |module| and replaces it by the module's output.
  void RunModule(const vtk_GeneralModule& module);
  bool RunClassifiers(orrimo_editing_core::CompactFaceParams* face);
  // Node id -> (x, y, z) of the landmarks found.
  using LandmarkMap = std::map<int32_t, std::array<float, 3>>;
  // Fits the 3D face model to |landmarks| and fills |box| with the face box,
  // extended from the fitted centre by the four factors in units of the
  // fitted face size. False, |box| untouched, with fewer than 3 model points
  // among the landmarks, when the matched model points share one coordinate
  // (the fit divides by its spread) or when the box is not finite.
  static bool EstimateFaceBox(const LandmarkMap& landmarks,
                              orrimo_editing_core::CompactFaceParams::BoundingBox* box, float top,
                              float bottom, float left, float right);

  bool initialized_ = false;
  bool is_tracker_ = false;
  // Whether templates can be made: a converter is loaded (or, for test
  // doubles, its bytes were given).
  bool has_converter_ = false;
  Options options_;
  std::unique_ptr<vtk_DCR> dcr_;
  std::unique_ptr<vtk_GeneralModule> face_module_;
  std::unique_ptr<vtk_GeneralModule> landmarker_;
  std::unique_ptr<vtk_GeneralModule> converter_;
  // Loaded so that a broken relator is noticed; detection does not use it.
  std::unique_ptr<vtk_Relator> relator_;
  // Every classifier name, with null for a classifier without bytes.
  std::map<std::string, std::unique_ptr<vtk_GeneralModule>> classifiers_;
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
