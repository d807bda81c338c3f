// The threshold and distributed clusterers on synthetic face templates (128-d unit vectors in
// Gaussian clusters, one planted person each, compared by their dot product), against the
// sow-grow clusterer on the same data: wall time, the peak resident memory each run adds, relator
// calls and pairwise precision and recall, each also as a ratio to the sow-grow run. The
// threshold clusterer runs at several memory limits: rows beyond the limit are compared again
// whenever they are needed. The distributed clusterer runs its cache job at once, as one part.
//
// Every run is a child process of its own, so that its peak memory is its own. The default is
// 10000 templates; 100000 take much longer and leave out the smallest memory limits, whose
// recomputation is quadratic per step.
//
//   vcr_cluster_bench [--templates N] [--seed S]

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
#include "vision/evc/evc_clusterer.h"
#include "vision/evc/evc_cue.h"
#include "vision/vcr/vcr_clusterer.h"
#include "vision/vcr/vcr_distributed_clusterer.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vision_libraries.h"

namespace {

using namespace cluster_bench;

std::vector<int32> sowGrow(const Templates& templatesA, const DotRelator& relatorA) {
  vfr_SowGrowClusterer clusterer;
  ebs_IntArr ids = unassigned(templatesA.size());
  clusterer.createClusters(templatesA, relatorA, ids, threshold);
  return toVector(ids);
}

// Creates clusters through the caller's array; cluster ids are the out ids less one.
std::vector<int32> createWith(const evc_Clusterer& clustererA, const Templates& templatesA,
                              const DotRelator& relatorA) {
  const ebs_IntArr none = unassigned(templatesA.size());
  evc_CueInfoArr arr(templatesA, none);
  clustererA.createClusters(relatorA, threshold, arr);
  std::vector<int32> ids(static_cast<size_t>(arr.size()));
  for (int32 i = 0; i < arr.size(); ++i) ids[i] = static_cast<int32>(arr[i].outClusterIdE) - 1;
  return ids;
}

std::string limitName(int64 bytesA) {
  if (bytesA < 0) return "none";
  if (bytesA >= 1 << 20) return std::to_string(bytesA >> 20) + " MB";
  return std::to_string(bytesA >> 10) + " kB";
}

}  // namespace

int main(int argc, char** argv) {
  int32 count = 10000;
  uint32 seed = 60;
  if (!parseArgs(argc, argv, &count, &seed)) return 2;
  vision_initAllLibraries();
  const DataSet data = makeDataSet(count, seed);
  Templates templates;
  templates.cuesE.reserve(static_cast<size_t>(count));
  for (int32 i = 0; i < count; ++i)
    templates.cuesE.emplace_back(&data.vectors[static_cast<size_t>(i) * dims], 0);

  std::vector<Run> runs;
  runs.push_back(
      {"sow-grow create", [](const Templates& t, const DotRelator& r) { return sowGrow(t, r); }});
  std::vector<int64> limits = {-1, 64ll << 20, 4ll << 20};
  if (count <= 20000) {
    limits.push_back(256ll << 10);
    limits.push_back(16ll << 10);
  }
  for (const int64 limit : limits) {
    runs.push_back({"threshold create, limit " + limitName(limit),
                    [limit](const Templates& t, const DotRelator& r) {
                      vcr_Clusterer clusterer;
                      clusterer.setMemoryLimit(limit);
                      return createWith(clusterer, t, r);
                    }});
  }

  runs.push_back({"distributed create", [](const Templates& t, const DotRelator& r) {
                    vcr_DistributedClusterer clusterer;
                    return createWith(clusterer, t, r);
                  }});

  std::printf("%d templates of %d planted persons, %d-d, threshold %g\n", count, data.personCount,
              dims, threshold);
  std::printf("%-34s %9s %9s %13s %9s %7s | ratios to sow-grow: %s\n", "run", "wall s", "work MB",
              "relator calls", "precision", "recall", "time, MB, calls, P, R");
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
  return 0;
}
