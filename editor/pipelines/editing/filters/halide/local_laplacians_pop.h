// The local-Laplacian dispatch: picks the pyramid depth from the picture's size
// and the remapping level from the caller's offset, and forwards the call to
// the local_laplacians_<r>_<L> pipeline built for that pair.
#ifndef EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_LOCAL_LAPLACIANS_POP_H_
#define EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_LOCAL_LAPLACIANS_POP_H_

#include <HalideRuntime.h>

#include "editor/core/buffer_t.h"

// Writes the pyramid depth for a width x height picture, about
// floor(log2(sqrt(width * height))) - 2 limited to 1 ... 10.
void ComputeNumPyramidLevels(int width, int height, int* num_pyramid_levels);

// |remapping_offset_from_top| must lie in 4 ... 9 (the process aborts
// otherwise); the remapping level is max(L - 1 - offset, 0). Returns the
// chosen pipeline's result code; |input| and |result| pass through untouched,
// bounds queries included.
extern "C" int extern_local_laplacians(buffer_t* input, int width, int height,
                                       int num_precomputed_pyramids, int remapping_offset_from_top,
                                       float sigma, float alpha, float beta, buffer_t* result);

// The same dispatch for callers that hold halide_buffer_t descriptors: the
// pop details pipeline calls it as its extern stage "extern_local_laplacians".
extern "C" int extern_local_laplacians_hl(halide_buffer_t* input, int width, int height,
                                          int num_precomputed_pyramids,
                                          int remapping_offset_from_top, float sigma, float alpha,
                                          float beta, halide_buffer_t* result);

#endif  // EDITOR_PIPELINES_EDITING_FILTERS_HALIDE_LOCAL_LAPLACIANS_POP_H_
