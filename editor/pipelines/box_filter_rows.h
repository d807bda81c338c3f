// The host build's box blur for windows of 2 to 5 samples into an output
// apart from the input, the blur that the vignette score and its benchmarks
// run on large pictures; the AArch64 build runs the generated pipelines
// alone. Each strip of output rows keeps the horizontal pass of the last five
// input rows it read in one small ring of rows, so every input row is read
// once per strip and every output row written once; both passes add whole
// 32-byte vectors as their even and odd bytes in 16-bit lanes (no byte
// shuffles) and divide by multiplying with the window's reciprocal, which is
// exact for these sums. The values are the pipeline's bytes; strips run
// through the pipeline runtime's worker pool. Bounds queries, blurs in place
// and every call that could fail stay with the pipeline.
#ifndef EDITOR_PIPELINES_BOX_FILTER_ROWS_H_
#define EDITOR_PIPELINES_BOX_FILTER_ROWS_H_

#include <stdint.h>

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// True when this processor has the path (AVX2) and BoxBlurByRows can take a
// blur with `window` samples that the pipeline would accept: both buffers
// hold memory and 1-byte elements with adjacent columns; the window is 2 to
// 5; the output is at least 16 columns wide and 4 rows high and lies inside
// the input, with at least 32 of its columns 2 or more columns away from the
// input's first and last one; every extent times its stride and the product
// of the extents stays below 2^31. The caller checks that the two buffers'
// bytes do not overlap.
bool IsBoxBlurByRows(const buffer_t& in, int window, const buffer_t& out);

// Blurs when IsBoxBlurByRows(in, window, out) holds: strips of output rows in
// parallel, each with five rows of scratch from halide_malloc in its task.
// Returns 0, or the runtime's out-of-memory error (reported through
// halide_error) when an allocation fails, or another non-zero result of its
// parallel loop.
int BoxBlurByRows(const buffer_t& in, int window, const buffer_t& out);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_BOX_FILTER_ROWS_H_
