/*
 * Draws real frames on a small off-screen GL surface and compares the pixels read back with values
 * worked out by hand or by a CPU version of the same step. Since the renderer's state is
 * process-wide, the fixture resets it before and after each case. A typical case starts the
 * surface, uploads a picture, sets the parameters, draws and then inspects the screenshot. Fake
 * sessions stand in for the editing session: they supply the colour table and the pop image and
 * record what was asked of them.
 */
#include "editor/core/gpu_renderer.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "editor/core/auto_enhance_processor.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/shader_programs.h"
#include "editor/core/testing/egl_pbuffer_context.h"
#include "editor/core/testing/native_log_capture.h"
#include "editor/pipelines/apply_3d_lookup_planar.h"

namespace orrimo_editing_mobile {
namespace {

constexpr float kPi = 3.14159265358979f;

using Rgb = std::array<int, 3>;
// A colour cube entry for node (r, g, b), each 0..16.
using TableFunction = std::function<Rgb(int, int, int)>;

// Nodes lie 16 levels apart, so node 16 would be 256 and is cut to 255 to fit a byte. The last
// step is thus 15 wide: an input of 248 comes out as 247.
Rgb IdentityNode(int r, int g, int b) {
  return {std::min(16 * r, 255), std::min(16 * g, 255), std::min(16 * b, 255)};
}

// The cube as the session hands it out: 17 x 289, 4 interleaved channels,
// x = red node, y = 17 * blue node + green node.
std::unique_ptr<PixelBytes> MakeTable(const TableFunction& f) {
  auto table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  EXPECT_TRUE(table->InitFromDimensions(17, 289, 4, 1, 1));
  for (int y = 0; y < 289; ++y) {
    for (int x = 0; x < 17; ++x) {
      // Blue selects a block of 17 rows and green the row in it: y = 40 is blue node 2, green node
      // 6.
      const Rgb v = f(x, y % 17, y / 17);
      uint8_t* p = table->buffer.host + (y * 17 + x) * 4;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v[c]);
      p[3] = 255;
    }
  }
  return table;
}

// The CPU reference: integer trilinear interpolation with weights in
// sixteenths, as the full-resolution render computes it.
Rgb Trilinear(const TableFunction& f, const Rgb& in) {
  Rgb out;
  for (int c = 0; c < 3; ++c) {
    int sum = 0;
    for (int dr = 0; dr < 2; ++dr) {
      for (int dg = 0; dg < 2; ++dg) {
        for (int db = 0; db < 2; ++db) {
          // The low four bits say how far the value lies past its lower node. With the identity
          // table 37 sits between nodes 2 and 3 with weights 11 and 5: (11 * 32 + 5 * 48) / 16 =
          // 37.
          const int wr = dr ? in[0] & 15 : 16 - (in[0] & 15);
          const int wg = dg ? in[1] & 15 : 16 - (in[1] & 15);
          const int wb = db ? in[2] & 15 : 16 - (in[2] & 15);
          sum += wr * wg * wb * f((in[0] >> 4) + dr, (in[1] >> 4) + dg, (in[2] >> 4) + db)[c];
        }
      }
    }
    // Each axis has weights that add up to 16, so the eight products add up to 4096, which the
    // shift by 12 divides out.
    out[c] = std::min(sum >> 12, 255);
  }
  return out;
}

// A look atlas of |count| looks, each 34 x 289 (moderate table, then strong).
std::vector<uint8_t> LookAtlas(int count, const std::function<Rgb(int, int, int, int, int)>& f) {
  const int width = count * 34;
  std::vector<uint8_t> atlas(static_cast<size_t>(width) * 289 * 4);
  for (int y = 0; y < 289; ++y) {
    for (int x = 0; x < width; ++x) {
      // A column splits into look, strength half and red node. Column 90 is look 2, half 1, red
      // node 5, since 2 * 34 + 17 + 5 = 90.
      const int look = x / 34, half = (x % 34) / 17, r = x % 17;
      const Rgb v = f(look, half, r, y % 17, y / 17);
      uint8_t* p = &atlas[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v[c]);
      p[3] = 255;
    }
  }
  return atlas;
}

// Unlike the colour table's identity, these nodes are spread evenly over 0..255, so that node 16
// is exactly 255 and node 15 is 239, not 240.
Rgb IdentityLook(int, int, int r, int g, int b) {
  auto node = [](int k) { return static_cast<int>(255.0f * k / 16.0f + 0.5f); };
  return {node(r), node(g), node(b)};
}

class FakeSession : public GPURendererSession {
 public:
  bool GetColorLightLUTs(const PipelineParams& params,
                         std::unique_ptr<PixelBytes>* result) override {
    // The count lets a test tell a rebuilt table from a reused one without looking at pixels.
    ++table_requests;
    *result = MakeTable(table);
    return true;
  }
  bool GetPopImage(int max_side, std::unique_ptr<PixelBytes>* result) override {
    requested_pop_side = max_side;
    // With no pop image set, the request fails as the interface allows.
    if (pop == nullptr) return false;
    // The caller gets an object of its own while pop stays with the session, so the same image can
    // be handed out again on a later load.
    auto copy = std::make_unique<PixelBytes>(pop->layout());
    if (!copy->InitFromPixelBytes(*pop, true)) return false;
    *result = std::move(copy);
    return true;
  }
  int32_t analysis_state() const override { return state; }

