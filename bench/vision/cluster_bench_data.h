// The synthetic face templates and the measurement frame the clustering
// benchmarks share: 128-d unit vectors in Gaussian clusters (one planted
// person each) compared by a dot product, pairwise precision and recall
// against the planted persons, and runs in child processes of their own so
// that each reports the peak memory it added.
#ifndef BENCH_VISION_CLUSTER_BENCH_DATA_H_
#define BENCH_VISION_CLUSTER_BENCH_DATA_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/evc/evc_cue.h"

namespace cluster_bench {

constexpr int32 dims = 128;
constexpr float threshold = 0.7f;

// A template: its vector lives in the data set.
class VecCue : public evc_Cue {
 public:
  VecCue(const float* vecA, uint32 stampA) : vecE(vecA), stampE(stampA) {}
  const float* vecE;
  uint32 stampE;
};

class Templates : public ebs_ObjectCollection {
 public:
  const ebs_Object& elementObject(int32 indexA) const override { return cuesE[indexA]; }
  ebs_Object& elementObject(int32 indexA) override { return cuesE[indexA]; }
  int32 size() const override { return static_cast<int32>(cuesE.size()); }
  void setElement(int32, const ebs_Object&) override {}
  std::vector<VecCue> cuesE;

 protected:
  bool holds(int32) const override { return true; }
};

// The plain dot product, eight partial sums wide, and the picture stamp.
class DotRelator : public evc_Relator {
 public:
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    ++callsE;
    return dot(static_cast<const VecCue&>(cue1A).vecE, static_cast<const VecCue&>(cue2A).vecE);
  }
  uint32 imageStamp(const evc_Cue& cueA) const override {
    return static_cast<const VecCue&>(cueA).stampE;
  }
  static float dot(const float* aA, const float* bA) {
    float part[8] = {};
    for (int32 i = 0; i < dims; i += 8) {
      for (int32 k = 0; k < 8; ++k) part[k] += aA[i + k] * bA[i + k];
    }
    return ((part[0] + part[1]) + (part[2] + part[3])) +
           ((part[4] + part[5]) + (part[6] + part[7]));
  }
  mutable int64 callsE = 0;
};

// Reads "--templates N" and "--seed S" (both optional); false after a usage
// message when an argument is unknown or fewer than 10 templates are asked.
inline bool parseArgs(int argc, char** argv, int32* countA, uint32* seedA) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--templates") == 0 && i + 1 < argc) {
      *countA = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      *seedA = static_cast<uint32>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--templates N] [--seed S]\n", argv[0]);
      return false;
    }
  }
  if (*countA < 10) {
    std::fprintf(stderr, "at least 10 templates\n");
    return false;
  }
  return true;
}

struct DataSet {
  std::vector<float> vectors;
  std::vector<int32> persons;
  int32 personCount = 0;
};

inline void normalise(float* vA) {
  double norm = 0.0;
  for (int32 i = 0; i < dims; ++i) norm += static_cast<double>(vA[i]) * vA[i];
  const float scale = static_cast<float>(1.0 / std::sqrt(norm));
  for (int32 i = 0; i < dims; ++i) vA[i] *= scale;
}

// Person centres uniform on the sphere, except that every third person or
// so is a relative of the one before: its centre lies near that one's, so
// that some of their templates pass the threshold across persons. A
// template is its centre plus Gaussian noise of norm about sigma,
// normalised; the expected similarity of two templates of one person is
// about 1 / (1 + sigma^2), 0.64 to 0.89 for the spreads drawn here, so some
// persons straddle the threshold.
inline DataSet makeDataSet(int32 countA, uint32 seedA) {
  std::mt19937_64 random(seedA);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::uniform_int_distribution<int32> size(2, 18);
  std::uniform_real_distribution<float> spread(0.35f, 0.75f);
  std::uniform_real_distribution<float> kinship(0.3f, 0.8f);
  std::bernoulli_distribution related(0.3);
  const float perDim = 1.0f / std::sqrt(static_cast<float>(dims));
  DataSet data;
  data.vectors.resize(static_cast<size_t>(countA) * dims);
  std::vector<float> centre(dims);
  int32 filled = 0;
  while (filled < countA) {
    if (data.personCount > 0 && related(random)) {
      const float distance = kinship(random) * perDim;
      for (float& c : centre) c += distance * gauss(random);
    } else {
      for (float& c : centre) c = gauss(random);
    }
    normalise(centre.data());
    const float sigma = spread(random) * perDim;
    const int32 members = std::min(size(random), countA - filled);
    for (int32 m = 0; m < members; ++m, ++filled) {
      float* v = &data.vectors[static_cast<size_t>(filled) * dims];
      for (int32 i = 0; i < dims; ++i) v[i] = centre[i] + sigma * gauss(random);
      normalise(v);
      data.persons.push_back(data.personCount);
    }
    ++data.personCount;
  }
  // Templates arrive in no order of persons.
  std::vector<int32> order(static_cast<size_t>(countA));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  DataSet shuffled;
  shuffled.personCount = data.personCount;
  shuffled.vectors.resize(data.vectors.size());
  for (int32 k = 0; k < countA; ++k) {
    std::copy_n(&data.vectors[static_cast<size_t>(order[k]) * dims], dims,
                &shuffled.vectors[static_cast<size_t>(k) * dims]);
    shuffled.persons.push_back(data.persons[order[k]]);
  }
  return shuffled;
}

