// The host build's copy of whole interleaved 3-byte pixels into three planes,
// the most common layout change that copy_image_uint8_filter makes (camera
// and bitmap RGB into the planar pictures of the filters); the AArch64 build
// runs the generated pipeline alone. This path loads 32 whole pixels and picks
// each plane with in-register byte shuffles, streaming its stores past the
// caches for large pictures. It gives the pipeline's bytes and runs strips of
// rows through the pipeline runtime's worker pool. Processors without
// vector byte shuffles (x86 before SSSE3) keep the pipeline's code.
#ifndef EDITOR_PIPELINES_COPY_RGB_TO_PLANES_H_
#define EDITOR_PIPELINES_COPY_RGB_TO_PLANES_H_

#include "editor/core/buffer_t.h"

namespace editor {
namespace pipelines {

// True when this processor has the path, copying `in` to `out` is such a
// split and the pipeline would accept the call: both buffers hold memory and 1-byte elements; the
// input's pixels are 3 bytes apart with channels 0 to 2 adjacent; the output's columns are adjacent
// and its channels are 0 to 2; both are at least 32 columns wide and 5 rows high; the output's
// columns, rows and fourth index lie inside the input's, so no element becomes 255; and every
// extent times its stride and every product of extents stays below 2^31. Any other call goes to the
// pipeline, which also reports every failure.
bool IsRgbToPlanesCopy(const buffer_t& in, const buffer_t& out);

// Copies when IsRgbToPlanesCopy(in, out) holds: for each fourth index in turn, the strips of four
// output rows in parallel (the last one clipped to the output's rows), each writing all three
// planes of its rows. A strip whose rows follow one another in memory on both sides is split as
// one run; outputs of 16 MiB and more are then written past the caches where the processor can,
// in strips of 16 rows. Returns 0, or the non-zero result of the runtime's parallel loop.
int CopyRgbToPlanes(const buffer_t& in, const buffer_t& out);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_COPY_RGB_TO_PLANES_H_