  TableFunction table = IdentityNode;
  std::unique_ptr<PixelBytes> pop;
  int32_t state = 0;
  int table_requests = 0;
  int requested_pop_side = 0;
};

// A picture of |width| x |height| RGBA pixels, colours from |f|(x, y).
std::vector<uint8_t> Picture(int width, int height, const std::function<Rgb(int, int)>& f) {
  // The size is computed as size_t so that the product isn't formed in int. Rows are packed
  // without padding, which is the layout SetTexture expects.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb v = f(x, y);
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v[c]);
      p[3] = 255;
    }
  }
  return pixels;
}

class GPURendererTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  // The context is a member and so exists before this body runs. In the destructor the body runs
  // before the members are destroyed, so both resets happen while the context still exists.
  GPURendererTest() : context_(kWidth, kHeight) { GPURenderer::ResetForTesting(); }
  ~GPURendererTest() override { GPURenderer::ResetForTesting(); }

  // surfaceCreated and surfaceChanged with |style|, the identity looks loaded.
  void StartSurface(FrameStyle style = FrameStyle()) {
    // The three channels differ from each other and from the test pictures, so an unpainted pixel
    // can be recognised. The caller's alpha is kept, but any background red, green or blue it set
    // is overwritten.
    style.background_color[0] = 5;
    style.background_color[1] = 6;
    style.background_color[2] = 7;
    // The style must be stored before BuildPrograms, which takes its flags from there.
    GPURenderer::SetFrameStyle(style);
    ASSERT_TRUE(GPURenderer::BuildPrograms());
    GPURenderer::SetLookupTableImage(15 * 34, 289, 15, LookAtlas(15, IdentityLook));
    ASSERT_TRUE(GPURenderer::SurfaceChanged(&session_, kWidth, kHeight));
  }

  void Show(const PipelineParams& params, const std::vector<uint8_t>& picture, int width,
            int height) {
    // A failed ASSERT leaves only this helper, not the test that called it. The picture goes
    // first, so the parameters are applied with its size already known.
    ASSERT_TRUE(GPURenderer::SetTexture(&session_, picture.data(), width, height));
    ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  }

  // Draws and reads the surface back.
  std::unique_ptr<PixelBytes> Frame() {
    EXPECT_TRUE(GPURenderer::DrawFrame());
    std::unique_ptr<PixelBytes> shot;
    EXPECT_TRUE(GPURenderer::GetScreenShot(&shot));
    return shot;
  }

  // Assumes four channels and packed rows, and doesn't check bounds, so x and y must lie inside
  // the image.
  static std::array<int, 4> At(const PixelBytes& image, int x, int y) {
    const uint8_t* p =
        image.buffer.host + (static_cast<size_t>(y) * image.buffer.extent[0] + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  // The largest difference over red, green and blue; alpha is left out and needs its own check
  // where it matters.
  static int MaxDifference(const std::array<int, 4>& a, const Rgb& b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
  }

  testing::EglPbufferContext context_;
  FakeSession session_;
};

TEST_F(GPURendererTest, DrawFrameBeforeTexturesClearsToTheBackgroundWithItsAlpha) {
  FrameStyle style;
  style.background_color[3] = 128;
  StartSurface(style);
  // The capture starts after the surface is set up, so the message looked for comes from the draw.
  testing::NativeLogCapture log;
  EXPECT_FALSE(GPURenderer::DrawFrame());
  // The leading 6 is Android's log priority for errors; 5, used further down, is the one for
  // warnings.
  EXPECT_TRUE(log.Contains("6/GPURenderer: DrawFrame failed - not initialized"));
  std::unique_ptr<PixelBytes> shot;
  ASSERT_TRUE(GPURenderer::GetScreenShot(&shot));
  ASSERT_EQ(shot->buffer.extent[0], kWidth);
  ASSERT_EQ(shot->buffer.extent[1], kHeight);
  ASSERT_EQ(shot->buffer.stride[1], kWidth * 4);
  for (int y = 0; y < kHeight; y += 7) {
    for (int x = 0; x < kWidth; x += 5) {
      EXPECT_EQ(At(*shot, x, y), (std::array<int, 4>{5, 6, 7, 128}));
    }
  }
}

TEST_F(GPURendererTest, NeutralFrameOfAFlatPictureShowsItInItsScreenRect) {
  StartSurface();
  const Rgb colour = {90, 160, 220};
  // 2:1 on a 4:3 surface: fitted by width, 64 x 32 from row 8.
  Show(PipelineParams(), Picture(40, 20, [&](int, int) { return colour; }), 40, 20);
  float x, y, w, h;
  // The scale is 64 / 40 = 1.6, so the height is 20 * 1.6 = 32 and the free 16 rows are split into
  // 8 above and 8 below.
  ASSERT_TRUE(GPURenderer::GetImageScreenRect(PipelineParams(), &x, &y, &w, &h));
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, 8.0f);
  EXPECT_FLOAT_EQ(w, 64.0f);
  EXPECT_FLOAT_EQ(h, 32.0f);
  std::unique_ptr<PixelBytes> shot = Frame();
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; col += 3) {
      const std::array<int, 4> p = At(*shot, col, row);
      // The photo may be off by 2 because it passes through the table lookups, while the
      // background has to match exactly.
      if (row >= 8 && row < 40) {
        EXPECT_LE(MaxDifference(p, colour), 2) << col << "," << row;
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_EQ(p, (std::array<int, 4>{5, 6, 7, 255})) << col << "," << row;
      }
    }
  }
}

