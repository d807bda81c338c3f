// The host build's colour-table lookup of apply_3d_lookup_planar for calls
// the pipeline would accept; the AArch64 build runs the generated pipeline
// alone. The table is read where it lies, as the pipeline reads it: the two
// entries of a pixel's neighbours along red lie side by side, so each of the
// four pairs around a pixel is one 8-byte gather of their interleaved red,
// green and blue bytes instead of six byte gathers. The interpolations along
// red, green and blue keep exact integer sums (no rounding until the final
// shift by 12), so the bytes are the pipeline's.
// Rows run in strips through the pipeline runtime's worker pool; nothing is
// allocated. Bounds queries and every call that could fail stay with the
// pipeline.
#ifndef EDITOR_PIPELINES_LOOKUP_ROWS_H_
#define EDITOR_PIPELINES_LOOKUP_ROWS_H_

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// True when this processor has the path (AVX2) and LookupByRows can take the
// call: all three buffers hold memory and 1-byte elements and meet the
// pipeline's constraints (planar picture and result from 0 with three
// channels, the 17 x 289 x 3 interleaved table from 0); the result is at
// least 8 columns wide and 1 row high, its rows start at 0 and the input
// covers its columns and rows; the table's rows lie at least 51 bytes apart
// and 2^20 at most; every extent times its stride and the product of the
// extents stays below 2^31; and the result's bytes overlap neither the
// input's nor the table's.
bool IsLookupByRows(const buffer_t& in, const buffer_t& lut, const buffer_t& out);

// Maps the picture through the table when IsLookupByRows(in, lut, out)
// holds. Returns 0, or a non-zero result of its parallel loop.
int LookupByRows(const buffer_t& in, const buffer_t& lut, const buffer_t& out);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_LOOKUP_ROWS_H_