// Pairs in one found cluster that are one person, against all pairs found
// and all pairs planted; an unclustered template pairs with nobody.
struct Quality {
  double precision;
  double recall;
};

inline Quality pairwiseQuality(const std::vector<int32>& foundA,
                               const std::vector<int32>& plantedA) {
  const auto pairs = [](int64 nA) { return nA * (nA - 1) / 2; };
  std::unordered_map<int64, int64> cells;
  std::unordered_map<int32, int64> found;
  std::unordered_map<int32, int64> planted;
  for (size_t i = 0; i < foundA.size(); ++i) {
    ++planted[plantedA[i]];
    if (foundA[i] < 0) continue;
    ++found[foundA[i]];
    ++cells[(static_cast<int64>(foundA[i]) << 32) | static_cast<uint32>(plantedA[i])];
  }
  int64 together = 0, foundPairs = 0, plantedPairs = 0;
  for (const auto& cell : cells) together += pairs(cell.second);
  for (const auto& f : found) foundPairs += pairs(f.second);
  for (const auto& p : planted) plantedPairs += pairs(p.second);
  return {foundPairs > 0 ? static_cast<double>(together) / foundPairs : 1.0,
          plantedPairs > 0 ? static_cast<double>(together) / plantedPairs : 1.0};
}

inline std::vector<int32> toVector(const ebs_IntArr& arrA) {
  std::vector<int32> v(static_cast<size_t>(arrA.size()));
  for (int32 i = 0; i < arrA.size(); ++i) v[i] = arrA[i];
  return v;
}

inline ebs_IntArr unassigned(int32 nA) {
  ebs_IntArr ids;
  ids.size(nA);
  ids.fill(-1);
  return ids;
}

struct Run {
  std::string name;
  // Cluster ids of every template.
  std::function<std::vector<int32>(const Templates&, const DotRelator&)> cluster;
};

struct Result {
  double seconds;
  double workMb;
  int64 calls;
  double precision;
  double recall;
  bool ok;
};

inline long statusKb(const char* keyA) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t keyLength = std::strlen(keyA);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, keyA, keyLength) == 0) value = std::atol(line + keyLength);
  }
  std::fclose(f);
  return value;
}

// Resets the peak resident size to the current one; false where the
// kernel does not allow it.
inline bool resetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Runs runA in a child process and hands its figures back through a pipe.
inline Result measure(const Run& runA, const Templates& templatesA,
                      const std::vector<int32>& plantedA) {
  int fds[2];
  if (pipe(fds) != 0) return {0, 0, 0, 0, 0, false};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const bool peakReset = resetPeak();
    const long startKb = statusKb("VmHWM:");
    DotRelator relator;
    const auto start = std::chrono::steady_clock::now();
    const std::vector<int32> ids = runA.cluster(templatesA, relator);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peakKb = statusKb("VmHWM:");
    if (!peakReset) {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      peakKb = usage.ru_maxrss;
    }
    const Quality quality = pairwiseQuality(ids, plantedA);
    const Result result{seconds,        static_cast<double>(peakKb - startKb) / 1024.0,
                        relator.callsE, quality.precision,
                        quality.recall, true};
    const bool written = write(fds[1], &result, sizeof result) == sizeof result;
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  Result result{0, 0, 0, 0, 0, false};
  const bool read = child > 0 && ::read(fds[0], &result, sizeof result) == sizeof result;
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  result.ok = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace cluster_bench

#endif  // BENCH_VISION_CLUSTER_BENCH_DATA_H_
