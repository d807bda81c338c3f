/*
 * Runs synthetic pictures through the analysis, estimation and rendering of an editing session and
 * compares the results with values worked out in the tests. Pictures from one generator go into
 * Initialize, whose statistics and images then feed the estimates and renders. The tests on an
 * analysed processor share a fixture that repeats this analysis for each test, and those that
 * render must compute the pop image first. Refusals are checked through the return value and the
 * captured log, and pixel comparisons go through a layout-independent byte list.
 */
#include "editor/core/auto_enhance_processor.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;
using testing::NativeLogCapture;

// Finds a sample through the strides alone, so the same call reads interleaved and planar images.
// It expects one-byte samples and coordinates inside the extents; nothing is checked.
uint8_t At(const buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// An interleaved picture of |channels| channels (the alpha, when there is
// one, is 77 everywhere) with diagonal stripes and a bright square.
std::unique_ptr<PixelBytes> Picture(int width, int height, int channels = 3) {
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  EXPECT_TRUE(picture->InitFromDimensions(width, height, channels, 1, 32));
  buffer_t& b = picture->buffer;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool square = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
      const int stripe = ((x + y) / 9) % 2;
      for (int c = 0; c < channels; ++c) {
        // With three colour channels the striped part peaks at 40 + 50 + 60 + 59 = 209, so the
        // square at 230 stays the brightest area and no value wraps in the byte.
        int v = c == 3 ? 77 : square ? 230 : 40 + 50 * stripe + 30 * c + (x * 60) / width;
        b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]] = static_cast<uint8_t>(v);
      }
    }
  }
  return picture;
}

// Lists the samples channel by channel, then by row and column, whatever the memory layout. An
// interleaved source and its planar copy therefore give equal lists, and row padding never enters
// the comparison. The extents themselves are not recorded.
std::vector<uint8_t> Bytes(const buffer_t& b) {
  std::vector<uint8_t> bytes;
  for (int c = 0; c < b.extent[2]; ++c) {
    for (int y = 0; y < b.extent[1]; ++y) {
      for (int x = 0; x < b.extent[0]; ++x) bytes.push_back(At(b, x, y, c));
    }
  }
  return bytes;
}

TEST(AutoEnhanceProcessorTest, InitializeRefusesOtherChannelCounts) {
  // 2 and 5 lie directly outside the accepted counts on either side.
  for (int channels : {2, 5}) {
    std::unique_ptr<PixelBytes> picture = Picture(32, 24, channels);
    AutoEnhanceProcessor processor;
    ColorSmartSlidersUtil util;
    NativeLogCapture log;
    EXPECT_FALSE(processor.Initialize(picture->buffer, &util, nullptr, nullptr));
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>({"6/Initialize: input must have 3 or 4 channels."}));
    EXPECT_EQ(processor.input_image(), nullptr);
  }
  // The temporary picture is destroyed at the end of this statement, so the copied description
  // must not be read through until its pixel pointer has been replaced by null.
  buffer_t no_pixels = Picture(8, 8)->buffer;
  no_pixels.host = nullptr;
  AutoEnhanceProcessor processor;
  ColorSmartSlidersUtil util;
  NativeLogCapture log;
  EXPECT_FALSE(processor.Initialize(no_pixels, &util, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("6/Initialize: invalid input image"));
}

