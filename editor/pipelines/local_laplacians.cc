/*
 * Expands one macro over the variant list to define a buffer_t entry for each pair; an entry views
 * both buffers as two-dimensional 8-bit images and hands the scalars unchanged to its _hl
 * pipeline.
 */
#include "editor/pipelines/local_laplacians.h"

#include "editor/pipelines/legacy_buffer.h"

using editor::pipelines::CheckBuffersNotNull;
using editor::pipelines::LegacyBuffer;

// The views are locals, so their destructors write query answers back only after the pipeline has
// returned its code.
#define LOCAL_LAPLACIANS_DEFINE(r, L)                                                          \
  extern "C" int local_laplacians_##r##_##L(buffer_t* input, int width, int height,            \
                                            int num_precomputed_pyramids, float sigma,         \
                                            float alpha, float beta, buffer_t* result) {       \
    if (int error = CheckBuffersNotNull({{input, "input"}, {result, "result"}})) return error; \
    LegacyBuffer in(input, halide_type_of<uint8_t>(), 2);                                      \
    LegacyBuffer out(result, halide_type_of<uint8_t>(), 2);                                    \
    return local_laplacians_##r##_##L##_hl(in.get(), width, height, num_precomputed_pyramids,  \
                                           sigma, alpha, beta, out.get());                     \
  }
LOCAL_LAPLACIANS_VARIANTS(LOCAL_LAPLACIANS_DEFINE)
#undef LOCAL_LAPLACIANS_DEFINE
