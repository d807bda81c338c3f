// Per-face cost of the feature-vector creators on a 128 x 128 work image
// (a 256 x 256 picture, 21 landmarks), against a float Gabor filter bank
// written here: 40 complex kernels (5 levels, 8 directions) correlated
// with a float copy of the work image at the same 21 points. Each creator
// reports its time per face and its heap allocations on a repeated face of
// the same size, both also as ratios to the filter bank (whose only
// allocation per face is its output vector).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/vfr/vfr_face_frame.h"
#include "vision/vfr/vfr_feature_vector_creator_arr.h"
#include "vision/vfr/vfr_gabor_creators.h"
#include "vision/vfr/vfr_image_creators.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 workWidth = 128;
constexpr int32 levels = 5;
constexpr int32 directions = 8;

eim_ByteImage picture() {
  eim_ByteImage image(256, 256, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < 256; ++y) {
    for (int32 x = 0; x < 256; ++x) {
      image.pixels()[y * 256 + x] = static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  return image;
}

// Eyes 0 and 1 and a 4 x 5 grid of further landmarks, all in group 12.
egp_SpatialGraph face(float scaleA, float offsetA) {
  egp_SpatialGraph graph;
  auto add = [&](int32 idA, float xA, float yA) {
    auto& node = dynamic_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = idA;
    node.bf = ebs_BitField(1u | (1u << 12));
    node.pos = ets_Float3DVec(offsetA + scaleA * xA, offsetA + scaleA * yA, 0);
  };
  add(0, 30, 30);
  add(1, 70, 30);
  for (int32 i = 0; i < 19; ++i) add(2 + i, 20 + 15 * (i % 4), 40 + 12 * (i / 4));
  return graph;
}

struct Bank {
  std::vector<std::vector<std::complex<float>>> kernels;
  std::vector<int32> halves;
};

Bank bank() {
  Bank b;
  egc_GaborParam param;
  param.init(levels, directions, 2.2, 0.7071, 6.283, 2.0);
  for (int32 i = 0; i < param.size(); ++i) {
    const ets_Float2DVec k = param.kArrE[i];
    const float norm = std::sqrt(k.x * k.x + k.y * k.y);
    const int32 half = std::min(24, static_cast<int32>(std::ceil(2.0f * 6.283f / norm)));
    std::vector<std::complex<float>> kernel;
    for (int32 y = -half; y <= half; ++y) {
      for (int32 x = -half; x <= half; ++x) {
        const float envelope = std::exp(-norm * norm * (x * x + y * y) / (2 * 6.283f * 6.283f));
        kernel.push_back(envelope * std::polar(1.0f, k.x * x + k.y * y));
      }
    }
    b.kernels.push_back(kernel);
    b.halves.push_back(half);
  }
  return b;
}

void bankProcess(const Bank& bankA, const std::vector<float>& imageA,
                 const egp_SpatialGraph& graphA, std::vector<float>& outA) {
  outA.assign(static_cast<size_t>(graphA.nodeCount()) * bankA.kernels.size(), 0.0f);
  size_t at = 0;
  for (int32 n = 0; n < graphA.nodeCount(); ++n) {
    const int32 px = static_cast<int32>(graphA.node(n).pos.x);
    const int32 py = static_cast<int32>(graphA.node(n).pos.y);
    for (size_t k = 0; k < bankA.kernels.size(); ++k) {
      const int32 half = bankA.halves[k];
      std::complex<float> sum = 0;
      size_t i = 0;
      for (int32 y = -half; y <= half; ++y) {
        const int32 sy = std::clamp(py + y, 0, workWidth - 1);
        for (int32 x = -half; x <= half; ++x, ++i) {
          const int32 sx = std::clamp(px + x, 0, workWidth - 1);
          sum += imageA[sy * workWidth + sx] * bankA.kernels[k][i];
        }
      }
      outA[at++] = std::abs(sum);
    }
  }
}

double secondsPerCall(const std::function<void()>& runA, int32 runsA) {
  std::vector<double> runs;
  for (int32 i = 0; i < runsA; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// range(0): 0 Gabor, 1 gradient phase, 2 direct, 3 high resolution, 4 an
// array of the Gabor and the direct creator.
void BM_FeatureVectorCreator(benchmark::State& state) {
  vision_initAllLibraries();
  const eim_ByteImage image = picture();
  const egp_SpatialGraph graph = face(1.6f, 48);
  const egp_SpatialGraph ref = face(1.0f, 0);
  egc_GaborParam param;
  param.init(levels, directions, 2.2, 0.7071, 6.283, 2.0);

  vfr_GaborFeatureVectorCreator gabor;
  gabor.gaborParamE = param;
  gabor.refGraphE = ref;
  vfr_GradPhaseFeatureVectorCreator gradPhase;
  gradPhase.gaborParamE = param;
  gradPhase.refGraphE = ref;
  gradPhase.displacementsE = 4;
  gradPhase.radiusE = 0.25f;
  vfr_DirectFeatureVectorCreator direct;
  direct.refGraphE = ref;
  vfr_HighResFeatureVectorCreator highRes;
  highRes.refGraphE = ref;
  vfr_FeatureVectorCreatorArr arr;
  arr.arrE.size(2);
  arr.arrE.arrPtrE[0] = gabor;
  arr.arrE.arrPtrE[1] = direct;
  const vfr_FeatureVectorCreator* creators[] = {&gabor, &gradPhase, &direct, &highRes, &arr};
  const vfr_FeatureVectorCreator& creator = *creators[state.range(0)];

  ets_FloatVec vec;
  const auto run = [&] { creator.process(image, graph, vec); };
  run();  // the first face sizes the work buffers

  // The filter bank on the work image and nodes of the Gabor creator.
  const Bank filters = bank();
  std::vector<float> work(workWidth * workWidth);
  {
    vfr_FaceFrame frame;
    frame.build(image, graph, gabor.refGraphE, gabor.eyeDistanceE, workWidth, false, false,
                "bench");
    for (int32 i = 0; i < workWidth * workWidth; ++i) work[i] = frame.workImageE.pixels()[i];
    const egp_SpatialGraph points = frame.refGraphE;
    std::vector<float> out;
    const auto baseline = [&] { bankProcess(filters, work, points, out); };
    baseline();
    for (auto _ : state) run();
    const double baseSeconds = secondsPerCall(baseline, 5);
    const double seconds = secondsPerCall(run, 5);
    std::vector<float> fresh;
    const int64_t baseAllocs =
        bench_allocationsOf([&] { bankProcess(filters, work, points, fresh); });
    const int64_t allocs = bench_allocationsOf(run);
    state.counters["face_ms"] = seconds * 1e3;
    state.counters["time_ratio"] = seconds / baseSeconds;
    state.counters["allocs"] = static_cast<double>(allocs);
    state.counters["alloc_ratio"] =
        static_cast<double>(allocs) / static_cast<double>(std::max<int64_t>(baseAllocs, 1));
    state.counters["values"] = vec.size();
  }
}

BENCHMARK(BM_FeatureVectorCreator)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
