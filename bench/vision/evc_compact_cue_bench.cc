// Template comparison, the inner loop of gallery search: the similarity of
// two compact templates of 1024 values at 4, 6, 8 and 16 bits (header reads,
// packed correlation and Fermi mapping), against a float dot product of the
// decoded cues of the same length. Each reports comparisons per second and
// "ratio", its time over the time of the float dot product, measured
// alongside.
//
//   build/bench/vision/evc_compact_cue_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_library.h"

namespace {

constexpr int32 kValues = 1024;
constexpr int kPairs = 64;

std::vector<float> randomVector(std::mt19937& rngA) {
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> v(kValues);
  for (float& x : v) x = value(rngA);
  return v;
}

std::vector<uint32> exportedTemplate(const std::vector<float>& valuesA, int32 bitsA) {
  evc_FloatCue cue;
  cue.vecE.size(kValues);
  for (int32 i = 0; i < kValues; ++i) cue.vecE[i] = valuesA[i];
  evc_CompactCue compact;
  compact.create(cue, bitsA);
  std::vector<uint32> words(compact.exportSize());
  compact.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

struct Gallery {
  std::vector<std::vector<float>> decoded;
  std::vector<std::vector<uint32>> templates[17];
};

const Gallery& gallery() {
  static const Gallery made = [] {
    evc_init();
    std::mt19937 rng(3);
    Gallery g;
    for (int i = 0; i < kPairs; ++i) g.decoded.push_back(randomVector(rng));
    for (int32 bits : {4, 6, 8, 16}) {
      for (const auto& v : g.decoded) g.templates[bits].push_back(exportedTemplate(v, bits));
    }
    return g;
  }();
  return made;
}

float dot(const std::vector<float>& aA, const std::vector<float>& bA) {
  float s = 0;
  for (int32 i = 0; i < kValues; ++i) s += aA[i] * bA[i];
  return s;
}

// One pass over the gallery: each entry against the next.
void floatPass() {
  const Gallery& g = gallery();
  for (int i = 0; i < kPairs; ++i) {
    benchmark::DoNotOptimize(dot(g.decoded[i], g.decoded[(i + 1) % kPairs]));
  }
}

void templatePass(int32 bitsA) {
  const auto& t = gallery().templates[bitsA];
  for (int i = 0; i < kPairs; ++i) {
    const auto& a = t[i];
    const auto& b = t[(i + 1) % kPairs];
    benchmark::DoNotOptimize(
        evc_sim(a.data(), static_cast<int32>(a.size()), b.data(), static_cast<int32>(b.size())));
  }
}

template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 20; ++k) runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void report(benchmark::State& stateA, double secondsA) {
  stateA.counters["cmp/s"] =
      benchmark::Counter(double(kPairs) * double(stateA.iterations()), benchmark::Counter::kIsRate);
  stateA.counters["ratio"] = secondsA / medianSeconds(floatPass);
}

void BM_FloatDotProduct(benchmark::State& state) {
  for (auto _ : state) floatPass();
  report(state, medianSeconds(floatPass));
}
BENCHMARK(BM_FloatDotProduct)->Unit(benchmark::kMicrosecond);

void BM_CompactTemplates(benchmark::State& state) {
  const int32 bits = static_cast<int32>(state.range(0));
  for (auto _ : state) templatePass(bits);
  report(state, medianSeconds([bits] { templatePass(bits); }));
}
BENCHMARK(BM_CompactTemplates)->Arg(4)->Arg(6)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
