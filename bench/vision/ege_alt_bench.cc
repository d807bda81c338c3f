// The per-frame maths of landmark tracking: the 3 x 3 singular value
// decomposition, larger symmetric eigen-decompositions, the 3D rigid and
// linear fits and the 3D-onto-2D fit of a 68-point shape, and building a
// cluster point by point.
//
//   build/bench/vision/ege_alt_bench
#include <benchmark/benchmark.h>

#include <random>

#include "vision/ege/ege_alt.h"
#include "vision/ege/ege_library.h"
#include "vision/est/est_eigen.h"

namespace {

// The inputs come from fixed seeds or literal values, so runs of one build work on the same data.
// Each benchmark calls ege_init() first; the matrix and fitting cases then set up their operands
// ahead of the timed loop, while the append case builds its cluster inside it. Each loop passes
// part of its result to DoNotOptimize, which keeps the compiler from dropping the computation.
constexpr int32 kShapePoints = 68;

ege_Cluster3D randomShape(uint32 seedA) {
  std::mt19937 generator(seedA);
  std::uniform_real_distribution<float> uniform(-1, 1);
  ege_Cluster3D shape;
  for (int32 i = 0; i < kShapePoints; ++i) {
    shape.append(ets_Float3DVec(uniform(generator), uniform(generator), uniform(generator)));
  }
  return shape;
}

void BM_Svd3x3(benchmark::State& state) {
  ege_init();
  const ets_FloatMat a = [] {
    ets_FloatMat m(3, 3);
    const float values[9] = {0.9f, -0.2f, 0.4f, 0.1f, 1.3f, -0.5f, 0.3f, 0.2f, 0.7f};
    // Fills row by row: i = 5 goes to m[1][2], which becomes -0.5.
    for (int32 i = 0; i < 9; ++i) m[i / 3][i % 3] = values[i];
    return m;
  }();
  ets_FloatMat u, v;
  ebs_FloatArr d;
  for (auto _ : state) {
    est_svd(a, u, d, v);
    benchmark::DoNotOptimize(d.arrPtrE);
  }
}
BENCHMARK(BM_Svd3x3)->Unit(benchmark::kMicrosecond);

void BM_EigenSym(benchmark::State& state) {
  ege_init();
  const int32 n = static_cast<int32>(state.range(0));
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> uniform(-1, 1);
  ets_FloatMat b(n, n);
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = 0; j < n; ++j) b[i][j] = uniform(generator);
  }
  // The product of a matrix with its own transpose is symmetric, which the random b is not.
  const ets_FloatMat s = b * b.transpose();
  ets_FloatMat work, vectors;
  ebs_FloatArr values;
  for (auto _ : state) {
    // Copying s anew gives every iteration the same input whatever the call does to work; the copy
    // is part of the measured time.
    work = s;
    est_eigenSym(work, values, vectors, 0, -1, 0);
    benchmark::DoNotOptimize(values.arrPtrE);
  }
}
BENCHMARK(BM_EigenSym)->Arg(8)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Alt3D(benchmark::State& state) {
  ege_init();
  const ege_Cluster3D src = randomShape(1);
  ege_Cluster3D dst = randomShape(2);
  const ets_AltType type = static_cast<ets_AltType>(state.range(0));
  for (auto _ : state) {
    const ets_Float3DAlt alt = src.alt(dst, type);
    benchmark::DoNotOptimize(alt.mat.arrE);
  }
}
BENCHMARK(BM_Alt3D)->Arg(ets_RIGID)->Arg(ets_LINEAR)->Unit(benchmark::kMicrosecond);

void BM_RigidAlt(benchmark::State& state) {
  ege_init();
  const ege_Cluster3D src = randomShape(3);
  // The target is a separate random shape turned into a 2D cluster, so the fit works on unrelated
  // points, not on a moved copy of src.
  const ege_Cluster2D dst(randomShape(4));
  for (auto _ : state) {
    const ets_Float3DAlt alt = ege_rigidAlt(src, dst);
    benchmark::DoNotOptimize(alt.mat.arrE);
  }
}
BENCHMARK(BM_RigidAlt)->Unit(benchmark::kMicrosecond);

void BM_AppendPoints(benchmark::State& state) {
  ege_init();
  const int32 n = static_cast<int32>(state.range(0));
  for (auto _ : state) {
    // A fresh cluster per iteration makes growth from empty, and the destruction, part of the
    // time.
    ege_Cluster2D cluster;
    for (int32 i = 0; i < n; ++i) cluster.append(ets_Float2DVec(static_cast<float>(i), 1));
    benchmark::DoNotOptimize(cluster.arrPtrE);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendPoints)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
