// Face template comparison of Gabor jets: the compact relator on two
// templates of 48 jets of 40 coefficients (5 levels, 8 directions), in the
// magnitude and the displacement form, on compact arrays, on reduced arrays
// (6 + 6 bits, unpacked per comparison) and on their exports, against the
// float jet similarities of the same jets (magnitude dot product and the
// float displacement estimate). Each reports comparisons per second and
// "ratio", its time over the time of the float form of the same kind,
// measured alongside.
//
//   build/bench/vision/egc_compact_jet_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_compact_relator.h"
#include "vision/egc/egc_library.h"

namespace {

constexpr int32 kJets = 48;
constexpr int kPairs = 16;

struct Gallery {
  std::vector<egc_APhHomCueArr> jets;
  std::vector<egc_APhCompactCueArr> compact;
  std::vector<egc_APhReducedCueArr> reduced;
  std::vector<std::vector<uint32>> exports;
};

const Gallery& gallery() {
  static const Gallery made = [] {
    egc_init();
    egc_GaborParam param;
    param.init(5, 8, 1.5707963, 0.70710678, 6.2831853, 2.0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> magnitude(0.05f, 1.0f);
    std::uniform_int_distribution<int> phase(0, 65535);
    Gallery g;
    for (int i = 0; i < kPairs; ++i) {
      egc_APhHomCueArr arr;
      arr.init(kJets, param);
      for (int32 k = 0; k < arr.dataE.size(); ++k) {
        arr.dataE[k] = ebs_AbsPhase(magnitude(rng), ebs_Phase(static_cast<uint16>(phase(rng))));
      }
      for (int32 j = 0; j < kJets; ++j) {
        egc_APhCue jet = dynamic_cast<const egc_APhCue&>(arr.cue(j));
        jet.normalize();
        arr.cue(j, jet);
      }
      egc_APhCompactCueArr compact;
      compact = arr;
      egc_APhReducedCueArr reduced;
      reduced.absBitsE = 6;
      reduced.phsBitsE = 6;
      reduced = compact;
      std::vector<uint32> words(compact.exportSize());
      compact.exportArr(words.data(), static_cast<int32>(words.size()));
      g.jets.push_back(arr);
      g.compact.push_back(compact);
      g.reduced.push_back(reduced);
      g.exports.push_back(words);
    }
    return g;
  }();
  return made;
}

// Each entry against the next, jet by jet, in float.
void floatPass(bool dispA) {
  const Gallery& g = gallery();
  for (int i = 0; i < kPairs; ++i) {
    const egc_APhHomCueArr& a = g.jets[i];
    const egc_APhHomCueArr& b = g.jets[(i + 1) % kPairs];
    float sum = 0;
    for (int32 j = 0; j < kJets; ++j) {
      const egc_APhCue& jet = dynamic_cast<const egc_APhCue&>(a.cue(j));
      ets_Float2DVec d;
      sum += dispA ? jet.disp(b.cue(j), d) : jet.sim(b.cue(j));
    }
    benchmark::DoNotOptimize(sum);
  }
}

enum Form { kCompact, kReduced, kExported };

void relatorPass(const egc_APhCompactCueArrRelator& relatorA, Form formA) {
  const Gallery& g = gallery();
  for (int i = 0; i < kPairs; ++i) {
    const int k = (i + 1) % kPairs;
    if (formA == kCompact) {
      benchmark::DoNotOptimize(relatorA.sim(g.compact[i], g.compact[k]));
    } else if (formA == kReduced) {
      benchmark::DoNotOptimize(relatorA.sim(g.reduced[i], g.reduced[k]));
    } else {
      benchmark::DoNotOptimize(
          relatorA.sim(g.exports[i].data(), static_cast<int32>(g.exports[i].size()),
                       g.exports[k].data(), static_cast<int32>(g.exports[k].size())));
    }
  }
}

template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 5; ++k) runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

void report(benchmark::State& stateA, double secondsA, bool dispA) {
  stateA.counters["cmp/s"] =
      benchmark::Counter(double(kPairs) * double(stateA.iterations()), benchmark::Counter::kIsRate);
  stateA.counters["ratio"] = secondsA / medianSeconds([dispA] { floatPass(dispA); });
}

// Arg 0: magnitude form, 1: displacement form.
void BM_FloatJets(benchmark::State& state) {
  const bool disp = state.range(0) != 0;
  for (auto _ : state) floatPass(disp);
  report(state, medianSeconds([disp] { floatPass(disp); }), disp);
}
BENCHMARK(BM_FloatJets)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CompactRelator(benchmark::State& state) {
  const bool disp = state.range(0) != 0;
  const Form form = static_cast<Form>(state.range(1));
  egc_APhCompactCueArrRelator relator;
  relator.useDispSimE = disp;
  for (auto _ : state) relatorPass(relator, form);
  report(state, medianSeconds([&] { relatorPass(relator, form); }), disp);
}
BENCHMARK(BM_CompactRelator)
    ->ArgsProduct({{0, 1}, {kCompact, kReduced, kExported}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
