// The render path of the auto-enhance feature: up to six image pipelines in a
// fixed order over the two buffers of an AutoEnhanceBufferManager, each
// stage timed. A stage runs only when its values differ from neutral by
// 0.001 or more.
#ifndef EDITOR_CORE_AUTO_ENHANCE_PIPELINE_H_
#define EDITOR_CORE_AUTO_ENHANCE_PIPELINE_H_

#include <vector>

#include "editor/core/auto_enhance_buffer_manager.h"
#include "editor/core/buffer_t.h"
#include "editor/core/color_smart_sliders_util.h"
#include "editor/core/look_list.h"
#include "editor/core/pipeline_params.h"
#include "editor/core/pixel_bytes.h"
#include "editor/core/timer_util.h"

namespace orrimo_editing_mobile {

// Runs the stage chain over the manager's current result: colour/light
// (table, then apply), pop blend, straighten-crop-rotate, look, vignette.
// |looks| may be null when no look is selected. On success the manager's
// output is the rendered image and one log line per stage plus a total is
// written. |recorded_stages|, when given, receives the stages that ran (or
// failed), in order, whatever the outcome.
bool RunAutoEnhancePipeline(const buffer_t& pop_image, const ColorSmartSlidersUtil& util,
                            const PipelineParams& params, const LookList* looks,
                            AutoEnhanceBufferManager* buffers,
                            std::vector<PipelineTimer::Stage>* recorded_stages = nullptr);

// Sizes |table| (interleaved) as the 17 x 289 x 3 colour/light cube and fills
// it from |matrix| with the table generator.
enum class ColorLightTableStatus { kOk, kAllocationFailed, kGeneratorFailed };
ColorLightTableStatus BuildColorLightTable(ColorCustomMatrix* matrix, PixelBytes* table);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_AUTO_ENHANCE_PIPELINE_H_
