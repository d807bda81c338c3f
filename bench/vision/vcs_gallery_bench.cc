// 1:N gallery search: probes per second of vcs_Exhaustive against galleries
// of N templates (32 floats each, compared by their dot product) for
// k = 1, 10 and 100 best matches, as a ratio to a brute-force flat search
// with the same similarity that scores the whole gallery into one array and
// then picks the k best (descending, lower position first on ties).
//
// The default runs N = 10^4 and 10^5 (a few seconds); --max 1000000 adds
// 10^6 (128 MB of templates).
//
//   vcs_gallery_bench [--max N] [--seed S]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/evc/evc_cue.h"
#include "vision/vcs/vcs_searchers.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 dims = 32;

float dot(const float* aA, const float* bA) {
  float sum = 0.0f;
  for (int32 i = 0; i < dims; ++i) sum += aA[i] * bA[i];
  return sum;
}

class VecCue : public evc_Cue {
 public:
  explicit VecCue(const float* valuesA) : valuesE(valuesA) {}
  const float* valuesE;
};

class VecGallery : public ebs_ObjectCollection {
 public:
  VecGallery(const std::vector<float>& valuesA, int64_t nA) {
    cuesE.reserve(static_cast<size_t>(nA));
    for (int64_t i = 0; i < nA; ++i) cuesE.emplace_back(valuesA.data() + i * dims);
  }
  const ebs_Object& elementObject(int32 indexA) const override { return cuesE[indexA]; }
  ebs_Object& elementObject(int32 indexA) override { return cuesE[indexA]; }
  int32 size() const override { return static_cast<int32>(cuesE.size()); }
  void setElement(int32, const ebs_Object&) override {}

 protected:
  bool holds(int32) const override { return true; }

 private:
  std::vector<VecCue> cuesE;
};

class DotRelator : public evc_Relator {
 public:
  ebs_ObjectPtr clone() const override {
    auto* copy = new DotRelator();
    copy->unref();
    return ebs_ObjectPtr(copy);
  }
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    return dot(static_cast<const VecCue&>(cue1A).valuesE,
               static_cast<const VecCue&>(cue2A).valuesE);
  }
};

// Scores every template, then the k best by a partial sort.
int32 flatSearch(const std::vector<float>& galleryA, int64_t nA, const float* probeA, int32 kA,
                 std::vector<float>& simsA, std::vector<int32>& orderA) {
  simsA.resize(static_cast<size_t>(nA));
  orderA.resize(static_cast<size_t>(nA));
  for (int64_t i = 0; i < nA; ++i) {
    simsA[i] = dot(probeA, galleryA.data() + i * dims);
    orderA[i] = static_cast<int32>(i);
  }
  const int32 k = static_cast<int32>(std::min<int64_t>(kA, nA));
  std::partial_sort(orderA.begin(), orderA.begin() + k, orderA.end(), [&](int32 a, int32 b) {
    return simsA[a] > simsA[b] || (simsA[a] == simsA[b] && a < b);
  });
  return k;
}

double secondsOf(const std::function<void()>& runA) {
  const auto start = std::chrono::steady_clock::now();
  runA();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t maxN = 100000;
  uint32_t seed = 61;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--max") == 0) {
      maxN = std::atoll(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--max N] [--seed S]\n", argv[0]);
      return 2;
    }
  }
  vision_initAllLibraries();
  std::mt19937 random(seed);
  std::normal_distribution<float> value(0.0f, 1.0f);
  constexpr int probes = 8;
  std::vector<float> probeValues(static_cast<size_t>(probes * dims));
  for (float& v : probeValues) v = value(random);

  std::printf("%10s %5s %14s %14s %7s\n", "N", "k", "probes/s", "flat probes/s", "ratio");
  for (int64_t n = 10000; n <= maxN; n *= 10) {
    std::vector<float> gallery(static_cast<size_t>(n * dims));
    for (float& v : gallery) v = value(random);
    const VecGallery cues(gallery, n);
    vcs_Exhaustive searcher;
    searcher.assign(cues, DotRelator());
    // Fewer probes on larger galleries keep each run near the same time.
    const int rounds = static_cast<int>(std::max<int64_t>(1, 400000 / n)) * probes;
    for (const int32 k : {1, 10, 100}) {
      ebs_IntArr idx;
      ebs_FloatArr sim;
      std::vector<float> sims;
      std::vector<int32> order;
      int64_t check = 0;
      const double searchSeconds = secondsOf([&] {
        for (int r = 0; r < rounds; ++r) {
          const VecCue probe(probeValues.data() + (r % probes) * dims);
          check += searcher.search(probe, k, idx, sim);
          check += idx[0];
        }
      });
      bool same = true;
      const double flatSeconds = secondsOf([&] {
        for (int r = 0; r < rounds; ++r) {
          const float* probe = probeValues.data() + (r % probes) * dims;
          check += flatSearch(gallery, n, probe, k, sims, order);
          check += order[0];
        }
      });
      // The last probe's lists must agree.
      const VecCue last(probeValues.data() + ((rounds - 1) % probes) * dims);
      const int32 got = searcher.search(last, k, idx, sim);
      flatSearch(gallery, n, last.valuesE, k, sims, order);
      for (int32 i = 0; i < got; ++i) same = same && idx[i] == order[i];
      const double searchRate = rounds / searchSeconds;
      const double flatRate = rounds / flatSeconds;
      std::printf("%10lld %5d %14.1f %14.1f %7.3f%s\n", static_cast<long long>(n), k, searchRate,
                  flatRate, searchRate / flatRate, same ? "" : "  (lists differ!)");
      if (!same || check == -1) return 1;
    }
  }
  return 0;
}
