// Time per face of the two landmark detectors on a 200 x 200 face crop: the
// refinement detector (five scan nodes, 13 x 13 search windows at stride 1)
// and the single-feature detector (a 64 x 64 face patch scanned from scale
// 0.5 to 8 in steps of 1.1 at stride 2). Their features are one-stage blob
// features of a 9 x 9 patch that read two box sums, the cost of a small
// rectangle stage. Each is reported with "warps", its time over the time of
// one filtered warp of the same crop (a 200 x 200 interpolating warp by a
// turned similarity), measured alongside.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/eim/eim_warp.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_local_detector.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vlf/vlf_single_local_detector.h"
#include "vision/vlf/vlf_test_face.h"

namespace {

constexpr int32 kSide = 200;
constexpr double kPi = 3.14159265358979323846;

// Landmarks of a 100 x 100 reference frame; the crop shows them twice as
// large, turned by 8 degrees.
const ets_Float2DVec kRef[5] = {{30, 30}, {70, 30}, {50, 50}, {35, 72}, {65, 72}};

ets_Float2DVec toCrop(const ets_Float2DVec& pA) {
  const double c = 2 * std::cos(8 * kPi / 180), s = 2 * std::sin(8 * kPi / 180);
  return ets_Float2DVec(static_cast<float>(c * pA.x - s * pA.y + 10),
                        static_cast<float>(s * pA.x + c * pA.y - 5));
}

const eim_ByteImage& crop() {
  static const eim_ByteImage image = [] {
    vision_initAllLibraries();
    std::vector<vlf_Blob> blobs;
    for (const ets_Float2DVec& p : kRef) {
      const ets_Float2DVec q = toCrop(p);
      blobs.push_back({q.x, q.y, 6});
    }
    return vlf_blobImage(kSide, kSide, blobs);
  }();
  return image;
}

egp_SpatialGraph inputGraph() {
  egp_SpatialGraph g;
  for (int32 i = 0; i < 5; ++i) {
    const ets_Float2DVec q = toCrop(kRef[i]);
    g.insertNode().id = i;
    g.node(i).pos = ets_Float3DVec(q.x + 2, q.y - 1, 0);
  }
  return g;
}

template <class Run>
double medianSeconds(Run runA, int repeatsA) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeatsA; ++k) runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   repeatsA);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

double oneWarpSeconds() {
  static const double seconds = [] {
    const double a = 10 * kPi / 180;
    const ets_Float2DAlt alt(
        ets_Float2DMat(static_cast<float>(std::cos(a)), static_cast<float>(-std::sin(a)),
                       static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a))),
        ets_Float2DVec(15, -12));
    eim_ByteImage out;
    ebs_ByteArr buffer;
    return medianSeconds(
        [&] { eim_filterWarp(out, crop(), alt, kSide, kSide, buffer, true, 2.0f); }, 200);
  }();
  return seconds;
}

vlf_LocalDetector refinementDetector() {
  vlf_LocalDetector d;
  d.patchSizeE = vlf_PatchSize(9, 9);
  d.scanWidthE = 12;
  d.scanHeightE = 12;
  egp_SpatialGraph ref;
  ebs_ObjectArr* features = vlf_hold(d.featureArrE, new ebs_ObjectArr);
  features->size(5);
  for (int32 i = 0; i < 5; ++i) {
    ref.insertNode().id = i;
    ref.node(i).pos = ets_Float3DVec(kRef[i].x, kRef[i].y, 0);
    d.scanNodeClusterE.append(kRef[i]);
    d.scanNodeNamesE.append(ebs_String("n"));
    vlf_hold((*features)[i], new vlf_BlobFeature(9, 3, 20));
  }
  d.refGraphE = ref;
  d.specsE = vlf_Specs();
  return d;
}

vlf_SingleLocalDetector singleDetector() {
  vlf_SingleLocalDetector d;
  ebs_ObjectRef ref;
  egp_SpatialGraph refGraph;
  for (int32 i = 0; i < 5; ++i) {
    refGraph.insertNode().id = i;
    refGraph.node(i).pos = ets_Float3DVec(kRef[i].x, kRef[i].y, 0);
  }
  ref = refGraph;
  vlf_PatchImageTrafo trafo(ref, false, 64, 64, vde_RefDistance(0, 1, 30), ets_Float2DVec(0, 0));
  trafo.depthFitE = false;
  d.imageTrafoE = trafo;
  vlf_hold(d.featureE, new vlf_BlobFeature(9, 3, 20));
  d.minScaleE = 0.5f;
  d.maxScaleE = 8;
  d.scaleStepE = 1.1f;
  d.strideE = 2;
  d.refGraphE = vlf_graphOf({{7, {4, 4, 0}}});
  return d;
}

template <class Detector>
void runPerFace(benchmark::State& stateA, const Detector& detectorA) {
  const egp_SpatialGraph input = inputGraph();
  egp_SpatialGraph out;
  for (auto _ : stateA) benchmark::DoNotOptimize(detectorA.process(crop(), input, out));
  const double face = medianSeconds([&] { detectorA.process(crop(), input, out); }, 20);
  stateA.counters["warps"] = face / oneWarpSeconds();
  stateA.counters["repeat_allocs"] =
      static_cast<double>(bench_allocationsOf([&] { detectorA.process(crop(), input, out); }));
}

void BM_OneFilteredWarp(benchmark::State& state) {
  const ets_Float2DAlt alt(ets_Float2DMat(0.98f, -0.17f, 0.17f, 0.98f), ets_Float2DVec(15, -12));
  eim_ByteImage out;
  ebs_ByteArr buffer;
  for (auto _ : state) {
    eim_filterWarp(out, crop(), alt, kSide, kSide, buffer, true, 2.0f);
    benchmark::DoNotOptimize(out.pixels());
  }
}
BENCHMARK(BM_OneFilteredWarp)->Unit(benchmark::kMicrosecond);

void BM_RefinementDetectorPerFace(benchmark::State& state) {
  runPerFace(state, refinementDetector());
}
BENCHMARK(BM_RefinementDetectorPerFace)->Unit(benchmark::kMicrosecond);

void BM_SingleFeatureDetectorPerFace(benchmark::State& state) {
  runPerFace(state, singleDetector());
}
BENCHMARK(BM_SingleFeatureDetectorPerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
