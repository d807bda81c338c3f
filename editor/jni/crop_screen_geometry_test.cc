#include "editor/jni/crop_screen_geometry.h"

#include <math.h>

#include <memory>
#include <vector>

#include "editor/core/gpu_renderer.h"
#include "editor/core/testing/egl_pbuffer_context.h"
#include "gtest/gtest.h"

namespace orrimo_editing_mobile {
namespace {

constexpr int kScreenWidth = 200;
constexpr int kScreenHeight = 100;

// A colour-and-light table of zeros and no pop image: the geometry does not
// look at pixels.
class FlatSession : public GPURendererSession {
 public:
  bool GetColorLightLUTs(const PipelineParams&, std::unique_ptr<PixelBytes>* result) override {
    auto table = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    if (!table->InitFromDimensions(17, 289, 4, 1, 1)) return false;
    *result = std::move(table);
    return true;
  }
  bool GetPopImage(int, std::unique_ptr<PixelBytes>*) override { return false; }
  int32_t analysis_state() const override { return 0; }
};

// A 64 x 48 picture on a 200 x 100 surface without margins.
class CropScreenGeometryTest : public ::testing::Test {
 protected:
  CropScreenGeometryTest() : context_(kScreenWidth, kScreenHeight) {
    GPURenderer::ResetForTesting();
  }
  ~CropScreenGeometryTest() override { GPURenderer::ResetForTesting(); }

  void SetUp() override {
    ASSERT_TRUE(GPURenderer::BuildPrograms());
    GPURenderer::SetLookupTableImage(15 * 34, 289, 15, std::vector<uint8_t>(15 * 34 * 289 * 4));
    ASSERT_TRUE(GPURenderer::SurfaceChanged(&session_, kScreenWidth, kScreenHeight));
    const std::vector<uint8_t> picture(64 * 48 * 4, 128);
    ASSERT_TRUE(GPURenderer::SetTexture(&session_, picture.data(), 64, 48));
  }

  testing::EglPbufferContext context_;
  FlatSession session_;
};

TEST_F(CropScreenGeometryTest, ZoomToFitOfTheWholePictureAtZoomOneKeepsIt) {
  PipelineParams p;
  p.applyCrop = false;
  ASSERT_TRUE(crop_screen::ZoomToFitRect(&p, 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_EQ(p.zoomScale, 1.0f);
  EXPECT_EQ(p.zoomCenterX, 0.5f);
  EXPECT_EQ(p.zoomCenterY, 0.5f);
}

TEST_F(CropScreenGeometryTest, ZoomToFitCentresTheRectangle) {
  PipelineParams p;
  p.applyCrop = false;
  // The left half of the picture, 32 x 48 pixels, fills the 100-pixel height.
  ASSERT_TRUE(crop_screen::ZoomToFitRect(&p, 0.0f, 0.0f, 0.5f, 1.0f));
  EXPECT_FLOAT_EQ(p.zoomScale, 1.0f);
  ASSERT_TRUE(crop_screen::ZoomToFitRect(&p, 0.25f, 0.25f, 0.75f, 0.75f));
  EXPECT_FLOAT_EQ(p.zoomScale, 2.0f);
  EXPECT_FLOAT_EQ(p.zoomCenterX, 0.5f);
  EXPECT_FLOAT_EQ(p.zoomCenterY, 0.5f);
}

TEST_F(CropScreenGeometryTest, CropWidthConstraint) {
  PipelineParams p;
  // The available area is 2:1; the whole 4:3 picture meets its top and bottom.
  EXPECT_FALSE(crop_screen::IsCropWidthConstrained(p, 0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_TRUE(crop_screen::IsCropWidthConstrained(p, 0.0f, 0.0f, 1.0f, 0.25f));
  // A quarter turn shows the picture 48 x 64.
  p.rotateAngle = static_cast<float>(M_PI / 2);
  EXPECT_FALSE(crop_screen::IsCropWidthConstrained(p, 0.0f, 0.0f, 1.0f, 0.5f));
}

TEST_F(CropScreenGeometryTest, ZoomCenterClamp) {
  PipelineParams p;
  p.zoomCenterX = 0.2f;
  p.zoomCenterY = 0.9f;
  float x, y;
  ASSERT_TRUE(crop_screen::ZoomCenterForMove(p, &x, &y));
  EXPECT_EQ(x, 0.2f);  // zoom exactly 1: the centre pans freely
  EXPECT_EQ(y, 0.9f);

  // Zoomed in by 2 the picture is 266.7 x 200 on the 200 x 100 area: its
  // centre is held where its sides still cover the area (left edge at 0 for
  // x = 0.25).
  p.zoomScale = 2.0f;
  p.zoomCenterX = 0.1f;
  p.zoomCenterY = 1.3f;
  ASSERT_TRUE(crop_screen::ZoomCenterForMove(p, &x, &y));
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(y, 1.0f);
  p.zoomCenterX = 0.6f;
  p.zoomCenterY = 0.4f;
  ASSERT_TRUE(crop_screen::ZoomCenterForMove(p, &x, &y));
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_FLOAT_EQ(y, 0.4f);

  // At 1.5 the picture is exactly as wide as the area.
  p.zoomScale = 1.5f;
  ASSERT_TRUE(crop_screen::ZoomCenterForMove(p, &x, &y));
  EXPECT_EQ(x, 0.5f);
}

TEST_F(CropScreenGeometryTest, RotationAnimationSwitchesBelowMinusAQuarterPi) {
  PipelineParams first;
  first.straightenAngle = 0.2f;
  PipelineParams second;
  second.rotateAngle = static_cast<float>(M_PI / 2);
  // d = 0.2 - t pi/2 reaches -pi/4 at t = (0.2 + pi/4) / (pi/2), about 0.627.
  PipelineParams before, after;
  crop_screen::ComputeRotationAnimationPipelineParams(first, second, &before, 0.62f, 1.0f, 1.0f);
  crop_screen::ComputeRotationAnimationPipelineParams(first, second, &after, 0.64f, 1.0f, 1.0f);
  EXPECT_EQ(before.rotateAngle, 0.0f);
  EXPECT_EQ(after.rotateAngle, second.rotateAngle);
  EXPECT_NEAR(before.straightenAngle, 0.2f - 0.62f * M_PI / 2, 1e-6);
  EXPECT_NEAR(after.straightenAngle, 0.2f - 0.64f * M_PI / 2 + M_PI / 2, 1e-6);
  EXPECT_NEAR(before.cropAngle, -0.62f * M_PI / 2, 1e-6);
  EXPECT_NEAR(after.cropAngle, M_PI / 2 - 0.64f * M_PI / 2, 1e-6);
}

}  // namespace
}  // namespace orrimo_editing_mobile
