// The pipelines' scratch allocator. The program defines the Halide runtime's
// halide_malloc and halide_free (declared in HalideRuntime.h): every scratch
// buffer of a generated pipeline and every allocation of the runtime itself
// goes through them. A block of size + 48 bytes comes from the platform's
// malloc; the caller gets the 32-byte-aligned address (block + 47) & ~31, and
// the 8 bytes just below it hold the block address.
#ifndef EDITOR_PIPELINES_SCRATCH_ALLOCATOR_H_
#define EDITOR_PIPELINES_SCRATCH_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>

namespace editor {
namespace pipelines {

// Bytes handed out by halide_malloc and not yet freed, and the largest such
// total since the last ResetScratchPeak(). Requested sizes are counted, not
// the 48 bytes of alignment slack.
struct ScratchUsage {
  int64_t current_bytes;
  int64_t peak_bytes;
};
ScratchUsage GetScratchUsage();
// Sets the peak to the current total.
void ResetScratchPeak();

// Test hook: replaces the platform malloc behind halide_malloc (null restores
// it). Returns the previous function.
using PlatformMalloc = void* (*)(size_t);
PlatformMalloc SetPlatformMallocForTesting(PlatformMalloc replacement);

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_SCRATCH_ALLOCATOR_H_
