// The public entries of the local-Laplacian family, one per (remapping level
// r, pyramid levels L) pair of local_laplacians_variants.h:
//   int local_laplacians_<r>_<L>(buffer_t* input, int width, int height,
//                                int num_precomputed_pyramids, float sigma,
//                                float alpha, float beta, buffer_t* result);
// Each returns 0 or the pipeline's negative result code. The halide_buffer_t
// form of each, local_laplacians_<r>_<L>_hl, serves callers that are
// themselves pipelines (extern stages).
#ifndef EDITOR_PIPELINES_LOCAL_LAPLACIANS_H_
#define EDITOR_PIPELINES_LOCAL_LAPLACIANS_H_

#include <HalideRuntime.h>

#include "editor/core/buffer_t.h"
#include "editor/pipelines/local_laplacians_variants.h"

#define LOCAL_LAPLACIANS_DECLARE(r, L)                                                          \
  extern "C" int local_laplacians_##r##_##L(buffer_t* input, int width, int height,             \
                                            int num_precomputed_pyramids, float sigma,          \
                                            float alpha, float beta, buffer_t* result);         \
  extern "C" int local_laplacians_##r##_##L##_hl(                                               \
      halide_buffer_t* input, int width, int height, int num_precomputed_pyramids, float sigma, \
      float alpha, float beta, halide_buffer_t* result);
LOCAL_LAPLACIANS_VARIANTS(LOCAL_LAPLACIANS_DECLARE)
#undef LOCAL_LAPLACIANS_DECLARE

#endif  // EDITOR_PIPELINES_LOCAL_LAPLACIANS_H_
