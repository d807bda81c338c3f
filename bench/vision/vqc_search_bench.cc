// 1:N search over quantized 4-bit templates held in memory: one probe
// against N gallery templates of 512 values (64 data words, all of them
// compared in groups), through the relator's raw similarity without stage
// thresholds and with three of them, whose checks fall after words 8, 16
// and 32. A tenth of the gallery are noisy copies of the probe, the rest
// random, so that the early checks reject most comparisons. Each run
// reports comparisons per second, as a ratio to a plain nibble dot product
// over all 64 words, and, with thresholds, the share of comparisons
// rejected at each stage.
//
// The default runs N = 10^4 and 10^5 (a few seconds); --max 1000000 adds
// 10^6 (256 MB of templates).
//
//   vqc_search_bench [--max N] [--seed S]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/vision_libraries.h"
#include "vision/vqc/vqc_relators.h"

namespace {

constexpr int32 values = 512;
constexpr int32 words = values / 8;

// A relator of unit weights, every word in a group, and the given stage
// thresholds.
vqc_Relator relator(const std::vector<float>& thresholdsA) {
  ebs_ObjectSet set;
  ebs_FloatArr w;
  w.size(values);
  for (int32 i = 0; i < values; ++i) w[i] = 1.0f;
  set.set(0, w);
  set.set(1, ebs_IntObj(4));
  vqc_Relator r;
  r.dataE = set;
  r.groupFractionE = 1.0f;
  r.simFactorE = 1.0f;
  r.trmThrArrE.size(static_cast<int32>(thresholdsA.size()));
  for (size_t i = 0; i < thresholdsA.size(); ++i) {
    r.trmThrArrE[static_cast<int32>(i)] = thresholdsA[i];
  }
  r.init();
  return r;
}

// The plain correlation of the centred nibbles, all words.
int32 nibbleDot(const uint32* aA, const uint32* bA) {
  int32 sum = 0;
  for (int32 w = 0; w < words; ++w) {
    const uint32 x = aA[w];
    const uint32 y = bA[w];
    for (int32 j = 0; j < 8; ++j) {
      const int32 a = static_cast<int32>((x >> (4 * j)) & 15u);
      const int32 e = static_cast<int32>((y >> (4 * j)) & 15u);
      sum += (2 * a - 15) * (2 * e - 15);
    }
  }
  return sum;
}

double secondsOf(const std::function<void()>& runA) {
  const auto start = std::chrono::steady_clock::now();
  runA();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t maxN = 100000;
  uint32_t seed = 55;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--max") == 0) maxN = atoll(argv[i + 1]);
    if (strcmp(argv[i], "--seed") == 0) seed = static_cast<uint32_t>(atoll(argv[i + 1]));
  }
  vision_initAllLibraries();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> anyWord;
  std::uniform_int_distribution<int> nibble(0, 15);
  std::uniform_int_distribution<int> noise(-2, 2);

  std::vector<uint32> probe(words);
  for (uint32& w : probe) w = anyWord(rng);
  // A random pair correlates around 0 with a spread of about 240 times the
  // root of the word count; a noisy copy of the probe scores about 600 per
  // word. The thresholds lie 0, 1 and 2 spreads above 0.
  const vqc_Relator plain = relator({});
  const vqc_Relator staged = relator({0.0f, 960.0f, 2720.0f});
  printf("relator: %d data words, %d with single weights, stages after words 8, 16, 32\n",
         staged.dataWords(), staged.individualWords());
  printf("%9s %14s %14s %14s %8s %8s %8s %8s %8s\n", "N", "plain dot/s", "relator/s", "staged/s",
         "rel/dot", "stg/dot", "stage1", "stage2", "stage3");

  for (int64_t n = 10000; n <= maxN; n *= 10) {
    std::vector<uint32> gallery(static_cast<size_t>(n) * words);
    for (int64_t t = 0; t < n; ++t) {
      uint32* tw = &gallery[static_cast<size_t>(t) * words];
      const bool mate = t % 10 == 0;
      for (int32 w = 0; w < words; ++w) {
        if (!mate) {
          tw[w] = anyWord(rng);
          continue;
        }
        uint32 word = 0;
        for (int32 j = 0; j < 8; ++j) {
          int v = static_cast<int>((probe[w] >> (4 * j)) & 15u) + noise(rng);
          v = v < 0 ? 0 : (v > 15 ? 15 : v);
          word |= static_cast<uint32>(v) << (4 * j);
        }
        tw[w] = word;
      }
    }
    volatile double sink = 0;
    const double dotSeconds = secondsOf([&] {
      int64_t s = 0;
      for (int64_t t = 0; t < n; ++t) s += nibbleDot(probe.data(), &gallery[t * words]);
      sink = static_cast<double>(s);
    });
    const double plainSeconds = secondsOf([&] {
      double s = 0;
      for (int64_t t = 0; t < n; ++t) s += plain.rawSimWords(probe.data(), &gallery[t * words]);
      sink = s;
    });
    int64_t rejected[4] = {};
    const double stagedSeconds = secondsOf([&] {
      double s = 0;
      for (int64_t t = 0; t < n; ++t) {
        int32 passed = 0;
        s += staged.rawSimWords(probe.data(), &gallery[t * words], &passed);
        ++rejected[passed];
      }
      sink = s;
    });
    (void)sink;
    const double dotRate = n / dotSeconds;
    const double plainRate = n / plainSeconds;
    const double stagedRate = n / stagedSeconds;
    printf("%9lld %14.0f %14.0f %14.0f %8.2f %8.2f %7.1f%% %7.1f%% %7.1f%%\n",
           static_cast<long long>(n), dotRate, plainRate, stagedRate, plainRate / dotRate,
           stagedRate / dotRate, 100.0 * rejected[0] / n, 100.0 * rejected[1] / n,
           100.0 * rejected[2] / n);
  }
  return 0;
}
