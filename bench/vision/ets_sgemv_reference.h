#ifndef BENCH_VISION_ETS_SGEMV_REFERENCE_H_
#define BENCH_VISION_ETS_SGEMV_REFERENCE_H_

// The reference of the tensor maps' benchmarks: y = A x by OpenBLAS's
// single-threaded cblas_sgemv on the same row-major 1000 x 2000 matrix, timed
// in the same loop as the map it is compared with. Each benchmark reports
// its own time and the counter "vs_sgemv", its time over sgemv's.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <chrono>
#include <random>
#include <vector>

extern "C" void openblas_set_num_threads(int num_threads);

constexpr int kHeight = 1000;
constexpr int kWidth = 2000;

// A matrix and an input of uniform values in [-1, 1], the same for every run.
struct SgemvProblem {
  SgemvProblem() : a(static_cast<size_t>(kHeight) * kWidth), x(kWidth), y(kHeight) {
    std::mt19937 generator(2000);
    std::uniform_real_distribution<float> uniform(-1, 1);
    for (float& value : a) value = uniform(generator);
    for (float& value : x) value = uniform(generator);
    openblas_set_num_threads(1);
  }
  float element(int rowA, int colA) const { return a[static_cast<size_t>(rowA) * kWidth + colA]; }
  void sgemv() {
    cblas_sgemv(CblasRowMajor, CblasNoTrans, kHeight, kWidth, 1.0f, a.data(), kWidth, x.data(), 1,
                0.0f, y.data(), 1);
  }

  std::vector<float> a, x, y;
};

// Runs oursA and sgemv alternately; the benchmark's time is oursA's.
template <class Ours>
void compareWithSgemv(benchmark::State& stateA, SgemvProblem& problemA, Ours oursA) {
  using Clock = std::chrono::steady_clock;
  double oursSeconds = 0, sgemvSeconds = 0;
  for (auto _ : stateA) {
    const auto start = Clock::now();
    oursA();
    const auto middle = Clock::now();
    problemA.sgemv();
    benchmark::DoNotOptimize(problemA.y.data());
    const auto end = Clock::now();
    const double ours = std::chrono::duration<double>(middle - start).count();
    oursSeconds += ours;
    sgemvSeconds += std::chrono::duration<double>(end - middle).count();
    stateA.SetIterationTime(ours);
  }
  stateA.counters["vs_sgemv"] = sgemvSeconds > 0 ? oursSeconds / sgemvSeconds : 0;
}

#endif  // BENCH_VISION_ETS_SGEMV_REFERENCE_H_
