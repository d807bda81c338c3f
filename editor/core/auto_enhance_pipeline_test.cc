// The stage chain over the real pipelines: which stages run, in which order,
// what they do to the picture, and how failures end the render.
#include "editor/core/auto_enhance_pipeline.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/testing/native_log_capture.h"

namespace orrimo_editing_mobile {
namespace {

using testing::NativeLogCapture;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

uint8_t& At(buffer_t& b, int x, int y, int c) {
  return b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]];
}

// A planar RGB picture with a different value in every channel and pixel.
std::unique_ptr<PixelBytes> Picture(int width = kWidth, int height = kHeight) {
  auto picture = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  EXPECT_TRUE(picture->InitFromDimensions(width, height, 3, 1, 32));
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        At(picture->buffer, x, y, c) = static_cast<uint8_t>(40 + 3 * x + 2 * y + 25 * c);
      }
    }
  }
  return picture;
}

// A pop image whose detail pushes every channel up by 20 and protects no face.
std::unique_ptr<PixelBytes> PopImage(int width = kWidth, int height = kHeight, int channels = 4) {
  auto pop = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  EXPECT_TRUE(pop->InitFromDimensions(width, height, channels, 1, 32));
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) At(pop->buffer, x, y, c) = c == 3 ? 255 : 148;
    }
  }
  return pop;
}

// Fifteen looks: the first table of each inverts the colours, the second is
// the identity.
LookList Looks() {
  LookList looks(15);
  for (LookEntry& look : looks) {
    look.lookup_table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    EXPECT_TRUE(look.lookup_table->InitFromDimensions(34, 289, 3, 1, 32));
    buffer_t& b = look.lookup_table->buffer;
    for (int y = 0; y < 289; ++y) {
      for (int x = 0; x < 34; ++x) {
        const int node[3] = {x % 17, y % 17, y / 17};
        for (int c = 0; c < 3; ++c) {
          int value = node[c] * 255 / 16;
          At(b, x, y, c) = static_cast<uint8_t>(x < 17 ? 255 - value : value);
        }
      }
    }
  }
  return looks;
}

ColorSmartSlidersUtil Util() {
  ColorSmartSlidersUtil util;
  util.valid = true;
  util.black = 0.05f;
  util.white = 0.95f;
  util.shadow_peak = 0.5f;
  util.highlight_peak = 0.3f;
  return util;
}

std::vector<uint8_t> Bytes(const buffer_t& b) {
  std::vector<uint8_t> bytes;
  for (int c = 0; c < b.extent[2]; ++c) {
    for (int y = 0; y < b.extent[1]; ++y) {
      for (int x = 0; x < b.extent[0]; ++x) {
        bytes.push_back(b.host[x * b.stride[0] + y * b.stride[1] + c * b.stride[2]]);
      }
    }
  }
  return bytes;
}

struct Render {
  bool ok = false;
  std::vector<std::string> stages;
  std::unique_ptr<PixelBytes> result;
  std::vector<std::string> log;
};

Render RenderWith(const PipelineParams& params, const PixelBytes* pop = nullptr,
                  const LookList* looks = nullptr,
                  std::unique_ptr<PixelBytes> picture = Picture()) {
  static const LookList default_looks = Looks();
  static const std::unique_ptr<PixelBytes> default_pop = PopImage();
  Render render;
  AutoEnhanceBufferManager buffers;
  EXPECT_TRUE(buffers.Initialize(&picture));
  std::vector<PipelineTimer::Stage> stages;
  NativeLogCapture log;
  render.ok = RunAutoEnhancePipeline((pop ? pop : default_pop.get())->buffer, Util(), params,
                                     looks ? looks : &default_looks, &buffers, &stages);
  render.log = log.Lines();
  for (const PipelineTimer::Stage& stage : stages) render.stages.push_back(stage.name);
  if (render.ok) buffers.TakeOutput(&render.result);
  return render;
}

