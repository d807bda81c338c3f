// Describes caller-owned arrays of 4-byte elements (int32 counts, float32
// tables and matrices) as buffer_t views for the pipelines. A view owns
// nothing; it is valid as long as the array is.
#ifndef EDITOR_CORE_MAKE_BUFFER_2D_H_
#define EDITOR_CORE_MAKE_BUFFER_2D_H_

#include <stdint.h>

#include <vector>

#include "editor/core/buffer_t.h"

// A view of |sizes| (at most 4 dimensions) of 4-byte elements over |host|,
// with dimension |permutation[0]| the densest: strides follow the order of
// |permutation|, mins are 0, host-dirty is set. Misuse (more than four sizes,
// an order of another length, or one that is not a permutation) is reported
// through halide_error and the view is filled as far as it can be.
void MakeBuffer(buffer_t* buffer, void* host, const std::vector<int32_t>& sizes,
                const std::vector<int32_t>& permutation);

// A width x height view: extents (width, height, 0, 0), strides (1, width, 0, 0).
void MakeBuffer2D(buffer_t* buffer, void* host, int32_t width, int32_t height);

#endif  // EDITOR_CORE_MAKE_BUFFER_2D_H_
