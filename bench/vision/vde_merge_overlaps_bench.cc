// Grouping the hits of a dense scan (every position of a 72 x 56 picture at
// scales 5 per cent apart, as a detector that accepts every window leaves
// them) by overlap, at a threshold that forms large groups, one just below
// 1 that forms tiny ones and one that groups nothing. The plain benchmark
// runs the grouping steps with a scan of every remaining record per group,
// on the smaller hit count only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 patchSize = 24;

vde_DetInfoArr scanHits(int32 countA) {
  vde_DetInfoArr arr;
  uint32 state = 12345;
  for (float scale = 0.2f; arr.size() < countA; scale *= 1.05f) {
    for (int32 y = 0; y < 56 && arr.size() < countA; ++y) {
      for (int32 x = 0; x < 72 && arr.size() < countA; ++x) {
        state = state * 1664525u + 1013904223u;
        arr.append(
            vde_DetInfo({float(x), float(y), scale}, 0, 1, float(state >> 24) / 256, 0, 0, 0));
      }
    }
  }
  return arr;
}

// The grouping steps with plain scans, returning the group count.
int32 plainGrouping(const vde_DetInfoArr& arrA, float tA, std::vector<int32>& indexA) {
  const int32 n = arrA.size();
  indexA.resize(n);
  for (int32 i = 0; i < n; ++i) indexA[i] = i;
  auto overlaps = [&](int32 aA, int32 bA) {
    const ets_Float3DVec &a = arrA[aA].uls, &b = arrA[bA].uls;
    const float ax2 = std::fma(float(patchSize), a.z, a.x),
                ay2 = std::fma(float(patchSize), a.z, a.y);
    const float bx2 = std::fma(float(patchSize), b.z, b.x),
                by2 = std::fma(float(patchSize), b.z, b.y);
    const float w = std::min(ax2, bx2) - std::max(a.x, b.x);
    const float h = std::min(ay2, by2) - std::max(a.y, b.y);
    const float m = std::min((ax2 - a.x) * (ay2 - a.y), (bx2 - b.x) * (by2 - b.y));
    return (w > 0 && h > 0 ? w * h : 0.0f) > tA * m;
  };
  int32 groups = 0;
  for (int32 i = 0; i < n; ++groups) {
    int32 best = i;
    for (int32 k = i + 1; k < n; ++k) {
      if (arrA[indexA[k]].act > arrA[indexA[best]].act) best = k;
    }
    std::swap(indexA[i], indexA[best]);
    const int32 head = indexA[i++];
    for (int32 j = i; j < n; ++j) {
      if (overlaps(indexA[j], head)) std::swap(indexA[i++], indexA[j]);
    }
  }
  return groups;
}

const float thresholds[] = {0.3f, 0.99f, 1.5e23f};

void BM_MergeOverlaps(benchmark::State& stateA) {
  vde_init();
  const vde_DetInfoArr hits = scanHits(int32(stateA.range(0)));
  const float threshold = thresholds[stateA.range(1)];
  ebs_IntArr indexArr, sizeArr;
  for (auto _ : stateA) {
    benchmark::DoNotOptimize(
        hits.mergeOverlaps(patchSize, patchSize, indexArr, sizeArr, threshold));
  }
  stateA.SetItemsProcessed(stateA.iterations() * hits.size());
}

void BM_PlainGrouping(benchmark::State& stateA) {
  vde_init();
  const vde_DetInfoArr hits = scanHits(int32(stateA.range(0)));
  const float threshold = thresholds[stateA.range(1)];
  std::vector<int32> index;
  for (auto _ : stateA) benchmark::DoNotOptimize(plainGrouping(hits, threshold, index));
  stateA.SetItemsProcessed(stateA.iterations() * hits.size());
}

}  // namespace

BENCHMARK(BM_MergeOverlaps)
    ->ArgsProduct({{20000, 200000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGrouping)->ArgsProduct({{20000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
