// GPURenderer: the live preview of the picture being edited, drawn with
// OpenGL ES 2.0 on the application's GL surface. One fragment pipeline applies
// the colour-and-light table, the look, the pop blend and the vignette with
// the current rotation, straightening, crop and zoom; while the crop is edited
// the crop frame is drawn over the photo, and an easter-egg sprite can be
// drawn on top. It also answers where the picture lies on the screen, reads
// the surface back, and rebuilds the colour-and-light table through the
// editing session when its inputs change.
//
// There is one renderer per process: its state is process-wide. Everything
// that touches GL must run on the thread that holds the GL context; only
// GetImageScreenRect and GetImageSize may be called from any thread.
#ifndef EDITOR_CORE_GPU_RENDERER_H_
#define EDITOR_CORE_GPU_RENDERER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"

namespace orrimo_editing_mobile {

// What the renderer asks of an editing session (the EditProcessor's services
// for the preview).
class GPURendererSession {
 public:
  virtual ~GPURendererSession() = default;
  // The packed RGBA colour-and-light table (17 x 289, 4 interleaved channels)
  // for the light, colour and fine adjustments of |params|.
  virtual bool GetColorLightLUTs(const PipelineParams& params,
                                 std::unique_ptr<PixelBytes>* result) = 0;
  // The pop image, packed RGBA, no side above |max_side|; false when there is
  // none.
  virtual bool GetPopImage(int max_side, std::unique_ptr<PixelBytes>* result) = 0;
  // The session's analysis state, read atomically (1 once analysis is done).
  virtual int32_t analysis_state() const = 0;
};

// The analysis state in which the pop image exists.
constexpr int32_t kAnalysisDone = 1;

// Dimensions and colours of the crop frame, read from the application's
// resources when the surface is created.
struct FrameStyle {
  // 0 or more: replaces each of the four margins of the params.
  int32_t margin_override = 0;
  uint8_t background_color[4] = {0, 0, 0, 255};  // R, G, B, A
  int32_t border_width = 2;
  int32_t corner_size = 10;
  int32_t corner_width = 2;
  int32_t rule_of_thirds_width = 1;
  uint8_t fixed_aspect_color[3] = {0, 0, 0};  // R, G, B
  bool aspect_ratio_support = false;
  float pixel_scale = 1.0f;
  int32_t easter_egg_size = 0;
  // The platform is older than SDK level 16: marked shader blocks are cut.
  bool compatibility_mode = false;
};

class GPURenderer {
 public:
  GPURenderer() = delete;

  // Builds the programs for a new GL context with the stored style's flags.
  static bool BuildPrograms();
  // Releases the colour-and-light table image, stores the surface size and
  // sets the viewport; updates the transforms.
  static bool SurfaceChanged(GPURendererSession* session, int width, int height);
  static bool SetPipelineParams(GPURendererSession* session, const PipelineParams& params);
  // The picture to draw (RGBA, rows packed); also loads the look table, the
  // easter egg and, once analysis is done, the pop image.
  static bool SetTexture(GPURendererSession* session, const uint8_t* pixels, int width, int height);
  static bool SetBanner(const uint8_t* pixels, int width, int height);
  static bool SetLookupTableTexture();
  static bool SetPopImageTexture(GPURendererSession* session);
  static bool UpdateShaderTransforms(GPURendererSession* session);
  // Draws a frame; false (after clearing to the background) until the input
  // image and the colour-and-light table (and the pop image when popStrength
  // is not 0) are loaded.
  static bool DrawFrame();
  // Where the crop region of the displayed picture lies on the screen for
  // |params|, in surface pixels (origin top-left). False for a picture of no
  // size. Safe on any thread.
  static bool GetImageScreenRect(const PipelineParams& params, float* x, float* y, float* width,
                                 float* height);
  // The surface as the last DrawFrame left it, first row at the top.
  static bool GetScreenShot(std::unique_ptr<PixelBytes>* result);
  static bool ReadPixels(int width, int height, std::unique_ptr<PixelBytes>* result);
  // The stored picture size. Safe on any thread.
  static void GetImageSize(int* width, int* height);
  // The surface size, the picture size and the margin override, taken
  // together. Safe on any thread.
  static void GetScreenGeometry(int* screen_width, int* screen_height, int* image_width,
                                int* image_height, int* margin_override);

  static void SetForcedAspectRatio(float ratio);
  static void SetProcessorInitialized(bool initialized);
  static void SetFrameStyle(const FrameStyle& style);
  static FrameStyle frame_style();
  // Take ownership of the decoded sprite sheet and look atlas; the textures
  // are made by SetLookupTableTexture.
  static void SetEasterEggImage(int width, int height, std::vector<uint8_t> pixels);
  static void SetLookupTableImage(int width, int height, int look_count,
                                  std::vector<uint8_t> pixels);

  // Back to the state of process start (tests make a new context per case).
  static void ResetForTesting();
};

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_GPU_RENDERER_H_
