// The editing session over the real auto-enhance engine, with a face finder
// that returns given faces: lifecycle, parameters, edit lists, analysis and
// its cancellation, automatic values, pop image and looks.
#include "editor/core/edit_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/core/testing/native_log_capture.h"
#include "editor/schema/edit_list_validator.h"
#include "editor/schema/filter_extensions.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::EditList;
using orrimo_editing_filters::EditListFaceData;
using testing::NativeLogCapture;

namespace ae = orrimo_editing_auto_enhance;
namespace filters = orrimo_editing_filters;

// Takes real sessions through whole workflows and checks results, log lines and states. The
// fixture installs a fake face finder and fifteen colour-inverting looks process-wide, and
// InitializeSession loads a textured picture. Tests then follow the order the session needs:
// picture, optional edit list, analysis, and then rendering or reading the automatic values,
// unless the estimation mode makes the analysis needless for those values. The fake finder runs in
// the middle of the analysis, under the session's locks, so tests also use it as a hook to cancel
// or to call the session from another thread.
uint8_t& At(buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// An interleaved picture with texture in every channel.
std::unique_ptr<PixelBytes> Picture(int width, int height, int channels = 3) {
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  EXPECT_TRUE(picture->InitFromDimensions(width, height, channels, 1, 1));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Colours stay within 60 to 199, away from black and white, and a fourth channel is
        // opaque. For x = 1, y = 2, c = 1 the sum is 7 + 6 + 50 = 63, so the byte is 123.
        At(picture->buffer, x, y, c) =
            static_cast<uint8_t>(c == 3 ? 255 : 60 + (x * 7 + y * 3 + c * 50) % 140);
      }
    }
  }
  return picture;
}

// Fifteen looks whose two tables both invert the colours; each carries its
// position in its name and ids.
std::unique_ptr<LookList> Looks(int channels = 3) {
  auto looks = std::make_unique<LookList>(15);
  for (size_t i = 0; i < looks->size(); ++i) {
    LookEntry& look = (*looks)[i];
    look.lookup_table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    // Two tables of 17 x 17 x 17 nodes lie side by side: 2 * 17 = 34 columns and 17 * 17 = 289
    // rows.
    EXPECT_TRUE(look.lookup_table->InitFromDimensions(34, 289, channels, 1, 32));
    buffer_t& b = look.lookup_table->buffer;
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 34; ++x) {
        // The column gives the first colour's node, the row within a block of 17 the second, and
        // the block the third. Column 20, row 40 is node {3, 6, 2} of the right-hand table and
        // holds 208, 160, 224.
        const int node[3] = {x % 17, y % 17, y / 17};
        for (int c = 0; c < channels; ++c) {
          // With four channels, c % 3 makes the last one repeat the first colour's node instead of
          // reading past the array.
          At(b, x, y, c) = static_cast<uint8_t>(255 - node[c % 3] * 255 / 16);
        }
      }
    }
    look.name = "look " + std::to_string(i);
    look.color = 0x102030u + static_cast<uint32_t>(i);
    look.firstId = static_cast<int32_t>(i);
    look.secondId = static_cast<int32_t>(100 + i);
  }
  return looks;
}

// A face finder whose answer the test decides.
class FakeFaceFinder : public FaceFinder {
 public:
  using Body =
      std::function<bool(const buffer_t&, int32_t, const FaceFinderOptions&, EditListFaceData*)>;
  explicit FakeFaceFinder(std::atomic<int>* calls, Body body)
      : calls_(calls), body_(std::move(body)) {}

  bool FindFaces(const buffer_t& image, int32_t long_side, const FaceFinderOptions& options,
                 EditListFaceData* faces) const override {
    // FindFaces is const, but the count lives outside the object behind a pointer, and it is
    // atomic because sessions may detect from several threads.
    ++*calls_;
    return body_(image, long_side, options, faces);
  }

 private:
  // Points at the fixture's count, which therefore goes on counting when a test replaces the
  // finder halfway.
  std::atomic<int>* const calls_;
  const Body body_;
};

