// The summed-area-table detector's full scan of a VGA frame (scale step
// 1.2, minimum contrast 1) with a random 24 x 24 rectangle cascade of 10
// stages of 4 features held by a scan feature, in its float form and in its
// compact fixed-point form. Each run reports windows per second; the
// compact run also reports "ratio", its windows per second over the float
// form's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "vision/vision_libraries.h"
#include "vision/vpf/testing/vpf_test_models.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_sat_feature.h"

namespace {

double medianSeconds(const std::function<void()>& runA) {
  std::vector<double> runs;
  for (int32 i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

eim_ByteImage frame() {
  eim_ByteImage image(640, 480, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < 480; ++y) {
    for (int32 x = 0; x < 640; ++x) {
      image.pixels()[y * 640 + x] = static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  return image;
}

vpf_SatDetector detector(bool compactA) {
  std::mt19937 random(7);
  vpf_SatFeature scan;
  scan.mainFeatureRefE = vpf_randomRectCascade(24, 24, 10, 4, 16, random);
  vpf_SatDetector detector;
  detector.featureE = scan;
  detector.scaleStepE = 1.2f;
  detector.minContrastE = 1.0f;
  detector.compactFeaturesE = compactA;
  return detector;
}

// The windows the detector visits: every position of every scale.
double windowsOf(const vpf_SatDetector& detectorA, const eim_ByteImage& imageA) {
  detectorA.init();
  vpf_SatScanner scanner = detectorA.scannerE;
  scanner.assign(imageA, ets_IntRect(0, 0, 0, 0));
  double windows = 0;
  do windows += scanner.positionCount();
  while (scanner.nextScale());
  return windows;
}

void BM_SatDetectorVga(benchmark::State& state) {
  vision_initAllLibraries();
  const eim_ByteImage image = frame();
  const bool compact = state.range(0) != 0;
  const vpf_SatDetector scanning = detector(compact);
  vde_DetInfoArr found;
  const auto run = [&] { scanning.process(image, ets_IntRect(0, 0, 0, 0), found); };
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(found.size());
  }
  const double windows = windowsOf(scanning, image);
  state.counters["windows_per_s"] =
      benchmark::Counter(windows, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["detections"] = found.size();
  state.SetLabel(compact ? "compact" : "float");
  if (compact) {
    const vpf_SatDetector floating = detector(false);
    const double floatSeconds =
        medianSeconds([&] { floating.process(image, ets_IntRect(0, 0, 0, 0), found); });
    state.counters["ratio"] = floatSeconds / medianSeconds(run);
  }
}
BENCHMARK(BM_SatDetectorVga)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
