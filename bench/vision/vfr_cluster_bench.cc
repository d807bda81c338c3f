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

#include "bench/vision/cluster_bench_data.h"
#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/evc/evc_cue.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"
#include "vision/vision_libraries.h"

namespace {

using namespace cluster_bench;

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
  if (!parseArgs(argc, argv, &count, &seed)) return 2;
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
