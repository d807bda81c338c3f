// Replays an allocation trace against a pool of the kernel heap's size and
// reports how fragmented the pool gets: the share of free memory outside the
// largest run of adjacent free blocks, and how many requests failed.
// Run by hand: build/secure/kernel/secure_heap_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "secure/kernel/heap.h"

namespace {

struct Op {
  bool alloc;
  uint32_t size;  // allocation size, or the index of the allocation to free
};

// Sizes log-uniform from 16 B to 16 KiB; about as many frees as allocations,
// of random live blocks, the live set settles near 40 blocks (about 100 KiB).
std::vector<Op> MakeTrace(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> log_size(std::log(16.0), std::log(16384.0));
  std::vector<Op> ops;
  std::vector<uint32_t> live;  // indexes of the allocations not yet freed
  uint32_t allocs = 0;
  for (size_t i = 0; i < n; ++i) {
    bool alloc = live.size() < 8 || (rng() % 100) < (live.size() < 40 ? 55u : 45u);
    if (alloc) {
      ops.push_back({true, static_cast<uint32_t>(std::exp(log_size(rng)))});
      live.push_back(allocs++);
    } else {
      size_t k = rng() % live.size();
      ops.push_back({false, live[k]});
      live[k] = live.back();
      live.pop_back();
    }
  }
  return ops;
}

// 1 - largest free run / all free bytes, walking the block headers.
double Fragmentation(const tzbsp_mem_pool& pool) {
  uint64_t free_bytes = 0, run = 0, largest = 0;
  const uint8_t* p = pool.first;
  while (true) {
    const tzbsp_block_header* h = reinterpret_cast<const tzbsp_block_header*>(p);
    if ((h->state & 0xf) == TZBSP_BLOCK_FREE) {
      free_bytes += h->size;
      run += h->size;
      if (run > largest) largest = run;
    } else {
      run = 0;
    }
    if (h->state & TZBSP_BLOCK_LAST) break;
    p += h->size;
  }
  return free_bytes == 0 ? 0.0 : 1.0 - static_cast<double>(largest) / free_bytes;
}

void BM_HeapTraceReplay(benchmark::State& state) {
  std::vector<Op> trace = MakeTrace(static_cast<size_t>(state.range(0)), 11);
  std::vector<uint8_t> memory(TZBSP_HEAP_SIZE + 16);
  double frag = 0;
  uint64_t failures = 0, peak = 0, used_at_failure = 0;
  for (auto _ : state) {
    uint32_t keys[5] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    uint16_t slots[5] = {0, 1, 2, 3, 4};
    tzbsp_mem_pool_desc desc = {keys, slots, 0};
    tzbsp_mem_pool pool;
    std::memset(&pool, 0, sizeof(pool));
    tzbsp_mem_pool_init(&pool, &desc, memory.data(), TZBSP_HEAP_SIZE);
    std::vector<void*> blocks;
    failures = 0;
    for (const Op& op : trace) {
      if (op.alloc) {
        void* p = tzbsp_mem_pool_alloc(&pool, &desc, op.size);
        if (p == nullptr && failures++ == 0) used_at_failure = pool.used;
        blocks.push_back(p);
      } else if (op.size < blocks.size() && blocks[op.size] != nullptr) {
        tzbsp_mem_pool_free(&pool, &desc, blocks[op.size]);
        blocks[op.size] = nullptr;
      }
    }
    frag = Fragmentation(pool);
    peak = pool.most_used;
    benchmark::DoNotOptimize(blocks.data());
  }
  state.counters["fragmentation"] = frag;
  state.counters["failed_requests"] = static_cast<double>(failures);
  state.counters["peak_used_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["used_at_first_failure_KiB"] = static_cast<double>(used_at_failure) / 1024.0;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(trace.size()));
}
BENCHMARK(BM_HeapTraceReplay)->Arg(2000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
