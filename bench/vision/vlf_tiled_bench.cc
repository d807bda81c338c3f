// The hit logger's collection and clustering at 10^3 to 10^4 hits (the
// start points of one pyramid level), and the tiled detector's pyramid and
// grid at 640 x 480 with a tracer that costs nothing, against one plain
// pass over the pixels of the same image. "repeat_allocs" counts the heap
// allocations of one more collection into the same logger (which keeps its
// hits' storage) and of one more detector call (whose octaves halve in
// place).
#include <benchmark/benchmark.h>

#include <random>

#include "bench/vision/bench_allocations.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_hit.h"
#include "vision/vlf/vlf_tiled_detector.h"
#include "vision/vlf/vlf_tracer.h"

namespace {

void BM_HitLoggerCollectAndCluster(benchmark::State& state) {
  vision_initAllLibraries();
  const auto n = static_cast<int32>(state.range(0));
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> coord(0, 640);
  std::vector<vlf_Hit> hits;
  for (int32 i = 0; i < n; ++i) {
    hits.emplace_back(ets_Float2DVec(coord(rng), coord(rng) * 0.75f), coord(rng));
  }
  vlf_HitLogger logger;
  logger.collectDistanceE = 8;
  logger.preAllocE = n;
  for (auto _ : state) {
    for (const vlf_Hit& hit : hits) logger.add(hit);
    benchmark::DoNotOptimize(logger.cluster());
    logger.clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["repeat_allocs"] = static_cast<double>(bench_allocationsOf([&] {
    for (const vlf_Hit& hit : hits) logger.add(hit);
    logger.clear();
  }));
}
BENCHMARK(BM_HitLoggerCollectAndCluster)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// Rejects every start point at once.
class IdleTracer : public vlf_Tracer {
 public:
  ebs_ObjectPtr clone() const override {
    auto* copy = new IdleTracer(*this);
    copy->unref();
    return ebs_ObjectPtr(copy);
  }
  void getSpecs(vlf_Specs& specsA) const override { specsA.refDistanceE.valueE = 10; }
  int32 evaluate(const eim_ByteImage&, vlf_WayPoint& wayPointA) const override {
    wayPointA.statusE = -1;
    return -1;
  }
};

eim_ByteImage benchImage() {
  std::mt19937 rng(2);
  eim_ByteImage image(640, 480, false);
  for (int32 y = 0; y < 480; ++y) {
    for (int32 x = 0; x < 640; ++x) image.pixel(x, y) = static_cast<uint8>(rng());
  }
  return image;
}

void BM_TiledDetectorPyramidAndGrid(benchmark::State& state) {
  vision_initAllLibraries();
  vlf_TiledDetector detector;
  for (ebs_ObjectRef* ref : {&detector.scanTracerE, &detector.localTracerE}) {
    auto* tracer = new IdleTracer;
    tracer->unref();
    ref->objectPtr = ebs_ObjectPtr(tracer);
  }
  detector.tileSizeE = vlf_PatchSize(8, 8);
  detector.quadrantsE.size(4);
  for (int32 q = 0; q < 4; ++q) detector.quadrantsE[q] = q < state.range(0);
  const eim_ByteImage image = benchImage();
  vde_DetInfoArr infos;
  for (auto _ : state) benchmark::DoNotOptimize(detector.process(image, ets_IntRect(), infos));
  state.counters["repeat_allocs"] = static_cast<double>(
      bench_allocationsOf([&] { detector.process(image, ets_IntRect(), infos); }));
  state.SetLabel(std::to_string(state.range(0)) + " quadrants");
}
BENCHMARK(BM_TiledDetectorPyramidAndGrid)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// The reference: one pass summing every pixel of the image.
void BM_PlainPixelPass(benchmark::State& state) {
  const eim_ByteImage image = benchImage();
  for (auto _ : state) {
    uint32 sum = 0;
    for (int32 y = 0; y < image.height(); ++y) {
      for (int32 x = 0; x < image.width(); ++x) sum += image.pixel(x, y);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainPixelPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
