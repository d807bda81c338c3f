// Per-face cost of the render image transform and the light estimator on a
// 12-megapixel frame, each against one plain warp of the same face crop to
// the transform's output size; the ratio benchmarks time both in each
// iteration and report face time over warp time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "vision/eim/eim_byte_image.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_light_estimator.h"
#include "vision/vtp/vtp_render_image_trafo.h"
#include "vision/vtp/vtp_renderer.h"

namespace {

constexpr int32 frameWidth = 4000, frameHeight = 3000;
constexpr int32 grid = 21;         // vertices per side of the face mesh
constexpr float faceSize = 600;    // pixels across the face
constexpr int32 outputSize = 128;  // the transform's output, square

eim_ByteImage frame() {
  eim_ByteImage image(frameWidth, frameHeight, false);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(i * 7 + i / 4001);
  return image;
}

// A dome over a grid, front-facing, centred in the frame; every fifth
// vertex in both directions carries a landmark id.
vtp_Mesh faceMesh() {
  vtp_Mesh mesh;
  const float x0 = (frameWidth - faceSize) * 0.5f, y0 = (frameHeight - faceSize) * 0.5f;
  const float step = faceSize / (grid - 1);
  int32 nextId = 0;
  for (int32 j = 0; j < grid; ++j) {
    for (int32 i = 0; i < grid; ++i) {
      const float u = 2.0f * i / (grid - 1) - 1, v = 2.0f * j / (grid - 1) - 1;
      mesh.posArrE.appendDoubling(ets_Float3DVec(x0 + i * step, y0 + j * step,
                                                 -0.3f * faceSize * (1 - 0.5f * (u * u + v * v))));
      mesh.idArrE.appendDoubling(i % 5 == 0 && j % 5 == 0 ? nextId++ : -1);
      mesh.symMapE.appendDoubling(j * grid + (grid - 1 - i));
    }
  }
  for (int32 j = 0; j + 1 < grid; ++j) {
    for (int32 i = 0; i + 1 < grid; ++i) {
      const int32 a = j * grid + i;
      mesh.triangleArrE.appendDoubling(ets_Int3DVec(a, a + 1, a + grid + 1));
      mesh.triangleArrE.appendDoubling(ets_Int3DVec(a, a + grid + 1, a + grid));
    }
  }
  return mesh;
}

egp_SpatialGraph graphOf(const vtp_Mesh& meshA) {
  egp_SpatialGraph graph;
  for (int32 i = 0; i < meshA.vertexCount(); ++i) {
    if (meshA.idArrE[i] < 0) continue;
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = meshA.idArrE[i];
    node.pos = meshA.posArrE[i];
  }
  return graph;
}

struct Scene {
  Scene() : image(frame()), mesh(faceMesh()), graph(graphOf(mesh)) {
    trafo.refMeshE.objectPtr = mesh.clone();
    trafo.rendererE.objectPtr = vtp_Renderer().clone();
    // Ids 0 and 1 lie five grid steps apart: a quarter of the face.
    trafo.targetDistanceE.set(0, 1, outputSize * 0.25f);
    trafo.widthE = trafo.heightE = outputSize;
    estimator.meshE.objectPtr = mesh.clone();
    estimator.refDistanceE.set(0, 1, outputSize * 0.25f);
    const float x0 = (frameWidth - faceSize) * 0.5f, y0 = (frameHeight - faceSize) * 0.5f;
    const float scale = faceSize / outputSize;
    toCrop = ets_Float2DAlt(ets_Float2DMat(scale, 0, 0, scale), ets_Float2DVec(x0, y0));
  }
  void render() { trafo.process(image, graph, out); }
  void light() { benchmark::DoNotOptimize(estimator.estimate(image, graph)); }
  void warp() { warped.warp(image, toCrop, outputSize, outputSize); }

  // The factory makes the graph's nodes: initialised first.
  bool initialised = (vtp_init(), true);
  eim_ByteImage image;
  vtp_Mesh mesh;
  egp_SpatialGraph graph;
  vtp_RenderImageTrafo trafo;
  vtp_LightEstimator estimator;
  ets_Float2DAlt toCrop;
  eim_ByteImage out, warped;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_RenderImageTrafo(benchmark::State& stateA) {
  for (auto _ : stateA) scene().render();
}

void BM_LightEstimator(benchmark::State& stateA) {
  for (auto _ : stateA) scene().light();
}

void BM_PlainWarp(benchmark::State& stateA) {
  for (auto _ : stateA) scene().warp();
}

void ratio(benchmark::State& stateA, const std::function<void()>& faceA) {
  using Clock = std::chrono::steady_clock;
  double faceSeconds = 0, warpSeconds = 0;
  for (auto _ : stateA) {
    const auto t0 = Clock::now();
    faceA();
    const auto t1 = Clock::now();
    scene().warp();
    const auto t2 = Clock::now();
    faceSeconds += std::chrono::duration<double>(t1 - t0).count();
    warpSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  stateA.counters["face_over_warp"] = warpSeconds > 0 ? faceSeconds / warpSeconds : 0;
}

void BM_RenderImageTrafoRatio(benchmark::State& stateA) {
  ratio(stateA, [] { scene().render(); });
}

void BM_LightEstimatorRatio(benchmark::State& stateA) {
  ratio(stateA, [] { scene().light(); });
}

BENCHMARK(BM_RenderImageTrafo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightEstimator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderImageTrafoRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightEstimatorRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
