/*
 * Turns a plain array into a buffer_t by clearing the struct, copying the sizes into the extents
 * and accumulating strides in storage order; the 2D form is the same call with the identity order,
 * x densest.
 */
#include "editor/core/make_buffer_2d.h"

#include <HalideRuntime.h>
#include <string.h>

#include "editor/core/pixel_bytes.h"

void MakeBuffer(buffer_t* buffer, void* host, const std::vector<int32_t>& sizes,
                const std::vector<int32_t>& permutation) {
  if (!(sizes.size() <= 4)) halide_error(nullptr, "sizes.size() <= 4");
  if (!(permutation.size() == sizes.size())) {
    halide_error(nullptr, "permutation.size() == sizes.size()");
  }
  const bool is_permutation = internal::IsPermutation(permutation);
  if (!is_permutation) halide_error(nullptr, "internal::IsPermutation(permutation)");

  memset(buffer, 0, sizeof(*buffer));
  buffer->host = static_cast<uint8_t*>(host);
  buffer->elem_size = 4;
  buffer->host_dirty = true;
  buffer->dev_dirty = false;
  const size_t dims = sizes.size() < 4 ? sizes.size() : 4;
  for (size_t d = 0; d < dims; ++d) buffer->extent[d] = sizes[d];
  // Reached with a bad order only when halide_error returns; strides then stay 0, since such an
  // order could index past |sizes|.
  if (!is_permutation || permutation.size() != sizes.size()) return;
  int32_t stride = 1;
  for (int32_t d : permutation) {
    if (d >= 4) continue;
    buffer->stride[d] = stride;
    stride *= sizes[d];
  }
}

void MakeBuffer2D(buffer_t* buffer, void* host, int32_t width, int32_t height) {
  MakeBuffer(buffer, host, {width, height}, internal::IdentityPermutation(2));
}