TEST_F(GPURendererTest, KnownColourTableMatchesTheCpuTrilinearLookup) {
  // Red is taken from green, green is red inverted and blue follows a curve. A mix-up of axes or a
  // flipped table would therefore change the result, which an identity table could hide.
  session_.table = [](int r, int g, int b) -> Rgb {
    return {std::min(16 * g, 255), 255 - std::min(16 * r, 255), (b * b * 255) / 256};
  };
  StartSurface();
  // The picture has the size of the surface, so each screen pixel shows one picture pixel and can
  // be compared with the CPU result for the same position.
  auto colour = [](int x, int y) -> Rgb {
    return {x * 4 + 1, (y * 5 + 3) % 256, (x * y * 7) % 256};
  };
  Show(PipelineParams(), Picture(kWidth, kHeight, colour), kWidth, kHeight);
  std::unique_ptr<PixelBytes> shot = Frame();
  int worst = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The first row of the screenshot is the picture's first row.
      worst =
          std::max(worst, MaxDifference(At(*shot, x, y), Trilinear(session_.table, colour(x, y))));
    }
  }
  EXPECT_LE(worst, 3);
}

TEST_F(GPURendererTest, TheColourTableIsRebuiltOnlyWhenItsInputsChange) {
  StartSurface();
  // The start-up itself may request tables, so the checks below count from here.
  const int after_start = session_.table_requests;
  PipelineParams params;
  // The pop strength and the crop are not inputs of the table, so changing them must not cost a
  // rebuild.
  params.popStrength = 0.0f;
  params.cropLeft = 0.1f;
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  // A change this small must be treated as no change; the step to 0.3 below is large enough to
  // count.
  params.lightStrength = 0.0005f;
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  EXPECT_EQ(session_.table_requests, after_start);
  params.lightStrength = 0.3f;
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  EXPECT_EQ(session_.table_requests, after_start + 1);
  params.contrast = 0.3f;
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  EXPECT_EQ(session_.table_requests, after_start + 2);
  // A new surface size drops the table.
  ASSERT_TRUE(GPURenderer::SurfaceChanged(&session_, kWidth, kHeight));
  EXPECT_EQ(session_.table_requests, after_start + 3);
  // Not while the processor is not initialised.
  GPURenderer::SetProcessorInitialized(false);
  // The parameters are still accepted and the call succeeds, but no table is requested.
  params.colorStrength = 0.5f;
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
  EXPECT_EQ(session_.table_requests, after_start + 3);
}

