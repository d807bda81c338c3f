/*
 * Condenses Haar coefficients into one byte per 4 x 4 picture block. ComputeDetailMask sizes the
 * vector and wraps it in a buffer_t view, and FillDetailMask runs the transform and adds each
 * channel's detail onto what the mask already holds. A caller that wants plain sums must therefore
 * start with an empty or zeroed vector.
 */
#include "editor/pipelines/editing/algorithms/content_detection/detail_mask.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "editor/base/logging.h"
#include "editor/pipelines/editing/filters/halide/haar_util.h"

namespace editor {
namespace pipelines {

bool FillDetailMask(const buffer_t& picture, buffer_t* mask) {
  std::vector<int16_t> storage;
  buffer_t coefficients;
  if (!RunPartialHaar2Levels(picture, &coefficients, &storage)) {
    LOG(ERROR) << "RunPartialHaar2Levels failed";
    return false;
  }
  const int64_t half_width = picture.extent[0] / 2;
  const int64_t half_height = picture.extent[1] / 2;
  // The bands of a mask pixel lie mw columns and mh rows apart; a mask larger
  // than a quarter of the picture gets no more than that.
  const int32_t mask_width = std::min(mask->extent[0], picture.extent[0] / 4);
  const int32_t mask_height = std::min(mask->extent[1], picture.extent[1] / 4);
  auto coef = [&](int64_t x, int64_t y, int64_t c) {
    return abs(static_cast<int>(storage[x + half_width * y + half_width * half_height * c]));
  };
  for (int32_t c = 0; c < picture.extent[2]; ++c) {
    for (int32_t y = 0; y < mask_height; ++y) {
      uint8_t* row = mask->host + static_cast<int64_t>(y) * mask->stride[1];
      for (int32_t x = 0; x < mask_width; ++x) {
        // For an 800 x 600 picture the coefficient plane is 400 x 300 and the mask 200 x 150, so
        // mask pixel (10, 20) reads (210, 20), (10, 170) and (210, 170).
        int detail = (coef(x + mask_width, y, c) + coef(x, y + mask_height, c) +
                      coef(x + mask_width, y + mask_height, c)) >>
                     4;
        row[x] = static_cast<uint8_t>(row[x] + detail);
      }
    }
  }
  return true;
}

bool ComputeDetailMask(const PixelBytes& picture, std::vector<uint8_t>* mask) {
  const int32_t mask_width = picture.buffer.extent[0] / 4;
  const int32_t mask_height = picture.buffer.extent[1] / 4;
  mask->resize(static_cast<size_t>(mask_width) * static_cast<size_t>(mask_height), 0);
  // Must come before data() is taken below, since reserve may move the storage.
  mask->reserve(1);
  CHECK(internal::IsPermutation(internal::IdentityPermutation(2)));
  buffer_t view;
  memset(&view, 0, sizeof(view));
  view.host = mask->data();
  view.extent[0] = mask_width;
  view.extent[1] = mask_height;
  view.stride[0] = 1;
  view.stride[1] = mask_width;
  view.elem_size = 1;
  return FillDetailMask(picture.buffer, &view);
}

}  // namespace pipelines
}  // namespace editor
