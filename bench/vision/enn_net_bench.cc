// Recall of a two-layer perceptron: the packed enn_FastMlpNet against the
// enn_MlpNet it was packed from, and against the same loops with the exact
// logistic 1 / (1 + e^-x) in place of the segment table. Each reports
// evaluations per second and "ratio", its time over the plain net's recall
// of the same topology, measured alongside.
//
//   build/bench/vision/enn_net_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "vision/enn/enn_fast_mlp_net.h"
#include "vision/enn/enn_library.h"

namespace {

constexpr int kInputs = 32;

struct Nets {
  enn_MlpNet plain;
  enn_FastMlpNet fast;
  std::vector<ebs_FloatArr> inputs;
};

const Nets& nets(int32 inA, int32 hiddenA) {
  static Nets made[2];
  Nets& n = made[inA > 100 ? 1 : 0];
  if (!n.inputs.empty()) return n;
  enn_init();
  n.plain.inNodes(inA);
  n.plain.addLayer(hiddenA).initialize(4660);
  n.plain.addLayer(1).initialize(99);
  n.fast = n.plain;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0, 1);
  for (int i = 0; i < kInputs; ++i) {
    ebs_FloatArr x;
    for (int32 k = 0; k < inA; ++k) x.append(value(rng));
    n.inputs.push_back(x);
  }
  return n;
}

float logistic(float xA) { return 1.0f / (1.0f + std::exp(-xA)); }

// The fast net's loops with the exact logistic.
float exactRecall(const enn_FastMlpNet& netA, const ebs_FloatArr& xA, std::vector<float>& hA) {
  const float* w = netA.weightArrE.arrPtrE;
  const int32 in = netA.inNodesE;
  for (int32 j = 0; j < netA.hiddenNodesE; ++j, w += in + 1) {
    float s = 0;
    for (int32 k = 0; k < in; ++k) s = std::fma(w[k], xA[k], s);
    hA[j] = logistic(s - w[in]);
  }
  float s = 0;
  for (int32 j = 0; j < netA.hiddenNodesE; ++j) s = std::fma(w[j], hA[j], s);
  return logistic(s - w[netA.hiddenNodesE]);
}

void plainPass(const Nets& nA) {
  for (const auto& x : nA.inputs) benchmark::DoNotOptimize(nA.plain.activity(x));
}

void fastPass(const Nets& nA) {
  for (const auto& x : nA.inputs) benchmark::DoNotOptimize(nA.fast.activity(x));
}

void exactPass(const Nets& nA) {
  static std::vector<float> hidden(256);
  for (const auto& x : nA.inputs) benchmark::DoNotOptimize(exactRecall(nA.fast, x, hidden));
}

template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 50; ++k) runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

template <void (*Pass)(const Nets&)>
void BM_Recall(benchmark::State& state) {
  const Nets& n = nets(static_cast<int32>(state.range(0)), static_cast<int32>(state.range(1)));
  for (auto _ : state) Pass(n);
  state.counters["eval/s"] =
      benchmark::Counter(double(kInputs) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ratio"] =
      medianSeconds([&n] { Pass(n); }) / medianSeconds([&n] { plainPass(n); });
}

// 40 jet similarities into 16 hidden nodes; 640 inputs into 64.
BENCHMARK_TEMPLATE(BM_Recall, plainPass)->Args({40, 16})->Args({640, 64});
BENCHMARK_TEMPLATE(BM_Recall, fastPass)->Args({40, 16})->Args({640, 64});
BENCHMARK_TEMPLATE(BM_Recall, exactPass)->Args({40, 16})->Args({640, 64});

}  // namespace

BENCHMARK_MAIN();