// One face with a detection box in the low-resolution image's pixels.
bool OneFace(const buffer_t& image, int32_t, const FaceFinderOptions&, EditListFaceData* faces) {
  // Drops whatever the caller's message held, so the result is exactly one face. The box spans 60
  // x 60 pixels, from (40, 30) to (100, 90), and fits the pictures of the tests that run it.
  faces->Clear();
  faces->set_image_width(image.extent[0]);
  faces->set_image_height(image.extent[1]);
  orrimo_editing_core::CompactFaceParams* face = faces->add_faces();
  face->set_image_width(image.extent[0]);
  face->set_image_height(image.extent[1]);
  face->mutable_detection_box()->mutable_point1()->set_x(40);
  face->mutable_detection_box()->mutable_point1()->set_y(30);
  face->mutable_detection_box()->mutable_point2()->set_x(100);
  face->mutable_detection_box()->mutable_point2()->set_y(90);
  face->set_detection_confidence(0.9f);
  return true;
}

class EditProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseFinder(OneFace);
    // SetLookLUTs takes the list out of this pointer when it accepts it. The looks are not removed
    // in TearDown; the next SetUp installs a fresh list over them.
    std::unique_ptr<LookList> looks = Looks();
    ASSERT_TRUE(EditProcessor::SetLookLUTs(&looks));
  }
  // The finder points at finder_calls_, and some bodies capture the fixture or a test's locals, so
  // it must be gone before the fixture is destroyed.
  void TearDown() override { EditProcessor::SetFaceFinder(nullptr); }

  void UseFinder(FakeFaceFinder::Body body) {
    EditProcessor::SetFaceFinder(std::make_unique<FakeFaceFinder>(&finder_calls_, std::move(body)));
  }

  // Returns void because ASSERT_TRUE needs that. A failure here leaves only this helper, and the
  // calling test goes on.
  void InitializeSession(int width = 240, int height = 180) {
    // Kept in the fixture so that a test can compare thumbnails with the source pixels after the
    // session has been set up.
    picture_ = Picture(width, height);
    ASSERT_TRUE(session_.Initialize(picture_->buffer));
  }

  std::atomic<int> finder_calls_{0};
  std::unique_ptr<PixelBytes> picture_;
  EditProcessor session_;
};

bool HasLine(const NativeLogCapture& log, const std::string& text) {
  for (const std::string& line : log.Lines()) {
    // The whole line has to match, including the "6/" in front of the message, so a message that
    // merely contains the text does not count.
    if (line == "6/" + text) return true;
  }
  return false;
}

TEST_F(EditProcessorTest, WithoutPictureEveryPictureOperationFails) {
  NativeLogCapture log;
  std::unique_ptr<PixelBytes> result;
  EXPECT_FALSE(session_.RunPipeline(&result));
  EXPECT_TRUE(HasLine(log, "EditProcessor RunPipeline failed"));
  EXPECT_FALSE(session_.RunPipelineAndFinalize(&result));
  EXPECT_TRUE(HasLine(log, "EditProcessor RunPipelineAndFinalize failed"));
  EXPECT_FALSE(session_.GetPopImage(4096, &result));
  EXPECT_TRUE(HasLine(log, "GetPopImage: invalid pop image"));
  // Even an empty list is refused while there is no picture to apply it to.
  EXPECT_FALSE(session_.SetEditList(EditList()));
  std::vector<LookThumbnail> thumbnails;
  EXPECT_FALSE(session_.GetLookThumbnails(16, &thumbnails));
  EXPECT_TRUE(HasLine(log, "GetLookThumbnails : invalid input image"));
  EXPECT_FALSE(session_.ComputeEditingData());
  EXPECT_TRUE(HasLine(log, "ComputeEditingData: invalid low res image."));
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(session_.estimation_mode(), EditProcessor::kFullEstimation);
  // An analysis that fails for want of an image does not count as done or cancelled, so the state
  // is still the initial one.
  EXPECT_EQ(session_.analysis_state(), EditProcessor::kAnalysisPending);
}

TEST_F(EditProcessorTest, RendersUntilFinalized) {
  InitializeSession();
  std::unique_ptr<PixelBytes> first, second;
  ASSERT_TRUE(session_.ComputeEditingData());  // the render blends the pop image
  ASSERT_TRUE(session_.RunPipeline(&first));
  ASSERT_TRUE(session_.RunPipeline(&second));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->buffer.extent[0], 240);
  EXPECT_EQ(first->buffer.extent[1], 180);

  std::unique_ptr<PixelBytes> final_result;
  ASSERT_TRUE(session_.RunPipelineAndFinalize(&final_result));
  ASSERT_NE(final_result, nullptr);
  NativeLogCapture log;
  std::unique_ptr<PixelBytes> after;
  EXPECT_FALSE(session_.RunPipeline(&after));
  EXPECT_TRUE(HasLine(log, "EditProcessor RunPipeline failed"));

  // A new picture makes the session usable again.
  InitializeSession(64, 48);
  // The new picture has no pop image yet, so the analysis has to run again before the render can
  // succeed.
  ASSERT_TRUE(session_.ComputeEditingData());
  EXPECT_TRUE(session_.RunPipeline(&after));
}

