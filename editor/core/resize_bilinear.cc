#include "editor/core/resize_bilinear.h"

#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/resize_image_bilinear.h"

namespace orrimo_editing_mobile {

namespace {

// A description in which a missing dimension (extent or stride 0) is one
// element deep, as the pipelines expect of every dimension they read.
buffer_t WithUnitDimensions(const buffer_t& buffer) {
  buffer_t normal = buffer;
  for (int d = 0; d < 4; ++d) {
    if (normal.extent[d] == 0) normal.extent[d] = 1;
    if (normal.stride[d] == 0) normal.stride[d] = 1;
  }
  return normal;
}

}  // namespace

bool ResizeBilinear(const buffer_t& source, buffer_t* destination) {
  buffer_t from = WithUnitDimensions(source);
  buffer_t to = WithUnitDimensions(*destination);
  if (source.extent[0] != destination->extent[0] || source.extent[1] != destination->extent[1]) {
    return resize_image_bilinear(&from, from.extent[0], from.extent[1], from.extent[2],
                                 to.extent[0], to.extent[1], to.extent[2], &to) == 0;
  }
  return copy_image_uint8_filter(&from, &to) == 0;
}

}  // namespace orrimo_editing_mobile
