/*
 * Runs the two-level partial Haar pipeline into a vector owned by the caller. The coefficients
 * descriptor only points into that vector, so the vector must outlive it and must not be resized
 * while the descriptor is in use.
 */
#include "editor/pipelines/editing/filters/halide/haar_util.h"

#include <string.h>

#include "editor/base/logging.h"
#include "editor/pipelines/partial_haar_filter_2_levels.h"

namespace editor {
namespace pipelines {

bool RunPartialHaar2Levels(const buffer_t& picture, buffer_t* coefficients,
                           std::vector<int16_t>* storage) {
  const int32_t half_width = picture.extent[0] / 2;
  const int32_t half_height = picture.extent[1] / 2;
  const int32_t channels = picture.extent[2];
  // Negative extents count as 0; cast straight to size_t they would ask for a huge allocation.
  const size_t count = static_cast<size_t>(half_width > 0 ? half_width : 0) *
                       static_cast<size_t>(half_height > 0 ? half_height : 0) *
                       static_cast<size_t>(channels > 0 ? channels : 0);
  storage->assign(count, 0);
  // Never a null host: a descriptor without memory would read as a query.
  storage->reserve(1);

  memset(coefficients, 0, sizeof(*coefficients));
  coefficients->host = reinterpret_cast<uint8_t*>(storage->data());
  coefficients->extent[0] = half_width;
  coefficients->extent[1] = half_height;
  coefficients->extent[2] = channels;
  coefficients->stride[0] = 1;
  coefficients->stride[1] = half_width;
  // Planes follow one another without gaps: 800 x 600 x 3 gives planes of 400 * 300 = 120000
  // elements, 360000 in all.
  coefficients->stride[2] = half_width * half_height;
  coefficients->elem_size = 2;

  buffer_t input = picture;
  if (partial_haar_filter_2_levels(&input, coefficients) != 0) {
    LOG(ERROR) << "partial_haar_filter failed.";
    return false;
  }
  return true;
}

}  // namespace pipelines
}  // namespace editor
