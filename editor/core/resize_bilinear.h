// Resampling one described image into another with the bilinear resize
// pipeline, or copying it when the two have the same width and height.
#ifndef EDITOR_CORE_RESIZE_BILINEAR_H_
#define EDITOR_CORE_RESIZE_BILINEAR_H_

#include "editor/core/buffer_t.h"

namespace orrimo_editing_mobile {

// True when the pipeline succeeds. Between equal sizes, extents and strides of
// 0 count as 1 (a buffer without a channel extent is one channel).
bool ResizeBilinear(const buffer_t& source, buffer_t* destination);

}  // namespace orrimo_editing_mobile

#endif  // EDITOR_CORE_RESIZE_BILINEAR_H_
