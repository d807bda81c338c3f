// The channel detector and the advanced detector with the synthetic square
// model (a one-stage rectangle feature over a 12 x 12 patch, dense scan,
// scale step 1.25) on dark pictures with bright squares planted at a few
// scales: 640 x 480, 4 megapixels (2309 x 1732) and 12 megapixels
// (4000 x 3000), at the default first scale 1 and at min scale 0.2 (the
// picture doubled three times before the scan), with whole summed-area
// tables and with a 64-row band. Each run reports the process's peak
// resident memory so far: run one case per process (--benchmark_filter)
// for the peak of that image alone.
//
// "ratio" compares positions per second: the detector's scan (pyramid,
// tables, evaluation, merge) against one plain evaluation of the feature at
// every position of the same pyramid, whose work images and tables are
// built before the clock starts. A ratio near 1 means the scan costs little
// beyond the evaluations themselves. "repeat_allocs" counts the heap
// allocations of one more call on the same picture: the detectors keep their
// pyramid, tables and line buffer between scales and calls.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_channel_scan.h"
#include "vision/vlf/vlf_test_models.h"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

eim_ByteImage picture(int32 widthA, int32 heightA) {
  eim_ByteImage image = vlf_squareImage(widthA, heightA, {});
  for (int32 s : {1, 2, 4, 8}) {
    for (int32 x = 16 * s; x + 8 * s < widthA; x += widthA / 4) {
      const int32 y = std::min(heightA - 8 * s, 16 * s + x % (heightA / 2));
      for (int32 yy = y; yy < y + 4 * s; ++yy) {
        for (int32 xx = x; xx < x + 4 * s; ++xx) image.pixels()[yy * widthA + xx] = 255;
      }
    }
  }
  return image;
}

// Positions and the seconds of one plain evaluation at every position of
// the pyramid that params give.
struct Plain {
  double positions = 0;
  double seconds = 0;
};

Plain plainPass(const eim_ByteImage& imageA, const vlf_ScanParams& paramsA,
                const vlf_Feature& featureA) {
  Plain plain;
  vlf_ChannelScan scan;
  vlf_ScanParams p = paramsA;
  p.sectionHeight = 0;
  scan.prepareScan(imageA, ets_IntRect(), p);
  vlf_Patch patch;
  vlf_Opinion opinion;
  int64 accepted = 0;
  do {
    const int32 ww = scan.workWidth(), wh = scan.workHeight();
    const auto start = std::chrono::steady_clock::now();
    for (int32 y = 0; y + p.patchHeight < wh; ++y) {
      for (int32 x = 0; x + p.patchWidth < ww; ++x) {
        scan.placePatch(patch, x, y);
        opinion.reset();
        accepted += featureA.evaluate(patch, opinion) != -1;
      }
    }
    plain.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ww > p.patchWidth && wh > p.patchHeight) {
      plain.positions += static_cast<double>(ww - p.patchWidth) * (wh - p.patchHeight);
    }
  } while (scan.nextScale());
  benchmark::DoNotOptimize(accepted);
  return plain;
}

template <class Detector>
void run(benchmark::State& state, Detector& detectorA, vlf_ScanParams paramsA) {
  const int32 w = static_cast<int32>(state.range(0)), h = static_cast<int32>(state.range(1));
  const eim_ByteImage image = picture(w, h);
  vde_DetInfoArr out;
  double seconds = 0;
  int64 runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    detectorA.process(image, ets_IntRect(), out);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    benchmark::DoNotOptimize(out.size());
  }
  // Before the plain pass, which holds whole tables.
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["repeat_allocs"] = static_cast<double>(
      bench_allocationsOf([&] { detectorA.process(image, ets_IntRect(), out); }));
  const vlf_CompactRectFeature feature = vlf_squareFeature();
  const Plain plain = plainPass(image, paramsA, feature);
  state.counters["detections"] = out.size();
  state.counters["positions"] = plain.positions;
  state.counters["ratio"] = plain.seconds / (seconds / static_cast<double>(runs));
}

vlf_ScanParams paramsOf(float minScaleA, int32 sectionA) {
  vlf_ScanParams p;
  p.patchWidth = 12;
  p.patchHeight = 12;
  p.minScale = minScaleA;
  p.scaleStep = 1.25f;
  p.sectionHeight = sectionA;
  return p;
}

void BM_ChannelDetector(benchmark::State& state) {
  vision_initAllLibraries();
  const float minScale = static_cast<float>(state.range(2)) / 100;
  const int32 section = static_cast<int32>(state.range(3));
  vlf_ChannelDetector d = vlf_squareChannelDetector();
  d.scaleStepE = 1.25f;
  d.minDefaultScaleE = minScale;
  d.sectionHeightE = section;
  run(state, d, paramsOf(minScale, section));
}

void BM_AdvancedDetector(benchmark::State& state) {
  vision_initAllLibraries();
  const float minScale = static_cast<float>(state.range(2)) / 100;
  const int32 section = static_cast<int32>(state.range(3));
  vlf_AdvancedDetector d = vlf_squareAdvancedDetector();
  d.scaleStepE = 1.25f;
  // Reference distance 10: the min distance is ten times the first scale.
  d.minDistanceE = 10 * minScale;
  d.sectionHeightE = section;
  run(state, d, paramsOf(minScale, section));
}

void sizes(benchmark::internal::Benchmark* benchA) {
  for (const auto& size : {std::pair<int, int>{640, 480}, {2309, 1732}, {4000, 3000}}) {
    for (int minScale : {100, 20}) {
      for (int section : {0, 64}) benchA->Args({size.first, size.second, minScale, section});
    }
  }
  benchA->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_ChannelDetector)->Apply(sizes);
BENCHMARK(BM_AdvancedDetector)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
