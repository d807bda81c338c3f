/*
 * Serves the Halide runtime's allocations from malloc and keeps totals of the requested bytes.
 * halide_malloc writes the block address and the requested size just below the pointer it returns;
 * halide_free reads both back to release the block and lower the current total. The totals and the
 * malloc hook are atomics, so concurrent calls can share them without a lock.
 */
#include "editor/pipelines/scratch_allocator.h"

#include <HalideRuntime.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace editor {
namespace pipelines {
namespace {

std::atomic<PlatformMalloc> g_platform_malloc{nullptr};
std::atomic<int64_t> g_current_bytes{0};
std::atomic<int64_t> g_peak_bytes{0};

// The address handed out lies at least 16 bytes into the block: the block
// address sits in the 8 bytes below it and the requested size in the 8 before.
constexpr size_t kSlack = 48;
constexpr uintptr_t kAlignment = 32;

// A failed exchange reloads peak, so the loop ends once another thread has stored a total at least
// as high.
void RaisePeak(int64_t current) {
  int64_t peak = g_peak_bytes.load(std::memory_order_relaxed);
  while (current > peak &&
         !g_peak_bytes.compare_exchange_weak(peak, current, std::memory_order_relaxed)) {
  }
}

}  // namespace

ScratchUsage GetScratchUsage() { return {g_current_bytes.load(), g_peak_bytes.load()}; }

void ResetScratchPeak() { g_peak_bytes.store(g_current_bytes.load()); }

// Blocks from the replacement are still released with free(), so it must return memory that free()
// accepts.
PlatformMalloc SetPlatformMallocForTesting(PlatformMalloc replacement) {
  return g_platform_malloc.exchange(replacement);
}

}  // namespace pipelines
}  // namespace editor

using editor::pipelines::kAlignment;
using editor::pipelines::kSlack;

extern "C" void* halide_malloc(void* user_context, size_t size) {
  editor::pipelines::PlatformMalloc platform_malloc = editor::pipelines::g_platform_malloc.load();
  // Without this check size + kSlack could wrap round to a tiny block.
  if (size > SIZE_MAX - kSlack) return nullptr;
  void* block = platform_malloc != nullptr ? platform_malloc(size + kSlack) : malloc(size + kSlack);
  if (block == nullptr) return nullptr;
  // A block at 0x1010 gives 0x1020, 16 bytes in; one at 0x1000 also gives 0x1020, 32 bytes in.
  uintptr_t address = (reinterpret_cast<uintptr_t>(block) + kSlack - 1) & ~(kAlignment - 1);
  uint64_t block_address = reinterpret_cast<uintptr_t>(block);
  uint64_t requested = size;
  memcpy(reinterpret_cast<void*>(address - 8), &block_address, 8);
  memcpy(reinterpret_cast<void*>(address - 16), &requested, 8);
  int64_t current = editor::pipelines::g_current_bytes.fetch_add(static_cast<int64_t>(size)) +
                    static_cast<int64_t>(size);
  editor::pipelines::RaisePeak(current);
  return reinterpret_cast<void*>(address);
}

extern "C" void halide_free(void* user_context, void* pointer) {
  if (pointer == nullptr) return;
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  uint64_t block_address;
  uint64_t requested;
  memcpy(&block_address, reinterpret_cast<void*>(address - 8), 8);
  memcpy(&requested, reinterpret_cast<void*>(address - 16), 8);
  editor::pipelines::g_current_bytes.fetch_sub(static_cast<int64_t>(requested));
  free(reinterpret_cast<void*>(static_cast<uintptr_t>(block_address)));
}
