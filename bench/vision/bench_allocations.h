#ifndef BENCH_VISION_BENCH_ALLOCATIONS_H_
#define BENCH_VISION_BENCH_ALLOCATIONS_H_

// Heap allocations of a benchmark binary: the header replaces the global
// operator new and delete with counting ones, so exactly one source file of
// a binary includes it. bench_allocationsOf runs a function and returns the
// number of blocks it took from the heap.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

inline std::atomic<int64_t>& bench_allocations() {
  static std::atomic<int64_t> count{0};
  return count;
}

inline int64_t bench_allocationsOf(const std::function<void()>& runA) {
  const int64_t before = bench_allocations().load();
  runA();
  return bench_allocations().load() - before;
}

// Kept out of line so that the compiler does not pair the free with a new
// expression it sees.
[[gnu::noinline]] static void bench_releaseBlock(void* pA) { std::free(pA); }

void* operator new(std::size_t sizeA) {
  void* p = std::malloc(sizeA == 0 ? 1 : sizeA);
  if (p == nullptr) throw std::bad_alloc();
  bench_allocations().fetch_add(1);
  return p;
}

void* operator new[](std::size_t sizeA) { return operator new(sizeA); }

void* operator new(std::size_t sizeA, const std::nothrow_t&) noexcept {
  void* p = std::malloc(sizeA == 0 ? 1 : sizeA);
  if (p != nullptr) bench_allocations().fetch_add(1);
  return p;
}

void* operator new[](std::size_t sizeA, const std::nothrow_t& tagA) noexcept {
  return operator new(sizeA, tagA);
}

void operator delete(void* pA) noexcept { bench_releaseBlock(pA); }
void operator delete[](void* pA) noexcept { operator delete(pA); }
void operator delete(void* pA, std::size_t) noexcept { operator delete(pA); }
void operator delete[](void* pA, std::size_t) noexcept { operator delete(pA); }
void operator delete(void* pA, const std::nothrow_t&) noexcept { operator delete(pA); }
void operator delete[](void* pA, const std::nothrow_t&) noexcept { operator delete(pA); }

#endif  // BENCH_VISION_BENCH_ALLOCATIONS_H_
