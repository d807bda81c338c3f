// Time per face of the topology fits and of the local topology detector on
// a 12 MP picture (4000 x 3000), for a topology of 68 nodes on an ellipsoid
// face. Each is also reported with "warps", its time over the time of one
// plain interpolating warp of the same 200 x 200 face crop out of that
// picture, measured alongside. The full fit is one dense 204 x 204 solve;
// the isotropic and the rigid fit work on 68 x 68 systems. The detector
// warps the crop, takes one detection per node from the crop graph (a
// stand-in for a landmark detector) and runs one full fit. The topology
// layer detector runs one layer with a one-stage 9 x 9 blob feature on each
// node, 12 x 12 lens windows, and its fit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_collections.h"
#include "vision/eim/eim_warp.h"
#include "vision/vision_libraries.h"
#include "vision/vlf/vlf_local_topology_layer.h"
#include "vision/vlf/vlf_test_face.h"
#include "vision/vtp/vtp_local_topology_detector.h"
#include "vision/vtp/vtp_topology_fit.h"

namespace {

constexpr int32 kNodes = 68;
constexpr int32 kWidth = 4000;
constexpr int32 kHeight = 3000;
constexpr int32 kCrop = 200;

// Nodes on the front half of an ellipsoid, 80 wide; every pair tied by an
// isotropic precision that falls with the distance.
const vtp_Topology& topology() {
  static const vtp_Topology t = [] {
    vision_initAllLibraries();
    vtp_Topology topo;
    for (int32 k = 0; k < kNodes; ++k) {
      const double a = 2.399963 * k;  // golden angle spiral
      const double r = std::sqrt((k + 0.5) / kNodes);
      const double x = 40 * r * std::cos(a), y = 50 * r * std::sin(a);
      topo.idArrE.append(k);
      topo.posVecE.append(static_cast<float>(x));
      topo.posVecE.append(static_cast<float>(y));
      topo.posVecE.append(static_cast<float>(-30 * std::sqrt(std::max(0.0, 1 - r * r))));
    }
    for (int32 i = 1; i < kNodes; ++i) {
      for (int32 j = 0; j < i; ++j) {
        const float w = 1.0f / (1.0f + 0.01f * static_cast<float>(std::abs(i - j)));
        for (float q : {w, 0.0f, 0.0f, w, 0.0f, w}) topo.precVecE.append(q);
      }
    }
    return topo;
  }();
  return t;
}

const eim_ByteImage& picture() {
  static const eim_ByteImage image = [] {
    eim_ByteImage p;
    p.size(kWidth, kHeight);
    for (int32 y = 0; y < kHeight; ++y)
      for (int32 x = 0; x < kWidth; ++x) p.pixel(x, y) = static_cast<uint8>((x * 7 + y * 13) & 255);
    return p;
  }();
  return image;
}

// The face twice the topology's size, turned a little, near the centre.
egp_SpatialGraph faceGraph() {
  egp_SpatialGraph g = topology().graph();
  const float c = 2 * std::cos(0.1f), s = 2 * std::sin(0.1f);
  g.map(ets_Float3DMat(c, -s, 0, s, c, 0, 0, 0, 2), 0xFFFFFFFFu);
  g.translate(ets_Float3DVec(2000, 1500, 0));
  return g;
}

// Adds every graph node as a detection of precision 1.
class GraphDetector : public vtp_Detector {
 public:
  float process(const eim_Image&, const egp_SpatialGraph& graphA,
                vtp_Detection& detectionA) const override {
    for (int32 i = 0; i < graphA.nodeCount(); ++i) {
      const egp_SpatialNode& node = graphA.node(i);
      const int32 k = detectionA.idArrE.index(node.id);
      if (k < detectionA.idArrE.size()) detectionA.add(k, node.pos.x, node.pos.y, 1, 0, 1);
    }
    return 1.0f;
  }
  ebs_ObjectPtr clone() const override {
    GraphDetector* copy = new GraphDetector;
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
};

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

const ets_Float2DAlt kCropAlt(ets_Float2DMat(0.5f, 0, 0, 0.5f), ets_Float2DVec(-900, -650));

double oneWarpSeconds() {
  static const double seconds = [] {
    eim_ByteImage out;
    ebs_ByteArr buffer;
    return medianSeconds(
        [&] { eim_filterWarp(out, picture(), kCropAlt, kCrop, kCrop, buffer, true, 3.0f); }, 50);
  }();
  return seconds;
}

template <class Run>
void runPerFace(benchmark::State& stateA, Run runA) {
  for (auto _ : stateA) runA();
  stateA.counters["warps"] = medianSeconds(runA, 5) / oneWarpSeconds();
}

void BM_OneFaceCropWarp(benchmark::State& state) {
  eim_ByteImage out;
  ebs_ByteArr buffer;
  for (auto _ : state) {
    eim_filterWarp(out, picture(), kCropAlt, kCrop, kCrop, buffer, true, 3.0f);
    benchmark::DoNotOptimize(out.pixels());
  }
}
BENCHMARK(BM_OneFaceCropWarp)->Unit(benchmark::kMicrosecond);

void BM_FullFitPerFace(benchmark::State& state) {
  const vtp_TopologyFit fit;
  const vtp_Detection detection(topology().idArrE, faceGraph(), 1.0f);
  ets_FloatVec p;
  runPerFace(state, [&] { benchmark::DoNotOptimize(fit.fit(topology(), detection, p)); });
}
BENCHMARK(BM_FullFitPerFace)->Unit(benchmark::kMicrosecond);

void BM_IsotropicFitPerFace(benchmark::State& state) {
  const vtp_TopologyFit fit;
  const vtp_Detection detection(topology().idArrE, faceGraph(), 1.0f);
  ets_FloatVec p;
  runPerFace(state, [&] { benchmark::DoNotOptimize(fit.isotropicFit(topology(), detection, p)); });
}
BENCHMARK(BM_IsotropicFitPerFace)->Unit(benchmark::kMicrosecond);

void BM_RigidFitPerFace(benchmark::State& state) {
  const vtp_TopologyFit fit;
  const vtp_Detection detection(topology().idArrE, faceGraph(), 1.0f);
  ets_Float3DMat rigid;
  runPerFace(state, [&] { benchmark::DoNotOptimize(fit.fit(topology(), detection, 10, rigid)); });
}
BENCHMARK(BM_RigidFitPerFace)->Unit(benchmark::kMicrosecond);

void BM_LocalTopologyDetectorPerFace(benchmark::State& state) {
  vtp_LocalTopologyDetector detector;
  detector.topologyE = topology();
  // The mean shape's own distance of nodes 0 and 67: the face (twice as
  // large) is warped into the crop.
  const egp_SpatialGraph shape = topology().graph();
  detector.cropDistanceE =
      vde_RefDistance(0, kNodes - 1, (shape.node(0).pos - shape.node(kNodes - 1).pos).norm());
  ebs_ObjectArr sequence;
  sequence.size(2);
  sequence[0].objectPtr = GraphDetector().clone();
  sequence[1] = vtp_TopologyFit();
  detector.sequenceE = sequence;
  const egp_SpatialGraph input = faceGraph();
  egp_SpatialGraph out;
  runPerFace(state, [&] { benchmark::DoNotOptimize(detector.process(picture(), input, out)); });
}
BENCHMARK(BM_LocalTopologyDetectorPerFace)->Unit(benchmark::kMicrosecond);

// The blob feature with the frontal pose range the layer asks for.
class FrontalBlobFeature : public vlf_BlobFeature {
 public:
  FrontalBlobFeature() : vlf_BlobFeature(9, 3, 20) {}
  const vlf_Specs& specs() const override { return specsE; }
  ebs_ObjectPtr clone() const override {
    FrontalBlobFeature* copy = new FrontalBlobFeature(*this);
    ebs_ObjectPtr ptr(copy);
    copy->unref();
    return ptr;
  }
  vlf_Specs specsE;
};

void BM_TopologyLayerDetectorPerFace(benchmark::State& state) {
  vlf_LocalTopologyLayer layer;
  vtp_TopologyFit fit;
  fit.topologyE = topology();
  layer.topologyFitE = fit;
  const egp_SpatialGraph shape = topology().graph();
  layer.refDistanceE =
      vde_RefDistance(0, kNodes - 1, (shape.node(0).pos - shape.node(kNodes - 1).pos).norm());
  for (int64 id = 0; id < kNodes; ++id)
    layer.featureSetE.set(id).objectPtr = FrontalBlobFeature().clone();
  vlf_LocalTopologyLayerDetector detector;
  detector.topologyE = topology();
  ebs_IntAssoc names;
  names.add("Face", 0);
  detector.idAssocE = names;
  detector.layerArrE.size(1);
  detector.layerArrE[0] = layer;
  detector.initFeatures();
  const egp_SpatialGraph input = faceGraph();
  egp_SpatialGraph out;
  runPerFace(state, [&] { benchmark::DoNotOptimize(detector.process(picture(), input, out)); });
}
BENCHMARK(BM_TopologyLayerDetectorPerFace)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