TEST_F(GPURendererTest, LookAtlasSelectsTheLookAndBlendsByIntensity) {
  StartSurface();
  // Look 2 maps everything to one colour at moderate strength and to black at
  // full strength; the other looks are the identity.
  GPURenderer::SetLookupTableImage(15 * 34, 289, 15,
                                   LookAtlas(15, [](int look, int half, int r, int g, int b) {
                                     if (look != 2) return IdentityLook(look, half, r, g, b);
                                     return half == 0 ? Rgb{200, 50, 24} : Rgb{0, 0, 0};
                                   }));
  const Rgb colour = {30, 90, 150};
  PipelineParams params;
  params.look = 2;
  struct Case {
    float intensity;
    Rgb expected;
  } cases[] = {{0.5f, {200, 50, 24}}, {0.75f, {100, 25, 12}}, {0.25f, {115, 70, 87}}};
  for (const Case& c : cases) {
    params.lookIntensity = c.intensity;
    // SetTexture, called by Show, also loads the look table, which is how the atlas replaced above
    // reaches the GPU.
    Show(params, Picture(kWidth, kHeight, [&](int, int) { return colour; }), kWidth, kHeight);
    std::unique_ptr<PixelBytes> shot = Frame();
    EXPECT_LE(MaxDifference(At(*shot, 10, 10), c.expected), 2) << c.intensity;
  }
}

TEST_F(GPURendererTest, PopImageIsNeededOnlyWithPopStrength) {
  StartSurface();
  const Rgb colour = {100, 100, 100};
  const std::vector<uint8_t> picture = Picture(kWidth, kHeight, [&](int, int) { return colour; });
  PipelineParams params;
  params.popStrength = 0.5f;
  Show(params, picture, kWidth, kHeight);
  testing::NativeLogCapture log;
  // The session's state is still 0, so no pop image was loaded with the picture, and a strength
  // other than 0 makes the draw refuse.
  EXPECT_FALSE(GPURenderer::DrawFrame());

  // Once analysis is done the pop image is loaded with the picture.
  session_.state = kAnalysisDone;
  session_.pop = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  ASSERT_TRUE(session_.pop->InitFromDimensions(kWidth, kHeight, 4, 1, 1));
  for (int i = 0; i < kWidth * kHeight; ++i) {
    uint8_t* p = session_.pop->buffer.host + 4 * i;
    p[0] = p[1] = p[2] = 168;  // +40 of detail
    p[3] = 255;                // no face
  }
  ASSERT_TRUE(GPURenderer::SetTexture(&session_, picture.data(), kWidth, kHeight));
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // The pop image is requested with the GL texture limit as its largest side, so that it can be
  // uploaded.
  EXPECT_EQ(session_.requested_pop_side, max_size);
  std::unique_ptr<PixelBytes> shot = Frame();
  // Half strength adds half of the detail: 100 + 0.5 * 40 = 120.
  EXPECT_LE(MaxDifference(At(*shot, 20, 20), Rgb{120, 120, 120}), 2);

  // A pop image of three channels is refused.
  ASSERT_TRUE(session_.pop->InitFromDimensions(kWidth, kHeight, 3, 1, 1));
  log.Clear();
  // An image of the wrong format makes the whole SetTexture call fail, unlike an absent one, which
  // is accepted below.
  EXPECT_FALSE(GPURenderer::SetTexture(&session_, picture.data(), kWidth, kHeight));
  EXPECT_TRUE(log.Contains("6/GPURenderer: Wrongly formatted pop image"));
  EXPECT_TRUE(log.Contains("6/GPURenderer: Failed to get pop texture in SetTexture"));

  // Without one the load succeeds with a warning.
  session_.pop.reset();
  log.Clear();
  EXPECT_TRUE(GPURenderer::SetPopImageTexture(&session_));
  EXPECT_TRUE(log.Contains("5/No pop image to load"));
}

