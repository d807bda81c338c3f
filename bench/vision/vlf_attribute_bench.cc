// Time per face of the attribute classifiers on a 128 x 128 face crop: the
// binary patch classifier (one feature on a 5 x 5 grid), the two-sided
// binary classifier (two features on that grid) and the multi-class
// classifier (four features, one per class, and a class-value regression
// map). Each normalises the face with a face-patch transform into a 12 x 12
// patch plus a border of 2 and evaluates one-stage rectangle features
// there. Each is reported with "trafos", its time over the time of one
// face-patch transform of the same crop into the same patch, measured
// alongside: what the classifiers add to the transform they cannot avoid.
// "repeat_allocs" counts the heap allocations of one more face: the
// transform, the classifiers and the gender features keep their work images,
// tables and buffers between calls.
//
// The gender features are timed the same way on the same crop, aligned by
// the eyes and the mouth: the Gabor grid feature (8 x 8 kernels on a 4 x 4
// grid, a 32 x 32 jet patch), the log-loss feature (ten locations) and the
// rectangle feature (a 28 x 28 patch on the scanner).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/vgc/vgc_gabor_features.h"
#include "vision/vgc/vgc_rect_feature.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_bin_classifier.h"
#include "vision/vlf/vlf_multi_classifier.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vlf/vlf_test_face.h"
#include "vision/vlf/vlf_test_models.h"
#include "vision/vop/vop_scalar_ops.h"
#include "vision/vpf/vpf_patch_feature.h"

