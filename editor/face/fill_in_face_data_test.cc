/*
 * Runs FillInFaceData over small generated pictures and checks its result, its log text and what
 * reaches the detector. Each test builds a Picture, hands its buffer to the function and compares
 * the returned face data with known values. Where the detector's answer matters, a
 * ScopedFakeFaceDetector stands in and must be alive before the call, since the function makes its
 * detector inside. Failure tests start from the Sentinel data, so a partial write would show, and
 * they read the messages through a NativeLog opened just before the call.
 */
#include "editor/face/fill_in_face_data.h"

#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "editor/face/fake_face_detector.h"
#include "editor/face/interleaved_picture.h"
#include "gtest/gtest.h"
#include "platform/android/log/log_capture.h"

namespace {

using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;

// The text of the records logged with the tag "native" during its lifetime.
class NativeLog {
 public:
  // The sink receives this object's address, so the log must stay where it was built. The
  // destructor sets a null sink instead of putting an earlier one back, so two logs should not
  // overlap; the loops below open a new one per pass.
  NativeLog() { android_log_set_sink(&NativeLog::Sink, this); }
  ~NativeLog() { android_log_set_sink(nullptr, nullptr); }
  const std::string& text() const { return text_; }

 private:
  static void Sink(int prio, const char* tag, const char* text, void* self) {
    // Records are joined without a separator, so callers search for a message inside text() and do
    // not compare the whole.
    if (std::string(tag) == "native") static_cast<NativeLog*>(self)->text_ += text;
  }
  std::string text_;
};

// An interleaved 8-bit picture whose pixel (x, y) is (x, y, x + y, 200) mod 256.
struct Picture {
  // |channels| may be at most 4, because each pixel is copied from a four-byte array. A side of 0
  // gives no bytes and skips the loops, but the buffer still carries the extents for the argument
  // checks.
  Picture(int32_t width, int32_t height, int32_t channels = 4)
      : bytes(static_cast<size_t>(width) * height * channels) {
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * channels];
        const uint8_t values[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                   static_cast<uint8_t>(x + y), 200};
        memcpy(p, values, channels);
      }
    }
    // The buffer points into |bytes| and does not own it. A copied Picture would still point at
    // the first one's pixels.
    buffer = InterleavedPicture(bytes.data(), width, height, channels);
  }
  std::vector<uint8_t> bytes;
  buffer_t buffer = {};
};

// The bytes only have to be non-empty: calls using them either fail before a detector is made or
// run with the fake, which loads no module.
FaceModuleData FaceModuleOnly() {
  FaceModuleData data;
  data.face_module = "face module bytes";
  return data;
}

// Face data that a failed call must leave as it is.
EditListFaceData Sentinel() {
  EditListFaceData data;
  data.set_image_width(7);
  data.set_image_height(9);
  data.add_faces()->set_detection_confidence(0.25f);
  return data;
}

