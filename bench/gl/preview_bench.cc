// The preview's per-frame and per-change costs on a 1080 x 1920 surface with a
// 4000 x 3000 picture: one frame (three draws and a finish), and a light
// slider step, which rebuilds and uploads the colour-and-light table on the
// GL thread inside the transform update.
//
//   build/bench/gl/preview_bench
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor/core/auto_enhance_processor.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/gpu_renderer.h"
#include "editor/core/testing/egl_pbuffer_context.h"

namespace {

using namespace orrimo_editing_mobile;

// Times GPURenderer's static calls on an offscreen EGL context. Preview brings the renderer's
// shared state up and resets it again, and its Session supplies the colour-and-light tables from
// fixed statistics. Each benchmark builds its own Preview before the timed loop, so context,
// programs and the picture upload stay out of the measured time.
constexpr int kSurfaceWidth = 1080;
constexpr int kSurfaceHeight = 1920;
constexpr int kPictureWidth = 4000;
constexpr int kPictureHeight = 3000;

class Session : public GPURendererSession {
 public:
  Session() {
    util_.valid = true;
    util_.black = 0.04f;
    util_.white = 0.93f;
    util_.p25 = 0.3f;
    util_.p75 = 0.7f;
    util_.shadow_peak = 0.4f;
    util_.highlight_peak = 0.2f;
    util_.saturation_p999 = 0.5f;
    util_.saturation_p95 = 0.3f;
    util_.shadows_saturation_p999 = 0.4f;
  }
  bool GetColorLightLUTs(const PipelineParams& params,
                         std::unique_ptr<PixelBytes>* result) override {
    return AutoEnhanceProcessor::GetColorLightLUTs(params.lightStrength, params.colorStrength,
                                                   util_, result);
  }
  // Returns false without touching the result, so these benchmarks run with no pop image.
  bool GetPopImage(int, std::unique_ptr<PixelBytes>*) override { return false; }
  int32_t analysis_state() const override { return 0; }

 private:
  ColorSmartSlidersUtil util_;
};

// The renderer with its surface and picture loaded.
class Preview {
 public:
  Preview() : context_(kSurfaceWidth, kSurfaceHeight) {
    GPURenderer::ResetForTesting();
    GPURenderer::BuildPrograms();
    // One strip holds 15 tables of 34 x 289 side by side, 510 pixels wide with 4 bytes each; the
    // constant 128 makes it a flat table rather than a real look.
    GPURenderer::SetLookupTableImage(15 * 34, 289, 15,
                                     std::vector<uint8_t>(15 * 34 * 289 * 4, 128));
    GPURenderer::SurfaceChanged(&session_, kSurfaceWidth, kSurfaceHeight);
    std::vector<uint8_t> picture(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i)
      picture[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    GPURenderer::SetTexture(&session_, picture.data(), kPictureWidth, kPictureHeight);
  }
  // Runs before the members are destroyed, so the reset still finds the GL context and the session
  // alive.
  ~Preview() { GPURenderer::ResetForTesting(); }

  Session* session() { return &session_; }

 private:
  // Must stay the first member: it is constructed before the constructor's body makes its GL
  // calls.
  testing::EglPbufferContext context_;
  Session session_;
};

void BM_DrawFrame(benchmark::State& state) {
  Preview preview;
  PipelineParams params;
  params.vignetteStrength = -0.5f;
  params.look = 3;
  GPURenderer::SetPipelineParams(preview.session(), params);
  for (auto _ : state) {
    if (!GPURenderer::DrawFrame()) state.SkipWithError("DrawFrame failed");
    // Waits until the GL commands are complete; without it the loop could time little more than
    // their submission.
    glFinish();
  }
}
BENCHMARK(BM_DrawFrame)->Unit(benchmark::kMillisecond);

void BM_LightSliderStep(benchmark::State& state) {
  Preview preview;
  PipelineParams params;
  int step = 0;
  for (auto _ : state) {
    // Alternates 0.3, -0.3, 0.3, so each step differs from the one before and asks for a different
    // table.
    params.lightStrength = (step++ % 2 == 0) ? 0.3f : -0.3f;
    if (!GPURenderer::SetPipelineParams(preview.session(), params)) {
      state.SkipWithError("SetPipelineParams failed");
    }
    glFinish();
  }
}
BENCHMARK(BM_LightSliderStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
