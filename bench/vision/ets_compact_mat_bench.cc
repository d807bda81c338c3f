// The compact matrix (8 and 16 bits, and 6 bits through the general field
// walk), 1000 x 2000, applied by its dot product on the packed words, against
// cblas_sgemv on the float matrix it was quantised from.
//
//   build/bench/vision/ets_compact_mat_bench
#include <benchmark/benchmark.h>

#include "bench/vision/ets_sgemv_reference.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_library.h"

namespace {

void BM_CompactMatMap(benchmark::State& state) {
  ets_init();
  SgemvProblem problem;
  const int bits = static_cast<int>(state.range(0));
  ets_CompactMat mat;
  mat.widthE = kWidth;
  mat.heightE = kHeight;
  mat.vecArrE.size(kHeight);
  for (int i = 0; i < kHeight; ++i) {
    ets_FloatVec row;
    for (int j = 0; j < kWidth; ++j) row.append(problem.element(i, j));
    mat.vecArrE[i] = ets_CompactVec(row, bits);
    mat.offsArrE.append(0);
  }
  ets_FloatVec in, out;
  for (float value : problem.x) in.append(value);
  compareWithSgemv(state, problem, [&] {
    mat.map(in, out);
    benchmark::DoNotOptimize(out.arrPtrE);
  });
}
BENCHMARK(BM_CompactMatMap)
    ->Arg(8)
    ->Arg(16)
    ->Arg(6)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
