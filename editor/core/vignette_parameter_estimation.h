// The automatic vignette of a picture: its centre follows the largest faces,
// its strength depends on how much of the frame they cover, and the estimate
// is abandoned when the picture's own fall-off from centre to corners
// (ComputeVignetteScore) is already outside a range.
#ifndef EDITOR_CORE_VIGNETTE_PARAMETER_ESTIMATION_H_
#define EDITOR_CORE_VIGNETTE_PARAMETER_ESTIMATION_H_

#include <vector>

#include "editor/core/buffer_t.h"
#include "editor/schema/compact_face_params.pb.h"

namespace orrimo_editing_mobile {

// Centre (normalised) and strength (0 or negative, at least -0.15) for the
// low-resolution picture (planar, 3 channels) and its faces (in its pixels).
// The outputs start at centre (0.5, 0.5) and strength 0; without usable faces
// the strength is -0.05. False only when the score cannot be computed, with
// the outputs at their starting values.
bool EstimateVignetteParams(const buffer_t& picture,
                            const std::vector<orrimo_editing_core::CompactFaceParams>& faces,
                            float* center_x, float* center_y, float* strength);

// How much brighter the Gaussian-weighted surroundings of |center| (normalised;
// null for the middle) are than the four corners, in [-1, 1], measured on a
// grey, box-blurred, contrast-stretched copy of at most 100 pixels on its long
// side. |score| may be null (only the grey image is made). False after logging
// when a step fails; very elongated pictures fail in the pipelines' size limits.
bool ComputeVignetteScore(const buffer_t& picture, const float* center, float* score);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_VIGNETTE_PARAMETER_ESTIMATION_H_
