// The per-face time of the bit-image landmark refiners: one process call
// refines a ten-node face graph (roughly 100 pixels between the eyes) in a
// VGA frame with one random 12 x 12 dense feature per node and a 16 x 16
// search around each node:
// - the local scan detector;
// - the advanced detector scanning in parallel at full resolution, at half
//   resolution over its four phases (6 x 6 features), and filtering through
//   two feature levels in sequence.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vbf/vbf_advanced_local_detector.h"
#include "vision/vision_libraries.h"

namespace {

// The order of these points ties everything together: index i is the graph node's id, the slot of
// its feature and its entry in the detector's cluster, name and info lists.
const std::vector<ets_Float2DVec>& facePoints() {
  static const std::vector<ets_Float2DVec> points = {{270, 200}, {370, 200}, {320, 250}, {285, 300},
                                                     {355, 300}, {320, 310}, {240, 190}, {400, 190},
                                                     {260, 260}, {380, 260}};
  return points;
}

eim_ByteImage frame() {
  eim_ByteImage image(640, 480, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < 480; ++y) {
    for (int32 x = 0; x < 640; ++x) {
      // The sum is at most 96 + 59 = 155, so the cast to uint8 never wraps. The fixed seed gives
      // every benchmark the same frame.
      image.pixels()[y * 640 + x] = static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  return image;
}

// The horizontal shift depends on i % 3, so a nonzero shiftA deforms the graph instead of only
// translating it. With shiftA 3, node 2 moves from (320, 250) to (326, 247), while node 0 moves
// only up, to (270, 197).
egp_SpatialGraph faceGraph(float shiftA) {
  egp_SpatialGraph graph;
  for (size_t i = 0; i < facePoints().size(); ++i) {
    auto& node = static_cast<egp_SpatialNode&>(graph.insertNode());
    node.id = static_cast<int32>(i);
    node.pos = ets_Float3DVec(facePoints()[i].x + shiftA * (i % 3), facePoints()[i].y - shiftA, 0);
  }
  return graph;
}

// One generator runs through all nodes, so each gets its own random feature, while the same size
// and seed reproduce the same set.
ebs_ObjectPtr features(int32 sizeA, uint32 seedA) {
  std::mt19937 rng(seedA);
  auto* arr = new ebs_ObjectArr;
  for (size_t i = 0; i < facePoints().size(); ++i) {
    auto* feature = new vbf_L04Dns2x2Ftr;
    vbf_randomDense(*feature, sizeA, sizeA, 1, 0.01f, rng);
    arr->push().objectPtr = vbf_owned(feature);
  }
  return vbf_owned(arr);
}

// Builds the flat setup, with one feature per node and a single bit parameter. Callers change
// individual fields afterwards.
template <class Detector>
void configure(Detector& detectorA, int32 patchA) {
  detectorA.patchWidthE = patchA;
  detectorA.patchHeightE = patchA;
  detectorA.scanWidthE = 16;
  detectorA.scanHeightE = 16;
  detectorA.refGraphE = faceGraph(0);
  for (const ets_Float2DVec& p : facePoints()) {
    detectorA.nodeClusterE.append(p);
    detectorA.nodeNameListE.append(ebs_String("n"));
    detectorA.nodeInfoListE.append(ebs_String(""));
  }
  detectorA.featureArrE.objectPtr = features(patchA, 3);
  detectorA.bitParamE = vbf_BitParam(2, 0);
}

// The frame and the displaced graph are built before the timed loop. Results go to a separate
// graph, so each iteration refines the same starting positions, not the previous result.
void run(benchmark::State& stateA, const vbf_LocalDetector& detectorA) {
  const eim_ByteImage image = frame();
  const egp_SpatialGraph input = faceGraph(3);
  egp_SpatialGraph out;
  for (auto _ : stateA) {
    benchmark::DoNotOptimize(detectorA.process(image, input, out));
  }
  stateA.SetLabel("per face");
}

void BM_LocalScanDetector(benchmark::State& state) {
  vision_initAllLibraries();
  vbf_LocalScanDetector detector;
  configure(detector, 12);
  run(state, detector);
}

void BM_AdvancedParallel(benchmark::State& state) {
  vision_initAllLibraries();
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, 12);
  run(state, detector);
}

void BM_AdvancedParallelHalfResolution(benchmark::State& state) {
  vision_initAllLibraries();
  vbf_AdvancedLocalScanDetector detector;
  // At scale exponent 1 a patch of 6 x 6 spans 12 x 12 pixels of the full frame, the same area as
  // in the full-resolution runs.
  configure(detector, 6);
  detector.scaleExpE = 1;
  run(state, detector);
}

void BM_AdvancedSequentialTwoLevels(benchmark::State& state) {
  vision_initAllLibraries();
  vbf_AdvancedLocalScanDetector detector;
  configure(detector, 12);
  detector.sequentialFilterE = true;
  // Replaces the flat feature array from configure with a nested one: the outer index is the
  // level, the inner one the node. Seeds 3 and 4 make the two levels differ.
  auto* levels = new ebs_ObjectArr;
  levels->push().objectPtr = features(12, 3);
  levels->push().objectPtr = features(12, 4);
  detector.featureArrE.objectPtr = vbf_owned(levels);
  // One bit parameter per level, in the same order as the feature levels above.
  auto* params = new ebs_ObjectArr;
  params->push() = vbf_BitParam(2, 0);
  params->push() = vbf_BitParam(3, 1);
  detector.bitParamE.objectPtr = vbf_owned(params);
  run(state, detector);
}

}  // namespace

BENCHMARK(BM_LocalScanDetector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvancedParallel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvancedParallelHalfResolution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdvancedSequentialTwoLevels)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
