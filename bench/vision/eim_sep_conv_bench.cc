// The separable correlation eim_Sep2DConvolution on a 1-megapixel float
// image (1000 x 1000) with kernels of 5 to 15 taps along both axes. Each run
// is reported with "ratio", its time over the time of a plain loop that
// sums each output pixel's in-range taps directly (rows, then columns),
// measured alongside, and with "Mpixel/s".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "vision/eim/eim_filters.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 kSide = 1000;

const eim_FloatImage& picture() {
  static const eim_FloatImage image = [] {
    vision_initAllLibraries();
    eim_FloatImage made;
    made.size(kSide, kSide);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    for (int32 i = 0; i < made.size(); ++i) made.pixels()[i] = value(random);
    return made;
  }();
  return image;
}

ets_FloatVec kernelOf(int32 tapsA) {
  ets_FloatVec kernel;
  for (int32 j = 0; j < tapsA; ++j) kernel.append(1.0f / static_cast<float>(1 + j));
  return kernel;
}

// The plain reference: each output pixel sums its taps that fall inside,
// first along the row into a work buffer, then down the column.
void plainCorrelation(const eim_FloatImage& inA, std::vector<float>& workA,
                      std::vector<float>& outA, const ets_FloatVec& kernelA) {
  const int32 w = inA.width(), h = inA.height(), n = kernelA.size(), half = n / 2;
  workA.assign(static_cast<size_t>(w) * h, 0.0f);
  outA.assign(static_cast<size_t>(w) * h, 0.0f);
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      float sum = 0;
      for (int32 j = 0; j < n; ++j) {
        const int32 i = x - half + j;
        if (i >= 0 && i < w) sum += kernelA[j] * inA.pixel(i, y);
      }
      workA[static_cast<size_t>(y) * w + x] = sum;
    }
  }
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      float sum = 0;
      for (int32 j = 0; j < n; ++j) {
        const int32 i = y - half + j;
        if (i >= 0 && i < h) sum += kernelA[j] * workA[static_cast<size_t>(i) * w + x];
      }
      outA[static_cast<size_t>(y) * w + x] = sum;
    }
  }
}

template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void BM_Sep2DConvolution1MP(benchmark::State& state) {
  const eim_FloatImage& source = picture();
  eim_Sep2DConvolution convolution;
  convolution.xKernelE = kernelOf(static_cast<int32>(state.range(0)));
  convolution.yKernelE = convolution.xKernelE;
  eim_FloatImage out;
  for (auto _ : state) {
    convolution.process(source, out);
    benchmark::DoNotOptimize(out.pixels());
  }
  state.counters["Mpixel/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * source.size() / 1e6, benchmark::Counter::kIsRate);
  std::vector<float> work, reference;
  const double plain =
      medianSeconds([&] { plainCorrelation(source, work, reference, convolution.xKernelE); });
  const double ours = medianSeconds([&] { convolution.process(source, out); });
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_Sep2DConvolution1MP)->DenseRange(5, 15, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