TEST(FillInFaceDataTest, RefusedArgumentsLogOneLineAndLeaveTheFaceData) {
  FaceModuleData landmarker_only;
  landmarker_only.landmarker = "landmarker bytes";
  // Bytes the vision library refuses: the detector logs its error and stays
  // uninitialised, so detection fails instead of ending the process.
  FaceModuleData refused_model;
  refused_model.face_module = "no model";
  // Two cases rest on arithmetic. A 1 x 1000 picture at 500 has the factor 0.5, and 1 x 0.5
  // truncates to 0. For the oversized copy both sides become INT32_MAX, so the limit INT32_MAX / 3
  // / height is 0 and the allocation is never tried.
  struct Case {
    const char* name;
    FaceModuleData module_data;
    int32_t width, height, max_size;
    const char* message;
  } cases[] = {
      {"no face module nor landmarker", FaceModuleData(), 100, 80, 500,
       "FillInFaceData: module_data is not valid."},
      {"width 0", FaceModuleOnly(), 0, 80, 500,
       "FillInFaceData: image width or height is invalid."},
      {"height 0", FaceModuleOnly(), 100, 0, 500,
       "FillInFaceData: image width or height is invalid."},
      {"longer side 0", FaceModuleOnly(), 100, 80, 0,
       "FillInFaceData: image width or height is invalid."},
      {"shorter side truncated to 0", FaceModuleOnly(), 1, 1000, 500,
       "FillInFaceData: image width or height is invalid."},
      {"copy too large", FaceModuleOnly(), 100, 100, std::numeric_limits<int32_t>::max(),
       "FillInFaceData: face_detection_rgb allocation failed."},
      // The landmarker passes the first check; the detector then has no face module.
      {"landmarker without face module", landmarker_only, 100, 80, 500,
       "Face detection not possible due to missing face module."},
      {"face module the vision library refuses", refused_model, 100, 80, 500,
       "Face detector failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(c.width, c.height);
    EditListFaceData face_data = Sentinel();
    NativeLog log;
    EXPECT_FALSE(FillInFaceData(c.module_data, picture.buffer, c.max_size, FaceDetector::Options(),
                                &face_data));
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
    // Comparing serialized bytes covers the sizes and the face record at once.
    EXPECT_EQ(face_data.SerializeAsString(), Sentinel().SerializeAsString());
  }
}

TEST(FillInFaceDataTest, PipelineAndDetectorFailures) {
  EditListFaceData face_data = Sentinel();
  for (int32_t max_size : {64, 50}) {  // the copy path, then the resize path
    Picture picture(64, 48);
    // The picture claims two-byte elements while the RGB copy has one-byte elements, and the
    // pipeline returns an error. At 64 the size is unchanged and the copy filter runs; at 50 the
    // height becomes 48 x 0.78125 = 37.5, cut to 37, and the resize runs. Both report the same
    // message.
    picture.buffer.elem_size = 2;
    NativeLog log;
    EXPECT_FALSE(FillInFaceData(FaceModuleOnly(), picture.buffer, max_size, FaceDetector::Options(),
                                &face_data));
    EXPECT_NE(log.text().find("FillInFaceData: ResizeBilinear failed."), std::string::npos);
  }
  // The pipeline failures above return before a detector is made, so the fake is needed only from
  // here on.
  ScopedFakeFaceDetector fake(
      [](const uint8_t*, int32_t, int32_t, std::vector<CompactFaceParams>*) { return false; });
  Picture picture(64, 48);
  NativeLog log;
  EXPECT_FALSE(
      FillInFaceData(FaceModuleOnly(), picture.buffer, 64, FaceDetector::Options(), &face_data));
  EXPECT_NE(log.text().find("Face detector failed."), std::string::npos);
  // One check at the end covers all three failed calls, as they share |face_data|.
  EXPECT_EQ(face_data.SerializeAsString(), Sentinel().SerializeAsString());
}

TEST(FillInFaceDataTest, TheCopyHasTheLongerSideAsked) {
  struct Case {
    int32_t width, height, max_size, new_width, new_height;
  } cases[] = {
      {1000, 500, 800, 800, 400},  // landscape, scaled down
      {333, 1000, 500, 166, 500},  // 333 x 0.5 = 166.5, truncated
      {600, 600, 500, 500, 500},   // a square takes the width <= height branch
      {200, 100, 800, 800, 400},   // scaled up
      {640, 480, 640, 640, 480},   // the picture's own size: a copy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at " << c.max_size);
    int32_t seen_width = -1, seen_height = -1;
    // The fake is declared after the variables its lambda refers to, so it is destroyed first. A
    // new one per case also removes the previous factory.
    ScopedFakeFaceDetector fake(
        [&](const uint8_t*, int32_t width, int32_t height, std::vector<CompactFaceParams>*) {
          seen_width = width;
          seen_height = height;
          return true;
        });
    Picture picture(c.width, c.height);
    EditListFaceData face_data = Sentinel();
    ASSERT_TRUE(FillInFaceData(FaceModuleOnly(), picture.buffer, c.max_size,
                               FaceDetector::Options(), &face_data));
    EXPECT_EQ(seen_width, c.new_width);
    EXPECT_EQ(seen_height, c.new_height);
    EXPECT_EQ(face_data.image_width(), c.new_width);
    EXPECT_EQ(face_data.image_height(), c.new_height);
    EXPECT_EQ(face_data.faces_size(), 0);  // earlier faces are cleared
  }
}

TEST(FillInFaceDataTest, TheDetectorSeesAnRgbCopyOfThePicture) {
  for (int32_t channels : {3, 4}) {
    // Asking for 40, the picture's own longer side, selects the plain copy, so pixels can be
    // compared exactly, without interpolation. With 4 channels the fourth value, 200, must be
    // dropped.
    Picture picture(40, 30, channels);
    std::vector<uint8_t> seen;
    ScopedFakeFaceDetector fake(
        [&](const uint8_t* rgb, int32_t width, int32_t height, std::vector<CompactFaceParams>*) {
          // The pixels belong to FillInFaceData and are freed when it returns, so they are copied
          // out here.
          seen.assign(rgb, rgb + width * height * 3);
          return true;
        });
    EditListFaceData face_data;
    ASSERT_TRUE(
        FillInFaceData(FaceModuleOnly(), picture.buffer, 40, FaceDetector::Options(), &face_data));
    ASSERT_EQ(seen.size(), 40u * 30u * 3u);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        const uint8_t* p = &seen[(y * 40 + x) * 3];
        // The largest value is 39 + 29 = 68, so nothing wraps at 256 and the coordinates compare
        // directly.
        ASSERT_EQ(p[0], x);
        ASSERT_EQ(p[1], y);
        ASSERT_EQ(p[2], x + y);
      }
    }
  }
}