TEST(AutoEnhanceProcessorTest, InitializeKeepsPlanarRgbAndAnalyses) {
  std::unique_ptr<PixelBytes> rgba = Picture(400, 300, 4);
  AutoEnhanceProcessor processor;
  // Set before Initialize so that the check below can see it being cleared. A caller who wants
  // auto orientation has to enable it after Initialize, as the fixture's Estimate does.
  processor.SetAutoOrientationEnabled(true);
  ColorSmartSlidersUtil util;
  std::unique_ptr<PixelBytes> low_res, ycbcr;
  ASSERT_TRUE(processor.Initialize(rgba->buffer, &util, &low_res, &ycbcr));
  EXPECT_FALSE(processor.auto_orientation_enabled()) << "Initialize clears the flag";
  EXPECT_TRUE(util.valid);

  const PixelBytes& input = *processor.input_image();
  EXPECT_EQ(input.layout(), PixelBytes::kPlanar);
  EXPECT_EQ(input.buffer.extent[2], 3) << "alpha dropped";
  buffer_t rgb = rgba->buffer;
  // Shortening the channel extent gives a view of the same pixels without alpha. The strides stay
  // those of the four-channel picture, so colour samples are still found at the right places.
  rgb.extent[2] = 3;
  EXPECT_EQ(Bytes(input.buffer), Bytes(rgb));

  ASSERT_NE(low_res, nullptr);
  EXPECT_EQ(low_res->buffer.extent[0], 400);
  EXPECT_EQ(low_res->buffer.extent[1], 300);
  EXPECT_EQ(Bytes(low_res->buffer), Bytes(rgb)) << "a small picture is copied, not resized";
  ASSERT_NE(ycbcr, nullptr);
  EXPECT_EQ(ycbcr->buffer.extent[0], 400);
  EXPECT_EQ(ycbcr->buffer.extent[2], 3);
  EXPECT_LE(util.black, util.p25);
  EXPECT_LE(util.p75, util.white);
}

TEST(AutoEnhanceProcessorTest, LowResolutionImageFitsEightHundred) {
  std::unique_ptr<PixelBytes> large = Picture(4000, 3000);
  AutoEnhanceProcessor processor;
  ColorSmartSlidersUtil util;
  std::unique_ptr<PixelBytes> low_res;
  // The longer side sets the scale: 800 / 4000 = 0.2, and 3000 x 0.2 = 600. The null slot shows
  // that the YCbCr image need not be requested.
  ASSERT_TRUE(processor.Initialize(large->buffer, &util, &low_res, nullptr));
  EXPECT_EQ(low_res->buffer.extent[0], 800);
  EXPECT_EQ(low_res->buffer.extent[1], 600);
}

// The default confidence of 0.9 lies above the 0.6 limit, so the face gets a vote. No box or image
// size is set; a test that estimates a crop or vignette has to add them.
CompactFaceParams RolledFace(float roll, float confidence = 0.9f) {
  CompactFaceParams face;
  face.set_roll(roll);
  face.set_detection_confidence(confidence);
  return face;
}

// A roll counts for its nearest quarter turn after wrapping, and the result is the turn that
// undoes it. For example, -90, 265 and 280 all count for 270, giving 360 - 270 = 90. The 44 and 46
// degree rows sit on either side of the boundary at 45.
TEST(AutoEnhanceProcessorTest, AutoOrientationVotes) {
  struct Case {
    std::vector<float> rolls;
    int degrees;
  } cases[] = {
      {{}, 0},
      {{85.0f, 95.0f, -10.0f}, 270},  // 90 twice, 0 once: only 90 exceeds 2 / 2
      {{90.0f, 180.0f}, 0},           // two bins tie
      {{180.0f}, 180},
      {{-90.0f, 265.0f, 280.0f}, 90},
      {{44.0f}, 0},
      {{46.0f}, 270},
  };
  for (const Case& c : cases) {
    std::vector<CompactFaceParams> faces;
    for (float roll : c.rolls) faces.push_back(RolledFace(roll));
    EXPECT_EQ(ComputeAutoOrientation(faces), c.degrees) << ::testing::PrintToString(c.rolls);
  }
  EXPECT_EQ(ComputeAutoOrientation({RolledFace(90.0f, 0.6f)}), 0) << "confidence must exceed 0.6";
  EXPECT_EQ(ComputeAutoOrientation({CompactFaceParams()}), 0) << "no roll";
  // Stored edit lists may carry any roll.
  EXPECT_EQ(ComputeAutoOrientation({RolledFace(NAN), RolledFace(180.0f)}), 180);
  // Floats near 1e30 are much further apart than a full circle, so no particular quarter turn is
  // right. The test asks only for one of the four legal results.
  int far = ComputeAutoOrientation({RolledFace(1e30f)});
  EXPECT_TRUE(far == 0 || far == 90 || far == 180 || far == 270) << far;
}

class AnalysedProcessorTest : public ::testing::Test {
 protected:
  // The picture may go out of scope here because the processor keeps its own copy. At 240 x 180 it
  // is below the 800 limit, so the low-resolution image has the same size and face coordinates
  // need no scaling.
  void SetUp() override {
    std::unique_ptr<PixelBytes> picture = Picture(240, 180);
    ASSERT_TRUE(processor_.Initialize(picture->buffer, &util_, &low_res_, &ycbcr_));
  }

