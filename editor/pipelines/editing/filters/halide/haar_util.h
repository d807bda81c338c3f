// The partial Haar transform over owned storage: the int16 coefficients of a
// w x h x K picture as a (w/2) x (h/2) x K planar buffer.
#ifndef EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_HAAR_UTIL_H_
#define EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_HAAR_UTIL_H_

#include <stdint.h>

#include <vector>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// Resizes |storage| to (w/2) * (h/2) * K elements, describes it in
// |coefficients| (extents w/2, h/2, K; strides 1, w/2, (w/2) * (h/2); mins 0;
// element size 2) and runs partial_haar_filter_2_levels over |picture|.
// Logs and returns false when the pipeline fails.
bool RunPartialHaar2Levels(const buffer_t& picture, buffer_t* coefficients,
                           std::vector<int16_t>* storage);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_HAAR_UTIL_H_