TEST_F(GPURendererTest, CropFrameDimsOutsideAndDrawsTheBorder) {
  FrameStyle style;
  style.border_width = 2;
  StartSurface(style);
  const Rgb colour = {200, 100, 60};
  PipelineParams params;
  // With the crop not applied, the whole photo stays visible and the crop frame is drawn over it.
  params.applyCrop = false;
  params.cropLeft = 0.25f;
  params.cropTop = 0.25f;
  params.cropRight = 0.75f;
  params.cropBottom = 0.75f;
  params.ruleOfThirdsCount = 2;
  params.ruleOfThirdsOpacity = 1.0f;
  Show(params, Picture(kWidth, kHeight, [&](int, int) { return colour; }), kWidth, kHeight);
  std::unique_ptr<PixelBytes> shot = Frame();
  // Outside the frame: half of the photo.
  EXPECT_LE(MaxDifference(At(*shot, 3, 3), Rgb{100, 50, 30}), 2);
  // Inside, away from lines: the photo.
  EXPECT_LE(MaxDifference(At(*shot, 29, 23), colour), 2);
  // The frame (x 16..48, y 12..36 on screen): its border and a third line.
  EXPECT_LE(MaxDifference(At(*shot, 16, 24), Rgb{255, 255, 255}), 1);
  // The frame is 32 wide and 24 high, so the first third lines lie at x = 16 + 32 / 3, in column
  // 26, and at y = 12 + 24 / 3 = 20. The point (29, 23) checked above lies between the lines.
  EXPECT_LE(MaxDifference(At(*shot, 26, 20), Rgb{255, 255, 255}), 1);
}

// Crop values from Java may lie anywhere: the frame and the banner fitted to
// it are still worked out (sizes saturate) and the parameters are taken.
TEST_F(GPURendererTest, CropFarOutsideThePictureStillFitsTheBanner) {
  StartSurface();
  const std::vector<uint8_t> banner(16 * 8 * 4, 255);
  ASSERT_TRUE(GPURenderer::SetBanner(banner.data(), 16, 8));
  PipelineParams params;
  params.applyCrop = false;
  // Left lies far right of right here, and the order is reversed further down. Values of this size
  // fit a float but not an int, so no plain conversion to pixels would be defined. Only the
  // success of the calls is checked, not the drawing.
  params.cropLeft = 1e30f;
  params.cropRight = -1e30f;
  Show(params, Picture(kWidth, kHeight, [](int, int) { return Rgb{1, 2, 3}; }), kWidth, kHeight);
  params.cropLeft = -1e30f;
  params.cropRight = 1e30f;
  EXPECT_TRUE(GPURenderer::SetPipelineParams(&session_, params));
}

TEST_F(GPURendererTest, VignetteDarkensTheCornersAndKeepsTheCentre) {
  StartSurface();
  const Rgb colour = {180, 180, 180};
  PipelineParams params;
  params.vignetteStrength = -1.0f;
  Show(params, Picture(kWidth, kHeight, [&](int, int) { return colour; }), kWidth, kHeight);
  std::unique_ptr<PixelBytes> shot = Frame();
  // The centre must stay as it was, while two opposite corners must fall below two thirds of the
  // original 180.
  EXPECT_LE(MaxDifference(At(*shot, 32, 24), colour), 2);
  EXPECT_LT(At(*shot, 0, 0)[0], 120);
  EXPECT_LT(At(*shot, 63, 47)[0], 120);
}