TEST_F(EditProcessorTest, SettingParametersKeepsTheStraightenCrop) {
  InitializeSession();
  EditList list;
  filters::StraightenFilterParams* straighten =
      list.add_filters()->MutableExtension(filters::straighten_filter_params);
  straighten->set_angle(4.0f);
  // Only the left edge is set; the other edges of the stored crop take their defaults, which is
  // where the 1.0f for the bottom comes from below.
  straighten->mutable_crop()->mutable_rect()->set_left(0.2f);
  ASSERT_TRUE(session_.SetEditList(list));

  PipelineParams update;
  update.lightStrength = 0.7f;
  // The update denies the crop and carries other edges. All of that has to be ignored while
  // lightStrength from the same struct is taken.
  update.hasStraightenCrop = false;
  update.straightenCropLeft = 0.6f;
  update.straightenCropBottom = 0.3f;
  session_.SetPipelineParams(update);
  const PipelineParams stored = session_.GetPipelineParams();
  EXPECT_EQ(stored.lightStrength, 0.7f);
  EXPECT_TRUE(stored.hasStraightenCrop);
  EXPECT_EQ(stored.straightenCropLeft, 0.2f);
  EXPECT_EQ(stored.straightenCropBottom, 1.0f);
}

// Builds the first filters_count automatic filters in the order pop, colour, light, vignette, with
// strengths 0.1, 0.2, 0.3 and -0.4. The count may be 4 at most, the length of the strengths array.
// Tests rely on this order when they pick a filter by index.
EditList ListOf(int filters_count) {
  EditList list;
  const float strengths[] = {0.1f, 0.2f, 0.3f, 0.4f};
  for (int i = 0; i < filters_count; ++i) {
    filters::FilterParams* filter = list.add_filters();
    filter->mutable_attributes()->add_tags(filters::AUTO_ENHANCE);
    switch (i) {
      case 0:
        filter->MutableExtension(ae::pop_filter_params)
            ->mutable_auto_params()
            ->set_strength(strengths[i]);
        break;
      case 1:
        filter->MutableExtension(ae::color_filter_params)
            ->mutable_auto_params()
            ->set_strength(strengths[i]);
        break;
      case 2:
        filter->MutableExtension(ae::light_filter_params)
            ->mutable_auto_params()
            ->set_strength(strengths[i]);
        break;
      default:
        filter->MutableExtension(ae::vignette_filter_params)
            ->mutable_auto_params()
            ->set_strength(-strengths[i]);
    }
  }
  return list;
}

TEST_F(EditProcessorTest, AcceptedListsChooseTheEstimation) {
  InitializeSession();
  ASSERT_TRUE(session_.SetEditList(ListOf(3)));
  // Without the vignette filter the list does not cover all four adjustments, so the full
  // estimation stays on, although the values it does have are taken into the parameters at once.
  EXPECT_EQ(session_.estimation_mode(), EditProcessor::kFullEstimation);
  EXPECT_EQ(session_.GetPipelineParams().lightStrength, 0.3f);

  ASSERT_TRUE(session_.SetEditList(ListOf(4)));
  // With all four adjustments present only crop and rotation are left to estimate.
  EXPECT_EQ(session_.estimation_mode(), EditProcessor::kCropAndRotateOnly);

  // With crop and rotate only, the analysis keeps the list's adjustments.
  ASSERT_TRUE(session_.ComputeEditingData());
  PipelineParams automatic;
  ASSERT_TRUE(session_.GetAdjustmentsAutoParams(&automatic));
  EXPECT_EQ(automatic.popStrength, 0.1f);
  EXPECT_EQ(automatic.colorStrength, 0.2f);
  EXPECT_EQ(automatic.lightStrength, 0.3f);
  EXPECT_EQ(automatic.vignetteStrength, -0.4f);
}

