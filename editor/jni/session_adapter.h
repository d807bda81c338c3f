// What the JNI entries put between the editor's parts: the preview
// renderer's view of an editing session, and the session's face detection
// over the face models read from the application's assets.
#ifndef EDITOR_JNI_SESSION_ADAPTER_H_
#define EDITOR_JNI_SESSION_ADAPTER_H_

#include <stdint.h>

#include <memory>

#include "editor/core/edit_processor.h"
#include "editor/core/edit_processor_face_finder.h"
#include "editor/core/gpu_renderer.h"
#include "editor/face/face_detector.h"

namespace orrimo_editing_mobile_jni {

// Made on the stack around one renderer call; |processor| must outlive it.
class EditProcessorRendererSession : public orrimo_editing_mobile::GPURendererSession {
 public:
  explicit EditProcessorRendererSession(orrimo_editing_mobile::EditProcessor* processor)
      : processor_(processor) {}

  bool GetColorLightLUTs(const orrimo_editing_mobile::PipelineParams& params,
                         std::unique_ptr<PixelBytes>* result) override {
    return processor_->GetColorLightLUTs(params, result);
  }
  bool GetPopImage(int max_side, std::unique_ptr<PixelBytes>* result) override {
    return processor_->GetPopImage(max_side, result);
  }
  int32_t analysis_state() const override { return processor_->analysis_state(); }

 private:
  orrimo_editing_mobile::EditProcessor* processor_;
};

// FillInFaceData with the installed face models.
class ModuleFaceFinder : public orrimo_editing_mobile::FaceFinder {
 public:
  explicit ModuleFaceFinder(FaceModuleData module_data) : module_data_(std::move(module_data)) {}

  bool FindFaces(const buffer_t& image, int32_t long_side,
                 const orrimo_editing_mobile::FaceFinderOptions& options,
                 orrimo_editing_filters::EditListFaceData* faces) const override;

 private:
  const FaceModuleData module_data_;
};

}  // namespace orrimo_editing_mobile_jni

#endif  // EDITOR_JNI_SESSION_ADAPTER_H_
