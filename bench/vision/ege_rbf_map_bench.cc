// Warping points with radial-basis-function maps: map over 10^6 points for
// 20, 50 and 100 centres of each basis type, against the map of the affine
// transform alone over the same points. Every iteration runs both passes;
// the counter "ratio" is the RBF pass's time over the affine pass's, and
// "rbf_ns_per_point" the RBF pass's time per point.
//
//   build/bench/vision/ege_rbf_map_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "vision/ege/ege_library.h"
#include "vision/ege/ege_rbf_map.h"

namespace {

constexpr int32 kPoints = 1000000;

std::vector<ets_Float2DVec> randomPoints(int32 countA, uint32 seedA) {
  std::mt19937 generator(seedA);
  std::uniform_real_distribution<float> uniform(0, 100);
  std::vector<ets_Float2DVec> points;
  points.reserve(countA);
  for (int32 i = 0; i < countA; ++i) points.emplace_back(uniform(generator), uniform(generator));
  return points;
}

// A map of n landmarks moved by a smooth warp, solved before timing.
ege_RBFMap2D landmarkMap(int32 nA, ege_RBFType typeA) {
  ege_Cluster2D src, dst;
  for (const ets_Float2DVec& p : randomPoints(nA, 11)) {
    src.append(p);
    dst.append(ets_Float2DVec(1.02f * p.x + 0.5f, 0.98f * p.y + 0.05f * p.x));
  }
  ege_RBFMap2D map;
  map.srcCluster(src, false);
  map.dstCluster(dst, false);
  map.rbfType(typeA);
  map.init();
  return map;
}

double secondsOf(const ets_VectorMap2D& mapA, const std::vector<ets_Float2DVec>& pointsA,
                 std::vector<ets_Float2DVec>& outA) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pointsA.size(); ++i) mapA.map(pointsA[i], outA[i]);
  benchmark::DoNotOptimize(outA.data());
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RbfMapVsAffine(benchmark::State& state) {
  ege_init();
  const int32 n = static_cast<int32>(state.range(0));
  const auto type = static_cast<ege_RBFType>(state.range(1));
  const ege_RBFMap2D map = landmarkMap(n, type);
  const ets_Float2DAlt& alt = map.alt();
  const std::vector<ets_Float2DVec> points = randomPoints(kPoints, 5);
  std::vector<ets_Float2DVec> out(points.size());
  double rbf = 0, affine = 0;
  for (auto _ : state) {
    affine += secondsOf(alt, points, out);
    rbf += secondsOf(map, points, out);
  }
  state.SetLabel(ets_string(type).cStr());
  state.counters["ratio"] = rbf / affine;
  state.counters["rbf_ns_per_point"] =
      1e9 * rbf / (static_cast<double>(state.iterations()) * kPoints);
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RbfMapVsAffine)
    ->ArgsProduct({{20, 50, 100},
                   {ege_RBF_LINEAR, ege_RBF_THIN_PLATE_SPLINE, ege_RBF_GAUSSIAN, ege_RBF_HAIRY}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
