/*
 * Finds faces in an RGB image by passing one shared data carrier through a chain of vision
 * modules, and copies the results into face records. Init loads the modules from byte strings and
 * has to succeed before detection. For each face the carrier goes through the landmarker, the
 * classifiers and, on request, the template converter; each run replaces the carrier's contents,
 * so results are read between runs. Library exceptions stop at Init and DetectFaces, which log
 * them. A mutex guards the replaceable factory behind NewFaceDetector, not the detectors
 * themselves.
 */
#include "editor/face/face_detector.h"

#include <math.h>

#include <mutex>
#include <utility>

#include "editor/base/logging.h"
#include "editor/base/mutex.h"
#include "vision/ert/ert_error.h"
#include "vision/vtk/vtk_dcr.h"
#include "vision/vtk/vtk_error.h"
#include "vision/vtk/vtk_module.h"
#include "vision/vtk/vtk_relator.h"
#include "vision/vtk/vtk_setup.h"

namespace {

using orrimo_editing_core::CompactFaceParams;

// The landmark node ids read for every face, in the order of the face's
// landmarks, and the same for the extended landmarks.
constexpr int32_t kLandmarkNodeIds[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45};
constexpr int32_t kExtendedLandmarkNodeIds[] = {43,  44,  200, 220, 221, 222, 223, 224, 225, 226,
                                                227, 300, 302, 240, 241, 312, 314, 315, 316};

// The 3D face model the face box is fitted with: node id and position in
// model units, the model's face size and the point the box is centred on.
struct ModelPoint {
  int32_t id;
  float x, y, z;
};
// The fit skips nodes that the landmark map does not hold, so this table may list more nodes than
// a caller supplies.
constexpr ModelPoint kFaceBoxModel[] = {
    {0, -1.0f, -0.9704f, -0.1984f},    {1, 1.0f, -0.9704f, -0.1984f},
    {2, -1.6557f, -1.4325f, -0.0306f}, {3, -0.5152f, -1.4235f, -0.6225f},
    {4, 0.5152f, -1.4235f, -0.6225f},  {5, 1.6557f, -1.4325f, -0.0306f},
    {6, 0.0f, -1.0404f, -0.6474f},     {9, 0.0f, 0.1801f, -1.2607f},
    {10, 0.0f, 0.973f, -0.756f},       {11, 0.0f, 1.5332f, -0.6056f},
    {12, -0.775f, 1.2143f, -0.2015f},  {13, 0.775f, 1.2143f, -0.2015f},
    {45, 0.0f, 1.2112f, -0.5823f},     {240, -2.2349f, 0.0892f, 2.2298f},
    {241, 2.2336f, 0.0892f, 2.2298f},  {304, -1.0f, -0.9704f, -0.1984f},
    {305, 1.0f, -0.9704f, -0.1984f},
};
constexpr float kModelFaceSize = 2.0f;
constexpr float kModelReference[3] = {0.0f, 0.0f, 1.6f};

// How far the face box reaches from the fitted centre, in face sizes.
constexpr float kBoxTop = 2.2f;
// For a face size of 100 pixels the box is 332 wide and 386 high, reaching further up than down.
constexpr float kBoxBottom = 1.66f;
constexpr float kBoxLeft = 1.66f;
constexpr float kBoxRight = 1.66f;

// The classifier names in the order of FaceModuleData, with their bytes.
struct ClassifierBytes {
  const char* name;
  // A pointer to member, so the constant table can be applied to whichever module data Init
  // receives.
  const std::string FaceModuleData::*bytes;
};
constexpr ClassifierBytes kClassifiers[] = {
    {"age", &FaceModuleData::age},
    {"joy", &FaceModuleData::joy},
    {"sorrow", &FaceModuleData::sorrow},
    {"anger", &FaceModuleData::anger},
    {"surprise", &FaceModuleData::surprise},
    {"glasses", &FaceModuleData::glasses},
    {"dark_glasses", &FaceModuleData::dark_glasses},
    {"female", &FaceModuleData::female},
    {"beard", &FaceModuleData::beard},
    {"mouth_open", &FaceModuleData::mouth_open},
    {"eyes_closed", &FaceModuleData::eyes_closed},
    {"frontal_gaze", &FaceModuleData::frontal_gaze},
    {"under_exposed", &FaceModuleData::under_exposed},
    {"blurred", &FaceModuleData::blurred},
    {"headwear", &FaceModuleData::headwear},
    {"long_hair", &FaceModuleData::long_hair},
    {"non_human", &FaceModuleData::non_human},
    {"quality", &FaceModuleData::quality},
};

// The face field each confidence classifier writes.
using ScoreSetter = void (CompactFaceParams::*)(float);
// The name has to equal the one in kClassifiers, because RunClassifiers joins the tables by it. A
// loaded classifier without an entry here, other than "age", makes detection fail once it approves
// a face.
struct ClassifierField {
  const char* name;
  ScoreSetter set;
};
constexpr ClassifierField kScoreFields[] = {
    {"female", &CompactFaceParams::set_female},
    {"joy", &CompactFaceParams::set_joy},
    {"sorrow", &CompactFaceParams::set_sorrow},
    {"anger", &CompactFaceParams::set_anger},
    {"surprise", &CompactFaceParams::set_surprise},
    {"glasses", &CompactFaceParams::set_glasses},
    {"dark_glasses", &CompactFaceParams::set_dark_glasses},
    {"eyes_closed", &CompactFaceParams::set_eyes_closed},
    {"mouth_open", &CompactFaceParams::set_mouth_open},
    {"beard", &CompactFaceParams::set_beard},
    {"quality", &CompactFaceParams::set_quality},
    {"frontal_gaze", &CompactFaceParams::set_frontal_gaze},
    {"under_exposed", &CompactFaceParams::set_under_exposed},
    {"blurred", &CompactFaceParams::set_blurred},
    {"headwear", &CompactFaceParams::set_headwear},
    {"long_hair", &CompactFaceParams::set_long_hair},
    {"non_human", &CompactFaceParams::set_non_human},
};

// |value| rounded half away from zero, for a value known to fit int32.
int32_t RoundToInt(float value) { return static_cast<int32_t>(roundf(value)); }

// Whether |value| rounds to an int32.
bool FitsInt32(double value) {
  // Compared as double because float cannot hold these bounds exactly. The half steps are excluded
  // since they round away from zero: 2147483647.5 would become 2147483648.
  return isfinite(value) && value > -2147483648.5 && value < 2147483647.5;
}

// |value| rounded half away from zero and clamped to 0..limit - 1.
int32_t RoundAndClamp(float value, int32_t limit) {
  // A limit of zero or less is treated as 1, so the result is 0.
  const int32_t top = limit > 0 ? limit - 1 : 0;
  if (!(value >= 0.0f)) return 0;  // also a NaN
  // With a limit of 640, 700 and infinity give 639, and 12.5 goes on to be rounded to 13. The
  // negated test puts out-of-range values here before any cast.
  if (!(value < static_cast<float>(top))) return top;
  const int32_t rounded = RoundToInt(value);
  // Above 2^24 the float form of top may be rounded up, so a value that passed the test can still
  // exceed top.
  return rounded > top ? top : rounded;
}

void SetPoint(CompactFaceParams::Point* point, int32_t x, int32_t y) {
  point->set_x(x);
  point->set_y(y);
}

// A landmark position as the face keeps it; false when it does not fit.
template <class Landmark>
bool FillLandmark(Landmark* landmark, int32_t id, float x, float y, float z, bool store_3d) {
  // Both coordinates are tested before anything is written; NaN and infinity fail as well.
  if (!FitsInt32(roundf(x)) || !FitsInt32(roundf(y))) return false;
  SetPoint(landmark->mutable_point(), RoundToInt(x), RoundToInt(y));
  // The cast takes its type from the message, so one template serves both landmark kinds with
  // their different enums.
  landmark->set_type(static_cast<decltype(landmark->type())>(id));
  if (store_3d) {
    landmark->mutable_point_3d()->set_x(x);
    landmark->mutable_point_3d()->set_y(y);
    landmark->mutable_point_3d()->set_z(z);
  }
  return true;
}

// The vision library is set up once per process, by whichever thread's
// detector comes first; a failed set-up is tried again (and fails again with
// its first message) by later detectors.
void InitVisionLibraries() {
  static std::once_flag once;
  // An exception leaving call_once does not set the flag, which is what lets a later detector try
  // again.
  std::call_once(once, [] { vtk_initLibraries(); });
}

Mutex& FactoryMutex() {
  // Allocated and never deleted, so it stays usable while static objects are destroyed at exit.
  static Mutex* mutex = new Mutex;
  return *mutex;
}

// Callers hold FactoryMutex while they use the returned reference.
face_detector_internal::Factory& InstalledFactory() {
  static face_detector_internal::Factory* factory = new face_detector_internal::Factory;
  return *factory;
}

}  // namespace