TEST_F(EditProcessorTest, ListWithUntouchedAutoEnhanceFiltersKeepsOnlyItsRotation) {
  InitializeSession();
  EditList list = ListOf(2);
  filters::FilterParams* denoise = list.add_filters();
  denoise->mutable_attributes()->add_tags(filters::AUTO_ENHANCE);
  // Touching the automatic parameters creates them empty. The filter has no user parameters, which
  // is what keeps the list acceptable.
  denoise->MutableExtension(ae::denoise_filter_params)->mutable_auto_params();
  list.set_rotation(filters::ROTATE_90);
  // Set to something other than the expected result, so the check below proves that accepting the
  // list changed the mode.
  session_.SetEstimationMode(EditProcessor::kNoEstimation);
  ASSERT_TRUE(session_.SetEditList(list));
  EXPECT_EQ(session_.estimation_mode(), EditProcessor::kFullEstimation);
  const PipelineParams params = session_.GetPipelineParams();
  // The list carries 0.1 for pop and 0.2 for colour, yet both stay at their defaults; the denoise
  // filter makes the session drop the adjustments.
  EXPECT_EQ(params.popStrength, PipelineParams().popStrength);
  EXPECT_EQ(params.colorStrength, PipelineParams().colorStrength);
  // A quarter turn arrives as radians: 90 degrees is pi / 2, about 1.5707964.
  EXPECT_EQ(params.rotateAngle, 1.5707964f);

  // The same list with user edits in the denoise filter is refused and
  // changes nothing.
  denoise->MutableExtension(ae::denoise_filter_params)->mutable_user_params();
  // A different rotation makes a partly applied list visible: after the refusal the angle must
  // still be the earlier quarter turn, not a half turn.
  list.set_rotation(filters::ROTATE_180);
  session_.SetEstimationMode(EditProcessor::kNoEstimation);
  NativeLogCapture log;
  EXPECT_FALSE(session_.SetEditList(list));
  EXPECT_TRUE(HasLine(log,
                      "SetEditList: editlist is invalid, it contains user edits, unknown filters "
                      "or filters with invalid parameters."));
  EXPECT_EQ(session_.estimation_mode(), EditProcessor::kNoEstimation);
  EXPECT_EQ(session_.GetPipelineParams().rotateAngle, 1.5707964f);
}

TEST_F(EditProcessorTest, EditListNeedsTheAutomaticValues) {
  InitializeSession();
  NativeLogCapture log;
  EditList list;
  // The mode is still full estimation and no analysis has run, so there are no automatic values to
  // write.
  EXPECT_FALSE(session_.GetEditList(&list));
  EXPECT_TRUE(HasLine(log, "Editlist cannot be produced if parameter estimation is not done."));
  PipelineParams automatic;
  EXPECT_FALSE(session_.GetAdjustmentsAutoParams(&automatic));
  EXPECT_FALSE(session_.GetCropAndRotateAutoParams(&automatic));
  // Both getters log the same line, one time each.
  EXPECT_EQ(log.Count("Parameter estimation is needed but not done yet."), 2);

  session_.SetEstimationMode(EditProcessor::kNoEstimation);
  // With no estimation wanted, nothing is outstanding and the list can be written without an
  // analysis. It has its four filters even though no adjustment was ever set.
  EXPECT_TRUE(session_.GetEditList(&list));
  EXPECT_EQ(list.filters_size(), 4);
  EXPECT_EQ(list.field_2(), 1);
  EXPECT_TRUE(list.has_data());
}

TEST_F(EditProcessorTest, CarriedDataAndTheWholeField2GoBackOut) {
  InitializeSession();
  EditList in = ListOf(4);
  // Needs 41 bits, so a narrowing to 32 bits anywhere on the way through the session would change
  // it.
  in.set_field_2(0x123456789abLL);
  in.mutable_data()->mutable_field_3()->set_x(7);
  // Called directly to fill the list, not through the installed finder, so finder_calls_ stays at
  // 0.
  OneFace(picture_->buffer, 0, FaceFinderOptions(), in.mutable_data()->mutable_face_data());
  ASSERT_TRUE(session_.SetEditList(in));
  ASSERT_TRUE(session_.ComputeEditingData());
  EXPECT_EQ(finder_calls_, 0);  // the list carried the faces

  EditList out;
  ASSERT_TRUE(session_.GetEditList(&out));
  EXPECT_EQ(ValidateEditList(out), kEditListValid);
  EXPECT_EQ(out.field_2(), 0x123456789abLL);
  // Comparing the serialized bytes covers the faces and field_3 together, and shows that the
  // analysis added nothing to the carried data.
  EXPECT_EQ(out.data().SerializeAsString(), in.data().SerializeAsString());

  in.set_field_2(-5);
  // A list can also be accepted after the analysis, and GetEditList works again without another
  // run.
  ASSERT_TRUE(session_.SetEditList(in));
  ASSERT_TRUE(session_.GetEditList(&out));
  EXPECT_EQ(out.field_2(), -5);
}

