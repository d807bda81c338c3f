// The pop details of a planar RGB picture: for every pixel and channel c of
// |result|, 128 plus strength times the change the pop filter makes to
// channel c (detail of the luminance added again, colour difference from the
// luminance rescaled), weighted by the structure mask when
// |use_structure_mask|, clamped into 0 ... 255. remapping_offset_from_top
// (4 ... 9) selects the local Laplacian's remapping level; strength lies in
// 0 ... FLT_MAX. Pictures of fewer than 16 pixels in either direction are
// refused. Returns 0 or the pipeline's negative result code.
#ifndef EDITOR_PIPELINES_POP_DETAILS_H_
#define EDITOR_PIPELINES_POP_DETAILS_H_

#include <HalideRuntime.h>

#include "editor/core/buffer_t.h"

extern "C" int pop_details(buffer_t* input, bool use_structure_mask, int remapping_offset_from_top,
                           float strength, buffer_t* result);

// The extern stages of the pop details pipeline. The local-Laplacian stage
// forwards to the dispatch with the offset brought into 4 ... 9: the
// pipeline's own range check refuses other offsets, but the bounds queries
// of its extern stages run before it.
extern "C" int extern_local_laplacians_in_range(halide_buffer_t* input, int width, int height,
                                                int num_precomputed_pyramids,
                                                int remapping_offset_from_top, float sigma,
                                                float alpha, float beta, halide_buffer_t* result);
extern "C" int extern_structure_mask(halide_buffer_t* face_mask, halide_buffer_t* input,
                                     int mask_height, int mask_width, halide_buffer_t* f225);

#endif  // EDITOR_PIPELINES_POP_DETAILS_H_