namespace {

constexpr int32 kSide = 128;
constexpr int32 kPatch = 12;
constexpr int32 kBorder = 2;

// A grey crop with a bright square between the eyes at (52, 60) and
// (76, 60), so that the features pass on part of the grid.
const eim_ByteImage& crop() {
  static const eim_ByteImage image = [] {
    std::vector<vlf_Blob> blobs = {{52, 60, 4}, {76, 60, 4}};
    eim_ByteImage face = vlf_blobImage(kSide, kSide, blobs);
    for (int32 y = 58; y < 70; ++y) {
      for (int32 x = 58; x < 70; ++x) face.pixels()[y * kSide + x] = 230;
    }
    return face;
  }();
  return image;
}

egp_SpatialGraph eyes() { return vlf_graphOf({{0, {52, 60, 0}}, {1, {76, 60, 0}}}); }

// The patch transform of every classifier: eyes 8 apart in a 16 x 16 patch.
vlf_PatchImageTrafo patchTrafo() {
  ebs_ObjectRef ref;
  ref = vlf_graphOf({{0, {-4, 0, 0}}, {1, {4, 0, 0}}});
  const int32 side = kPatch + 2 * kBorder;
  vlf_PatchImageTrafo trafo(ref, false, side, side, vde_RefDistance(0, 1, 8), ets_Float2DVec(0, 0));
  trafo.depthFitE = false;
  return trafo;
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

double oneTrafoSeconds() {
  static const double seconds = [] {
    const vlf_PatchImageTrafo trafo = patchTrafo();
    const egp_SpatialGraph graph = eyes();
    eim_ByteImage patch;
    return medianSeconds([&] { trafo.process(crop(), graph, patch); }, 2000);
  }();
  return seconds;
}

vlf_BinClassifier binClassifier() {
  vlf_BinClassifier c;
  c.tag() = "smile";
  c.patchSizeE = vlf_PatchSize(kPatch, kPatch);
  c.borderE = kBorder;
  c.patchTrafoE = patchTrafo();
  c.featureE = vlf_squareFeature();
  c.stageBaseE = 0.5f;
  c.confOperatorE = vop_LogitSclOp(20.0f, -1.0f, 0.0f, 1.0f);
  return c;
}

vlf_BinSymClassifier binSymClassifier() {
  vlf_BinSymClassifier c;
  c.tagE = "glasses";
  c.patchSizeE = vlf_PatchSize(kPatch, kPatch);
  c.borderE = kBorder;
  c.patchTrafoE = patchTrafo();
  c.posFeatureE = vlf_squareFeature();
  c.negFeatureE = vlf_squareFeature();
  c.stageBaseE = 0.5f;
  c.confOperatorE = vop_LogitSclOp(20.0f, 0.0f, 0.0f, 1.0f);
  return c;
}

vlf_MultiClassifier multiClassifier() {
  vlf_MultiClassifier c;
  c.patchSizeE = vlf_PatchSize(kPatch, kPatch);
  c.borderE = kBorder;
  c.patchTrafoE = patchTrafo();
  c.stageBaseE = 0.5f;
  ebs_ObjectArr features;
  for (const char* tag : {"child", "young", "adult", "senior"}) {
    features.push() = vlf_squareFeature();
    c.tagListE.append(tag);
  }
  c.featureArrE = features;
  c.confFactorE = 20.0f;
  vlf_MclRegSclMap age;
  age.orderE = 2;
  age.vecE.size(8);
  for (int32 i = 0; i < 8; ++i) age.vecE[i] = static_cast<float>(10 * (i + 1));
  age.maxOutE = 100.0f;
  c.classValMapE = age;
  return c;
}

// A scorer of one face: anything with float process( image, graph ).
template <class Scorer>
void runPerFace(benchmark::State& stateA, const Scorer& scorerA) {
  eim_ByteImage image = crop();
  const egp_SpatialGraph graph = eyes();
  for (auto _ : stateA) benchmark::DoNotOptimize(scorerA.process(image, graph));
  const double face = medianSeconds([&] { scorerA.process(image, graph); }, 500);
  stateA.counters["trafos"] = face / oneTrafoSeconds();
  // The score shows that the features pass somewhere on the grid.
  stateA.counters["score"] = scorerA.process(image, graph);
  stateA.counters["repeat_allocs"] =
      static_cast<double>(bench_allocationsOf([&] { scorerA.process(image, graph); }));
}

void runPerFace(benchmark::State& stateA, const vlf_MultiClassifier& classifierA) {
  eim_ByteImage image = crop();
  const egp_SpatialGraph graph = eyes();
  ebs_FloatArr conf;
  int32 index = 0;
  float value = 0.0f;
  auto once = [&] { return classifierA.process(image, graph, conf, &index, &value); };
  for (auto _ : stateA) benchmark::DoNotOptimize(once());
  const double face = medianSeconds(once, 500);
  stateA.counters["trafos"] = face / oneTrafoSeconds();
  stateA.counters["score"] = once();
  stateA.counters["repeat_allocs"] = static_cast<double>(bench_allocationsOf([&] { once(); }));
}

void BM_FacePatchTransform(benchmark::State& state) {
  const vlf_PatchImageTrafo trafo = patchTrafo();
  const egp_SpatialGraph graph = eyes();
  eim_ByteImage patch;
  for (auto _ : state) {
    trafo.process(crop(), graph, patch);
    benchmark::DoNotOptimize(patch.pixels());
  }
  state.counters["repeat_allocs"] =
      static_cast<double>(bench_allocationsOf([&] { trafo.process(crop(), graph, patch); }));
}
BENCHMARK(BM_FacePatchTransform)->Unit(benchmark::kMicrosecond);

void BM_BinClassifierPerFace(benchmark::State& state) { runPerFace(state, binClassifier()); }
BENCHMARK(BM_BinClassifierPerFace)->Unit(benchmark::kMicrosecond);

void BM_BinSymClassifierPerFace(benchmark::State& state) { runPerFace(state, binSymClassifier()); }
BENCHMARK(BM_BinSymClassifierPerFace)->Unit(benchmark::kMicrosecond);

void BM_MultiClassifierPerFace(benchmark::State& state) { runPerFace(state, multiClassifier()); }
BENCHMARK(BM_MultiClassifierPerFace)->Unit(benchmark::kMicrosecond);

// The gender features align three landmarks (the eyes and the mouth) with
// their reference graphs; each scores the face as a classifier does.
egp_SpatialGraph eyesAndMouth() {
  return vlf_graphOf({{0, {52, 60, 0}}, {1, {76, 60, 0}}, {2, {64, 84, 0}}});
}

// A pixel-vote patch feature of sideA x sideA.
vpf_PixelFeature pixelFeature(int32 sideA) {
  vpf_PixelFeature feature;
  feature.patchWidthE = sideA;
  feature.patchHeightE = sideA;
  feature.thrArrE.size(sideA * sideA);
  feature.wgtArrE.size(sideA * sideA);
  for (int32 i = 0; i < sideA * sideA; ++i) {
    feature.thrArrE[i] = static_cast<float>(i % 7) * 0.25f - 0.75f;
    feature.wgtArrE[i] = (i % 3 == 0) ? -1.0f : 1.0f;
  }
  return feature;
}

void runGenderPerFace(benchmark::State& stateA, const vgc_GenderFeature& featureA) {
  const egp_SpatialGraph graph = eyesAndMouth();
  for (auto _ : stateA) benchmark::DoNotOptimize(featureA.value(crop(), graph));
  const double face = medianSeconds([&] { featureA.value(crop(), graph); }, 50);
  stateA.counters["trafos"] = face / oneTrafoSeconds();
  stateA.counters["score"] = featureA.value(crop(), graph);
  stateA.counters["repeat_allocs"] =
      static_cast<double>(bench_allocationsOf([&] { featureA.value(crop(), graph); }));
}

void BM_GaborGenderFeaturePerFace(benchmark::State& state) {
  vgc_GaborGenderFeature feature;
  feature.refGraphE = vlf_graphOf({{0, {10, 12, 0}}, {1, {22, 12, 0}}, {2, {16, 22, 0}}});
  feature.featureArrE.size(1);
  feature.featureArrE[0] = pixelFeature(32);
  runGenderPerFace(state, feature);
}
BENCHMARK(BM_GaborGenderFeaturePerFace)->Unit(benchmark::kMicrosecond);

// Ten trained locations, forty single magnitudes and products.
void BM_LogLossGaborFeaturePerFace(benchmark::State& state) {
  vgc_LogLossGaborFeature feature;
  feature.refGraphE = vlf_graphOf({{0, {40, 50, 0}}, {1, {88, 50, 0}}, {2, {64, 90, 0}}});
  feature.gaborLocationsE.size(10);
  for (int32 k = 0; k < 10; ++k) {
    feature.gaborLocationsE[k] = ets_Float2DVec(30.0f + 7 * k, 40.0f + 5 * k);
  }
  feature.featureDimensionE = 640;
  feature.featureIndicesE.size(40);
  feature.featureWeightsE.size(40);
  for (int32 k = 0; k < 40; ++k) {
    feature.featureIndicesE[k] = ets_Int2DVec(k * 16, k % 2 == 0 ? -1 : k * 16 + 3);
    feature.featureWeightsE[k] = k % 3 == 0 ? -0.5f : 0.25f;
  }
  runGenderPerFace(state, feature);
}
BENCHMARK(BM_LogLossGaborFeaturePerFace)->Unit(benchmark::kMicrosecond);

void BM_RectGenderFeaturePerFace(benchmark::State& state) {
  vgc_RectGenderFeature feature;
  feature.refGraphE = vlf_graphOf({{0, {9, 10, 0}}, {1, {19, 10, 0}}, {2, {14, 20, 0}}});
  feature.featureArrE.size(1);
  feature.featureArrE[0] = pixelFeature(28);
  runGenderPerFace(state, feature);
}
BENCHMARK(BM_RectGenderFeaturePerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vision_initAllLibraries();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
