#include "editor/core/auto_enhance_pipeline.h"

#include <math.h>

#include "editor/base/logging.h"
#include "editor/core/face_utils.h"
#include "editor/pipelines/apply_3d_lookup_planar.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/pipelines/color_correction_3dlut_generator.h"
#include "editor/pipelines/editing/filters/halide/image_straighten_and_crop_util.h"
#include "editor/pipelines/pop_blender.h"
#include "editor/pipelines/vignette_v2_filter.h"

namespace orrimo_editing_mobile {

namespace {

constexpr char kFilter[] = "filter";
constexpr float kMaxFaceStrength = 0.4f;

bool IsZero(float value) { return ApproximatelyEqual(value, 0.0f); }

float Degrees(float radians) {
  return static_cast<float>(static_cast<double>(radians) / 3.141592653589793 * 180.0);
}

bool NeedsTransform(const PipelineParams& p) {
  return !(IsZero(p.rotateAngle) && IsZero(p.straightenAngle) && IsZero(p.cropLeft) &&
           IsZero(p.cropTop) && ApproximatelyEqual(p.cropRight, 1.0f) &&
           ApproximatelyEqual(p.cropBottom, 1.0f));
}

// The stages proper; the caller owns the timer so that what was recorded
// survives a failure.
bool RunStages(const buffer_t& pop_image, const ColorSmartSlidersUtil& util,
               const PipelineParams& params, const LookList* looks,
               AutoEnhanceBufferManager* buffers, PipelineTimer* timer) {
  const int32_t width = buffers->output()->buffer.extent[0];
  const int32_t height = buffers->output()->buffer.extent[1];

  if (!IsZero(params.colorStrength) || !IsZero(params.lightStrength)) {
    ColorCustomMatrix matrix;
    if (!PreComputeStandard(util, &matrix, params.lightStrength, params.colorStrength)) {
      LOG(ERROR) << "PreComputeStandard failed";
      return false;
    }
    PixelBytes table(PixelBytes::kInterleaved);
    {
      ScopedStageTimer stage(timer, kFilter, "color_light_lut");
      if (BuildColorLightTable(&matrix, &table) != ColorLightTableStatus::kOk) {
        LOG(ERROR) << "Color and light filter LUT computation failed.";
        return false;
      }
    }
    if (!buffers->Swap()) {
      LOG(ERROR) << "Buffer manager failed to swap for color and light";
      return false;
    }
    ScopedStageTimer stage(timer, kFilter, "color_light_filter");
    if (apply_3d_lookup_planar(&buffers->input()->buffer, &table.buffer,
                               &buffers->output()->buffer) != 0) {
      LOG(ERROR) << "Color and light filter could not be applied";
      return false;
    }
  }

  if (!IsZero(params.popStrength)) {
    if (!buffers->Swap()) {
      LOG(ERROR) << "Buffer manager failed to swap for pop";
      return false;
    }
    if (width != pop_image.extent[0] || height != pop_image.extent[1]) {
      LOG(ERROR) << "Input image and pop image have different sizes.";
      return false;
    }
    if (pop_image.extent[2] != 4) {
      LOG(ERROR) << "pop_image does not have 4 channels.";
      return false;
    }
    buffer_t pop = pop_image;
    ScopedStageTimer stage(timer, kFilter, "pop_blender");
    if (pop_blender(&buffers->input()->buffer, &pop, kMaxFaceStrength, params.popStrength,
                    &buffers->output()->buffer) != 0) {
      LOG(ERROR) << "Linear blend with pop image failed";
      return false;
    }
  }

  if (NeedsTransform(params)) {
    const float rotate = Degrees(params.rotateAngle);
    const float straighten = Degrees(params.straightenAngle);
    int32_t out_width = 0, out_height = 0, crop_x = 0, crop_y = 0;
    float view_width = 0.0f, view_height = 0.0f;
    ComputeTransformParams(width, height, rotate, straighten, params.cropLeft, params.cropTop,
                           params.cropRight, params.cropBottom, params.hasStraightenCrop,
                           params.straightenCropLeft, params.straightenCropTop,
                           params.straightenCropRight, params.straightenCropBottom, &out_width,
                           &out_height, &crop_x, &crop_y, &view_width, &view_height);
    if (!buffers->SwapAndResize(out_width, out_height)) {
      LOG(ERROR) << "Buffer manager failed to swap for straighten";
      return false;
    }
    ScopedStageTimer stage(timer, kFilter, "straighten-crop");
    if (!ApplyTransform(&buffers->input()->buffer, width, height, crop_x, crop_y,
                        &buffers->output()->buffer, view_width, view_height, rotate, straighten)) {
      LOG(ERROR) << "ApplyTransform failed";
      return false;
    }
  }

  if (params.look != 0) {
    if (looks == nullptr) {
      LOG(ERROR) << "Look definitions are not loaded";
      return false;
    }
    // An index from Java or a stored edit list may lie outside the loaded list.
    if (params.look < 0 || static_cast<size_t>(params.look) >= looks->size() ||
        (*looks)[params.look].lookup_table == nullptr) {
      LOG(ERROR) << "Look index " << params.look << " is outside the loaded look list";
      return false;
    }
    if (!buffers->Swap()) {
      LOG(ERROR) << "Buffer manager failed to swap for looks";
      return false;
    }
    buffer_t table = (*looks)[params.look].lookup_table->buffer;
    ScopedStageTimer stage(timer, kFilter, "look");
    if (apply_two_3d_lookup_planar(&buffers->input()->buffer, &table, params.lookIntensity,
                                   params.look >= kFirstGrayscaleLook,
                                   &buffers->output()->buffer) != 0) {
      LOG(ERROR) << "Look filter failed";
      return false;
    }
  }

  if (!IsZero(params.vignetteStrength)) {
    if (!buffers->Swap()) {
      LOG(ERROR) << "Buffer manager failed to swap for vignette";
      return false;
    }
    const float diameter = expf(-4.0f * fabsf(params.vignetteStrength)) + 0.5f;
    ScopedStageTimer stage(timer, kFilter, "vignette");
    if (vignette_v2_filter(&buffers->input()->buffer, params.vignetteCenterX,
                           params.vignetteCenterY, diameter, &buffers->output()->buffer) != 0) {
      LOG(ERROR) << "Vignette filter failed";
      return false;
    }
  }
  return true;
}

}  // namespace

ColorLightTableStatus BuildColorLightTable(ColorCustomMatrix* matrix, PixelBytes* table) {
  if (!table->InitFromDimensions(17, 289, 3, 1, 32))
    return ColorLightTableStatus::kAllocationFailed;
  if (color_correction_3dlut_generator(
          &matrix->lift.buffer, &matrix->gain.buffer, &matrix->shadows_level.buffer,
          &matrix->highlights_level.buffer, matrix->levels_offset, matrix->levels_scale,
          matrix->saturation_multiplier, &table->buffer) != 0) {
    return ColorLightTableStatus::kGeneratorFailed;
  }
  return ColorLightTableStatus::kOk;
}

bool RunAutoEnhancePipeline(const buffer_t& pop_image, const ColorSmartSlidersUtil& util,
                            const PipelineParams& params, const LookList* looks,
                            AutoEnhanceBufferManager* buffers,
                            std::vector<PipelineTimer::Stage>* recorded_stages) {
  const buffer_t& current = buffers->output()->buffer;
  PipelineTimer timer("Auto Enhance", static_cast<uint64_t>(current.extent[0]) * current.extent[1]);
  const bool ok = RunStages(pop_image, util, params, looks, buffers, &timer);
  if (recorded_stages != nullptr) *recorded_stages = timer.stages();
  if (ok) timer.Report();
  return ok;
}

}  // namespace orrimo_editing_mobile
