/*
 * Presents a legacy descriptor as a halide_buffer_t for the length of one pipeline call. The
 * constructor copies the shape in, and the destructor copies it back only for a bounds query, so
 * descriptors of real images are never altered.
 */
#include "editor/pipelines/legacy_buffer.h"

#include <math.h>

namespace editor {
namespace pipelines {

int CheckBuffersNotNull(std::initializer_list<BufferArgument> arguments) {
  for (const BufferArgument& argument : arguments) {
    if (argument.buffer == nullptr) {
      // The first null argument in list order is the one reported.
      return halide_error_buffer_argument_is_null(nullptr, argument.name);
    }
  }
  return 0;
}

LegacyBuffer::LegacyBuffer(buffer_t* legacy, halide_type_t declared_type, int dimensions)
    : legacy_(legacy), query_(legacy->host == nullptr && legacy->dev == 0) {
  for (halide_dimension_t& dim : dims_) dim = halide_dimension_t(0, 0, 0);
  buffer_ = halide_buffer_t();
  if (dimensions > 4) dimensions = 4;
  for (int d = 0; d < dimensions; ++d) {
    dims_[d].min = legacy->min[d];
    dims_[d].extent = legacy->extent[d];
    dims_[d].stride = legacy->stride[d];
  }
  buffer_.host = legacy->host;
  // The device field only marks a descriptor without host memory as a real
  // image, which the pipeline then refuses instead of reading through null.
  buffer_.device = legacy->host == nullptr ? legacy->dev : 0;
  buffer_.type = declared_type;
  // A wrong element size is turned into a wrong bit width, so that the pipeline's own type check
  // refuses it: 4-byte elements where uint8 is declared become 32 bits. Sizes from 32 up would
  // overflow the 8-bit field (32 * 8 = 256), so they give 0.
  if (!query_ && legacy->elem_size != declared_type.bytes()) {
    int bits = legacy->elem_size > 0 && legacy->elem_size < 32 ? legacy->elem_size * 8 : 0;
    buffer_.type.bits = static_cast<uint8_t>(bits);
  }
  buffer_.dimensions = dimensions;
  buffer_.dim = dims_;
}

LegacyBuffer::~LegacyBuffer() {
  if (!query_) return;
  for (int d = 0; d < 4; ++d) {
    bool used = d < buffer_.dimensions;
    legacy_->min[d] = used ? dims_[d].min : 0;
    legacy_->extent[d] = used ? dims_[d].extent : 0;
    legacy_->stride[d] = used ? dims_[d].stride : 0;
  }
  legacy_->elem_size = buffer_.type.bytes();
}

// NaN fails every ordered comparison, whereas infinity lies above any finite upper limit.
float RangeCheckedScalar(float value) { return isnan(value) ? INFINITY : value; }

}  // namespace pipelines
}  // namespace editor