FaceDetector::FaceDetector() = default;

// The members' order releases the classifiers first, then relator, converter,
// landmarker, face module and carrier.
FaceDetector::~FaceDetector() = default;

// Sets the state that CheckDetectArguments looks at from the mere presence of the bytes, without
// loading them. It creates neither the carrier nor the face module, and DetectWithModules needs
// both, so this call alone does not prepare for it.
void FaceDetector::InitWithoutModules(const FaceModuleData& module_data, const Options& options) {
  initialized_ = false;
  is_tracker_ = false;
  has_converter_ = false;
  options_ = options;
  if (module_data.face_module.empty()) {
    LOG(ERROR) << "Face detection not possible due to missing face module.";
    return;
  }
  has_converter_ = !module_data.converter.empty();
  initialized_ = true;
}

bool FaceDetector::CheckDetectArguments(
    std::vector<CompactFaceParams>* faces, std::vector<int32_t>* track_ids,
    std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates) {
  // A null face list ends the program. An uninitialised detector returns before the outputs are
  // cleared, so they keep their old contents; a missing converter is noticed after clearing, so
  // they come back empty.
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

void FaceDetector::Init(const FaceModuleData& module_data, const Options& options) {
  initialized_ = false;
  is_tracker_ = false;
  has_converter_ = false;
  options_ = options;
  // Nothing of an earlier Init is kept, whatever happens below.
  classifiers_.clear();
  relator_.reset();
  converter_.reset();
  landmarker_.reset();
  face_module_.reset();
  dcr_.reset();
  // InitModules sets initialized_ as its last step, so an exception or an early return leaves it
  // false and leads to the clean-up below. Callers learn of the failure from the log or from a
  // later detection returning false.
  try {
    InitModules(module_data);
  } catch (const vtk_Error& error) {
    LOG(ERROR) << error.text();
  } catch (const ert_Error& error) {
    LOG(ERROR) << error.text;
  }
  if (!initialized_) {
    // A half-loaded detector keeps nothing it could run.
    classifiers_.clear();
    relator_.reset();
    converter_.reset();
    landmarker_.reset();
    face_module_.reset();
    is_tracker_ = false;
    has_converter_ = false;
  }
}

void FaceDetector::InitModules(const FaceModuleData& module_data) {
  InitVisionLibraries();
  dcr_ = std::make_unique<vtk_DCR>();
  LoadModule(module_data.face_module, &face_module_);
  // Empty bytes leave the pointer null. This module is required, while the others may be absent.
  if (face_module_ == nullptr) {
    LOG(ERROR) << "Face detection not possible due to missing face module.";
    return;
  }
  LoadModule(module_data.landmarker, &landmarker_);
  LoadModule(module_data.converter, &converter_);
  if (!module_data.relator.empty()) {
    relator_ = std::make_unique<vtk_Relator>();
    std::string bytes = module_data.relator;
    relator_->read(&bytes[0], static_cast<uint32_t>(bytes.size()));
  }
  for (const ClassifierBytes& classifier : kClassifiers) {
    // Indexing creates an entry even when the bytes are empty; its pointer stays null and
    // RunClassifiers passes over it.
    LoadModule(module_data.*classifier.bytes, &classifiers_[classifier.name]);
  }

  if (face_module_->canExecute("set range")) {
    // The upper end is never below the lower one: a minimum of 40 with a maximum of 20 gives 40,
    // 40.
    const float range[2] = {options_.min_face_size, options_.max_face_size > options_.min_face_size
                                                        ? options_.max_face_size
                                                        : options_.min_face_size};
    face_module_->execute("set range", range);
  }
  if (face_module_->canExecute("set roll")) face_module_->execute("set roll", &options_.roll);
  // A tracker is recognised by accepting both commands; its track ids are then reported in place
  // of -1.
  is_tracker_ =
      face_module_->canExecute("set quality") && face_module_->canExecute("set smoothness");
  if (is_tracker_) {
    face_module_->execute("set quality", &options_.track_quality);
    face_module_->execute("set smoothness", &options_.track_smoothness);
  }
  has_converter_ = converter_ != nullptr;
  initialized_ = true;
}

void FaceDetector::LoadModule(const std::string& bytes,
                              std::unique_ptr<vtk_GeneralModule>* module) {
  // Reset first and assigned after a successful read, so empty bytes or a throwing read leave null
  // and not a half-read module.
  module->reset();
  if (bytes.empty()) return;
  // The reader takes a writable buffer; the caller's bytes stay as they are.
  std::string copy = bytes;
  auto loaded = std::make_unique<vtk_GeneralModule>();
  loaded->read(&copy[0], static_cast<uint32_t>(copy.size()));
  *module = std::move(loaded);
}

// The output replaces the carrier, so approval, confidence and other results of the previous
// module have to be read before the next run.
void FaceDetector::RunModule(const vtk_GeneralModule& module) {
  module.in(*dcr_);
  *dcr_ = module.out();
}

// Turns library exceptions into a false return. Faces finished before the failure stay in the
// output lists, so a caller should not take a non-empty list for success.
bool FaceDetector::DetectFaces(const uint8_t* rgb, int32_t width, int32_t height,
                               std::vector<CompactFaceParams>* faces,
                               std::vector<int32_t>* track_ids,
                               std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                               double time) {
  if (!CheckDetectArguments(faces, track_ids, templates)) return false;
  try {
    return DetectWithModules(rgb, width, height, faces, track_ids, templates, time);
  } catch (const vtk_Error& error) {
    LOG(ERROR) << error.text();
  } catch (const ert_Error& error) {
    LOG(ERROR) << error.text;
  }
  return false;
}

bool FaceDetector::DetectWithModules(const uint8_t* rgb, int32_t width, int32_t height,
                                     std::vector<CompactFaceParams>* faces,
                                     std::vector<int32_t>* track_ids,
                                     std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates,
                                     double time) {
  dcr_->putImage(rgb, static_cast<uint32_t>(width), static_cast<uint32_t>(height), vtk_RGB_BYTE);
  dcr_->acquisitionTime(time);
  // The image goes in once; each output below then yields one more face until the carrier is no
  // longer approved.
  face_module_->in(*dcr_);
  for (;;) {
    // The face module rewrites the carrier's objects on its next output, so
    // everything a face keeps is copied out before that.
    *dcr_ = face_module_->out();
    if (!dcr_->approved()) break;
    const float confidence = dcr_->confidence();
    if (confidence < options_.min_face_confidence) continue;

    CompactFaceParams face;
    float x_min, y_min, x_max, y_max;
    dcr_->boundingBox(x_min, y_min, x_max, y_max);
    CompactFaceParams::BoundingBox* detection_box = face.mutable_detection_box();
    // Corners are clamped to pixels of the image, so a face reaching over the edge gets a cut box.
    SetPoint(detection_box->mutable_point1(), RoundAndClamp(x_min, width),
             RoundAndClamp(y_min, height));
    SetPoint(detection_box->mutable_point2(), RoundAndClamp(x_max, width),
             RoundAndClamp(y_max, height));
    face.set_detection_confidence(confidence);

    if (landmarker_ != nullptr) {
      RunModule(*landmarker_);
      // When the landmarks are rejected the face is kept, but without landmarks, landmark
      // confidence or landmark box.
      if (dcr_->approved() && dcr_->confidence() >= options_.min_landmark_confidence) {
        LandmarkMap found;
        for (int32_t id : kLandmarkNodeIds) {
          float x, y, z;
          // A node that was not located is left out, so the list may be shorter than the id table
          // and its entries are identified by type, not by position.
          if (!dcr_->getNodePosition(id, &x, &y, &z)) continue;
          CompactFaceParams::Landmark landmark;
          if (!FillLandmark(&landmark, id, x, y, z, options_.store_3d_landmarks)) continue;
          *face.add_landmarks() = landmark;
          // The fit gets the unrounded position; depth is set to 0 because it works in the image
          // plane.
          found[id] = {x, y, 0.0f};
        }
        for (int32_t id : kExtendedLandmarkNodeIds) {
          float x, y, z;
          if (!dcr_->getNodePosition(id, &x, &y, &z)) continue;
          CompactFaceParams::ExtendedLandmark landmark;
          if (!FillLandmark(&landmark, id, x, y, z, options_.store_3d_landmarks)) continue;
          *face.add_extended_landmarks() = landmark;
        }
        face.set_landmark_confidence(dcr_->confidence());
        // A fit needs three landmarks and a spread on every model axis;
        // otherwise the face box is the detector's.
        if (found.size() < 3 || !EstimateFaceBox(found, face.mutable_landmark_box(), kBoxTop,
                                                 kBoxBottom, kBoxLeft, kBoxRight)) {
          *face.mutable_landmark_box() = face.detection_box();
        }
      }
    }

    float tilt, pan, roll;
    // Missing angles are logged and the face is kept without them.
    if (dcr_->getPoseAngles(&tilt, &pan, &roll)) {
      face.set_roll(roll);
      face.set_pan(pan);
      face.set_tilt(tilt);
    } else {
      LOG(ERROR) << "FaceDetector: getPoseAngles() failed.";
    }

    // A classifier failure ends the whole detection, whereas a failed template below drops just
    // that face.
    if (!RunClassifiers(&face)) {
      LOG(ERROR) << "Failure when running classifiers.";
      return false;
    }

    if (templates != nullptr) {
      // CheckDetectArguments has already refused a template request without a converter.
      RunModule(*converter_);
      if (!dcr_->approved()) {
        LOG(ERROR) << "Failed to get template for this face. Skipping face.";
        // Leaves before anything is appended, so faces, track ids and templates keep matching by
        // index.
        continue;
      }
      auto bytes = std::make_unique<std::vector<uint8_t>>(dcr_->templateSize());
      dcr_->getTemplate(bytes->data(), static_cast<uint32_t>(bytes->size()));
      templates->push_back(std::move(bytes));
    }
    if (track_ids != nullptr) track_ids->push_back(is_tracker_ ? dcr_->trackID() : -1);
    face.set_image_width(width);
    face.set_image_height(height);
    faces->push_back(std::move(face));
  }
  return true;
}

bool FaceDetector::RunClassifiers(CompactFaceParams* face) {
  for (const auto& entry : classifiers_) {
    if (entry.second == nullptr) continue;
    RunModule(*entry.second);
    // An unapproved result leaves the field unset, which differs from a score of 0.
    if (!dcr_->approved()) continue;
    // Age comes from its own value in the carrier, not from the confidence, so it has no entry in
    // kScoreFields.
    if (entry.first == "age") {
      face->set_age(dcr_->age());
      continue;
    }
    ScoreSetter set = nullptr;
    for (const ClassifierField& field : kScoreFields) {
      if (entry.first == field.name) set = field.set;
    }
    if (set == nullptr) {
      LOG(ERROR) << "Unknown classifier: " << entry.first;
      return false;
    }
    (face->*set)(dcr_->confidence());
  }
  return true;
}

// Fits a linear map from the model to the image, projects the model's reference point through it
// and builds the box around that point. The four reach arguments are multiples of the fitted face
// size. The box is written after the last check, so a false return leaves it untouched.
bool FaceDetector::EstimateFaceBox(const LandmarkMap& landmarks,
                                   CompactFaceParams::BoundingBox* box, float top, float bottom,
                                   float left, float right) {
  // Pairs of model point and image point, in model order.
  float model[sizeof(kFaceBoxModel) / sizeof(kFaceBoxModel[0])][3];
  // Sized for the whole model, which bounds count.
  float image[sizeof(kFaceBoxModel) / sizeof(kFaceBoxModel[0])][3];
  int count = 0;
  for (const ModelPoint& point : kFaceBoxModel) {
    auto found = landmarks.find(point.id);
    if (found == landmarks.end()) continue;
    model[count][0] = point.x;
    model[count][1] = point.y;
    model[count][2] = point.z;
    image[count][0] = found->second[0];
    image[count][1] = found->second[1];
    image[count][2] = 0.0f;
    ++count;
  }
  if (count < 3) return false;

  // Subtracting the means removes the translation, so the sums below describe scale and rotation
  // alone.
  float model_mean[3] = {0, 0, 0};
  float image_mean[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < 3; ++j) {
      model_mean[j] += model[i][j];
      image_mean[j] += image[i][j];
    }
  }
  for (int j = 0; j < 3; ++j) {
    model_mean[j] /= static_cast<float>(count);
    image_mean[j] /= static_cast<float>(count);
  }

  // The per-axis spread of the model points (the diagonal only: the model's
  // cross sums take no part) and K = sum of b a^T.
  float spread[3] = {0, 0, 0};
  float k[3][3] = {};
  for (int i = 0; i < count; ++i) {
    float a[3], b[3];
    for (int j = 0; j < 3; ++j) {
      a[j] = model[i][j] - model_mean[j];
      b[j] = image[i][j] - image_mean[j];
    }
    for (int j = 0; j < 3; ++j) spread[j] += a[j] * a[j];
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) k[r][c] += b[r] * a[c];
    }
  }
  // Model points that share a coordinate leave that axis undefined.
  for (float s : spread) {
    // Guards the division below. Nodes 6, 9, 10 and 11, for example, all have x = 0, so a fit from
    // those alone is refused.
    if (s == 0.0f) return false;
  }
  float m[3][3];
  for (int r = 0; r < 3; ++r) {
    // Image pixels per model unit. Two points at model x -1 and 1 seen at 100 and 200 have spread
    // 2 and k = 50 + 50 = 100, so the entry is 50.
    for (int c = 0; c < 3; ++c) m[r][c] = k[r][c] / spread[c];
  }

  float centre[3];
  for (int r = 0; r < 3; ++r) {
    centre[r] = image_mean[r];
    // The reference point is taken relative to the model mean, matching how the map was fitted,
    // and then moved to the image mean.
    for (int c = 0; c < 3; ++c) centre[r] += m[r][c] * (kModelReference[c] - model_mean[c]);
  }
  // A row's length is the scale along one image axis, and it stays the same when the face is
  // rotated. The third row is zero because the image depth is 0.
  const float row0 = sqrtf(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
  const float row1 = sqrtf(m[1][0] * m[1][0] + m[1][1] * m[1][1] + m[1][2] * m[1][2]);
  // Averages both scales: rows of 50 and 54 give 2 * 0.5 * 104 = 104 pixels.
  const float size = kModelFaceSize * 0.5f * (row0 + row1);

  // Centre (400, 300) and size 100 with the reaches above give (234, 80) to (566, 466). Unlike the
  // detection box this one is not clamped, so corners may be negative or outside the image.
  const float corners[4] = {roundf(centre[0] - left * size), roundf(centre[1] - top * size),
                            roundf(centre[0] + right * size), roundf(centre[1] + bottom * size)};
  for (float corner : corners) {
    // Tested after rounding, so the casts below stay in range; NaN is refused too.
    if (!FitsInt32(corner)) return false;
  }
  SetPoint(box->mutable_point1(), static_cast<int32_t>(corners[0]),
           static_cast<int32_t>(corners[1]));
  SetPoint(box->mutable_point2(), static_cast<int32_t>(corners[2]),
           static_cast<int32_t>(corners[3]));
  return true;
}

std::unique_ptr<FaceDetector> NewFaceDetector() {
  face_detector_internal::Factory factory;
  {
    MutexLock lock(&FactoryMutex());
    // Copied under the lock and called after its release, so a factory may itself use
    // NewFaceDetector or SetFactoryForTesting without a deadlock.
    factory = InstalledFactory();
  }
  if (factory) return factory();
  return std::make_unique<FaceDetector>();
}

namespace face_detector_internal {

// An empty factory brings back the plain FaceDetector. Detectors created earlier are not affected.
void SetFactoryForTesting(Factory factory) {
  MutexLock lock(&FactoryMutex());
  InstalledFactory() = std::move(factory);
}

}  // namespace face_detector_internal
