// Tracing a dense grid of way points on a 320 x 240 image: the tile-merge
// tracers (a tile network of 8 x 8 pixels to 2 x 2 features run once per
// grid tile, then a 4 x 4 merge network per point) against one
// vin_NetTracer per point whose network maps the same 16 x 16 window to a
// 4 x 4 feature layer and that to one output, and against the 8-bit tracer
// computing its four tiles per point. Every run
// covers the whole grid (39 x 29 points), the tiling included; "ratio" is
// its time over that of the float tile-merge run, measured alongside.
//
//   build/bench/vision/vin_tracer_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "vision/vin/vin_full_layers.h"
#include "vision/vin/vin_library.h"
#include "vision/vin/vin_net_tracer.h"
#include "vision/vin/vin_tile_merge_tracer.h"

namespace {

constexpr int32 kWidth = 320, kHeight = 240, kStep = 8;
constexpr int32 kXSteps = kWidth / kStep - 1, kYSteps = kHeight / kStep - 1;

vin_FullLayer randomFull(std::mt19937& randomA, int32 fwA, int32 fhA, int32 rwA, int32 rhA) {
  std::uniform_real_distribution<float> value(-0.1f, 0.1f);
  vin_FullLayer layer;
  layer.fAreaE = vin_ImageSize(fwA, fhA);
  layer.rAreaE = vin_ImageSize(rwA, rhA);
  layer.weightImageArrE.size(rwA * rhA);
  for (int32 k = 0; k < rwA * rhA; ++k) {
    vin_Image& w = layer.weightImageArrE[k];
    w.size(fwA, fhA);
    for (int32 i = 0; i < w.sizeE; ++i) w.arrPtrE[i] = value(randomA);
  }
  return layer;
}

struct Setup {
  eim_ByteImage image;
  vin_TileMergeScanTracer tileMerge;
  vin_TileMergeScanInt8Tracer tiled8;
  vin_TileMergeScanInt8Tracer onTheFly8;
  vin_NetTracer net;
  std::vector<ets_Float2DVec> points;
};

Setup& setup() {
  static Setup made = [] {
    vin_init();
    std::mt19937 random(11);
    Setup s;
    s.image.size(kWidth, kHeight);
    for (int32 i = 0; i < kWidth * kHeight; ++i) s.image.pixels()[i] = static_cast<uint8>(random());
    const vin_FullLayer tile = randomFull(random, kStep, kStep, 2, 2);
    const vin_FullLayer merge = randomFull(random, 4, 4, 1, 1);
    s.tileMerge.tileNetE = tile;
    s.tileMerge.mergeNetE = merge;
    s.tileMerge.actIndexE = 0;
    s.tileMerge.rejThrE = -1e9f;
    vin_TileMergeScanInt8Tracer int8;
    int8.tileNetE = tile.convertToInt8();
    int8.mergeNetE = merge.convertToInt8();
    int8.actIndexE = 0;
    int8.rejThrE = -1e9f;
    s.tiled8 = int8;
    int8.optimizedTilingE = false;
    s.onTheFly8 = int8;
    vin_NetTracer net;
    vin_NetStack stack;
    stack.layerArrE.size(2);
    stack.layerArrE.setElement(0, randomFull(random, 2 * kStep, 2 * kStep, 4, 4));
    stack.layerArrE.setElement(1, randomFull(random, 4, 4, 1, 1));
    net.netE = stack;
    net.actIndexE = 0;
    net.rejThrE = -1e9f;
    s.net = net;
    for (int32 j = 0; j < kYSteps; ++j) {
      for (int32 i = 0; i < kXSteps; ++i) {
        s.points.emplace_back(static_cast<float>(kStep * (i + 1)),
                              static_cast<float>(kStep * (j + 1)));
      }
    }
    return s;
  }();
  return made;
}

float traceAll(vlf_Tracer& tracerA) {
  Setup& s = setup();
  tracerA.initTiling(s.image, 0, 0, kStep, kStep, kXSteps, kYSteps);
  float sum = 0;
  vlf_WayPoint point;
  for (const ets_Float2DVec& p : s.points) {
    point.reset(p);
    tracerA.evaluate(s.image, point);
    sum += point.activityE;
  }
  return sum;
}

double medianSeconds(vlf_Tracer& tracerA) {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(traceAll(tracerA));
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void run(benchmark::State& stateA, vlf_Tracer& tracerA) {
  for (auto _ : stateA) benchmark::DoNotOptimize(traceAll(tracerA));
  stateA.counters["points/s"] =
      benchmark::Counter(static_cast<double>(setup().points.size() * stateA.iterations()),
                         benchmark::Counter::kIsRate);
  stateA.counters["ratio"] = medianSeconds(tracerA) / medianSeconds(setup().tileMerge);
}

void BM_TileMergeFloat(benchmark::State& state) { run(state, setup().tileMerge); }
BENCHMARK(BM_TileMergeFloat)->Unit(benchmark::kMicrosecond);

void BM_TileMergeInt8Tiled(benchmark::State& state) { run(state, setup().tiled8); }
BENCHMARK(BM_TileMergeInt8Tiled)->Unit(benchmark::kMicrosecond);

void BM_TileMergeInt8OnTheFly(benchmark::State& state) { run(state, setup().onTheFly8); }
BENCHMARK(BM_TileMergeInt8OnTheFly)->Unit(benchmark::kMicrosecond);

void BM_NetTracerPerPoint(benchmark::State& state) { run(state, setup().net); }
BENCHMARK(BM_NetTracerPerPoint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