bool Logged(const Render& render, const std::string& part) {
  for (const std::string& line : render.log) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

using Change = std::function<void(PipelineParams&)>;

TEST(AutoEnhancePipelineTest, NeutralParametersReturnTheImageUnchanged) {
  Render render = RenderWith(PipelineParams());
  ASSERT_TRUE(render.ok);
  EXPECT_TRUE(render.stages.empty());
  EXPECT_EQ(Bytes(render.result->buffer), Bytes(Picture()->buffer));
  ASSERT_EQ(render.log.size(), 1u) << "only the total line";
  EXPECT_EQ(render.log[0].rfind("4/Total time for Auto Enhance is ", 0), 0u);
}

TEST(AutoEnhancePipelineTest, EachStageRunsOnlyAwayFromNeutral) {
  const std::vector<std::string> color_light = {"color_light_lut", "color_light_filter"};
  struct Case {
    const char* what;
    Change change;
    std::vector<std::string> stages;
    bool unchanged = false;  // the stage runs but its result is the picture itself
  } cases[] = {
      {"light 0.0009", [](PipelineParams& p) { p.lightStrength = 0.0009f; }, {}},
      {"light 0.002", [](PipelineParams& p) { p.lightStrength = 0.002f; }, color_light},
      {"colour -0.0011", [](PipelineParams& p) { p.colorStrength = -0.0011f; }, color_light},
      {"pop 0.0009", [](PipelineParams& p) { p.popStrength = 0.0009f; }, {}},
      {"pop 0.3", [](PipelineParams& p) { p.popStrength = 0.3f; }, {"pop_blender"}},
      {"crop right 0.9995", [](PipelineParams& p) { p.cropRight = 0.9995f; }, {}},
      {"crop right 0.99", [](PipelineParams& p) { p.cropRight = 0.99f; }, {"straighten-crop"}},
      {"crop top 0.0009", [](PipelineParams& p) { p.cropTop = 0.0009f; }, {}},
      // The stage runs; the crop edge then snaps back to the frame.
      {"crop left 0.001",
       [](PipelineParams& p) { p.cropLeft = 0.001f; },
       {"straighten-crop"},
       true},
      {"rotate a quarter turn",
       [](PipelineParams& p) { p.rotateAngle = 1.5707964f; },
       {"straighten-crop"}},
      {"straighten 0.01",
       [](PipelineParams& p) { p.straightenAngle = 0.01f; },
       {"straighten-crop"}},
      {"look 3", [](PipelineParams& p) { p.look = 3; }, {"look"}},
      {"vignette -0.0009", [](PipelineParams& p) { p.vignetteStrength = -0.0009f; }, {}},
      {"vignette -0.3", [](PipelineParams& p) { p.vignetteStrength = -0.3f; }, {"vignette"}},
      {"fine adjustments and preview fields only",
       [](PipelineParams& p) {
         p.exposure = 0.5f;
         p.zoomScale = 3.0f;
         p.bannerOpacity = 1.0f;
         p.lookIntensity = 0.9f;
       },
       {}},
  };
  const std::vector<uint8_t> original = Bytes(Picture()->buffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipelineParams params;
    c.change(params);
    Render render = RenderWith(params);
    ASSERT_TRUE(render.ok);
    EXPECT_EQ(render.stages, c.stages);
    // A stage that ran changed the picture; none running leaves it as it was.
    EXPECT_EQ(Bytes(render.result->buffer) == original, c.stages.empty() || c.unchanged);
    EXPECT_EQ(render.log.size(), c.stages.size() + 1) << "one line per stage and the total";
  }
}

TEST(AutoEnhancePipelineTest, AllStagesRunInTheirOrder) {
  PipelineParams params;
  params.lightStrength = 0.3f;
  params.colorStrength = 0.2f;
  params.popStrength = 0.4f;
  params.straightenAngle = 0.02f;
  params.cropLeft = 0.1f;
  params.look = 2;
  params.vignetteStrength = -0.5f;
  Render render = RenderWith(params);
  ASSERT_TRUE(render.ok);
  EXPECT_EQ(render.stages,
            std::vector<std::string>({"color_light_lut", "color_light_filter", "pop_blender",
                                      "straighten-crop", "look", "vignette"}));
  ASSERT_EQ(render.log.size(), 7u);
  EXPECT_EQ(render.log[0].rfind("4/Auto Enhance filter color_light_lut took ", 0), 0u);
  EXPECT_EQ(render.log[5].rfind("4/Auto Enhance filter vignette took ", 0), 0u);
  EXPECT_NE(render.log[6].find("MPix/s"), std::string::npos);
}

TEST(AutoEnhancePipelineTest, PopAddsTheDetailAwayFromFaces) {
  PipelineParams params;
  params.popStrength = 0.5f;
  Render render = RenderWith(params);
  ASSERT_TRUE(render.ok);
  std::unique_ptr<PixelBytes> picture = Picture();
  // detail 148 - 128 = 20 at strength 0.5: every value rises by 10.
  EXPECT_EQ(At(render.result->buffer, 5, 7, 1), At(picture->buffer, 5, 7, 1) + 10);
}

TEST(AutoEnhancePipelineTest, VignetteSignDoesNotMatter) {
  PipelineParams darker, lighter;
  darker.vignetteStrength = -0.5f;
  lighter.vignetteStrength = 0.5f;
  Render a = RenderWith(darker), b = RenderWith(lighter);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(Bytes(a.result->buffer), Bytes(b.result->buffer));
}

TEST(AutoEnhancePipelineTest, LooksThirteenAndFourteenRenderGrey) {
  for (int look : {12, 13, 14}) {
    SCOPED_TRACE(look);
    PipelineParams params;
    params.look = look;
    params.lookIntensity = 0.0f;  // the neutral table alone
    Render render = RenderWith(params);
    ASSERT_TRUE(render.ok);
    buffer_t& b = render.result->buffer;
    bool grey = true;
    for (int y = 0; y < b.extent[1]; ++y) {
      for (int x = 0; x < b.extent[0]; ++x) {
        grey = grey && At(b, x, y, 0) == At(b, x, y, 1) && At(b, x, y, 1) == At(b, x, y, 2);
      }
    }
    EXPECT_EQ(grey, look > 12);
  }
}

TEST(AutoEnhancePipelineTest, CropThatHalvesTheWidthShrinksTheFollowingStages) {
  PipelineParams params;
  params.cropRight = 0.5f;
  params.vignetteStrength = -0.2f;
  Render render = RenderWith(params);
  ASSERT_TRUE(render.ok);
  EXPECT_EQ(render.stages, std::vector<std::string>({"straighten-crop", "vignette"}));
  EXPECT_EQ(render.result->buffer.extent[0], kWidth / 2);
  EXPECT_EQ(render.result->buffer.extent[1], kHeight);
}

TEST(AutoEnhancePipelineTest, FailuresEndTheRenderWithTheirMessage) {
  const std::unique_ptr<PixelBytes> small_pop = PopImage(kWidth / 2, kHeight);
  const std::unique_ptr<PixelBytes> three_channel_pop = PopImage(kWidth, kHeight, 3);
  LookList few_looks = Looks();
  few_looks.resize(4);
  struct Case {
    const char* message;
    Change change;
    const PixelBytes* pop;
    const LookList* looks;
    std::vector<std::string> stages;
  } cases[] = {
      {"Linear blend with pop image failed",
       [](PipelineParams& p) { p.popStrength = 2.5f; },
       nullptr,
       nullptr,
       {"pop_blender"}},
      {"Input image and pop image have different sizes.",
       [](PipelineParams& p) { p.popStrength = 0.5f; },
       small_pop.get(),
       nullptr,
       {}},
      {"pop_image does not have 4 channels.",
       [](PipelineParams& p) { p.popStrength = 0.5f; },
       three_channel_pop.get(),
       nullptr,
       {}},
      {"Look filter failed",
       [](PipelineParams& p) {
         p.look = 4;
         p.lookIntensity = 1.5f;
       },
       nullptr,
       nullptr,
       {"look"}},
      {"Look index 4 is outside the loaded look list",
       [](PipelineParams& p) { p.look = 4; },
       nullptr,
       &few_looks,
       {}},
      {"Look index -1 is outside the loaded look list",
       [](PipelineParams& p) { p.look = -1; },
       nullptr,
       nullptr,
       {}},
      {"Vignette filter failed",
       [](PipelineParams& p) {
         p.vignetteStrength = -0.5f;
         p.vignetteCenterX = 1.5f;
       },
       nullptr,
       nullptr,
       {"vignette"}},
      {"Look filter failed",
       [](PipelineParams& p) {
         p.cropLeft = 0.25f;
         p.look = 1;
         p.lookIntensity = -0.5f;
       },
       nullptr,
       nullptr,
       {"straighten-crop", "look"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PipelineParams params;
    c.change(params);
    Render render = RenderWith(params, c.pop, c.looks);
    EXPECT_FALSE(render.ok);
    EXPECT_EQ(render.stages, c.stages);
    EXPECT_TRUE(Logged(render, std::string("6/") + c.message));
    EXPECT_FALSE(Logged(render, "Total time for")) << "no report after a failure";
  }
}

TEST(AutoEnhancePipelineTest, LookWithoutLookListFails) {
  PipelineParams params;
  params.look = 1;
  std::unique_ptr<PixelBytes> picture = Picture();
  std::unique_ptr<PixelBytes> pop = PopImage();
  AutoEnhanceBufferManager buffers;
  ASSERT_TRUE(buffers.Initialize(&picture));
  NativeLogCapture log;
  EXPECT_FALSE(RunAutoEnhancePipeline(pop->buffer, Util(), params, nullptr, &buffers));
  EXPECT_TRUE(log.Contains("6/Look definitions are not loaded"));
}

}  // namespace
}  // namespace orrimo_editing_mobile