TEST_F(EditProcessorTest, AnalysisFindsFacesOnceAndFreesItsImages) {
  InitializeSession();
  int32_t long_side = 0;
  float roll = 0;
  UseFinder([&](const buffer_t& image, int32_t side, const FaceFinderOptions& options,
                EditListFaceData* faces) {
    long_side = side;
    roll = options.roll;
    return OneFace(image, side, options, faces);
  });
  session_.SetAutoOrientationEnabled(true);
  ASSERT_TRUE(session_.ComputeEditingData());
  EXPECT_EQ(finder_calls_, 1);
  // The 240 x 180 picture is already small, so its low-resolution image keeps the longer side of
  // 240 and is not enlarged.
  EXPECT_EQ(long_side, 240);
  EXPECT_EQ(roll, 180.0f);
  EXPECT_EQ(session_.analysis_state(), EditProcessor::kAnalysisDone);

  EditList list;
  ASSERT_TRUE(session_.GetEditList(&list));
  EXPECT_EQ(list.data().face_data().faces_size(), 1);
  EXPECT_EQ(list.data().face_data().image_width(), 240);

  NativeLogCapture log;
  // The first run released the low-resolution image when it succeeded, so a second one has nothing
  // to work on until the next Initialize.
  EXPECT_FALSE(session_.ComputeEditingData());
  EXPECT_TRUE(HasLine(log, "ComputeEditingData: invalid low res image."));
  // Nothing is pending any more, so the call returns false and must not turn the done state into
  // cancelled.
  EXPECT_FALSE(session_.CancelComputeEditingData());
  EXPECT_EQ(session_.analysis_state(), EditProcessor::kAnalysisDone);

  // Without auto orientation the roll range is 45 degrees.
  InitializeSession();
  // The same finder is still installed and records the roll again. It drops back to 45 because
  // Initialize turned auto orientation off.
  ASSERT_TRUE(session_.ComputeEditingData());
  EXPECT_EQ(roll, 45.0f);
}

TEST_F(EditProcessorTest, FailedFaceDetectionLeavesNoFaceData) {
  InitializeSession();
  UseFinder([](const buffer_t&, int32_t, const FaceFinderOptions&, EditListFaceData* faces) {
    // Leaves a half-filled message behind on purpose. If the session kept it, the retry would take
    // the faces as known and skip the detection.
    faces->set_image_width(5);
    return false;
  });
  NativeLogCapture log;
  EXPECT_FALSE(session_.ComputeEditingData());
  EXPECT_TRUE(HasLine(log, "ComputeEditingData: FillInFaceData failed."));

  // The retry looks for faces again.
  UseFinder(OneFace);
  // Works without a new Initialize, since a failed detection leaves the low-resolution image in
  // place.
  ASSERT_TRUE(session_.ComputeEditingData());
  // One call for the failing finder and one for its replacement; both count into the same fixture
  // member.
  EXPECT_EQ(finder_calls_, 2);
  EditList list;
  ASSERT_TRUE(session_.GetEditList(&list));
  EXPECT_EQ(list.data().face_data().faces_size(), 1);
}

TEST_F(EditProcessorTest, AnalysisWithoutFaceModels) {
  InitializeSession();
  EditProcessor::SetFaceFinder(nullptr);
  NativeLogCapture log;
  EXPECT_FALSE(session_.ComputeEditingData());
  EXPECT_TRUE(HasLine(log, "ComputeEditingData: Face module data is not set yet."));
}

