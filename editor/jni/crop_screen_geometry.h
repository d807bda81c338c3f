// Where the crop tool's picture lies on the screen and how its animations
// move it: the screen-geometry operations of the crop and rotate entries,
// over the preview renderer's current surface size, picture size and margin
// override. None of them changes renderer state; all may run on any thread.
#ifndef EDITOR_JNI_CROP_SCREEN_GEOMETRY_H_
#define EDITOR_JNI_CROP_SCREEN_GEOMETRY_H_

#include "editor/core/pipeline_params.h"

namespace orrimo_editing_mobile {
namespace crop_screen {

// Whether the crop (left, top, right, bottom), fitted to the available area,
// touches its left and right sides.
bool IsCropWidthConstrained(const PipelineParams& p, float left, float top, float right,
                            float bottom);
// Zooms |p| so that the rectangle (fractions of the image screen rectangle)
// fills the available area, centred in it.
bool ZoomToFitRect(PipelineParams* p, float left, float top, float right, float bottom);
// The zoom centre after a pan, kept where the picture still covers the area.
bool ZoomCenterForMove(const PipelineParams& p, float* x, float* y);
void ClampZoomCenter(const PipelineParams& p, float screen_width, float screen_height, float* x,
                     float* y, float width, float height);
void ComputeEndPipelineParamsForResetRotateAnimation(const PipelineParams& start, bool clockwise,
                                                     PipelineParams* end, float target_angle);
bool ComputeSmoothFactorForResetRotateAnimation(const PipelineParams& start,
                                                const PipelineParams& end, float* first,
                                                float* second);
bool ComputeRotationAnimationPipelineParams(const PipelineParams& first,
                                            const PipelineParams& second, PipelineParams* result,
                                            float progress, float first_factor,
                                            float second_factor);

}  // namespace crop_screen
}  // namespace orrimo_editing_mobile

#endif  // EDITOR_JNI_CROP_SCREEN_GEOMETRY_H_
