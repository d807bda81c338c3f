// Rigid block matching of two 128 x 160 binary face images (a 2 x 3 grid of
// 32 x 32 blocks, each searched over plus or minus 32 pixels): comparisons
// per second of the relator, whose search shifts local word columns, and of
// a brute-force search that cuts every candidate block from the second
// image through the cue's block distance. The relator's run also reports
// "ratio", its comparisons per second over the brute-force search's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "vision/vfh/vfh_bit_image_relators.h"
#include "vision/vfh/vfh_block_search_reference.h"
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

vfh_BitImgCue randomCue(uint32 seedA) {
  vfh_BitImgCue cue;
  cue.widthE = 128;
  cue.imageE.size(4, 160);
  uint32 state = seedA;
  for (int32 i = 0; i < 4 * 160; ++i) {
    state = state * 1664525u + 1013904223u;
    cue.imageE.pixels()[i] = static_cast<int32>(state ^ (state >> 15));
  }
  return cue;
}

vfh_BitImgRigid32Relator relator() {
  vfh_BitImgRigid32Relator rel;
  rel.xbE = 1;
  rel.ybE = 1;
  rel.colsE = 2;
  rel.rowsE = 3;
  rel.maxDevE = 2;
  return rel;
}

// The same candidates in the same order, every one cut from the image.
float bruteForce(const vfh_BitImgRigid32Relator& relA, const vfh_BitImgCue& cue1A,
                 const vfh_BitImgCue& cue2A, std::vector<int32>& dxA, std::vector<int32>& dyA,
                 std::vector<int32>& labelsA) {
  vfh_bruteForceRigidField(relA, cue1A, cue2A, dxA, dyA);
  return vfh_consistencyScore(dxA, dyA, relA.rowsE, relA.colsE, relA.maxDevE, labelsA);
}

void BM_Rigid32Comparison(benchmark::State& state) {
  vision_initAllLibraries();
  const vfh_BitImgCue cue1 = randomCue(1);
  const vfh_BitImgCue cue2 = randomCue(2);
  const vfh_BitImgRigid32Relator rel = relator();
  const bool brute = state.range(0) != 0;
  std::vector<int32> dx, dy, labels;
  float score = 0;
  const auto relatorRun = [&] { score = rel.sim(cue1, cue2); };
  const auto bruteRun = [&] { score = bruteForce(rel, cue1, cue2, dx, dy, labels); };
  for (auto _ : state) {
    if (brute) {
      bruteRun();
    } else {
      relatorRun();
    }
    benchmark::DoNotOptimize(score);
  }
  state.counters["comparisons_per_s"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(brute ? "brute force" : "relator");
  if (!brute) state.counters["ratio"] = medianSeconds(bruteRun) / medianSeconds(relatorRun);
}
BENCHMARK(BM_Rigid32Comparison)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