// Each check of the analysis, hit by a cancellation made from another thread
// while the analysis runs (or before it starts).
TEST_F(EditProcessorTest, CancellationAtEachCheck) {
  // Each message names the check that should stop the analysis. With no estimation the
  // EstimateParams step and its check are skipped, so the same cancellation during detection is
  // noticed only before the pop image.
  struct Case {
    const char* message;
    bool cancel_before_start;
    EditProcessor::EstimationMode mode;
  };
  const Case cases[] = {
      {"ComputeEditingData: cancelled before face detection.", true,
       EditProcessor::kFullEstimation},
      {"ComputeEditingData: cancelled before EstimateParams().", false,
       EditProcessor::kFullEstimation},
      {"ComputeEditingData: cancelled before ComputePopImage().", false,
       EditProcessor::kNoEstimation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    InitializeSession();
    session_.SetEstimationMode(c.mode);
    // The finder stands for a long detection: it returns only once another
    // thread has cancelled.
    UseFinder([this](const buffer_t& image, int32_t side, const FaceFinderOptions& options,
                     EditListFaceData* faces) {
      bool cancelled = false;
      // The analysis holds its locks at this point, so the cancellation must get through without
      // waiting for them. Joining at once makes sure it has landed before the finder returns.
      std::thread canceller([&] { cancelled = session_.CancelComputeEditingData(); });
      canceller.join();
      EXPECT_TRUE(cancelled);
      // Detection itself succeeds, so a failing analysis can only come from the check that
      // follows.
      return OneFace(image, side, options, faces);
    });
    if (c.cancel_before_start) {
      // Cancelled before the start, the analysis stops ahead of the finder. If the finder ran all
      // the same, its own cancellation would return false and fail the test.
      std::thread canceller([this] { EXPECT_TRUE(session_.CancelComputeEditingData()); });
      canceller.join();
    }
    NativeLogCapture log;
    EXPECT_FALSE(session_.ComputeEditingData());
    EXPECT_TRUE(HasLine(log, c.message));
    EXPECT_EQ(session_.analysis_state(), EditProcessor::kAnalysisCancelled);
    // Cancelled stays cancelled until the next picture.
    EXPECT_FALSE(session_.ComputeEditingData());
  }
}

// A running analysis holds the analysis lock as a writer; parameters, the
// preview's table, thumbnails and the cancellation need none of it.
TEST_F(EditProcessorTest, AnalysisLeavesParametersTablesAndLooksFree) {
  InitializeSession();
  UseFinder([this](const buffer_t& image, int32_t side, const FaceFinderOptions& options,
                   EditListFaceData* faces) {
    // The calls run on another thread while the analysis waits here inside the finder, so one that
    // needed the analysis lock would block for good instead of passing by luck.
    std::future<bool> other = std::async(std::launch::async, [this] {
      PipelineParams params;
      params.colorStrength = 0.25f;
      session_.SetPipelineParams(params);
      std::unique_ptr<PixelBytes> table;
      std::vector<LookThumbnail> thumbnails;
      return session_.GetPipelineParams().colorStrength == 0.25f &&
             session_.GetColorLightLUTs(params, &table) &&
             session_.GetLookThumbnails(16, &thumbnails);
    });
    // A lock taken by mistake would never let these calls finish.
    EXPECT_TRUE(other.get());
    return OneFace(image, side, options, faces);
  });
  EXPECT_TRUE(session_.ComputeEditingData());
}

TEST_F(EditProcessorTest, AutomaticValuesSnap) {
  InitializeSession();
  EditList list = ListOf(3);
  // Index 2 is the light filter of ListOf and index 1 the colour filter. The strengths lie on
  // either side of the 0.01 threshold: 0.004 becomes 0, while 0.02 is kept as it is.
  list.mutable_filters(2)
      ->MutableExtension(ae::light_filter_params)
      ->mutable_auto_params()
      ->set_strength(0.004f);
  list.mutable_filters(1)
      ->MutableExtension(ae::color_filter_params)
      ->mutable_auto_params()
      ->set_strength(0.02f);
  ASSERT_TRUE(session_.SetEditList(list));
  // Without estimation the automatic values come straight from the list, so they can be read
  // before any analysis.
  session_.SetEstimationMode(EditProcessor::kNoEstimation);
  PipelineParams automatic;
  // Not an adjustment, so it stands for the caller's own fields, which the getter has to leave
  // alone.
  automatic.zoomScale = 3.0f;
  ASSERT_TRUE(session_.GetAdjustmentsAutoParams(&automatic));
  EXPECT_EQ(automatic.lightStrength, 0.0f);
  EXPECT_EQ(automatic.colorStrength, 0.02f);
  EXPECT_EQ(automatic.zoomScale, 3.0f);

  // After a full analysis every automatic crop and angle comes snapped.
  InitializeSession();
  ASSERT_TRUE(session_.ComputeEditingData());
  PipelineParams crop;
  ASSERT_TRUE(session_.GetCropAndRotateAutoParams(&crop));
  // These values rest at 0, so nothing but 0 itself may lie closer than 0.01 to it.
  for (float value : {crop.straightenAngle, crop.rotateAngle, crop.cropLeft, crop.cropTop}) {
    EXPECT_TRUE(value == 0.0f || value >= 0.01f || value <= -0.01f) << value;
  }
  // The right and bottom edges rest at 1 instead: an estimate of 0.995 has to come back as exactly
  // 1, while 0.98 may stay.
  for (float value : {crop.cropRight, crop.cropBottom}) {
    EXPECT_TRUE(value == 1.0f || value <= 0.99f || value >= 1.01f) << value;
  }
}

TEST_F(EditProcessorTest, PopImageFitsTheTextureLimit) {
  InitializeSession(300, 150);
  ASSERT_TRUE(session_.ComputeEditingData());

  std::unique_ptr<PixelBytes> packed;
  ASSERT_TRUE(session_.GetPopImage(4096, &packed));
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->layout(), PixelBytes::kInterleaved);
  EXPECT_EQ(packed->buffer.extent[0], 300);
  EXPECT_EQ(packed->buffer.extent[1], 150);
  EXPECT_EQ(packed->buffer.extent[2], 4);
  EXPECT_EQ(packed->buffer.stride[0], 4);

  // 300 x 150 into 245: scale 245 / 300, sides rounded.
  std::unique_ptr<PixelBytes> shrunk;
  ASSERT_TRUE(session_.GetPopImage(245, &shrunk));
  EXPECT_EQ(shrunk->buffer.extent[0], 245);
  // 150 * 245 / 300 is 122.5, which rounds up to 123; cutting it off would give 122.
  EXPECT_EQ(shrunk->buffer.extent[1], 123);
  EXPECT_EQ(shrunk->buffer.extent[2], 4);
  EXPECT_EQ(shrunk->layout(), PixelBytes::kInterleaved);

  // The pop image goes with the final render.
  std::unique_ptr<PixelBytes> result;
  ASSERT_TRUE(session_.RunPipelineAndFinalize(&result));
  NativeLogCapture log;
  // Puts an image into the slot first, so that the check after the failed call can tell an
  // untouched slot from a cleared one.
  std::unique_ptr<PixelBytes> kept = std::move(shrunk);
  EXPECT_FALSE(session_.GetPopImage(4096, &kept));
  EXPECT_TRUE(HasLine(log, "GetPopImage: invalid pop image"));
  EXPECT_NE(kept, nullptr);  // a failure leaves the slot alone
}