  // The strengths start at 9, outside the ranges the tests expect from an estimate, so a field
  // that was not written is easy to recognise. Fresh parameters and an explicit orientation flag
  // keep successive calls independent.
  PipelineParams Estimate(const EditListFaceData& faces, bool skip, bool orientation) {
    PipelineParams params;
    params.lightStrength = params.colorStrength = params.popStrength = 9.0f;
    processor_.SetAutoOrientationEnabled(orientation);
    EXPECT_TRUE(
        processor_.EstimateParams(util_, low_res_->buffer, ycbcr_->buffer, faces, skip, &params));
    return params;
  }

  AutoEnhanceProcessor processor_;
  ColorSmartSlidersUtil util_;
  std::unique_ptr<PixelBytes> low_res_, ycbcr_;
};

TEST_F(AnalysedProcessorTest, EstimateWithoutFaces) {
  PipelineParams params = Estimate(EditListFaceData(), false, true);
  float light, color, pop;
  ASSERT_TRUE(GetAutofixValueForLight(util_, &light));
  ASSERT_TRUE(GetAutofixValueForColor(util_, &color));
  // Pop depends on light, so light has to be obtained first. It is passed as returned, before the
  // clamp to -1..1 that the expected light strength below applies.
  ASSERT_TRUE(GetAutofixValueForPop(util_, &pop, light));
  EXPECT_EQ(params.lightStrength, fminf(fmaxf(light, -1.0f), 1.0f));
  EXPECT_EQ(params.colorStrength, color);
  EXPECT_EQ(params.popStrength, pop);
  EXPECT_GE(params.popStrength, 0.225f);
  EXPECT_LE(params.popStrength, 0.5f);
  EXPECT_EQ(params.vignetteCenterX, 0.5f);
  EXPECT_EQ(params.vignetteCenterY, 0.5f);
  EXPECT_EQ(params.vignetteStrength, -0.05f);
  // Orientation is enabled in this test, but without faces there are no votes, so the picture is
  // not turned.
  EXPECT_EQ(params.rotateAngle, 0.0f);
  EXPECT_GE(params.cropLeft, 0.0f);
  EXPECT_LT(params.cropLeft, params.cropRight);
  EXPECT_LE(params.cropRight, 1.0f);
  EXPECT_LT(params.cropTop, params.cropBottom);
}

TEST_F(AnalysedProcessorTest, SkipFlagWritesOnlyOrientationStraighteningAndCrop) {
  PipelineParams params = Estimate(EditListFaceData(), true, false);
  EXPECT_EQ(params.lightStrength, 9.0f);
  EXPECT_EQ(params.colorStrength, 9.0f);
  EXPECT_EQ(params.popStrength, 9.0f);
  EXPECT_EQ(params.vignetteStrength, 0.0f) << "untouched default";
  // The same analysis is estimated again without skipping. Exact equality shows that the
  // straightening and crop do not depend on whether the adjustments are written.
  PipelineParams estimated = Estimate(EditListFaceData(), false, false);
  EXPECT_EQ(params.straightenAngle, estimated.straightenAngle);
  EXPECT_EQ(params.cropLeft, estimated.cropLeft);
  EXPECT_EQ(params.cropBottom, estimated.cropBottom);
}

