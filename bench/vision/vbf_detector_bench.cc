// The bit-feature library against the plain loops of its test references,
// reported as "ratio" (our time over the plain loop's):
// - the bit image of a VGA frame at scale 1 (radii 2 and 0) against direct
//   box sums per pixel;
// - each dense block member on random 24 x 24 patches against the
//   cell-by-cell count;
// - each tiled, reduced and compacted member on the same patches against
//   the pixel-by-pixel count;
// - the scan detector's full scan of a VGA frame (a sequence of two random
//   3 x 3 dense stages whose thresholds pass about 1 % of the windows,
//   scale step 1.2) with the stride-2 pre-scan against
//   the same scan without it; "repeat_allocs" counts the heap blocks of one
//   more scan of the same frame, which reuses the scanner's images and
//   buffers at every scale.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/testing/vbf_tile_references.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vision_libraries.h"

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

eim_ByteImage frame(int32 widthA, int32 heightA, std::vector<uint8_t>* pixelsA = nullptr) {
  eim_ByteImage image(widthA, heightA, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      image.pixels()[y * widthA + x] = static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  if (pixelsA != nullptr) pixelsA->assign(image.pixels(), image.pixels() + widthA * heightA);
  return image;
}

void BM_BitImageVga(benchmark::State& state) {
  vision_initAllLibraries();
  std::vector<uint8_t> pixels;
  const eim_ByteImage image = frame(640, 480, &pixels);
  vbf_Scanner scanner;
  const auto ours = [&] { scanner.init(image, vbf_BitParam(2, 0)); };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(scanner.bitImageE.data());
  }
  const double plain = medianSeconds(
      [&] { benchmark::DoNotOptimize(vbf_naiveBitImage(pixels, 640, 480, 2, 0).data()); });
  state.counters["ratio"] = medianSeconds(ours) / plain;
}
BENCHMARK(BM_BitImageVga)->Unit(benchmark::kMillisecond);

const uint32 denseMembers[] = {0x416016, 0x416018, 0x41601A, 0x41601C, 0x41601D, 0x41601E,
                               0x41601F, 0x416020, 0x416021, 0x416022, 0x416023};

void BM_DenseFeature(benchmark::State& state) {
  vision_initAllLibraries();
  std::unique_ptr<vbf_DenseFeature> feature(
      dynamic_cast<vbf_DenseFeature*>(vbf_create(denseMembers[state.range(0)])));
  std::mt19937 random(9);
  vbf_randomDense(*feature, 24, 24, 2, 0.5f, random);
  std::vector<uint32> patches(24 * 256);
  for (uint32& word : patches) word = static_cast<uint32>(random());
  auto run = [&](const std::function<float(const uint32*)>& activityA) {
    float sum = 0;
    for (size_t p = 0; p + 24 <= patches.size(); p += 24) sum += activityA(&patches[p]);
    benchmark::DoNotOptimize(sum);
  };
  const auto ours = [&] { run([&](const uint32* pA) { return feature->activity(pA); }); };
  for (auto _ : state) ours();
  const double plain = medianSeconds(
      [&] { run([&](const uint32* pA) { return vbf_naiveDenseActivity(*feature, pA); }); });
  state.SetLabel(feature->classId().name);
  state.counters["ratio"] = medianSeconds(ours) / plain;
}
BENCHMARK(BM_DenseFeature)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

const uint32 tileMembers[] = {0x416010, 0x416011, 0x41601B, 0x416027, 0x41600D, 0x41600F,
                              0x41600E, 0x41600C, 0x41600B, 0x41600A, 0x416009};

void BM_TileFeature(benchmark::State& state) {
  vision_initAllLibraries();
  std::unique_ptr<vbf_TileFeature> feature(
      dynamic_cast<vbf_TileFeature*>(vbf_create(tileMembers[state.range(0)])));
  std::mt19937 random(13);
  vbf_randomTile(*feature, 24, 24, 0.5f, random);
  std::vector<uint32> patches(24 * 256);
  for (uint32& word : patches) word = static_cast<uint32>(random());
  auto run = [&](const std::function<float(const uint32*)>& activityA) {
    float sum = 0;
    for (size_t p = 0; p + 24 <= patches.size(); p += 24) sum += activityA(&patches[p]);
    benchmark::DoNotOptimize(sum);
  };
  const auto ours = [&] { run([&](const uint32* pA) { return feature->activity(pA); }); };
  for (auto _ : state) ours();
  const double plain = medianSeconds(
      [&] { run([&](const uint32* pA) { return vbf_naiveTileActivity(*feature, pA); }); });
  state.SetLabel(feature->classId().name);
  state.counters["ratio"] = medianSeconds(ours) / plain;
}
BENCHMARK(BM_TileFeature)->DenseRange(0, 10)->Unit(benchmark::kMicrosecond);

void BM_ScanVgaWithPreScan(benchmark::State& state) {
  vision_initAllLibraries();
  const eim_ByteImage image = frame(640, 480);
  std::mt19937 random(11);
  auto* sequence = new vbf_Sequence;
  for (int32 i = 0; i < 2; ++i) {
    auto* stage = new vbf_L04Dns3x3Ftr;
    vbf_randomDense(*stage, 24, 24, 1, 0.001f, random);
    sequence->featureArrE.push().objectPtr = vbf_owned(stage);
  }
  // Thresholds at the 99th percentile of each stage over the frame's
  // windows at scale 1, so that few windows pass, as with a trained model.
  sequence->thrArrE.size(2);
  {
    vbf_Scanner scanner;
    scanner.init(image, vbf_BitParam(2, 0));
    for (int32 i = 0; i < 2; ++i) {
      const vbf_Feature& stage =
          static_cast<const vbf_Feature&>(sequence->featureArrE.elementObject(i));
      std::vector<float> activities;
      scanner.reset();
      do activities.push_back(stage.activity(scanner.words()));
      while (scanner.next(3));
      std::nth_element(activities.begin(), activities.begin() + activities.size() * 99 / 100,
                       activities.end());
      sequence->thrArrE[i] = activities[activities.size() * 99 / 100];
    }
  }
  vbf_ScanDetector detector;
  detector.featureE.objectPtr = vbf_owned(sequence);
  detector.bitParamE = vbf_BitParam(2, 0);
  detector.scaleStepE = 1.2f;
  detector.preScanLevelE = 1;
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  auto scan = [&](int32 strideA) {
    return [&, strideA] {
      detector.preScanStrideE = strideA;
      detector.process(image, uls, act);
    };
  };
  for (auto _ : state) {
    scan(2)();
    benchmark::DoNotOptimize(act.size());
  }
  state.counters["detections"] = act.size();
  state.counters["ratio"] = medianSeconds(scan(2)) / medianSeconds(scan(1));
  state.counters["repeat_allocs"] = static_cast<double>(bench_allocationsOf(scan(2)));
}
BENCHMARK(BM_ScanVgaWithPreScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
