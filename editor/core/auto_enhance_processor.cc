#include "editor/core/auto_enhance_processor.h"

#include <math.h>
#include <string.h>

#include <utility>

#include "editor/base/logging.h"
#include "editor/core/auto_enhance_buffer_manager.h"
#include "editor/core/auto_enhance_pipeline.h"
#include "editor/core/face_utils.h"
#include "editor/core/make_buffer_2d.h"
#include "editor/core/packed_chunky_rgba_pixel_bytes.h"
#include "editor/core/resize_bilinear.h"
#include "editor/core/vignette_parameter_estimation.h"
#include "editor/pipelines/auto_rotate_no_resampling.h"
#include "editor/pipelines/color_statistics.h"
#include "editor/pipelines/editing/algorithms/content_detection/auto_crop.h"
#include "editor/pipelines/editing/filters/halide/pop_blender_util.h"
#include "editor/pipelines/histograms.h"

namespace orrimo_editing_mobile {

namespace {

using editor::pipelines::AutoCropBox;
using editor::pipelines::AutoCropHaar;
using orrimo_editing_core::CompactFaceParams;
using orrimo_editing_filters::EditListFaceData;

constexpr int kLowResSide = 800;
constexpr double kPi = 3.141592653589793;

bool HasHost(const buffer_t& image) { return image.host != nullptr; }

// A one-channel saturation measure of the YCbCr image, then its histogram.
using SaturationPipeline = int (*)(buffer_t*, buffer_t*);

bool SaturationHistogram(const buffer_t& ycbcr_image, SaturationPipeline pipeline,
                         const char* caller, const char* pipeline_failure, int32_t histogram[256]) {
  if (!HasHost(ycbcr_image)) {
    LOG(ERROR) << "ComputeYCbCrImage invalid ycbcr image";
    return false;
  }
  PixelBytes saturation(PixelBytes::kPlanar);
  if (!saturation.InitFromDimensions(ycbcr_image.extent[0], ycbcr_image.extent[1], 1, 1, 32)) {
    LOG(ERROR) << caller << "InitFromDimensions failed";
    return false;
  }
  buffer_t input = ycbcr_image;
  if (pipeline(&input, &saturation.buffer) != 0) {
    LOG(ERROR) << caller << pipeline_failure;
    return false;
  }
  buffer_t hist;
  MakeBuffer2D(&hist, histogram, 256, 1);
  if (single_channel_image_histogram(&saturation.buffer, saturation.buffer.extent[0],
                                     saturation.buffer.extent[1], &hist) != 0) {
    LOG(ERROR) << caller << "single_channel_image_histogram failed.";
    return false;
  }
  return true;
}

}  // namespace

void AutoEnhanceProcessor::Reset() {
  input_image_.reset();
  pop_image_.reset();
  auto_orientation_enabled_ = false;
}

bool AutoEnhanceProcessor::Initialize(const buffer_t& input, ColorSmartSlidersUtil* util,
                                      std::unique_ptr<PixelBytes>* low_res_image,
                                      std::unique_ptr<PixelBytes>* ycbcr_image) {
  Reset();
  if (input.host == nullptr) {
    LOG(ERROR) << "Initialize: invalid input image";
    return false;
  }
  if (input.extent[2] != 3 && input.extent[2] != 4) {
    LOG(ERROR) << "Initialize: input must have 3 or 4 channels.";
    return false;
  }
  buffer_t rgb = input;
  rgb.extent[2] = 3;
  auto copy = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  if (!copy->InitFromBuffer(rgb)) {
    LOG(ERROR) << "Initialize: failed to init input_pb";
    return false;
  }
  input_image_ = std::move(copy);

  auto low_res = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  if (!ComputeLowResImage(low_res.get())) {
    LOG(ERROR) << "ComputeEditingData ComputeLowResImage failed";
    return false;
  }
  auto ycbcr = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  if (!ComputeYCbCrImage(low_res->buffer, ycbcr.get())) {
    LOG(ERROR) << "ComputeEditingData ComputeYCbCrImage failed";
    return false;
  }
  int32_t ycbcr_histogram[768];
  int32_t saturation_histogram[256];
  int32_t shadows_histogram[256];
  if (!ComputeYCbCrHistogram(ycbcr->buffer, ycbcr_histogram)) {
    LOG(ERROR) << "ComputeEditingData ComputeYCbCrHistogram failed";
    return false;
  }
  if (!ComputeSaturationImageHistogram(ycbcr->buffer, saturation_histogram)) {
    LOG(ERROR) << "ComputeEditingData ComputeSaturationImageHistogram failed";
    return false;
  }
  if (!ComputeShadowsSaturationImageHistogram(ycbcr->buffer, shadows_histogram)) {
    LOG(ERROR) << "ComputeEditingData ComputeShadowsSaturationImageHistogram failed";
    return false;
  }
  buffer_t luma, saturation, shadows;
  MakeBuffer2D(&luma, ycbcr_histogram, 256, 1);
  MakeBuffer2D(&saturation, saturation_histogram, 256, 1);
  MakeBuffer2D(&shadows, shadows_histogram, 256, 1);
  if (!AnalyzeHistograms(util, luma, saturation, shadows)) {
    LOG(ERROR) << "ComputeEditingData histogram analysis failed";
    return false;
  }
  if (low_res_image != nullptr) *low_res_image = std::move(low_res);
  if (ycbcr_image != nullptr) *ycbcr_image = std::move(ycbcr);
  return true;
}

bool AutoEnhanceProcessor::ComputeLowResImage(PixelBytes* low_res_image) {
  if (input_image_ == nullptr) {
    LOG(ERROR) << "ComputeLowResImage: input image not initialized.";
    return false;
  }
  const buffer_t& input = input_image_->buffer;
  int width = 0, height = 0;
  if (!ComputeThumbnailSize(input.extent[0], input.extent[1], kLowResSide, kLowResSide, &width,
                            &height)) {
    LOG(ERROR) << "ComputeLowResImage ComputeThumbnailSize failed";
    return false;
  }
  if (!low_res_image->InitFromDimensions(width, height, 3, 1, 32)) {
    LOG(ERROR) << "ComputeLowResImage low_res_image InitFromDimensions failed";
    return false;
  }
  if (!ResizeBilinear(input, &low_res_image->buffer)) {
    LOG(ERROR) << "ComputeLowResImage ResizeBilinear failed";
    return false;
  }
  return true;
}

bool AutoEnhanceProcessor::ComputeYCbCrImage(const buffer_t& low_res_image,
                                             PixelBytes* ycbcr_image) {
  if (!HasHost(low_res_image)) {
    LOG(ERROR) << "ComputeYCbCrImage invalid low res image";
    return false;
  }
  if (!ycbcr_image->InitFromDimensions(low_res_image.extent[0], low_res_image.extent[1], 3, 1,
                                       32)) {
    LOG(ERROR) << "ComputeYCbCrImage InitFromPixelBytes failed";
    return false;
  }
  buffer_t input = low_res_image;
  if (rgb_to_ycbcr(&input, &ycbcr_image->buffer) != 0) {
    LOG(ERROR) << "ComputeYCbCrImage rgb_to_ycbcr failed";
    return false;
  }
  return true;
}

bool AutoEnhanceProcessor::ComputeYCbCrHistogram(const buffer_t& ycbcr_image,
                                                 int32_t histogram[768]) {
  if (!HasHost(ycbcr_image)) {
    LOG(ERROR) << "ComputeYCbCrImage invalid ycbcr image";
    return false;
  }
  buffer_t input = ycbcr_image;
  buffer_t hist;
  MakeBuffer2D(&hist, histogram, 256, 3);
  if (image_histogram(&input, input.extent[0], input.extent[1], &hist) != 0) {
    LOG(ERROR) << "ComputeYCbCrHistogram image_histogram failed.";
    return false;
  }
  return true;
}

bool AutoEnhanceProcessor::ComputeSaturationImageHistogram(const buffer_t& ycbcr_image,
                                                           int32_t histogram[256]) {
  return SaturationHistogram(ycbcr_image, &saturation_from_ycbcr,
                             "ComputeSaturationImageHistogram ", "saturation_from_ycbcr failed ",
                             histogram);
}

bool AutoEnhanceProcessor::ComputeShadowsSaturationImageHistogram(const buffer_t& ycbcr_image,
                                                                  int32_t histogram[256]) {
  return SaturationHistogram(ycbcr_image, &shadows_saturation_from_ycbcr,
                             "ComputeShadowsSaturationImageHistogram ",
                             "shadows_saturation_from_ycbcr failed", histogram);
}

int ComputeAutoOrientation(const std::vector<CompactFaceParams>& faces) {
  int counts[4] = {0, 0, 0, 0};
  bool any = false;
  for (const CompactFaceParams& face : faces) {
    if (!face.has_roll() || !(face.detection_confidence() > 0.6f)) continue;
    // Face detection writes rolls within +-180; a stored edit list may carry
    // anything, which must not reach an integer conversion out of range.
    if (!isfinite(face.roll())) continue;
    float angle = face.roll();
    if (angle < 0.0f) angle += 360.0f;
    int bin = static_cast<int>(fmod(truncf(angle / 90.0f + 0.5f), 4.0));
    if (bin < 0) bin += 4;
    ++counts[bin];
    any = true;
  }
  if (!any) return 0;
  int largest = 0;
  for (int count : counts) largest = count > largest ? count : largest;
  int winner = -1, above_half = 0;
  for (int bin = 0; bin < 4; ++bin) {
    if (counts[bin] > largest / 2) {
      winner = bin;
      ++above_half;
    }
  }
  if (above_half != 1) return 0;
  return ((4 - winner) % 4) * 90;
}

namespace {

// The automatic straightening angle (radians) and crop of the low-resolution
// picture; false after logging when a step fails.
bool ComputeAutoCropRotateResult(const buffer_t& low_res_image,
                                 const std::vector<CompactFaceParams>& faces, float* angle,
                                 float crop[4]) {
  PixelBytes degrees(PixelBytes::kPlanar);
  if (!degrees.InitFromDimensions(1, 1, 1, 4, 32)) {
    LOG(ERROR) << "ComputeAutoCropRotateResult auto_rotate failed";
    return false;
  }
  buffer_t input = low_res_image;
  if (auto_rotate_no_resampling(&input, &degrees.buffer) != 0) {
    LOG(ERROR) << "ComputeAutoCropRotateResult auto_rotate failed";
    return false;
  }
  float tilt;
  memcpy(&tilt, degrees.buffer.host, sizeof(tilt));
  *angle = static_cast<float>(static_cast<double>(tilt) * 0.017453292519943295);

  std::vector<AutoCropBox> boxes;
  if (!AutoCropHaar(low_res_image, faces, true, &boxes)) {
    LOG(ERROR) << "ComputeAutoCropRotateResult AutoCropHaar failed";
    return false;
  }
  crop[0] = 0.0f;
  crop[1] = 0.0f;
  crop[2] = 1.0f;
  crop[3] = 1.0f;
  if (!boxes.empty()) {
    const float w = static_cast<float>(low_res_image.extent[0]);
    const float h = static_cast<float>(low_res_image.extent[1]);
    crop[0] = static_cast<float>(boxes[0].left) / w;
    crop[1] = static_cast<float>(boxes[0].top) / h;
    crop[2] = static_cast<float>(boxes[0].right) / w;
    crop[3] = static_cast<float>(boxes[0].bottom) / h;
  }
  return true;
}

}  // namespace

bool AutoEnhanceProcessor::EstimateParams(const ColorSmartSlidersUtil& util,
                                          const buffer_t& low_res_image,
                                          const buffer_t& ycbcr_image,
                                          const EditListFaceData& face_data, bool skip_adjustments,
                                          PipelineParams* params) {
  if (input_image_ == nullptr) {
    LOG(ERROR) << "EstimateParams: input image not initialized.";
    return false;
  }
  if (!HasHost(low_res_image)) {
    LOG(ERROR) << "EstimateParams invalid low res image";
    return false;
  }
  EditListFaceData scaled;
  if (!ScaleFaceData(face_data, low_res_image.extent[0], low_res_image.extent[1], &scaled)) {
    LOG(ERROR) << "EstimateParams:: Scaling faces failed";
    return false;
  }
  const std::vector<CompactFaceParams> faces(scaled.faces().begin(), scaled.faces().end());

  if (!skip_adjustments) {
    if (!HasHost(ycbcr_image)) {
      LOG(ERROR) << "EstimateParams invalid ycbcr image";
      return false;
    }
    float light, color, pop;
    if (!GetAutofixValueForLight(util, &light)) {
      LOG(ERROR) << "GetAutofixValueForLight failed";
      return false;
    }
    if (!GetAutofixValueForColor(util, &color)) {
      LOG(ERROR) << "GetAutofixValueForColor failed";
      return false;
    }
    float skin_chroma, skin_luma;
    if (!faces.empty() && ComputeFaceSkinTone(ycbcr_image, faces, &skin_chroma, &skin_luma) &&
        !GetAdjustedAutoFixValueWithFaceInfo(util, &light, &color, skin_chroma, skin_luma)) {
      LOG(ERROR) << "GetAdjustedAutoFixValueWithFaceInfo failed";
      return false;
    }
    if (!GetAutofixValueForPop(util, &pop, light)) {
      LOG(ERROR) << "GetAutofixValueForPop failed";
      return false;
    }
    light = fminf(fmaxf(light, -1.0f), 1.0f);
    color = fminf(fmaxf(color, -1.0f), 1.0f);
    float center_x, center_y, strength;
    if (!EstimateVignetteParams(low_res_image, faces, &center_x, &center_y, &strength)) {
      LOG(ERROR) << "Vignette parameter estimation failed";
    }
    params->lightStrength = light;
    params->colorStrength = color;
    params->popStrength = pop;
    params->vignetteCenterX = center_x;
    params->vignetteCenterY = center_y;
    params->vignetteStrength = strength;
  }

  const int degrees = auto_orientation_enabled_ ? ComputeAutoOrientation(faces) : 0;
  params->rotateAngle = static_cast<float>(2.0 * degrees * kPi / 360.0);

  float angle;
  float crop[4];
  if (!ComputeAutoCropRotateResult(low_res_image, faces, &angle, crop)) {
    LOG(ERROR) << "AutoEnhanceProcessor failed when computing auto"
               << " crop&rotate results";
    return false;
  }
  const float l = crop[0], t = crop[1], r = crop[2], b = crop[3];
  params->straightenAngle = angle;
  switch (degrees) {
    case 90:
      params->cropLeft = 1.0f - b;
      params->cropTop = l;
      params->cropRight = 1.0f - t;
      params->cropBottom = r;
      break;
    case 180:
      params->cropLeft = 1.0f - r;
      params->cropTop = 1.0f - b;
      params->cropRight = 1.0f - l;
      params->cropBottom = 1.0f - t;
      break;
    case 270:
      params->cropLeft = t;
      params->cropTop = 1.0f - r;
      params->cropRight = b;
      params->cropBottom = 1.0f - l;
      break;
    default:
      params->cropLeft = l;
      params->cropTop = t;
      params->cropRight = r;
      params->cropBottom = b;
      break;
  }
  return true;
}

bool AutoEnhanceProcessor::ComputePopImage(const EditListFaceData& face_data) {
  pop_image_.reset();
  if (input_image_ == nullptr) {
    LOG(ERROR) << "ComputePopImage: input image not initialized.";
    return false;
  }
  const buffer_t& input = input_image_->buffer;
  EditListFaceData scaled;
  if (!ScaleFaceData(face_data, input.extent[0], input.extent[1], &scaled)) {
    LOG(ERROR) << "ComputePopImage:: Scaling faces failed";
    return false;
  }
  FaceBoundingBoxes boxes;
  if (!ComputeFaceBoundingBoxes(&boxes, scaled)) {
    LOG(ERROR) << "ComputeFaceBoundingBoxes failed";
    return false;
  }
  auto pop = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  if (!ComputePopAndFaceProtectionMask(input, true, 7, boxes.boxes->buffer, pop.get(), 2.25f)) {
    LOG(ERROR) << "ComputePopAndFaceProtectionMask failed";
    return false;
  }
  pop_image_ = std::move(pop);
  return true;
}

bool AutoEnhanceProcessor::GetColorLightLUTs(float light, float color,
                                             const ColorSmartSlidersUtil& util,
                                             std::unique_ptr<PixelBytes>* result) {
  ColorCustomMatrix matrix;
  if (!PreComputeStandard(util, &matrix, light, color)) {
    LOG(ERROR) << "GetColorLightLUTs : PreComputeStandard failed";
    return false;
  }
  PixelBytes table(PixelBytes::kInterleaved);
  switch (BuildColorLightTable(&matrix, &table)) {
    case ColorLightTableStatus::kOk:
      break;
    case ColorLightTableStatus::kAllocationFailed:
      LOG(ERROR) << "GetColorLightLUTs : InitFromDimensions failed";
      return false;
    case ColorLightTableStatus::kGeneratorFailed:
      LOG(ERROR) << "Color and light filter LUT computation failed.";
      return false;
  }
  auto rgba = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  if (!PackedChunkyRGBAPixelBytesFromPixelBytes(table.buffer, rgba.get())) {
    LOG(ERROR) << "PackedChunkyRGBAPixelBytesFromPixelBytes failed";
    return false;
  }
  *result = std::move(rgba);
  return true;
}

bool AutoEnhanceProcessor::Render(std::unique_ptr<PixelBytes> image,
                                  const ColorSmartSlidersUtil& util, const PipelineParams& params,
                                  const LookList* looks, std::unique_ptr<PixelBytes>* result) {
  if (params.look != 0 && looks == nullptr) {
    LOG(ERROR) << "RunPipeline : Look definitions not set!";
    return false;
  }
  if (pop_image_ == nullptr) {
    LOG(ERROR) << "RunPipeline: invalid pop image";
    return false;
  }
  if (!util.valid) {
    LOG(ERROR) << "RunPipeline: invalid smart sliders util";
    return false;
  }
  AutoEnhanceBufferManager buffers;
  if (!buffers.Initialize(&image)) {
    LOG(ERROR) << "RunPipeline: buffer manager failed to initialize.";
    return false;
  }
  if (!RunAutoEnhancePipeline(pop_image_->buffer, util, params, looks, &buffers)) {
    LOG(ERROR) << "RunPipeline: RunPipeline failed";
    return false;
  }
  buffers.TakeOutput(result);
  return true;
}

bool AutoEnhanceProcessor::RunPipeline(const ColorSmartSlidersUtil& util,
                                       const PipelineParams& params, const LookList* looks,
                                       std::unique_ptr<PixelBytes>* result) {
  if (input_image_ == nullptr) {
    LOG(ERROR) << "RunPipeline: input image not initialized.";
    return false;
  }
  auto copy = std::make_unique<PixelBytes>(PixelBytes::kPlanar);
  if (!copy->InitFromPixelBytes(*input_image_, true)) {
    LOG(ERROR) << "RunPipeline: failed to copy input image";
    return false;
  }
  return Render(std::move(copy), util, params, looks, result);
}

bool AutoEnhanceProcessor::RunPipelineAndReset(const ColorSmartSlidersUtil& util,
                                               const PipelineParams& params, const LookList* looks,
                                               std::unique_ptr<PixelBytes>* result) {
  if (input_image_ == nullptr) {
    LOG(ERROR) << "RunPipelineAndReset: input image not initialized.";
    return false;
  }
  const bool ok = Render(std::move(input_image_), util, params, looks, result);
  Reset();
  return ok;
}

}  // namespace orrimo_editing_mobile
