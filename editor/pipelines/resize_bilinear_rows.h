// The bilinear resize of whole output rows, the path that resize_image_bilinear
// takes in the host build for the calls of its callers (an output region of 5
// rows or more from the origin on, inside the destination and the source's
// channels); the AArch64 build runs the generated pipeline alone. The generated pipeline
// fetches the two neighbours of each output column through its column table
// one vector lane at a time; this path tables the column offsets and weights
// once per call and fetches the neighbours with scalar loads, only for the
// columns that are read. On x86 with SSSE3, a block of 8 columns whose
// bytes lie within a few 16-byte windows of adjacent source bytes, as in
// shrinks by up to about 9, comes from one load and one byte shuffle per
// window, with the shuffles' byte orders tabled once per call.
// Each source row is interpolated along x once per strip of output rows and
// kept while the next output row reads it too; where an output row needs two
// new rows (a shrink by 2 rows or more) both are fetched in one pass while the
// next row's lines are prefetched (with AVX2, interpolated along x and mixed
// into the output row in that pass). With AVX2, an output row that needs one
// new row (a shrink by less than 2, or an enlargement) interpolates it and
// mixes the output row in one pass too, 16 columns at a time (32 with
// AVX-512), the new row's lines prefetched ahead of its reads. With AVX2 the
// pairs of 16 columns whose two blocks take one window each come from one
// 32-byte shuffle, and pairs are weighed by one multiply-add of bytes. The
// two rows of an output row are otherwise mixed 16 pixels at a time (with
// AVX2 where the processor has it). The values are the pipeline's bytes (the
// same 16.16 positions, 8-bit weights and rounding division by 255); strips
// of 8 output rows run through the pipeline runtime's worker pool. Bounds
// queries and every call that could fail stay with the pipeline.
#ifndef EDITOR_PIPELINES_RESIZE_BILINEAR_ROWS_H_
#define EDITOR_PIPELINES_RESIZE_BILINEAR_ROWS_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// True when ResizeByRows can take the call and the pipeline would accept it:
// both buffers hold memory and 1-byte elements; the source and destination
// sizes are at least 1 and dst_height at least 5 (fewer rows stay with the
// pipeline, on the calling thread); the output's columns and rows start at 0
// or later and its first channel lies in 0 .. src_channels - 1; the output
// holds at least 4 rows; the input covers the box of source
// pixels that the output region reads; and every extent times its stride and
// every product of extents of the first three dimensions stays below 2^31.
bool IsRowResize(const buffer_t& in, int32_t src_width, int32_t src_height, int32_t src_channels,
                 int32_t dst_width, int32_t dst_height, const buffer_t& out);

// Resizes when IsRowResize holds: strips of output rows in parallel, each
// writing every channel of its rows (channels from src_channels up are 255).
// Scratch comes from halide_malloc: the column tables on the calling thread
// before any output is written, and each strip's rows in its task. Returns
// 0, or the runtime's out-of-memory error (reported through halide_error)
// when an allocation fails, or another non-zero result of its parallel loop.
int ResizeByRows(const buffer_t& in, int32_t src_width, int32_t src_height, int32_t src_channels,
                 int32_t dst_width, int32_t dst_height, const buffer_t& out);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_RESIZE_BILINEAR_ROWS_H_