TEST(FillInFaceDataTest, FacesAreCopiedWholeInDetectionOrder) {
  std::vector<CompactFaceParams> given(2);
  // This reference and the pointers taken below stay valid because |given| is not resized
  // afterwards.
  CompactFaceParams& a = given[0];
  a.mutable_detection_box()->mutable_point1()->set_x(10);
  a.mutable_detection_box()->mutable_point1()->set_y(12);
  a.mutable_detection_box()->mutable_point2()->set_x(40);
  a.mutable_detection_box()->mutable_point2()->set_y(44);
  *a.mutable_landmark_box() = a.detection_box();
  a.set_image_width(80);
  a.set_image_height(60);
  CompactFaceParams::Landmark* landmark = a.add_landmarks();
  landmark->set_type(CompactFaceParams::LANDMARK_TYPE_45);
  landmark->mutable_point()->set_x(20);
  landmark->mutable_point()->set_y(30);
  landmark->mutable_point_3d()->set_z(1.5f);
  CompactFaceParams::ExtendedLandmark* extended = a.add_extended_landmarks();
  extended->set_type(CompactFaceParams::EXTENDED_LANDMARK_TYPE_316);
  a.set_roll(-3.5f);
  a.set_pan(12.0f);
  a.set_tilt(0.5f);
  a.set_detection_confidence(0.875f);
  a.set_landmark_confidence(0.5f);
  a.set_age(31.0f);
  a.set_quality(0.75f);
  a.set_non_human(0.125f);
  // The second face is left sparse on purpose: its serialized form must match too, so fields that
  // were not set must stay unset in the result.
  given[1].mutable_detection_box()->mutable_point2()->set_x(5);
  given[1].set_detection_confidence(0.1f);

  ScopedFakeFaceDetector fake(
      [&](const uint8_t*, int32_t, int32_t, std::vector<CompactFaceParams>* faces) {
        *faces = given;
        return true;
      });
  FaceModuleData module_data = FaceModuleOnly();
  module_data.age = "age classifier";
  FaceDetector::Options options;
  // Only roll is changed; min_face_size keeps its default, and both are checked at the end.
  options.roll = 180.0f;
  Picture picture(80, 60);
  EditListFaceData face_data = Sentinel();
  ASSERT_TRUE(FillInFaceData(module_data, picture.buffer, 80, options, &face_data));

  ASSERT_EQ(face_data.faces_size(), 2);
  EXPECT_EQ(face_data.faces(0).SerializeAsString(), given[0].SerializeAsString());
  EXPECT_EQ(face_data.faces(1).SerializeAsString(), given[1].SerializeAsString());
  EXPECT_EQ(face_data.image_width(), 80);
  EXPECT_EQ(face_data.image_height(), 60);
  // The detector was made for this call and got the caller's models and options.
  EXPECT_EQ(fake.init_calls(), 1);
  // The detector is gone by now; the fake itself keeps what Init received.
  EXPECT_EQ(fake.last_module_data().face_module, "face module bytes");
  EXPECT_EQ(fake.last_module_data().age, "age classifier");
  EXPECT_EQ(fake.last_options().roll, 180.0f);
  EXPECT_EQ(fake.last_options().min_face_size, 20.0f);
}

}  // namespace