TEST_F(EditProcessorTest, LargePopImageShrinksToTheLimit) {
  InitializeSession(5000, 2500);
  ASSERT_TRUE(session_.ComputeEditingData());
  std::unique_ptr<PixelBytes> packed;
  ASSERT_TRUE(session_.GetPopImage(4096, &packed));
  EXPECT_EQ(packed->buffer.extent[0], 4096);
  // The scale is 4096 / 5000 = 0.8192, and 2500 * 0.8192 is exactly 2048.
  EXPECT_EQ(packed->buffer.extent[1], 2048);
  EXPECT_EQ(packed->buffer.extent[2], 4);
  EXPECT_EQ(packed->buffer.stride[0], 4);
}

TEST_F(EditProcessorTest, ColorLightTableForThePreview) {
  InitializeSession();
  PipelineParams params;
  params.lightStrength = 0.5f;
  std::unique_ptr<PixelBytes> table;
  // No analysis has run: the table depends on the parameters passed in, not on the picture's
  // automatic values.
  ASSERT_TRUE(session_.GetColorLightLUTs(params, &table));
  EXPECT_EQ(table->buffer.extent[0], 17);
  // 17 columns by 17 * 17 = 289 rows hold one node for each combination of 17 steps per colour.
  EXPECT_EQ(table->buffer.extent[1], 289);
  EXPECT_EQ(table->buffer.extent[2], 4);
}