TEST_F(GPURendererTest, ImageScreenRect) {
  testing::NativeLogCapture log;
  // Starting from 1 shows that the call writes zeros even when it fails; untouched outputs would
  // add up to 4.
  float x = 1, y = 1, w = 1, h = 1;
  EXPECT_FALSE(GPURenderer::GetImageScreenRect(PipelineParams(), &x, &y, &w, &h));
  EXPECT_TRUE(log.Contains("6/GPURenderer: Cannot get image screen rect for null texture."));
  EXPECT_EQ(x + y + w + h, 0.0f);

  FrameStyle style;
  // A negative override lets the margins set by the cases take effect.
  style.margin_override = -1;
  StartSurface(style);
  const std::vector<uint8_t> picture(40 * 20 * 4, 255);
  ASSERT_TRUE(GPURenderer::SetTexture(&session_, picture.data(), 40, 20));

  // Expected values are for a 40 x 20 picture on the 64 x 48 surface. The quarter turn, for
  // instance, makes it 20 x 40, which fits by height at scale 1.2: 24 x 48, centred at x = (64 -
  // 24) / 2 = 20.
  struct Case {
    const char* name;
    std::function<void(PipelineParams*)> change;
    int margin_override;
    float x, y, w, h;
  } cases[] = {
      {"fit by width", [](PipelineParams*) {}, -1, 0, 8, 64, 32},
      {"crop fit by height",
       [](PipelineParams* p) {
         // A quarter of the width remains, 10 x 20 pixels. The height limits the scale to 2.4,
         // which gives 24 x 48.
         p->cropLeft = 0.25f;
         p->cropRight = 0.5f;
       },
       -1, 20, 0, 24, 48},
      {"crop ignored while editing",
       [](PipelineParams* p) {
         p->applyCrop = false;
         p->cropRight = 0.5f;
       },
       -1, 0, 8, 64, 32},
      {"quarter turn swaps", [](PipelineParams* p) { p->rotateAngle = kPi / 2; }, -1, 20, 0, 24,
       48},
      {"zoom keeps the centre point",
       [](PipelineParams* p) {
         // Unzoomed, the chosen point lies at 0.25 * 64 = 16 across and 8 + 0.5 * 32 = 24 down. It
         // stays there while the picture doubles, so the left edge is 16 - 32 = -16 and the top 24
         // - 32 = -8.
         p->zoomScale = 2.0f;
         p->zoomCenterX = 0.25f;
         p->zoomCenterY = 0.5f;
       },
       -1, -16, -8, 128, 64},
      {"zoom 1 pans the centre point to the middle",
       [](PipelineParams* p) {
         // Here the point moves to the middle of the surface: the left edge is 32 - 0.25 * 64 = 16
         // and the top is 24 - 0.75 * 32 = 0.
         p->zoomCenterX = 0.25f;
         p->zoomCenterY = 0.75f;
       },
       -1, 16, 0, 64, 32},
      {"margins",
       [](PipelineParams* p) {
         // The margins leave 56 x 32. The width limits the scale to 1.4, giving 56 x 28, and the 4
         // spare rows are halved: y = 4 + 2 = 6.
         p->marginLeft = 8;
         p->marginRight = 0;
         p->marginTop = 4;
         p->marginBottom = 12;
       },
       -1, 8, 6, 56, 28},
      {"margin override 0 ignores the margins",
       [](PipelineParams* p) {
         p->marginLeft = 8;
         p->marginTop = 4;
       },
       0, 0, 8, 64, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    style.margin_override = c.margin_override;
    // The rectangle is worked out from the stored style at each call, so a new override applies
    // without rebuilding programs or reloading the picture.
    GPURenderer::SetFrameStyle(style);
    PipelineParams params;
    c.change(&params);
    ASSERT_TRUE(GPURenderer::GetImageScreenRect(params, &x, &y, &w, &h));
    EXPECT_FLOAT_EQ(x, c.x);
    EXPECT_FLOAT_EQ(y, c.y);
    EXPECT_FLOAT_EQ(w, c.w);
    EXPECT_FLOAT_EQ(h, c.h);
  }
}

TEST_F(GPURendererTest, PhotoIsDrawnExactlyInItsScreenRect) {
  FrameStyle style;
  style.margin_override = -1;
  StartSurface(style);
  // Nearly white against a background red of 5, so a single channel is enough to tell photo from
  // background.
  const Rgb colour = {250, 250, 250};
  struct Case {
    const char* name;
    std::function<void(PipelineParams*)> change;
  } cases[] = {
      {"plain", [](PipelineParams*) {}},
      {"quarter turn", [](PipelineParams* p) { p->rotateAngle = kPi / 2; }},
      {"crop",
       [](PipelineParams* p) {
         p->cropLeft = 0.25f;
         p->cropRight = 0.5f;
         p->cropTop = 0.1f;
       }},
      {"zoom",
       [](PipelineParams* p) {
         p->zoomScale = 0.5f;
         p->zoomCenterX = 0.3f;
       }},
      {"pan", [](PipelineParams* p) { p->zoomCenterY = 0.7f; }},
      {"margins",
       [](PipelineParams* p) {
         p->marginLeft = 8;
         p->marginTop = 4;
         p->marginBottom = 12;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineParams params;
    c.change(&params);
    Show(params, Picture(40, 20, [&](int, int) { return colour; }), 40, 20);
    float x, y, w, h;
    ASSERT_TRUE(GPURenderer::GetImageScreenRect(params, &x, &y, &w, &h));
    std::unique_ptr<PixelBytes> shot = Frame();
    for (int row = 0; row < kHeight; ++row) {
      for (int col = 0; col < kWidth; ++col) {
        // Pixels are judged at their centres, in the same top-left coordinates as the rectangle
        // and the screenshot.
        const float px = col + 0.5f, py = row + 0.5f;
        // Pixels within half a pixel of the rect's edge may go either way.
        const bool inside =
            px > x + 0.6f && px < x + w - 0.6f && py > y + 0.6f && py < y + h - 0.6f;
        const bool outside =
            px < x - 0.6f || px > x + w + 0.6f || py < y - 0.6f || py > y + h + 0.6f;
        const int value = At(*shot, col, row)[0];
        if (inside) {
          EXPECT_GE(value, 240) << col << "," << row;
        }
        if (outside) {
          EXPECT_EQ(value, 5) << col << "," << row;
        }
      }
    }
  }
}

TEST_F(GPURendererTest, QuarterTurnTurnsClockwiseWhileCroppedAndWhileEditing) {
  StartSurface();
  // Top-left quadrant red, the rest blue; a clockwise turn takes it top-right.
  const std::vector<uint8_t> picture = Picture(32, 32, [](int x, int y) -> Rgb {
    return x < 16 && y < 16 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
  });
  // The turn is checked with the crop applied and with the crop frame showing, as both have to
  // agree on its direction.
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing);
    PipelineParams params;
    params.applyCrop = !editing;
    params.rotateAngle = kPi / 2;
    Show(params, picture, 32, 32);
    std::unique_ptr<PixelBytes> shot = Frame();
    // The square shows at x 8..56, y 0..48.
    EXPECT_LE(MaxDifference(At(*shot, 44, 12), Rgb{255, 0, 0}), 2);
    // The samples are quadrant centres. This one and the next must be blue, which rules out a turn
    // that went the other way or smeared the red quadrant.
    EXPECT_LE(MaxDifference(At(*shot, 20, 12), Rgb{0, 0, 255}), 2);
    EXPECT_LE(MaxDifference(At(*shot, 44, 36), Rgb{0, 0, 255}), 2);
  }
}

TEST_F(GPURendererTest, EasterEggShowsItsFrameAtItsPlace) {
  FrameStyle style;
  style.easter_egg_size = 16;
  StartSurface(style);
  // Eight 4 x 4 frames side by side: frame 1 opaque red, the others clear.
  std::vector<uint8_t> sheet(32 * 4 * 4, 0);
  for (int y = 0; y < 4; ++y) {
    // Columns 4 to 7 are frame 1. The rest of the sheet has alpha 0, so drawing another frame
    // leaves the photo as it was.
    for (int x = 4; x < 8; ++x) {
      uint8_t* p = &sheet[(y * 32 + x) * 4];
      p[0] = 255;
      p[3] = 255;
    }
  }
  GPURenderer::SetEasterEggImage(32, 4, std::move(sheet));
  const Rgb colour = {0, 0, 200};
  PipelineParams params;
  params.easterEggShow = true;
  params.easterEggX = 0.25f;
  params.easterEggY = 0.5f;
  // Frame 0 is the counter-check: the same sprite position with a clear frame must show the plain
  // photo.
  for (int frame : {1, 0}) {
    SCOPED_TRACE(frame);
    params.easterEggFrame = frame;
    Show(params, Picture(kWidth, kHeight, [&](int, int) { return colour; }), kWidth, kHeight);
    std::unique_ptr<PixelBytes> shot = Frame();
    // 16 / 64 of the surface width: 8 x 16 pixels about (16, 24).
    EXPECT_LE(MaxDifference(At(*shot, 16, 24), frame == 1 ? Rgb{255, 0, 0} : colour), 2);
    EXPECT_LE(MaxDifference(At(*shot, 14, 18), frame == 1 ? Rgb{255, 0, 0} : colour), 2);
    // The sprite covers x 12..20 and y 16..32, so this point lies just right of it and the next
    // just below.
    EXPECT_LE(MaxDifference(At(*shot, 22, 24), colour), 2);
    EXPECT_LE(MaxDifference(At(*shot, 16, 34), colour), 2);
  }
}

// The session's own colour-and-light tables, from histogram statistics of a
// plausible picture.
class ColorLightSession : public FakeSession {
 public:
  // Fixed statistics make the table the same on every run. They are marked valid, as if an
  // analysis had filled them in.
  ColorLightSession() {
    util.valid = true;
    util.black = 0.04f;
    util.white = 0.93f;
    util.p25 = 0.3f;
    util.p75 = 0.7f;
    util.shadow_peak = 0.4f;
    util.highlight_peak = 0.2f;
    util.saturation_p999 = 0.5f;
    util.saturation_p95 = 0.3f;
    util.shadows_saturation_p999 = 0.4f;
  }
  bool GetColorLightLUTs(const PipelineParams& params,
                         std::unique_ptr<PixelBytes>* result) override {
    // This is the processor's own table code, called with the light and colour strengths alone.
    // The base class's request counter isn't touched here.
    return AutoEnhanceProcessor::GetColorLightLUTs(params.lightStrength, params.colorStrength, util,
                                                   result);
  }
  ColorSmartSlidersUtil util;
};

TEST_F(GPURendererTest, PreviewMatchesTheFullResolutionColourLightStage) {
  ColorLightSession session;
  StartSurface();
  auto colour = [](int x, int y) -> Rgb {
    return {(x * 4 + y) % 256, (y * 5 + 40) % 256, (x * y * 3 + 17) % 256};
  };
  PipelineParams params;
  params.lightStrength = 0.6f;
  params.colorStrength = -0.4f;
  const std::vector<uint8_t> picture = Picture(kWidth, kHeight, colour);
  ASSERT_TRUE(GPURenderer::SetTexture(&session, picture.data(), kWidth, kHeight));
  // The changed strengths cause a new table to be requested, and it comes from the session passed
  // here, not from the fixture's one that started the surface.
  ASSERT_TRUE(GPURenderer::SetPipelineParams(&session, params));
  std::unique_ptr<PixelBytes> shot = Frame();

  // The same table through the full-resolution stage.
  std::unique_ptr<PixelBytes> rgba;
  ASSERT_TRUE(session.GetColorLightLUTs(params, &rgba));
  PixelBytes table(PixelBytes::kInterleaved);
  // The full-resolution stage is given a table of three channels, so the alpha of the preview's
  // table is left behind.
  ASSERT_TRUE(table.InitFromDimensions(17, 289, 3, 1, 1));
  ASSERT_TRUE(CopyBufferContents(&rgba->buffer, &table.buffer));
  PixelBytes input(PixelBytes::kPlanar), output(PixelBytes::kPlanar);
  ASSERT_TRUE(input.InitFromDimensions(kWidth, kHeight, 3, 1, 32));
  ASSERT_TRUE(output.InitFromDimensions(kWidth, kHeight, 3, 1, 32));
  // Planar data is addressed through the strides, as rows and planes may be spaced wider than the
  // picture's width.
  const buffer_t& in = input.buffer;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c)
        in.host[x + y * in.stride[1] + c * in.stride[2]] = colour(x, y)[c];
    }
  }
  // The generated pipeline returns 0 on success.
  ASSERT_EQ(apply_3d_lookup_planar(&input.buffer, &table.buffer, &output.buffer), 0);
  const buffer_t& out = output.buffer;
  int worst = 0;
  bool changed = false;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb expected;
      for (int c = 0; c < 3; ++c) expected[c] = out.host[x + y * out.stride[1] + c * out.stride[2]];
      worst = std::max(worst, MaxDifference(At(*shot, x, y), expected));
      // Guards against an empty success: if the table left the picture nearly unchanged, both
      // paths could agree without the table being applied at all.
      changed = changed || MaxDifference(At(*shot, x, y), colour(x, y)) > 8;
    }
  }
  EXPECT_LE(worst, 3);
  EXPECT_TRUE(changed);
}