TEST_F(AnalysedProcessorTest, OrientationFromFacesTurnsTheCrop) {
  EditListFaceData faces;
  faces.set_image_width(240);
  faces.set_image_height(180);
  // Two rolls near 90 outvote the one near 0, which gives a 270 degree turn once orientation is
  // enabled.
  for (float roll : {85.0f, 95.0f, -10.0f}) {
    CompactFaceParams* face = faces.add_faces();
    *face = RolledFace(roll);
    face->set_image_width(240);
    face->set_image_height(180);
    // The box is in pixels of the 240 x 180 image, with its centre at (120, 80), slightly above
    // the middle of the picture.
    auto* box = face->mutable_detection_box();
    box->mutable_point1()->set_x(100);
    box->mutable_point1()->set_y(60);
    box->mutable_point2()->set_x(140);
    box->mutable_point2()->set_y(100);
  }
  PipelineParams adjusted = Estimate(faces, false, false);
  EXPECT_GE(adjusted.lightStrength, -1.0f);
  EXPECT_LE(adjusted.lightStrength, 1.0f);
  EXPECT_GE(adjusted.popStrength, 0.225f);
  EXPECT_LE(adjusted.popStrength, 0.5f);
  EXPECT_NE(adjusted.vignetteStrength, -0.05f) << "the vignette follows the faces";

  // This estimate and the next differ only in the orientation flag, so any difference in angle or
  // crop comes from the turn.
  PipelineParams upright = Estimate(faces, true, false);
  EXPECT_EQ(upright.rotateAngle, 0.0f);
  PipelineParams turned = Estimate(faces, true, true);
  EXPECT_FLOAT_EQ(turned.rotateAngle, 4.712389f) << "270 degrees";
  // 270 degrees: (left, top, right, bottom) = (t, 1 - r, b, 1 - l) of the upright crop.
  EXPECT_EQ(turned.cropLeft, upright.cropTop);
  // For example, an upright crop of (0.1, 0.2, 0.7, 0.9) becomes (0.2, 0.3, 0.9, 0.9): its width
  // of 0.6 and height of 0.7 change places.
  EXPECT_EQ(turned.cropTop, 1.0f - upright.cropRight);
  EXPECT_EQ(turned.cropRight, upright.cropBottom);
  EXPECT_EQ(turned.cropBottom, 1.0f - upright.cropLeft);
}

TEST_F(AnalysedProcessorTest, NeutralRenderIsAnExactCopyAndKeepsTheProcessor) {
  // Needed even for the neutral render below, since RunPipeline refuses to start without a pop
  // image whatever the strengths are.
  ASSERT_TRUE(processor_.ComputePopImage(EditListFaceData()));
  ASSERT_NE(processor_.pop_image(), nullptr);
  EXPECT_EQ(processor_.pop_image()->buffer.extent[0], 240);
  EXPECT_EQ(processor_.pop_image()->buffer.extent[2], 4);

  std::unique_ptr<PixelBytes> result;
  ASSERT_TRUE(processor_.RunPipeline(util_, PipelineParams(), nullptr, &result));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(Bytes(result->buffer), Bytes(processor_.input_image()->buffer));
  EXPECT_NE(result.get(), processor_.input_image());

  PipelineParams params;
  params.lightStrength = 0.4f;
  params.popStrength = 0.3f;
  params.vignetteStrength = -0.3f;
  std::unique_ptr<PixelBytes> edited;
  ASSERT_TRUE(processor_.RunPipeline(util_, params, nullptr, &edited));
  EXPECT_NE(Bytes(edited->buffer), Bytes(processor_.input_image()->buffer));

  // The final render consumes the input and the pop image.
  std::unique_ptr<PixelBytes> final_result;
  // Has to come after the copying render, because it leaves nothing to render from. Equal bytes
  // show that working on the input itself gives the same picture as working on a copy.
  ASSERT_TRUE(processor_.RunPipelineAndReset(util_, params, nullptr, &final_result));
  EXPECT_EQ(Bytes(final_result->buffer), Bytes(edited->buffer));
  EXPECT_EQ(processor_.input_image(), nullptr);
  EXPECT_EQ(processor_.pop_image(), nullptr);
  NativeLogCapture log;
  EXPECT_FALSE(processor_.RunPipelineAndReset(util_, params, nullptr, &final_result));
  EXPECT_TRUE(log.Contains("6/RunPipelineAndReset: input image not initialized."));
}

