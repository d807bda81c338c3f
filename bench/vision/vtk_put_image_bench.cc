// vtk_DCR::putImage of a 12-megapixel picture (4000 x 3000), grey and RGB,
// reported with "ratio": its time over the time of copying the same bytes
// into a buffer of the same size (memcpy), measured alongside, and with
// "MPixel_per_s" and the process's peak resident memory (the RGB form holds
// a full-resolution luminance and chrominance plane).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "vision/vtk/vtk_dcr.h"
#include "vision/vtk/vtk_setup.h"

namespace {

constexpr uint32 kWidth = 4000;
constexpr uint32 kHeight = 3000;

const std::vector<uint8>& picture() {
  static const std::vector<uint8> bytes = [] {
    vtk_initLibraries();
    std::vector<uint8> made(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 random(5);
    for (uint8& byte : made) byte = static_cast<uint8>(random());
    return made;
  }();
  return bytes;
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

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void putImage(benchmark::State& state, vtk_ImageType typeA) {
  const std::vector<uint8>& source = picture();
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * (typeA == vtk_RGB_BYTE ? 3 : 1);
  vtk_DCR dcr;
  const auto ours = [&] { dcr.putImage(source.data(), kWidth, kHeight, typeA); };
  for (auto _ : state) {
    ours();
    benchmark::ClobberMemory();
  }
  std::vector<uint8> copy(bytes);
  const double plain = medianSeconds([&] {
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
  });
  const double seconds = medianSeconds(ours);
  state.counters["ratio"] = seconds / plain;
  state.counters["MPixel_per_s"] = kWidth * static_cast<double>(kHeight) / seconds / 1e6;
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_PutImageGrey(benchmark::State& state) { putImage(state, vtk_GRAY_BYTE); }
void BM_PutImageRGB(benchmark::State& state) { putImage(state, vtk_RGB_BYTE); }
BENCHMARK(BM_PutImageGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutImageRGB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
