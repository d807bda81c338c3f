// The patch library's scan detector against the bit-feature scan detector
// on the same synthetic model, reported as "ratio" (its time over the
// bit-feature detector's): the full scan of a VGA frame with a sequence of
// two random 3 x 3 dense stages whose thresholds pass about 1 % of the
// windows at scale 1, scale step 1.2,
// - without a patch feature (the cost of keeping the grey work images);
// - with a 24 x 24 normalised-pixel patch feature judging every surviving
//   hit on the grey window.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "vision/vbf/testing/vbf_test_models.h"
#include "vision/vision_libraries.h"
#include "vision/vpf/vpf_patch_feature.h"
#include "vision/vpf/vpf_scan_detector.h"

namespace {

double medianSeconds(const std::function<void()>& runA) {
  std::vector<double> runs;
  for (int32 i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

eim_ByteImage frame(int32 widthA, int32 heightA) {
  eim_ByteImage image(widthA, heightA, false);
  std::mt19937 random(5);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      image.pixels()[y * widthA + x] = static_cast<uint8>((x * 3 + y) % 97 + random() % 60);
    }
  }
  return image;
}

// Two random dense stages, each threshold at the 99th percentile of its
// activities over the frame's windows at scale 1.
vbf_Sequence* model(const eim_ByteImage& imageA) {
  std::mt19937 random(11);
  auto* sequence = new vbf_Sequence;
  for (int32 i = 0; i < 2; ++i) {
    auto* stage = new vbf_L04Dns3x3Ftr;
    vbf_randomDense(*stage, 24, 24, 1, 0.001f, random);
    sequence->featureArrE.push().objectPtr = vbf_owned(stage);
  }
  sequence->thrArrE.size(2);
  vbf_Scanner scanner;
  scanner.init(imageA, vbf_BitParam(2, 0));
  for (int32 i = 0; i < 2; ++i) {
    const vbf_Feature& stage =
        static_cast<const vbf_Feature&>(sequence->featureArrE.elementObject(i));
    std::vector<float> activities;
    scanner.reset();
    do activities.push_back(stage.activity(scanner.words()));
    while (scanner.next(3));
    std::nth_element(activities.begin(), activities.begin() + activities.size() * 99 / 100,
                     activities.end());
    sequence->thrArrE[i] = activities[activities.size() * 99 / 100];
  }
  return sequence;
}

template <class Detector>
void configure(Detector& detectorA, const vbf_Sequence& sequenceA) {
  detectorA.featureE = sequenceA;
  detectorA.bitParamE = vbf_BitParam(2, 0);
  detectorA.scaleStepE = 1.2f;
}

// A normalised-pixel feature with random tables of 8 entries, centred a
// little above 0 so that about half of the hits pass.
ebs_ObjectPtr patchFeature() {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> entry(-0.1f, 0.12f);
  auto* feature = new vpf_NdpFeature;
  feature->patchWidthE = 24;
  feature->patchHeightE = 24;
  feature->hSizeE = 8;
  feature->thrE = -2.0f;
  feature->facE = 2.0f;
  for (int32 i = 0; i < 24 * 24 * 8; ++i) feature->wgtArrE.append(entry(random));
  return vbf_owned(feature);
}

void BM_ScanVgaAgainstBitDetector(benchmark::State& state) {
  vision_initAllLibraries();
  const bool withPatchFeature = state.range(0) != 0;
  const eim_ByteImage image = frame(640, 480);
  ebs_ObjectPtr sequence = vbf_owned(model(image));
  const auto& stages = static_cast<const vbf_Sequence&>(*sequence);
  vbf_ScanDetector reference;
  configure(reference, stages);
  vpf_ScanDetector detector;
  configure(detector, stages);
  if (withPatchFeature) detector.patchFeatureE.objectPtr = patchFeature();
  ets_Float3DVecArr uls;
  ebs_FloatArr act;
  const auto ours = [&] { detector.process(image, uls, act); };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(act.size());
  }
  state.counters["detections"] = act.size();
  const double plain = medianSeconds([&] { reference.process(image, uls, act); });
  state.counters["referenceDetections"] = act.size();
  state.SetLabel(withPatchFeature ? "with patch feature" : "bit levels only");
  state.counters["ratio"] = medianSeconds(ours) / plain;
}
BENCHMARK(BM_ScanVgaAgainstBitDetector)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