TEST_F(AnalysedProcessorTest, RenderRefusals) {
  std::unique_ptr<PixelBytes> result;
  {
    NativeLogCapture log;
    EXPECT_FALSE(processor_.RunPipeline(util_, PipelineParams(), nullptr, &result));
    EXPECT_TRUE(log.Contains("6/RunPipeline: invalid pop image"));
  }
  // With the pop image in place, the cases below get past that check and fail on their own
  // condition: a look chosen without a look list, or statistics that are not valid.
  ASSERT_TRUE(processor_.ComputePopImage(EditListFaceData()));
  PipelineParams with_look;
  with_look.look = 2;
  struct Case {
    const PipelineParams params;
    ColorSmartSlidersUtil util;
    const char* message;
  } cases[] = {
      {with_look, util_, "RunPipeline : Look definitions not set!"},
      {PipelineParams(), ColorSmartSlidersUtil(), "RunPipeline: invalid smart sliders util"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps a message logged by an earlier one from satisfying the
    // check.
    NativeLogCapture log;
    EXPECT_FALSE(processor_.RunPipeline(c.util, c.params, nullptr, &result));
    EXPECT_TRUE(log.Contains(std::string("6/") + c.message));
    EXPECT_EQ(result, nullptr) << "the slot is left alone";
  }
  // This processor has neither an input nor a pop image, and the message expected from the render
  // is the one about the input.
  AutoEnhanceProcessor empty;
  NativeLogCapture log;
  EXPECT_FALSE(empty.RunPipeline(util_, PipelineParams(), nullptr, &result));
  EXPECT_TRUE(log.Contains("6/RunPipeline: input image not initialized."));
  EXPECT_FALSE(empty.ComputePopImage(EditListFaceData()));
  EXPECT_TRUE(log.Contains("6/ComputePopImage: input image not initialized."));
}

TEST(AutoEnhanceProcessorTest, SaturationImageThatCannotBeAllocatedFailsBeforeItsPipeline) {
  // A description too large for one image: the temporary saturation image
  // cannot be made, and no pipeline may run on it.
  uint8_t pixel[3] = {0, 0, 0};
  buffer_t huge;
  memset(&huge, 0, sizeof(huge));
  huge.host = pixel;
  // One channel of 50000 x 50000 is 2,500,000,000 samples, more than a signed 32-bit integer can
  // hold (2,147,483,647). Only three bytes really exist behind the description, so the pixels must
  // not be walked.
  huge.extent[0] = 50000;
  huge.extent[1] = 50000;
  huge.extent[2] = 3;
  huge.stride[0] = 1;
  huge.elem_size = 1;
  AutoEnhanceProcessor processor;
  int32_t histogram[256];
  NativeLogCapture log;
  EXPECT_FALSE(processor.ComputeSaturationImageHistogram(huge, histogram));
  EXPECT_FALSE(processor.ComputeShadowsSaturationImageHistogram(huge, histogram));
  // Comparing the whole log, not just searching it, shows that each call stopped at the failed
  // allocation and reported nothing further.
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>(
                {"6/ComputeSaturationImageHistogram InitFromDimensions failed",
                 "6/ComputeShadowsSaturationImageHistogram InitFromDimensions failed"}));
}

TEST(AutoEnhanceProcessorTest, ColorLightTableForThePreview) {
  ColorSmartSlidersUtil util;
  // Marking the otherwise default statistics as valid is enough for the table to be built; the
  // last check in this test shows the refusal without it.
  util.valid = true;
  std::unique_ptr<PixelBytes> table;
  ASSERT_TRUE(AutoEnhanceProcessor::GetColorLightLUTs(0.0f, 0.0f, util, &table));
  const buffer_t& b = table->buffer;
  EXPECT_EQ(table->layout(), PixelBytes::kInterleaved);
  EXPECT_EQ(b.extent[0], 17);
  EXPECT_EQ(b.extent[1], 289);
  EXPECT_EQ(b.extent[2], 4);
  EXPECT_EQ(b.stride[1], 17 * 4) << "rows unpadded";
  // Neutral strengths: every node keeps its colour; alpha is opaque.
  for (int blue = 0; blue < 17; blue += 4) {
    for (int green = 0; green < 17; green += 4) {
      for (int red = 0; red < 17; red += 4) {
        const int y = 17 * blue + green;
        EXPECT_NEAR(At(b, red, y, 0), std::min(16 * red, 255), 1);
        EXPECT_NEAR(At(b, red, y, 1), std::min(16 * green, 255), 1);
        EXPECT_NEAR(At(b, red, y, 2), std::min(16 * blue, 255), 1);
        EXPECT_EQ(At(b, red, y, 3), 255);
      }
    }
  }
  NativeLogCapture log;
  EXPECT_FALSE(
      AutoEnhanceProcessor::GetColorLightLUTs(0.3f, 0.0f, ColorSmartSlidersUtil(), &table));
  EXPECT_TRUE(log.Contains("6/GetColorLightLUTs : PreComputeStandard failed"));
}

}  // namespace
}  // namespace orrimo_editing_mobile