TEST_F(EditProcessorTest, LookThumbnailsAreCentredSquares) {
  // One wide and one tall picture, so that the centring is tested along both axes.
  for (const auto& size : {std::pair<int, int>{120, 60}, std::pair<int, int>{60, 120}}) {
    SCOPED_TRACE(size.first);
    InitializeSession(size.first, size.second);
    // Starts with 20 empty entries to show that the call replaces the contents rather than
    // appending to them.
    std::vector<LookThumbnail> thumbnails(20);
    ASSERT_TRUE(session_.GetLookThumbnails(16, &thumbnails));
    ASSERT_EQ(thumbnails.size(), 15u);
    for (size_t i = 0; i < thumbnails.size(); ++i) {
      const LookThumbnail& look = thumbnails[i];
      ASSERT_NE(look.thumbnail, nullptr);
      buffer_t& b = look.thumbnail->buffer;
      EXPECT_EQ(b.extent[0], 16);
      EXPECT_EQ(b.extent[1], 16);
      EXPECT_EQ(b.extent[2], 4);
      EXPECT_EQ(look.name, "look " + std::to_string(i));
      EXPECT_EQ(look.color, 0x102030u + i);
      EXPECT_EQ(look.secondId, static_cast<int32_t>(100 + i));
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(At(b, x, y, 3), 255);
      }
    }
    // A thumbnail of the square's own size is the centred square, through
    // the look (at full strength its second table, which inverts).
    std::vector<LookThumbnail> same_size;
    const int s = std::min(size.first, size.second);
    ASSERT_TRUE(session_.GetLookThumbnails(s, &same_size));
    // For 120 x 60 the square has side 60 and starts at (30, 0); for 60 x 120 it starts at (0,
    // 30).
    const int x0 = (size.first - s) / 2;
    const int y0 = (size.second - s) / 2;
    for (size_t i : {size_t{1}, size_t{14}}) {
      // First, middle or third, and last pixels, so a square that is shifted or cut short by a
      // pixel shows up at an edge.
      for (int y : {0, s / 2, s - 1}) {
        for (int x : {0, s / 3, s - 1}) {
          for (int c = 0; c < 3; ++c) {
            // In the wide picture the first thumbnail pixel is source pixel (30, 0), whose first
            // channel is 60 + 210 % 140 = 130, so 125 is expected. One step of tolerance is needed
            // because the table nodes are whole numbers: 3 * 255 / 16 is stored as 47, not 47.8.
            EXPECT_NEAR(At(same_size[i].thumbnail->buffer, x, y, c),
                        255 - At(picture_->buffer, x0 + x, y0 + y, c), 1)
                << i << " " << x << "," << y << "," << c;
          }
        }
      }
    }
  }
}

TEST_F(EditProcessorTest, LookListsWithoutThreeChannelTablesAreRefused) {
  InitializeSession();
  std::unique_ptr<LookList> four = Looks(4);
  NativeLogCapture log;
  EXPECT_FALSE(EditProcessor::SetLookLUTs(&four));
  EXPECT_TRUE(HasLine(log, "Look LUT does not have 3 channels"));
  EXPECT_NE(four, nullptr);  // still the caller's

  // The previous looks stay installed.
  std::vector<LookThumbnail> thumbnails;
  ASSERT_TRUE(session_.GetLookThumbnails(16, &thumbnails));
  EXPECT_EQ(thumbnails.size(), 15u);
}

// Renders, parameter changes, preview tables and thumbnails from several
// threads while the analysis runs; run under ThreadSanitizer too.
TEST_F(EditProcessorTest, ConcurrentCallsKeepTheSessionConsistent) {
  InitializeSession(160, 120);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done) {
      // Renders before the analysis has made the pop image fail.
      std::unique_ptr<PixelBytes> result;
      // The result is ignored, as success depends on how far the analysis has come. What matters
      // here is that the render runs alongside the other calls.
      session_.RunPipeline(&result);
    }
  });
  threads.emplace_back([&] {
    PipelineParams params;
    for (int i = 0; !done; ++i) {
      params.lightStrength = (i % 10) * 0.1f;
      params.popStrength = (i % 3) * 0.2f;
      session_.SetPipelineParams(params);
      session_.GetPipelineParams();
      std::unique_ptr<PixelBytes> table;
      // Unlike a render, the table needs nothing from the analysis, so a failure at any moment
      // counts as an error.
      if (!session_.GetColorLightLUTs(params, &table)) ++failures;
    }
  });
  threads.emplace_back([&] {
    while (!done) {
      std::vector<LookThumbnail> thumbnails;
      if (!session_.GetLookThumbnails(16, &thumbnails)) ++failures;
      EditList list;
      // Fails until the analysis is done, so its result and that of the getter below are not
      // counted.
      session_.GetEditList(&list);
      PipelineParams automatic;
      session_.GetAdjustmentsAutoParams(&automatic);
    }
  });
  // This and the next two checks use EXPECT rather than ASSERT: returning early would destroy
  // threads that are still joinable, which terminates the program.
  EXPECT_TRUE(session_.ComputeEditingData());
  EditList list;
  EXPECT_TRUE(session_.GetEditList(&list));
  // A list the session wrote itself must be accepted again, here while the other threads are still
  // calling in.
  EXPECT_TRUE(session_.SetEditList(list));
  // Ends the three loops. It has to come before the joins, which would otherwise wait forever.
  done = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  std::unique_ptr<PixelBytes> result;
  // After all the interleaved calls the picture and the pop image must still be there for one more
  // render.
  EXPECT_TRUE(session_.RunPipeline(&result));
}

}  // namespace
}  // namespace orrimo_editing_mobile
