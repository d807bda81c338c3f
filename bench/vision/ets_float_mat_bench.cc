// The dense float matrix times a vector, 1000 x 2000, against cblas_sgemv.
//
//   build/bench/vision/ets_float_mat_bench
#include <benchmark/benchmark.h>

#include "bench/vision/ets_sgemv_reference.h"
#include "vision/ets/ets_float_mat.h"
#include "vision/ets/ets_library.h"

namespace {

// The matrix is constructed as width then height but indexed as row then column, so element (i, j)
// lands at the same place as in the row-major array that sgemv reads.
void BM_FloatMatTimesVector(benchmark::State& state) {
  ets_init();
  SgemvProblem problem;
  ets_FloatMat mat(kWidth, kHeight);
  for (int i = 0; i < kHeight; ++i) {
    for (int j = 0; j < kWidth; ++j) mat[i][j] = problem.element(i, j);
  }
  ets_FloatVec in, out;
  for (float value : problem.x) in.append(value);
  compareWithSgemv(state, problem, [&] {
    mat.map(in, out);
    benchmark::DoNotOptimize(out.arrPtrE);
  });
}
// Manual time makes the reported figure the map's share alone; sgemv runs in the same iteration.
BENCHMARK(BM_FloatMatTimesVector)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
