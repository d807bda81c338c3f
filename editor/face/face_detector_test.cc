// The face detector over model records made from the vision library's own
// module classes (scripted_face_models.h).
#include "editor/face/face_detector.h"

#include <math.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "editor/face/scripted_face_models.h"
#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vtk/vtk_setup.h"

namespace {

using orrimo_editing_core::CompactFaceParams;
using namespace scripted_face_models;  // NOLINT

// The error records logged with the tag "native" during its lifetime.
class ErrorLog {
 public:
  ErrorLog() { android_log_set_sink(&ErrorLog::Sink, this); }
  ~ErrorLog() { android_log_set_sink(nullptr, nullptr); }
  const std::string& text() const { return text_; }
  bool Has(const std::string& part) const { return text_.find(part) != std::string::npos; }

 private:
  static void Sink(int prio, const char* tag, const char* text, void* self) {
    if (std::string(tag) == "native" && prio == 6) {
      static_cast<ErrorLog*>(self)->text_ += std::string(text) + "\n";
    }
  }
  std::string text_;
};

class FaceDetectorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vtk_initLibraries();
    esa_init();  // the scripted classes the records name
  }

  // Init with |data| and |options|, then DetectFaces on a grey picture.
  bool Detect(const FaceModuleData& data, std::vector<CompactFaceParams>* faces,
              const FaceDetector::Options& options = FaceDetector::Options(),
              std::vector<int32_t>* track_ids = nullptr,
              std::vector<std::unique_ptr<std::vector<uint8_t>>>* templates = nullptr) {
    detector.Init(data, options);
    return detector.DetectFaces(picture.data(), kWidth, kHeight, faces, track_ids, templates, 0.0);
  }

  static constexpr int32_t kWidth = 64;
  static constexpr int32_t kHeight = 48;
  std::vector<uint8_t> picture = std::vector<uint8_t>(kWidth * kHeight * 3, 128);
  FaceDetector detector;
};

std::array<int32_t, 4> Corners(const CompactFaceParams::BoundingBox& box) {
  return {box.point1().x(), box.point1().y(), box.point2().x(), box.point2().y()};
}

TEST_F(FaceDetectorTest, OptionDefaults) {
  FaceDetector::Options defaults;
  EXPECT_FALSE(defaults.store_3d_landmarks);
  EXPECT_EQ(defaults.min_face_confidence, 0.1f);
  EXPECT_EQ(defaults.min_landmark_confidence, 0.1f);
  EXPECT_EQ(defaults.min_face_size, 20.0f);
  EXPECT_EQ(defaults.max_face_size, 1000.0f);
  EXPECT_EQ(defaults.roll, 45.0f);
  EXPECT_EQ(defaults.track_quality, 0.5f);
  EXPECT_EQ(defaults.track_smoothness, 0.1f);
  EXPECT_FALSE(FaceDetector().initialized());
}

