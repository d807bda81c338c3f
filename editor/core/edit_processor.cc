/*
 * Runs one photo-editing session: it loads a picture, analyses it for automatic settings, renders
 * it with the current parameters, and converts those parameters to and from an edit list.
 * Initialize comes first; ComputeEditingData then finds faces, estimates auto_params_ and builds
 * the pop image, while rendering works from params_. Looks and the face finder are shared by all
 * sessions and must be installed before the calls that need them. Methods taking several locks do
 * so in the order global, image, analysis, params, statistics, and new code must keep that order
 * to avoid deadlock. Mode and analysis state are atomics, so they can be read or cancelled while
 * an analysis holds its locks.
 */
#include "editor/core/edit_processor.h"

#include <math.h>

#include <algorithm>
#include <utility>

#include "editor/base/logging.h"
#include "editor/core/packed_chunky_rgba_pixel_bytes.h"
#include "editor/core/resize_bilinear.h"
#include "editor/pipelines/apply_two_3d_lookup_planar.h"
#include "editor/schema/edit_list_conversion.h"
#include "editor/schema/edit_list_validator.h"

namespace orrimo_editing_mobile {
namespace {

using orrimo_editing_filters::EditList;
using orrimo_editing_filters::EditListData;
using orrimo_editing_filters::EditListFaceData;

// The state all sessions share. Its only writers are the installs below.
RWMutex global_state_lock;
// Null until SetLookLUTs first succeeds. RunPipeline hands the null pointer on to the processor,
// whereas GetLookThumbnails refuses to run without looks.
std::unique_ptr<LookList> global_looks;
std::unique_ptr<FaceFinder> global_face_finder;
std::vector<float> global_awb_model;

// Reads without creating the record, so has_face_data() stays false for a list that has none. The
// result may point into data and lasts only as long as that message is left unchanged.
const EditListFaceData& FaceDataOrEmpty(const EditListData& data) {
  return data.has_face_data() ? data.face_data() : EditListFaceData::default_instance();
}

}  // namespace

EditProcessor::EditProcessor() = default;
EditProcessor::~EditProcessor() = default;

// Takes no locks itself; Initialize calls it while holding all four session locks for writing.
// Putting the analysis state back to pending also discards a cancel made for the previous picture.
void EditProcessor::Reset() {
  low_res_image_.reset();
  ycbcr_image_.reset();
  smart_sliders_.valid = false;
  params_ = PipelineParams();
  auto_params_ = PipelineParams();
  auto_orientation_enabled_ = false;
  edit_list_data_ = EditListData();
  estimation_mode_.store(kFullEstimation);
  analysis_state_.store(kAnalysisPending);
  list_field_2_ = 1;
  processor_.Reset();
}

bool EditProcessor::Initialize(const buffer_t& picture) {
  ScopedWriterLock image(&image_lock_);
  ScopedWriterLock analysis(&analysis_lock_);
  ScopedWriterLock params(&params_lock_);
  ScopedWriterLock statistics(&statistics_lock_);
  // Clearing first means a failed load leaves no images of the previous picture behind, so
  // ComputeEditingData then stops at its low-res check.
  Reset();
  std::unique_ptr<PixelBytes> low_res;
  std::unique_ptr<PixelBytes> ycbcr;
  if (!processor_.Initialize(picture, &smart_sliders_, &low_res, &ycbcr)) return false;
  low_res_image_ = std::move(low_res);
  ycbcr_image_ = std::move(ycbcr);
  return true;
}

// Call this after Initialize, whose Reset turns the flag off, and before ComputeEditingData, where
// DetectFaces uses it to choose the roll range.
void EditProcessor::SetAutoOrientationEnabled(bool enabled) {
  auto_orientation_enabled_ = enabled;
  processor_.SetAutoOrientationEnabled(enabled);
}

void EditProcessor::SetPipelineParams(const PipelineParams& params) {
  ScopedWriterLock lock(&params_lock_);
  PipelineParams stored = params;
  // The straighten crop belongs to the session: the caller's values for these five fields are
  // ignored, so a set with an outdated copy cannot overwrite them.
  stored.hasStraightenCrop = params_.hasStraightenCrop;
  stored.straightenCropLeft = params_.straightenCropLeft;
  stored.straightenCropTop = params_.straightenCropTop;
  stored.straightenCropRight = params_.straightenCropRight;
  stored.straightenCropBottom = params_.straightenCropBottom;
  params_ = stored;
}

PipelineParams EditProcessor::GetPipelineParams() {
  ScopedReaderLock lock(&params_lock_);
  return params_;
}

// Holds only reader locks, so renders need not wait for each other. The global lock is kept until
// the render ends because the processor works on a raw pointer to the looks, which SetLookLUTs
// would otherwise free.
bool EditProcessor::RunPipeline(std::unique_ptr<PixelBytes>* result) {
  ScopedReaderLock global(&global_state_lock);
  ScopedReaderLock image(&image_lock_);
  ScopedReaderLock analysis(&analysis_lock_);
  ScopedReaderLock params(&params_lock_);
  ScopedReaderLock statistics(&statistics_lock_);
  if (!processor_.RunPipeline(smart_sliders_, params_, global_looks.get(), result)) {
    LOG(ERROR) << "EditProcessor RunPipeline failed";
    return false;
  }
  return true;
}

bool EditProcessor::RunPipelineAndFinalize(std::unique_ptr<PixelBytes>* result) {
  ScopedReaderLock global(&global_state_lock);
  // Image and analysis are taken for writing here, unlike in RunPipeline, because
  // RunPipelineAndReset changes the processor's state, and GetPopImage or GetEditList must not
  // read it meanwhile.
  ScopedWriterLock image(&image_lock_);
  ScopedWriterLock analysis(&analysis_lock_);
  ScopedReaderLock params(&params_lock_);
  ScopedReaderLock statistics(&statistics_lock_);
  if (!processor_.RunPipelineAndReset(smart_sliders_, params_, global_looks.get(), result)) {
    LOG(ERROR) << "EditProcessor RunPipelineAndFinalize failed";
    return false;
  }
  return true;
}

bool EditProcessor::GetPopImage(int max_side, std::unique_ptr<PixelBytes>* result) {
  ScopedReaderLock analysis(&analysis_lock_);
  const PixelBytes* pop = processor_.pop_image();
  if (pop == nullptr) {
    LOG(ERROR) << "GetPopImage: invalid pop image";
    return false;
  }
  auto packed = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
  const int32_t width = pop->buffer.extent[0];
  const int32_t height = pop->buffer.extent[1];
  // Only shrinks: a picture whose longer side equals max_side or is below it is repacked at its
  // own size.
  if (width > max_side || height > max_side) {
    const float scale = static_cast<float>(max_side) / static_cast<float>(std::max(width, height));
    // Adding 0.5 before the cast rounds to nearest. For 1000 x 667 and max_side 500 the scale is
    // 0.5, so the width is 500.5, cut to 500, and the height 334.0, giving 334.
    const int32_t new_width = static_cast<int32_t>(fmaf(static_cast<float>(width), scale, 0.5f));
    const int32_t new_height = static_cast<int32_t>(fmaf(static_cast<float>(height), scale, 0.5f));
    if (!packed->InitFromDimensions(new_width, new_height, 4, pop->buffer.elem_size, 1)) {
      LOG(ERROR) << "GetPopImage: InitFromDimensions failed";
      return false;
    }
    if (!ResizeBilinear(pop->buffer, &packed->buffer)) {
      LOG(ERROR) << "GetPopImage: ResizeBilinear failed";
      return false;
    }
  } else if (!PackedChunkyRGBAPixelBytesFromPixelBytes(pop->buffer, packed.get())) {
    LOG(ERROR) << "GetPopImage: PackedChunkyRGBAPixelBytesFromPixelBytes failed";
    return false;
  }
  *result = std::move(packed);
  return true;
}

bool EditProcessor::GetColorLightLUTs(const PipelineParams& params,
                                      std::unique_ptr<PixelBytes>* result) {
  ColorSmartSlidersUtil util;
  {
    // The statistics are copied so that the lock is released before the tables are computed.
    // Strengths come from the caller's params, not from the session's.
    ScopedReaderLock statistics(&statistics_lock_);
    util = smart_sliders_;
  }
  return AutoEnhanceProcessor::GetColorLightLUTs(params.lightStrength, params.colorStrength, util,
                                                 result);
}

// True at once when no estimation is wanted, otherwise only after a completed analysis. Taking no
// lock lets callers get an answer while ComputeEditingData is still running.
bool EditProcessor::AutomaticValuesAvailable() const {
  return estimation_mode_.load() == kNoEstimation || analysis_state_.load() == kAnalysisDone;
}

bool EditProcessor::SetEditList(const EditList& list) {
  ScopedReaderLock image(&image_lock_);
  ScopedWriterLock analysis(&analysis_lock_);
  ScopedWriterLock params(&params_lock_);
  const PixelBytes* picture = processor_.input_image();
  if (picture == nullptr) {
    LOG(ERROR) << "SetEditList: invalid input image";
    return false;
  }
  const float width = static_cast<float>(picture->buffer.extent[0]);
  const float height = static_cast<float>(picture->buffer.extent[1]);

  bool converted = false;
  switch (ValidateEditList(list)) {
    case kEditListValid:
      // The number of filters picks how much the later analysis estimates: a list with 3 filters
      // still gets full estimation, one with 4 gets crop and rotation only.
      estimation_mode_.store(list.filters_size() < 4 ? kFullEstimation : kCropAndRotateOnly);
      converted = ConvertEditListToPipelineParams(list, &auto_params_, &params_, width, height);
      break;
    case kEditListAutoEnhanceOnly: {
      // Only the rotation survives; even the validated filters are dropped.
      EditList without_filters = list;
      without_filters.clear_filters();
      estimation_mode_.store(kFullEstimation);
      converted =
          ConvertEditListToPipelineParams(without_filters, &auto_params_, &params_, width, height);
      break;
    }
    case kEditListHasUserEdits:
    case kEditListInvalid:
      LOG(ERROR) << "SetEditList: editlist is invalid, it contains user edits, "
                 << "unknown filters or filters with invalid parameters.";
      return false;
  }
  if (!converted) {
    LOG(ERROR) << "SetEditList ConvertEditListToPipelineParams failed.";
    return false;
  }
  // Reached only after a successful conversion. Face data arriving in the list makes
  // ComputeEditingData skip detection, and both values go back out through GetEditList.
  list_field_2_ = list.field_2();
  edit_list_data_ = list.data();
  return true;
}

// Checks availability before locking, so a call during an analysis fails at once instead of
// waiting. The stored data replaces whatever the conversion left in that part of the list, and
// includes faces found by the analysis.
bool EditProcessor::GetEditList(EditList* list) {
  if (!AutomaticValuesAvailable()) {
    LOG(ERROR) << "Editlist cannot be produced if parameter estimation is not"
               << " done.";
    return false;
  }
  ScopedReaderLock image(&image_lock_);
  ScopedReaderLock analysis(&analysis_lock_);
  ScopedReaderLock params(&params_lock_);
  const PixelBytes* picture = processor_.input_image();
  if (picture == nullptr) {
    LOG(ERROR) << "GetEditList : invalid input image";
    return false;
  }
  if (!ConvertPipelineParamsToEditList(auto_params_, params_, list,
                                       static_cast<float>(picture->buffer.extent[0]),
                                       static_cast<float>(picture->buffer.extent[1]))) {
    LOG(ERROR) << "GetEditList: ConvertPipelineParamsToEditList failed";
    return false;
  }
  *list->mutable_data() = edit_list_data_;
  list->set_field_2(list_field_2_);
  return true;
}

// The caller must hold the global lock and the analysis lock for writing, and must have checked
// that low_res_image_ is not null; ComputeEditingData does all three.
bool EditProcessor::DetectFaces() {
  if (global_face_finder == nullptr) {
    LOG(ERROR) << "ComputeEditingData: Face module data is not set yet.";
    return false;
  }
  if (analysis_state_.load() == kAnalysisCancelled) {
    LOG(ERROR) << "ComputeEditingData: cancelled before face detection.";
    return false;
  }
  FaceFinderOptions options;
  // With auto orientation on, the picture may be sideways or upside down, so faces are searched
  // for at a far wider roll.
  options.roll = auto_orientation_enabled_ ? 180.0f : 45.0f;
  const buffer_t& low_res = low_res_image_->buffer;
  // Asking for the mutable record marks it as present, so a successful search that finds no faces
  // is remembered and not repeated.
  EditListFaceData* faces = edit_list_data_.mutable_face_data();
  if (!global_face_finder->FindFaces(low_res, std::max(low_res.extent[0], low_res.extent[1]),
                                     options, faces)) {
    // A later analysis must look for faces again rather than take an empty
    // record for a picture without faces.
    edit_list_data_.clear_face_data();
    LOG(ERROR) << "ComputeEditingData: FillInFaceData failed.";
    return false;
  }
  return true;
}

// Holds the analysis lock for writing throughout. Cancelling takes effect only at the checks
// between steps; a step already running is finished first. On failure the state is not set to
// done, so the automatic getters keep refusing unless no estimation is wanted.
bool EditProcessor::ComputeEditingData() {
  ScopedReaderLock global(&global_state_lock);
  ScopedReaderLock image(&image_lock_);
  ScopedWriterLock analysis(&analysis_lock_);
  if (low_res_image_ == nullptr) {
    LOG(ERROR) << "ComputeEditingData: invalid low res image.";
    return false;
  }
  if (ycbcr_image_ == nullptr) {
    LOG(ERROR) << "ComputeEditingData: invalid YCbCr image.";
    return false;
  }
  if (!edit_list_data_.has_face_data() && !DetectFaces()) return false;

  const int32_t mode = estimation_mode_.load();
  if (mode != kNoEstimation) {
    if (analysis_state_.load() == kAnalysisCancelled) {
      LOG(ERROR) << "ComputeEditingData: cancelled before EstimateParams().";
      return false;
    }
    ColorSmartSlidersUtil util;
    {
      ScopedReaderLock statistics(&statistics_lock_);
      util = smart_sliders_;
    }
    // Estimates go into auto_params_ only; params_, which rendering uses, is not touched.
    if (!processor_.EstimateParams(util, low_res_image_->buffer, ycbcr_image_->buffer,
                                   FaceDataOrEmpty(edit_list_data_), mode == kCropAndRotateOnly,
                                   &auto_params_)) {
      LOG(ERROR) << "Parameter estimation failed";
      return false;
    }
  }
  // Detection and estimation were the only users of these two images, so their memory is freed
  // before the pop image is built. From here on, another call fails at the low-res check until
  // Initialize loads a picture again.
  low_res_image_.reset();
  ycbcr_image_.reset();

  if (analysis_state_.load() == kAnalysisCancelled) {
    LOG(ERROR) << "ComputeEditingData: cancelled before ComputePopImage().";
    return false;
  }
  if (!processor_.ComputePopImage(FaceDataOrEmpty(edit_list_data_))) {
    LOG(ERROR) << "ComputeEditingData: ComputePopImage failed";
    return false;
  }
  // Stored last, because the getters test this state before they lock: it must not announce
  // results that are still being computed.
  analysis_state_.store(kAnalysisDone);
  return true;
}

// Succeeds only from the pending state: it returns false once the analysis is done or when already
// cancelled. It takes no lock, since waiting for the analysis lock would mean waiting for the very
// work to be stopped.
bool EditProcessor::CancelComputeEditingData() {
  int32_t expected = kAnalysisPending;
  return analysis_state_.compare_exchange_strong(expected, kAnalysisCancelled);
}

// Fills only the light, colour, pop and vignette fields and leaves the rest of params as the
// caller had them, so it can be combined with GetCropAndRotateAutoParams on one object.
bool EditProcessor::GetAdjustmentsAutoParams(PipelineParams* params) {
  if (!AutomaticValuesAvailable()) {
    LOG(ERROR) << "Parameter estimation is needed but not done yet.";
    return false;
  }
  ScopedReaderLock analysis(&analysis_lock_);
  params->lightStrength = SnapTo(auto_params_.lightStrength, 0.0f);
  params->colorStrength = SnapTo(auto_params_.colorStrength, 0.0f);
  params->popStrength = SnapTo(auto_params_.popStrength, 0.0f);
  params->vignetteStrength = SnapTo(auto_params_.vignetteStrength, 0.0f);
  params->vignetteCenterX = auto_params_.vignetteCenterX;
  params->vignetteCenterY = auto_params_.vignetteCenterY;
  return true;
}

bool EditProcessor::GetCropAndRotateAutoParams(PipelineParams* params) {
  if (!AutomaticValuesAvailable()) {
    LOG(ERROR) << "Parameter estimation is needed but not done yet.";
    return false;
  }
  ScopedReaderLock analysis(&analysis_lock_);
  params->straightenAngle = SnapTo(auto_params_.straightenAngle, 0.0f);
  params->rotateAngle = SnapTo(auto_params_.rotateAngle, 0.0f);
  params->cropLeft = SnapTo(auto_params_.cropLeft, 0.0f);
  params->cropTop = SnapTo(auto_params_.cropTop, 0.0f);
  // Right and bottom snap towards 1 where left and top snap towards 0, which together describe an
  // uncropped picture.
  params->cropRight = SnapTo(auto_params_.cropRight, 1.0f);
  params->cropBottom = SnapTo(auto_params_.cropBottom, 1.0f);
  return true;
}

bool EditProcessor::SetLookLUTs(std::unique_ptr<LookList>* looks) {
  ScopedWriterLock global(&global_state_lock);
  if (*looks == nullptr) return false;
  // Every table is checked before anything is moved, so one bad entry leaves the installed looks
  // in place and the caller still owning its list. On success the caller's pointer becomes null.
  for (const LookEntry& look : **looks) {
    const PixelBytes* table = look.lookup_table.get();
    if (table == nullptr || table->buffer.extent[2] != 3 ||
        table->layout() != PixelBytes::kInterleaved) {
      LOG(ERROR) << "Look LUT does not have 3 channels";
      return false;
    }
  }
  global_looks = std::move(*looks);
  return true;
}

bool EditProcessor::GetLookThumbnails(int32_t side, std::vector<LookThumbnail>* thumbnails) {
  ScopedReaderLock global(&global_state_lock);
  ScopedReaderLock image(&image_lock_);
  const PixelBytes* picture = processor_.input_image();
  if (picture == nullptr) {
    LOG(ERROR) << "GetLookThumbnails : invalid input image";
    return false;
  }
  if (global_looks == nullptr) {
    LOG(ERROR) << "GetLookThumbnails : invalid looks definitions";
    return false;
  }
  // The square is resized once and serves as the unchanged source for every look, each of which
  // writes to its own buffer.
  PixelBytes square(PixelBytes::kPlanar);
  if (!square.InitFromDimensions(side, side, 3, 1, 32)) {
    LOG(ERROR) << "GetLookThumbnails resized_original InitFromDimensions failed";
    return false;
  }
  // The picture's centred square, as a view of the picture's own pixels.
  buffer_t centre = picture->buffer;
  const int32_t width = centre.extent[0];
  const int32_t height = centre.extent[1];
  const int32_t s = std::min(width, height);
  centre.extent[0] = s;
  centre.extent[1] = s;
  // Strides count elements, hence the later multiplication by elem_size to get bytes. A 400 x 300
  // picture gives s = 300, no row offset and a column offset of 50, leaving 50 columns out on
  // either side.
  const int64_t offset = static_cast<int64_t>((height - s) / 2) * centre.stride[1] +
                         static_cast<int64_t>((width - s) / 2) * centre.stride[0];
  centre.host += offset * centre.elem_size;
  if (!ResizeBilinear(centre, &square.buffer)) {
    LOG(ERROR) << "GetLookThumbnails resized_input ResizeBilinear failed";
    return false;
  }

  const LookList& looks = *global_looks;
  // Sized before the loop, so a failure part-way returns false with the earlier entries filled in
  // and the remaining ones not updated.
  thumbnails->resize(looks.size());
  for (size_t i = 0; i < looks.size(); ++i) {
    PixelBytes looked(PixelBytes::kPlanar);
    if (!looked.InitFromPixelBytes(square, false)) {
      LOG(ERROR) << "GetLookThumbnails output InitFromPixelBytes failed";
      return false;
    }
    // Grayscale treatment depends on the look's position in the list, so reordering the installed
    // looks changes how they are drawn.
    const bool grayscale = static_cast<int32_t>(i) >= kFirstGrayscaleLook;
    if (apply_two_3d_lookup_planar(&square.buffer, &looks[i].lookup_table->buffer, 1.0f, grayscale,
                                   &looked.buffer) != 0) {
      LOG(ERROR) << "GetLookThumbnails apply_two_3d_lookup_planar failed";
      return false;
    }
    auto thumbnail = std::make_unique<PixelBytes>(PixelBytes::kInterleaved);
    if (!PackedChunkyRGBAPixelBytesFromPixelBytes(looked.buffer, thumbnail.get())) {
      LOG(ERROR) << "GetLookThumbnails InitFromBuffer failed";
      return false;
    }
    LookThumbnail& out = (*thumbnails)[i];
    out.thumbnail = std::move(thumbnail);
    out.name = looks[i].name;
    out.color = looks[i].color;
    out.firstId = looks[i].firstId;
    out.secondId = looks[i].secondId;
  }
  return true;
}

// Waits for running analyses, which hold the global lock for reading while they use the finder.
// Installing null makes DetectFaces fail as it does before the first install.
void EditProcessor::SetFaceFinder(std::unique_ptr<FaceFinder> finder) {
  ScopedWriterLock global(&global_state_lock);
  global_face_finder = std::move(finder);
}

void EditProcessor::SetAwbModel(std::vector<float> model) {
  ScopedWriterLock global(&global_state_lock);
  global_awb_model = std::move(model);
}

}  // namespace orrimo_editing_mobile
