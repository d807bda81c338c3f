// The detail mask of the automatic crop: at quarter resolution, the sum over
// the channels of the level-2 Haar detail of each 4 x 4 block.
#ifndef EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_DETAIL_MASK_H_
#define EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_DETAIL_MASK_H_

#include <stdint.h>

#include <vector>

#include "editor/core/buffer_t.h"
#include "editor/core/pixel_bytes.h"

namespace editor {
namespace pipelines {

// Adds to every element of |mask| (mw x mh, mw = w/4, mh = h/4 of the w x h x
// K |picture|, row-major with stride 1) the level-2 detail
// (|horizontal| + |vertical| + |diagonal|) >> 4 of each channel, wrapping
// modulo 256. False, with the mask untouched, when the Haar step fails.
bool FillDetailMask(const buffer_t& picture, buffer_t* mask);

// Resizes |mask| to mw x mh (new elements 0, existing ones kept) and fills it
// with FillDetailMask.
bool ComputeDetailMask(const PixelBytes& picture, std::vector<uint8_t>* mask);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_EDITING_ALGORITHMS_CONTENT_DETECTION_DETAIL_MASK_H_
