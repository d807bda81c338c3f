// EditProcessor: the native editing session of one open picture. It owns the
// auto-enhance processor with the picture and the pop image, the images and
// colour statistics derived from the picture, the current and the automatic
// render parameters and the analysis data carried in the edit list. The
// preview renderer reaches it as its GPURendererSession.
//
// Beside the sessions sits a small process-wide state (the looks, the face
// detection, a white-balance model) behind one global reader-writer lock.
// Locks are always taken in the order: global, image_lock, analysis_lock,
// params_lock, statistics_lock.
//
//   EditProcessor session;
//   session.Initialize(picture);
//   session.SetEditList(list);            // optional
//   session.ComputeEditingData();         // faces, automatic values, pop image
//   session.SetPipelineParams(params);
//   session.RunPipelineAndFinalize(&result);
#ifndef EDITOR_CORE_EDIT_PROCESSOR_H_
#define EDITOR_CORE_EDIT_PROCESSOR_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "editor/base/rwmutex.h"
#include "editor/core/auto_enhance_processor.h"
#include "editor/core/buffer_t.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/edit_processor_face_finder.h"
#include "editor/core/gpu_renderer.h"
#include "editor/core/look_list.h"
#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"
#include "editor/face/face_detector.h"
#include "editor/schema/edit_list.pb.h"

namespace orrimo_editing_mobile {

// One look as the look strip shows it.
struct LookThumbnail {
  std::unique_ptr<PixelBytes> thumbnail;  // side x side, 4 interleaved channels, alpha 255
  std::string name;
  uint32_t color = 0;
  int32_t firstId = 0;
  int32_t secondId = 0;
};

class EditProcessor : public GPURendererSession {
 public:
  // What the next ComputeEditingData estimates.
  enum EstimationMode : int32_t {
    kNoEstimation = 0,
    kCropAndRotateOnly = 1,  // adjustments come from the accepted edit list
    kFullEstimation = 2,
  };
  enum AnalysisState : int32_t {
    kAnalysisPending = 0,  // no analysis completed since Initialize
    kAnalysisDone = 1,
    kAnalysisCancelled = 2,
  };

  EditProcessor();
  EditProcessor(const EditProcessor&) = delete;
  EditProcessor& operator=(const EditProcessor&) = delete;
  ~EditProcessor() override;

  // Resets the session and analyses |picture| (8-bit, 3 or 4 channels).
  bool Initialize(const buffer_t& picture);
  void SetAutoOrientationEnabled(bool enabled);

  // Stores every field except the straighten crop of an accepted edit list.
  void SetPipelineParams(const PipelineParams& params);
  PipelineParams GetPipelineParams();

  // Renders a copy of the picture; the session can render again.
  bool RunPipeline(std::unique_ptr<PixelBytes>* result);
  // Renders the picture itself; the session has no picture afterwards.
  bool RunPipelineAndFinalize(std::unique_ptr<PixelBytes>* result);

  // The pop image as 4 interleaved channels, shrunk to fit |max_side|.
  bool GetPopImage(int max_side, std::unique_ptr<PixelBytes>* result) override;
  // The preview's colour/light table for the light and colour of |params|.
  bool GetColorLightLUTs(const PipelineParams& params,
                         std::unique_ptr<PixelBytes>* result) override;

  // Validates |list| and, when accepted, takes its values and carried data.
  bool SetEditList(const orrimo_editing_filters::EditList& list);
  // Fills a fresh |list| from the current state; needs the automatic values.
  bool GetEditList(orrimo_editing_filters::EditList* list);

  // Faces (unless known), automatic values and the pop image. Blocks for the
  // whole analysis; CancelComputeEditingData stops it at its next check.
  bool ComputeEditingData();
  // Marks a pending analysis cancelled (from any thread); false when the
  // analysis was done or cancelled already.
  bool CancelComputeEditingData();
  void SetEstimationMode(EstimationMode mode) { estimation_mode_.store(mode); }
  EstimationMode estimation_mode() const {
    return static_cast<EstimationMode>(estimation_mode_.load());
  }
  // One of AnalysisState.
  int32_t analysis_state() const override { return analysis_state_.load(); }

  // The automatic values into |params|, snapped; the caller's other fields
  // stay.
  bool GetAdjustmentsAutoParams(PipelineParams* params);
  bool GetCropAndRotateAutoParams(PipelineParams* params);

  // One thumbnail per installed look, from the picture's centred square.
  bool GetLookThumbnails(int32_t side, std::vector<LookThumbnail>* thumbnails);

  // Process-wide installs. SetLookLUTs takes the list only when every lookup
  // table has 3 interleaved channels.
  static bool SetLookLUTs(std::unique_ptr<LookList>* looks);
  // The face models of the face bridge; null removes them.
  static void SetFaceModuleData(std::unique_ptr<FaceModuleData> models);
  // Face detection of another kind (tests); null removes it.
  static void SetFaceFinder(std::unique_ptr<FaceFinder> finder);
  static void SetAwbModel(std::vector<float> model);

 private:
  bool AutomaticValuesAvailable() const;
  // Inside Initialize, under its four writer locks.
  void Reset();
  // The face step of ComputeEditingData (under its locks).
  bool DetectFaces();

  std::atomic<int32_t> estimation_mode_{kFullEstimation};
  std::atomic<int32_t> analysis_state_{kAnalysisPending};
  std::unique_ptr<PixelBytes> low_res_image_;
  std::unique_ptr<PixelBytes> ycbcr_image_;
  ColorSmartSlidersUtil smart_sliders_;
  PipelineParams params_;
  PipelineParams auto_params_;
  // Set by the thread that initialises the picture, before any analysis.
  bool auto_orientation_enabled_ = false;
  orrimo_editing_filters::EditListData edit_list_data_;
  // The edit list's field 2, carried from the accepted list to every list
  // the session writes.
  int64_t list_field_2_ = 1;
  AutoEnhanceProcessor processor_;

  RWMutex image_lock_;       // the processor's input image
  RWMutex analysis_lock_;    // auto_params_, edit_list_data_, the low-resolution,
                             // YCbCr and pop images
  RWMutex params_lock_;      // params_
  RWMutex statistics_lock_;  // smart_sliders_
};

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_EDIT_PROCESSOR_H_
