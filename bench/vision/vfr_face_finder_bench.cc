// The face finder's own roll scan against one plain run of its detector on
// the same picture: a summed-area-table detector with a random 24 x 24
// rectangle cascade (10 stages of 4 features, scale step 1.25), which
// cannot scan roll itself, over a 640 x 480 and a 12 MP picture (faces from
// 10 and 40 pixels between the eyes), with the
// roll scan off and at 3 and 17 steps ("set roll" 30 and 500). Each run
// reports the module's time and peak heap bytes per picture and both as
// ratios to the plain detector run; the turned work copies are larger than
// the picture, so the 17-step scan is the memory peak of the chain.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <vector>

#include "vision/vfr/vfr_vde_face_finder.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/testing/vpf_test_models.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_sat_feature.h"

namespace {

// Heap bytes in use and their peak since the last reset, counted by the
// global allocation functions below.
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void count(int64_t deltaA) {
  const int64_t now = liveBytes.fetch_add(deltaA) + deltaA;
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

// The heap peak above the bytes live at the start of runA.
int64_t peakOf(const std::function<void()>& runA) {
  const int64_t base = liveBytes.load();
  peakBytes.store(base);
  runA();
  return peakBytes.load() - base;
}

double medianSeconds(const std::function<void()>& runA, int32 runsA) {
  std::vector<double> runs;
  for (int32 i = 0; i < runsA; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

eim_ByteImage picture(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      image.pixels()[static_cast<int64_t>(y) * widthA + x] =
          static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  return image;
}

vpf_SatDetector detector() {
  std::mt19937 random(7);
  vpf_SatFeature scan;
  scan.mainFeatureRefE = vpf_randomRectCascade(24, 24, 10, 4, 16, random);
  vpf_SatDetector detector;
  detector.featureE = scan;
  detector.scaleStepE = 1.25f;
  detector.minContrastE = 1.0f;
  egp_SpatialGraph eyes;
  eyes.setNodeCount(2);
  eyes.node(0).pos = ets_Float3DVec(7, 9, 0);
  eyes.node(1).id = 1;
  eyes.node(1).pos = ets_Float3DVec(17, 9, 0);
  detector.refGraphE = eyes;
  return detector;
}

// range(0): 0 for 640 x 480, 1 for 4000 x 3000; range(1): roll steps.
void BM_FaceFinderRollScan(benchmark::State& state) {
  vision_initAllLibraries();
  const bool large = state.range(0) != 0;
  const eim_ByteImage image = large ? picture(4000, 3000) : picture(640, 480);
  const int32 runs = large ? 1 : 3;
  vfr_VdeFaceFinder finder;
  finder.detectorE = detector();
  // Faces from 10 (VGA) or 40 (12 MP) pixels between the eyes, as the
  // editor asks for on pictures of these sizes.
  const float range[] = {large ? 40.0f : 10.0f, 1000.0f};
  finder.execute(ebs_String("set range"), range);
  const float roll = state.range(1) == 17 ? 500.0f : state.range(1) == 3 ? 30.0f : 0.0f;
  finder.execute(ebs_String("set roll"), &roll);
  epi_CommonDCR carrier;
  image >> carrier;
  const auto& scanning = dynamic_cast<const vde_Detector&>(*finder.detectorE.objectPtr);
  vde_DetInfoArr found;
  const auto plain = [&] { scanning.process(image, ets_IntRect(0, 0, 0, 0), found); };
  const auto module = [&] {
    finder.in(carrier);
    while (finder.out().approved()) {
    }
  };
  plain();  // the detector's own set-up is not part of either run
  for (auto _ : state) module();
  const double plainSeconds = medianSeconds(plain, runs);
  const double moduleSeconds = medianSeconds(module, runs);
  // Both peaks from released work buffers.
  finder.releaseWork();
  const int64_t plainPeak = peakOf(plain);
  finder.releaseWork();
  const int64_t modulePeak = peakOf(module);
  state.counters["steps"] = finder.slantStepsE;
  state.counters["module_ms"] = moduleSeconds * 1e3;
  state.counters["time_ratio"] = moduleSeconds / plainSeconds;
  state.counters["peak_MB"] = static_cast<double>(modulePeak) / (1 << 20);
  state.counters["peak_ratio"] =
      static_cast<double>(modulePeak) / static_cast<double>(std::max<int64_t>(plainPeak, 1));
}

BENCHMARK(BM_FaceFinderRollScan)
    ->ArgsProduct({{0, 1}, {0, 3, 17}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t sizeA) {
  void* p = std::malloc(sizeA == 0 ? 1 : sizeA);
  if (p == nullptr) throw std::bad_alloc();
  count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void* operator new[](std::size_t sizeA) { return operator new(sizeA); }

void* operator new(std::size_t sizeA, const std::nothrow_t&) noexcept {
  void* p = std::malloc(sizeA == 0 ? 1 : sizeA);
  if (p != nullptr) count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void* operator new[](std::size_t sizeA, const std::nothrow_t& tagA) noexcept {
  return operator new(sizeA, tagA);
}

void operator delete(void* pA) noexcept {
  if (pA == nullptr) return;
  count(-static_cast<int64_t>(malloc_usable_size(pA)));
  std::free(pA);
}

void operator delete[](void* pA) noexcept { operator delete(pA); }
void operator delete(void* pA, std::size_t) noexcept { operator delete(pA); }
void operator delete[](void* pA, std::size_t) noexcept { operator delete(pA); }
void operator delete(void* pA, const std::nothrow_t&) noexcept { operator delete(pA); }
void operator delete[](void* pA, const std::nothrow_t&) noexcept { operator delete(pA); }

BENCHMARK_MAIN();