TEST_F(GPURendererTest, SizesReadFromAnotherThreadAreNeverHalfUpdated) {
  StartSurface();
  // Both shapes have 800 pixels, so one buffer serves as 40 x 20 and as 20 x 40.
  const std::vector<uint8_t> wide(40 * 20 * 4, 128);
  ASSERT_TRUE(GPURenderer::SetTexture(&session_, wide.data(), 40, 20));
  std::atomic<bool> done(false);
  std::atomic<int> torn(0);
  std::thread reader([&] {
    while (!done.load()) {
      int w = 0, h = 0;
      GPURenderer::GetImageSize(&w, &h);
      // Width and height must come from the same upload; a mix such as 40 x 40 counts as torn.
      if (!((w == 40 && h == 20) || (w == 20 && h == 40))) ++torn;
      float x, y, rw, rh;
      if (GPURenderer::GetImageScreenRect(PipelineParams(), &x, &y, &rw, &rh) &&
          !(rw == 64.0f || rh == 48.0f)) {
        ++torn;
      }
    }
  });
  for (int i = 0; i < 50; ++i) {
    // The shape alternates with each upload, starting with the one not yet loaded, so every call
    // changes the stored size while the reader is running.
    const bool tall = i % 2 == 0;
    ASSERT_TRUE(GPURenderer::SetTexture(&session_, wide.data(), tall ? 20 : 40, tall ? 40 : 20));
  }
  done = true;
  // The reader uses this function's locals by reference, so it has to end before they go away and
  // before the count is judged.
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace orrimo_editing_mobile