// What fails: every case logs its message, and DetectFaces returns false.
TEST_F(FaceDetectorTest, FailuresAreLoggedAndReportedFalse) {
  const std::string one_face = FaceModuleRecord({{5, 5, 1, 1}});
  FaceModuleData no_face_module;
  no_face_module.landmarker = LandmarkerRecord({0, 1, 9});
  FaceModuleData broken_face_module;
  broken_face_module.face_module = "this is no model";
  FaceModuleData broken_classifier;
  broken_classifier.face_module = one_face;
  broken_classifier.joy = "nor this";
  FaceModuleData broken_relator;
  broken_relator.face_module = one_face;
  broken_relator.relator = ScoreRecord(0.5f);  // a module, not a relator
  // An age classifier that approves without an age value: the carrier throws.
  FaceModuleData ageless;
  ageless.face_module = one_face;
  ageless.age = ScoreRecord(0.5f);
  struct Case {
    const char* name;
    FaceModuleData data;
    bool initialized;
    std::vector<const char*> messages;
  } cases[] = {
      {"no face module",
       no_face_module,
       false,
       {"Face detection not possible due to missing face module.",
        "FaceDetector not initialized. Cannot detect or track faces."}},
      {"face module record the library refuses",
       broken_face_module,
       false,
       {"vtk_Error Error in void vtk_GeneralModule::read(",
        "FaceDetector not initialized. Cannot detect or track faces."}},
      {"classifier record the library refuses",
       broken_classifier,
       false,
       {"vtk_GeneralModule::read(", "FaceDetector not initialized."}},
      {"relator record of a module", broken_relator, false, {"vtk_Relator::read("}},
      {"library throws during detection",
       ageless,
       true,
       {"Data Carrier does not contain an age value."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorLog log;
    std::vector<CompactFaceParams> faces(1);
    EXPECT_FALSE(Detect(c.data, &faces));
    EXPECT_EQ(detector.initialized(), c.initialized);
    for (const char* message : c.messages) EXPECT_TRUE(log.Has(message)) << log.text();
  }
  // A failed Init does not stick: the next one starts from scratch.
  FaceModuleData good;
  good.face_module = one_face;
  std::vector<CompactFaceParams> faces;
  EXPECT_TRUE(Detect(good, &faces));
  EXPECT_EQ(faces.size(), 1u);
}

// Only a face module, as both callers have it: boxes rounded half away from
// zero and clamped, the confidence threshold inclusive, the pose, and no
// landmark or classifier fields.
TEST_F(FaceDetectorTest, FaceModuleOnly) {
  FaceModuleData data;
  data.face_module = FaceModuleRecord({
      // Reaches out at the top: (2.5, -4)-(22.5, 16).
      {2.5f, -4.0f, 1.0f, 1.0f, 5.0f, -10.0f, 15.0f},
      // Reaches out at the right and bottom: (50.5, 30.5)-(70.5, 50.5).
      {50.5f, 30.5f, 1.0f, 0.5f},
      // Confidence 0.625, below the threshold.
      {20.0f, 20.0f, 1.0f, 0.25f},
      // Not approved: ends the faces.
      {30.0f, 10.0f, 1.0f, -0.5f},
  });
  FaceDetector::Options options;
  options.min_face_confidence = 0.75f;  // the second face's confidence
  std::vector<CompactFaceParams> faces;
  std::vector<int32_t> track_ids = {7};
  ASSERT_TRUE(Detect(data, &faces, options, &track_ids));
  EXPECT_FALSE(detector.is_tracker());
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(Corners(faces[0].detection_box()), (std::array<int32_t, 4>{3, 0, 23, 16}));
  EXPECT_EQ(Corners(faces[1].detection_box()), (std::array<int32_t, 4>{51, 31, 63, 47}));
  EXPECT_EQ(faces[0].detection_confidence(), 1.0f);
  EXPECT_EQ(faces[1].detection_confidence(), 0.75f);
  EXPECT_NEAR(faces[0].tilt(), 5.0f, 1e-3);
  EXPECT_NEAR(faces[0].pan(), -10.0f, 1e-3);
  EXPECT_NEAR(faces[0].roll(), 15.0f, 1e-3);
  EXPECT_EQ(track_ids, (std::vector<int32_t>{-1, -1}));
  for (const CompactFaceParams& face : faces) {
    EXPECT_EQ(face.image_width(), kWidth);
    EXPECT_EQ(face.image_height(), kHeight);
    EXPECT_TRUE(face.has_roll() && face.has_pan() && face.has_tilt());
    EXPECT_FALSE(face.has_landmark_box());
    EXPECT_EQ(face.landmarks_size(), 0);
    EXPECT_EQ(face.extended_landmarks_size(), 0);
    EXPECT_FALSE(face.has_landmark_confidence());
    EXPECT_FALSE(face.has_age() || face.has_female() || face.has_joy() || face.has_quality() ||
                 face.has_non_human());
  }

  // Templates without a converter: false, the face list emptied.
  ErrorLog log;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> templates;
  EXPECT_FALSE(
      detector.DetectFaces(picture.data(), kWidth, kHeight, &faces, nullptr, &templates, 0.0));
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(log.Has("Converter module not initialized but templates requested."));
}

TEST_F(FaceDetectorTest, AConverterThatDoesNotApproveDropsTheFace) {
  FaceModuleData data;
  data.face_module = FaceModuleRecord({{5, 5, 1, 1}, {30, 5, 1, 0.8f}});
  data.converter = ScoreRecord(0.5f, false);
  std::vector<CompactFaceParams> faces;
  std::vector<int32_t> track_ids;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> templates;
  ErrorLog log;
  EXPECT_TRUE(Detect(data, &faces, FaceDetector::Options(), &track_ids, &templates));
  EXPECT_TRUE(faces.empty());
  EXPECT_TRUE(track_ids.empty());
  EXPECT_TRUE(templates.empty());
  EXPECT_TRUE(log.Has("Failed to get template for this face. Skipping face."));
}

TEST_F(FaceDetectorTest, ClassifierScoresLandInTheirFields) {
  using Getter = float (CompactFaceParams::*)() const;
  using Has = bool (CompactFaceParams::*)() const;
  struct Row {
    std::string FaceModuleData::*bytes;
    Getter get;
    Has has;
  } rows[] = {
      {&FaceModuleData::female, &CompactFaceParams::female, &CompactFaceParams::has_female},
      {&FaceModuleData::joy, &CompactFaceParams::joy, &CompactFaceParams::has_joy},
      {&FaceModuleData::sorrow, &CompactFaceParams::sorrow, &CompactFaceParams::has_sorrow},
      {&FaceModuleData::anger, &CompactFaceParams::anger, &CompactFaceParams::has_anger},
      {&FaceModuleData::surprise, &CompactFaceParams::surprise, &CompactFaceParams::has_surprise},
      {&FaceModuleData::glasses, &CompactFaceParams::glasses, &CompactFaceParams::has_glasses},
      {&FaceModuleData::dark_glasses, &CompactFaceParams::dark_glasses,
       &CompactFaceParams::has_dark_glasses},
      {&FaceModuleData::eyes_closed, &CompactFaceParams::eyes_closed,
       &CompactFaceParams::has_eyes_closed},
      {&FaceModuleData::mouth_open, &CompactFaceParams::mouth_open,
       &CompactFaceParams::has_mouth_open},
      {&FaceModuleData::beard, &CompactFaceParams::beard, &CompactFaceParams::has_beard},
      {&FaceModuleData::quality, &CompactFaceParams::quality, &CompactFaceParams::has_quality},
      {&FaceModuleData::frontal_gaze, &CompactFaceParams::frontal_gaze,
       &CompactFaceParams::has_frontal_gaze},
      {&FaceModuleData::under_exposed, &CompactFaceParams::under_exposed,
       &CompactFaceParams::has_under_exposed},
      {&FaceModuleData::blurred, &CompactFaceParams::blurred, &CompactFaceParams::has_blurred},
      {&FaceModuleData::headwear, &CompactFaceParams::headwear, &CompactFaceParams::has_headwear},
      {&FaceModuleData::long_hair, &CompactFaceParams::long_hair,
       &CompactFaceParams::has_long_hair},
      {&FaceModuleData::non_human, &CompactFaceParams::non_human,
       &CompactFaceParams::has_non_human},
  };
  FaceModuleData data;
  data.face_module = FaceModuleRecord({{5, 5, 1, 1}, {30, 5, 1, 0.5f}});
  // Each classifier has a score of its own; the last one does not approve.
  const size_t count = sizeof(rows) / sizeof(rows[0]);
  for (size_t i = 0; i < count; ++i) {
    data.*rows[i].bytes = ScoreRecord(static_cast<float>(i + 1) / 32.0f, i + 1 < count);
  }
  std::vector<CompactFaceParams> faces;
  ASSERT_TRUE(Detect(data, &faces));
  ASSERT_EQ(faces.size(), 2u);
  for (const CompactFaceParams& face : faces) {
    for (size_t i = 0; i + 1 < count; ++i) {
      SCOPED_TRACE(i);
      const Getter get = rows[i].get;
      EXPECT_EQ((face.*get)(), static_cast<float>(i + 1) / 32.0f);
    }
    EXPECT_FALSE((face.*rows[count - 1].has)());
  }
  // Each face's confidence was read before its classifiers ran.
  EXPECT_EQ(faces[0].detection_confidence(), 1.0f);
  EXPECT_EQ(faces[1].detection_confidence(), 0.75f);
}

// The 3D face model, transcribed for the reference fit below.
struct ModelRow {
  int32 id;
  double x, y, z;
};
const ModelRow kModel[] = {
    {0, -1.0, -0.9704, -0.1984},    {1, 1.0, -0.9704, -0.1984},     {2, -1.6557, -1.4325, -0.0306},
    {3, -0.5152, -1.4235, -0.6225}, {4, 0.5152, -1.4235, -0.6225},  {5, 1.6557, -1.4325, -0.0306},
    {6, 0.0, -1.0404, -0.6474},     {9, 0.0, 0.1801, -1.2607},      {10, 0.0, 0.973, -0.756},
    {11, 0.0, 1.5332, -0.6056},     {12, -0.775, 1.2143, -0.2015},  {13, 0.775, 1.2143, -0.2015},
    {45, 0.0, 1.2112, -0.5823},     {240, -2.2349, 0.0892, 2.2298}, {241, 2.2336, 0.0892, 2.2298},
    {304, -1.0, -0.9704, -0.1984},  {305, 1.0, -0.9704, -0.1984},
};

// The face box of the diagonal fit in double precision: (x1, y1, x2, y2).
std::array<double, 4> ReferenceFaceBox(const std::map<int32, std::array<double, 2>>& found) {
  std::vector<std::array<double, 3>> m, p;
  for (const ModelRow& row : kModel) {
    auto it = found.find(row.id);
    if (it == found.end()) continue;
    // The model table holds the nearest floats of its decimals.
    m.push_back({static_cast<float>(row.x), static_cast<float>(row.y), static_cast<float>(row.z)});
    p.push_back({it->second[0], it->second[1], 0.0});
  }
  const double n = static_cast<double>(m.size());
  std::array<double, 3> cm = {0, 0, 0}, cp = {0, 0, 0};
  for (size_t i = 0; i < m.size(); ++i) {
    for (int j = 0; j < 3; ++j) {
      cm[j] += m[i][j] / n;
      cp[j] += p[i][j] / n;
    }
  }
  double d[3] = {0, 0, 0}, k[3][3] = {};
  for (size_t i = 0; i < m.size(); ++i) {
    for (int r = 0; r < 3; ++r) {
      d[r] += (m[i][r] - cm[r]) * (m[i][r] - cm[r]);
      for (int c = 0; c < 3; ++c) k[r][c] += (p[i][r] - cp[r]) * (m[i][c] - cm[c]);
    }
  }
  const double reference[3] = {0, 0, 1.6};
  double centre[2], row_length[2];
  for (int r = 0; r < 2; ++r) {
    centre[r] = cp[r];
    row_length[r] = 0;
    for (int c = 0; c < 3; ++c) {
      const double mrc = k[r][c] / d[c];
      centre[r] += mrc * (reference[c] - cm[c]);
      row_length[r] += mrc * mrc;
    }
    row_length[r] = sqrt(row_length[r]);
  }
  const double h = 2.0 * 0.5 * (row_length[0] + row_length[1]);
  return {round(centre[0] - 1.66 * h), round(centre[1] - 2.2 * h), round(centre[0] + 1.66 * h),
          round(centre[1] + 1.66 * h)};
}

// Landmarks from the toolkit graph creator: the face module places a graph
// holding every landmark id, the landmarker picks some of them (in an order
// of its own), and the face gets them in its fixed order with a face box
// fitted to them.
TEST_F(FaceDetectorTest, LandmarksAndTheFittedFaceBox) {
  // A frontal face seen at scale 1 from window (0, 0): model x, y times 6,
  // moved to (24, 20), with a little shear.
  std::vector<Node> nodes;
  for (const ModelRow& row : kModel) {
    if (row.id == 304 || row.id == 305) continue;
    // Quarter pixels: the ascii records keep them exactly.
    nodes.push_back({row.id, static_cast<float>(round(4 * (24 + 6 * row.x + 0.25 * row.y)) / 4),
                     static_cast<float>(round(4 * (20 + 6 * row.y + 0.5)) / 4),
                     static_cast<float>(round(4 * row.z) / 4)});
  }
  nodes.push_back({43, 10.5f, -2.5f, 0.0f});  // an extended landmark, rounded away from zero
  nodes.push_back({316, 30.0f, 40.0f, 1.0f});
  const std::vector<int32> all_landmarks = {45, 13, 12, 11, 10, 9, 6, 5, 4, 3, 2, 1, 0};
  struct Case {
    const char* name;
    std::vector<int32> picked;
    bool fitted;  // else the face box is the detector box
  } cases[] = {
      {"all landmarks and two extended ones",
       {45, 13, 12, 11, 10, 9, 6, 5, 4, 3, 2, 1, 0, 316, 43},
       true},
      {"three landmarks", {9, 1, 0}, true},
      {"two landmarks", {1, 0}, false},
      {"three on the model's middle line", {10, 9, 6}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaceModuleData data;
    data.face_module = FaceModuleRecord({{0, 0, 1, 1}}, nodes);
    data.landmarker = LandmarkerRecord(c.picked);
    FaceDetector::Options options;
    options.store_3d_landmarks = true;
    std::vector<CompactFaceParams> faces;
    ASSERT_TRUE(Detect(data, &faces, options));
    ASSERT_EQ(faces.size(), 1u);
    const CompactFaceParams& face = faces[0];

    std::map<int32, std::array<double, 2>> found;
    std::vector<int32> landmark_ids;
    for (int32 id : {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 45}) {
      for (const Node& n : nodes) {
        bool picked = false;
        for (int32 p : c.picked) picked |= p == id;
        if (n.id == id && picked) {
          landmark_ids.push_back(id);
          found[id] = {n.x, n.y};
        }
      }
    }
    ASSERT_EQ(face.landmarks_size(), static_cast<int>(landmark_ids.size()));
    for (int i = 0; i < face.landmarks_size(); ++i) {
      const CompactFaceParams::Landmark& landmark = face.landmarks(i);
      EXPECT_EQ(landmark.type(), landmark_ids[i]);
      const std::array<double, 2>& at = found[landmark_ids[i]];
      EXPECT_EQ(landmark.point().x(), static_cast<int32_t>(round(at[0])));
      EXPECT_EQ(landmark.point().y(), static_cast<int32_t>(round(at[1])));
      EXPECT_EQ(landmark.point_3d().x(), static_cast<float>(at[0]));
    }
    EXPECT_EQ(face.landmark_confidence(), 1.0f);

    ASSERT_TRUE(face.has_landmark_box());
    if (c.fitted) {
      const std::array<double, 4> want = ReferenceFaceBox(found);
      const std::array<int32_t, 4> got = Corners(face.landmark_box());
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1.0) << i;
      EXPECT_NE(face.landmark_box().SerializeAsString(), face.detection_box().SerializeAsString());
    } else {
      EXPECT_EQ(face.landmark_box().SerializeAsString(), face.detection_box().SerializeAsString());
    }
  }

  // The extended landmarks keep their own order, rounded half away from zero.
  FaceModuleData data;
  data.face_module = FaceModuleRecord({{0, 0, 1, 1}}, nodes);
  data.landmarker = LandmarkerRecord({316, 43, 0});
  std::vector<CompactFaceParams> faces;
  ASSERT_TRUE(Detect(data, &faces));
  ASSERT_EQ(faces.size(), 1u);
  ASSERT_EQ(faces[0].extended_landmarks_size(), 2);
  EXPECT_EQ(faces[0].extended_landmarks(0).type(), 43);
  EXPECT_EQ(faces[0].extended_landmarks(0).point().x(), 11);
  EXPECT_EQ(faces[0].extended_landmarks(0).point().y(), -3);
  EXPECT_EQ(faces[0].extended_landmarks(1).type(), 316);
  EXPECT_FALSE(faces[0].extended_landmarks(1).has_point_3d());

  // Landmark results below the landmark threshold leave the face without them.
  FaceDetector::Options strict;
  strict.min_landmark_confidence = 1.5f;
  ASSERT_TRUE(Detect(data, &faces, strict));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].landmarks_size(), 0);
  EXPECT_FALSE(faces[0].has_landmark_box());
  EXPECT_FALSE(faces[0].has_landmark_confidence());
}

}  // namespace
