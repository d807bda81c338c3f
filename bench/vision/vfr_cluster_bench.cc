// Face-template clustering on synthetic templates: 128-d unit vectors in
// Gaussian clusters (one planted person each, 2 to 18 templates, each
// person with a spread of its own) compared by their dot product. The
// sow-grow clusterer runs at the default pairs caps and at smaller ones,
// the stamp clusterer with three faces per picture, and assignment of the
// last tenth of the templates to the clusters of the rest. Each run reports
// its wall time, the peak resident memory it added, its relator calls and
// its pairwise precision and recall against the planted persons, all also
// as ratios to a baseline that joins every pair above the threshold into
// connected components.
//
// Every run is a child process of its own, so that its peak memory is its
// own. The default is 10000 templates, a few seconds per run; 100000 take
// minutes, mostly for the baseline's five billion pairs.
//
//   vfr_cluster_bench [--templates N] [--seed S]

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
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"
#include "vision/vision_libraries.h"

namespace {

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

struct DataSet {
  std::vector<float> vectors;
  std::vector<int32> persons;
  int32 personCount = 0;
};

void normalise(float* vA) {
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
DataSet makeDataSet(int32 countA, uint32 seedA) {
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

// Three templates per picture, taken in a shuffled order, so that a picture
// rarely shows one person twice.
std::vector<uint32> pictureStamps(int32 countA, uint32 seedA) {
  std::vector<int32> order(static_cast<size_t>(countA));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937_64(seedA + 1));
  std::vector<uint32> stamps(static_cast<size_t>(countA));
  for (int32 k = 0; k < countA; ++k) stamps[order[k]] = static_cast<uint32>(k / 3 + 1);
  return stamps;
}

// Pairs in one found cluster that are one person, against all pairs found
// and all pairs planted; an unclustered template pairs with nobody.
struct Quality {
  double precision;
  double recall;
};

Quality pairwiseQuality(const std::vector<int32>& foundA, const std::vector<int32>& plantedA) {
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

// Every pair above the threshold joins its two templates.
std::vector<int32> connectedComponents(const Templates& templatesA, const DotRelator& relatorA) {
  const int32 n = templatesA.size();
  std::vector<int32> parent(static_cast<size_t>(n));
  std::iota(parent.begin(), parent.end(), 0);
  const std::function<int32(int32)> root = [&](int32 iA) {
    while (parent[iA] != iA) iA = parent[iA] = parent[parent[iA]];
    return iA;
  };
  for (int32 i = 0; i < n; ++i) {
    for (int32 j = i + 1; j < n; ++j) {
      if (relatorA.sim(templatesA.cuesE[i], templatesA.cuesE[j]) > threshold) {
        const int32 a = root(i);
        const int32 b = root(j);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<int32> ids(static_cast<size_t>(n));
  for (int32 i = 0; i < n; ++i) ids[i] = root(i);
  return ids;
}

std::vector<int32> toVector(const ebs_IntArr& arrA) {
  std::vector<int32> v(static_cast<size_t>(arrA.size()));
  for (int32 i = 0; i < arrA.size(); ++i) v[i] = arrA[i];
  return v;
}

ebs_IntArr unassigned(int32 nA) {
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

long statusKb(const char* keyA) {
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
bool resetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// Runs runA in a child process and hands its figures back through a pipe.
Result measure(const Run& runA, const Templates& templatesA, const std::vector<int32>& plantedA) {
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

std::vector<int32> createWith(int32 capA, const Templates& templatesA, const DotRelator& relatorA) {
  vfr_SowGrowClusterer clusterer;
  clusterer.createClustersPairsCapE = capA;
  ebs_IntArr ids = unassigned(templatesA.size());
  clusterer.createClusters(templatesA, relatorA, ids, threshold);
  return toVector(ids);
}

// The first nine tenths clustered at the default cap, the rest assigned.
std::vector<int32> assignWith(int32 capA, const Templates& templatesA, const DotRelator& relatorA) {
  const int32 n = templatesA.size();
  const int32 known = n - n / 10;
  Templates first;
  first.cuesE.assign(templatesA.cuesE.begin(), templatesA.cuesE.begin() + known);
  vfr_SowGrowClusterer clusterer;
  clusterer.assignClustersPairsCapE = capA;
  ebs_IntArr firstIds = unassigned(known);
  clusterer.createClusters(first, relatorA, firstIds, threshold);
  ebs_IntArr ids = unassigned(n);
  for (int32 i = 0; i < known; ++i) ids[i] = firstIds[i];
  clusterer.assignClusters(templatesA, relatorA, ids, threshold);
  return toVector(ids);
}

// The relator calls of assigning uA new templates to aA clustered ones in
// batches sized by the pairs cap, as the clusterer cuts them.
double assignCalls(int64 aA, int64 uA, int32 capA) {
  const auto pairs = [](double nA) { return nA * (nA - 1) / 2; };
  const int64 q = capA < 0
                      ? uA
                      : static_cast<int64>(std::sqrt(static_cast<double>(aA) * aA / 4.0 + capA) -
                                           static_cast<double>(aA) / 2.0);
  if (q <= 0) return 0;
  if (uA <= q) return pairs(static_cast<double>(aA + uA));
  const int64 batches = (uA + q - 1) / q;
  const int64 per = uA / batches;
  return static_cast<double>(batches - 1) * pairs(static_cast<double>(aA + per)) +
         pairs(static_cast<double>(aA + uA - (batches - 1) * per));
}

std::string capName(int32 capA) { return capA < 0 ? "none" : std::to_string(capA); }

}  // namespace

int main(int argc, char** argv) {
  int32 count = 10000;
  uint32 seed = 59;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--templates") == 0 && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = static_cast<uint32>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: %s [--templates N] [--seed S]\n", argv[0]);
      return 2;
    }
  }
  if (count < 10) {
    std::fprintf(stderr, "at least 10 templates\n");
    return 2;
  }
  vision_initAllLibraries();
  const DataSet data = makeDataSet(count, seed);
  const std::vector<uint32> stamps = pictureStamps(count, seed);
  Templates templates;
  templates.cuesE.reserve(static_cast<size_t>(count));
  for (int32 i = 0; i < count; ++i)
    templates.cuesE.emplace_back(&data.vectors[static_cast<size_t>(i) * dims], 0);
  Templates stamped = templates;
  for (int32 i = 0; i < count; ++i) stamped.cuesE[i].stampE = stamps[i];

  std::vector<Run> runs;
  runs.push_back({"connected components", [](const Templates& t, const DotRelator& r) {
                    return connectedComponents(t, r);
                  }});
  for (const int32 cap : {25000000, 4000000, 1000000, 250000}) {
    runs.push_back(
        {"sow-grow create, cap " + capName(cap),
         [cap](const Templates& t, const DotRelator& r) { return createWith(cap, t, r); }});
  }
  if (count <= 20000) {
    runs.push_back({"sow-grow create, cap none",
                    [](const Templates& t, const DotRelator& r) { return createWith(-1, t, r); }});
  }
  runs.push_back({"stamp create, cap 25000000", [&stamped](const Templates&, const DotRelator& r) {
                    vfr_SowGrowStampClusterer clusterer;
                    ebs_IntArr ids = unassigned(stamped.size());
                    clusterer.createClusters(stamped, r, ids, threshold);
                    return toVector(ids);
                  }});
  // Every assignment batch compares all clustered templates again, so
  // assignment to a large collection is left out and only its cost shown.
  const bool assignRuns = count <= 20000;
  for (const int32 cap : {25000000, 1000000}) {
    if (!assignRuns) break;
    runs.push_back(
        {"create 90% + assign, cap " + capName(cap),
         [cap](const Templates& t, const DotRelator& r) { return assignWith(cap, t, r); }});
  }

  std::printf("%d templates of %d planted persons, %d-d, threshold %g\n", count, data.personCount,
              dims, threshold);
  std::printf("%-34s %9s %9s %13s %9s %7s | ratios to the baseline: %s\n", "run", "wall s",
              "work MB", "relator calls", "precision", "recall", "time, MB, calls, P, R");
  Result baseline{};
  for (size_t k = 0; k < runs.size(); ++k) {
    const Result r = measure(runs[k], templates, data.persons);
    if (!r.ok) {
      std::printf("%-34s failed\n", runs[k].name.c_str());
      if (k == 0) return 1;
      continue;
    }
    if (k == 0) baseline = r;
    const auto ratio = [](double aA, double bA) { return bA != 0.0 ? aA / bA : 0.0; };
    std::printf("%-34s %9.2f %9.1f %13lld %9.4f %7.4f | %.3f %.2f %.3f %.3f %.3f\n",
                runs[k].name.c_str(), r.seconds, r.workMb, static_cast<long long>(r.calls),
                r.precision, r.recall, ratio(r.seconds, baseline.seconds),
                ratio(r.workMb, baseline.workMb),
                ratio(static_cast<double>(r.calls), static_cast<double>(baseline.calls)),
                ratio(r.precision, baseline.precision), ratio(r.recall, baseline.recall));
    std::fflush(stdout);
  }
  if (!assignRuns) {
    for (const int32 cap : {25000000, 1000000}) {
      std::printf("assigning the last tenth at cap %s, not run: %.3g relator calls\n",
                  capName(cap).c_str(), assignCalls(count - count / 10, count / 10, cap));
    }
  }
  return 0;
}
