/*
 * Checks the allocator directly, through the header below each pointer and the byte totals, and
 * then through a whole pipeline run. The totals are shared by the process, so the tests compare
 * against a starting snapshot rather than zero. Tests that replace the platform malloc keep the
 * previous function and put it back afterwards.
 */
#include "editor/pipelines/scratch_allocator.h"

#include <HalideRuntime.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "editor/pipelines/local_laplacians.h"
#include "editor/pipelines/testing/test_images.h"

namespace editor {
namespace pipelines {
namespace {

uintptr_t BlockOf(void* pointer) {
  uint64_t block;
  memcpy(&block, static_cast<char*>(pointer) - 8, sizeof(block));
  return static_cast<uintptr_t>(block);
}

TEST(ScratchAllocatorTest, BlocksAreAlignedAndRecordTheirAddress) {
  // Size 0 must also give a usable, non-null pointer, since the header needs room even then.
  for (size_t size : {0, 1, 31, 32, 1000, 1 << 20}) {
    void* p = halide_malloc(nullptr, size);
    ASSERT_NE(p, nullptr);
    uintptr_t address = reinterpret_cast<uintptr_t>(p);
    uintptr_t block = BlockOf(p);
    EXPECT_EQ(address % 32, 0u) << size;
    EXPECT_EQ(address, (block + 47) & ~uintptr_t{31}) << size;
    // With malloc aligned to 16 bytes, a block address leaves 0 or 16 modulo 32: the first is
    // moved up by 32, the second by 16.
    EXPECT_TRUE(address - block == 16 || address - block == 32) << size;
    memset(p, 0xEE, size);  // the requested bytes lie inside the block
    halide_free(nullptr, p);
  }
  halide_free(nullptr, nullptr);
}

TEST(ScratchAllocatorTest, CountsCurrentAndPeakBytes) {
  ScratchUsage start = GetScratchUsage();
  ResetScratchPeak();
  void* a = halide_malloc(nullptr, 1000);
  void* b = halide_malloc(nullptr, 24);
  EXPECT_EQ(GetScratchUsage().current_bytes, start.current_bytes + 1024);
  halide_free(nullptr, a);
  halide_free(nullptr, b);
  ScratchUsage end = GetScratchUsage();
  EXPECT_EQ(end.current_bytes, start.current_bytes);
  // Both blocks were live together, 1000 + 24 bytes; freeing them lowers the current total but
  // leaves the peak.
  EXPECT_EQ(end.peak_bytes, start.current_bytes + 1024);
}

std::atomic<int> g_platform_calls{0};
void* CountingMalloc(size_t size) {
  g_platform_calls++;
  return malloc(size);
}
void* FailingMalloc(size_t) { return nullptr; }

TEST(ScratchAllocatorTest, FailureGivesNull) {
  PlatformMalloc previous = SetPlatformMallocForTesting(&FailingMalloc);
  // The null comes back before any header is written or byte counted.
  EXPECT_EQ(halide_malloc(nullptr, 16), nullptr);
  SetPlatformMallocForTesting(previous);
}

// Every scratch buffer of a pipeline comes from here and is freed before the
// call returns.
TEST(ScratchAllocatorTest, PipelinesAllocateThroughItAndFreeEverything) {
  testing::OwnedBuffer input = testing::MakeBuffer({64, 48}, 1);
  testing::OwnedBuffer result = testing::MakeBuffer({64, 48}, 1);
  ScratchUsage start = GetScratchUsage();
  ResetScratchPeak();
  g_platform_calls = 0;
  PlatformMalloc previous = SetPlatformMallocForTesting(&CountingMalloc);
  ASSERT_EQ(local_laplacians_0_5(input.get(), 64, 48, 10, 0.4f, 2.0f, 1.5f, result.get()), 0);
  SetPlatformMallocForTesting(previous);
  // 4 input levels, the table, 4 processed levels, 4 output levels.
  EXPECT_GE(g_platform_calls.load(), 13);
  ScratchUsage end = GetScratchUsage();
  EXPECT_EQ(end.current_bytes, start.current_bytes);
  // The bound is 7680 bytes, ten planes of half the picture's width and height.
  EXPECT_GT(end.peak_bytes, start.current_bytes + 10 * 32 * 24);
}

}  // namespace
}  // namespace pipelines
}  // namespace editor
