// Tracking a synthetic 640 x 480 sequence: textured faces drifting over a
// textured background, one with the single-object tracker and three with
// the multi-object tracker. Each tracker runs a scripted detector that
// reports the true face windows (so the cost measured is the tracking
// itself: the Gabor flow on every frame, the scan revisor and the
// assignment), with a revision every 10 frames and a detection pass every
// 30. The frame time is reported as "budget", its ratio to the 33 ms frame
// budget of a 30 frames-per-second preview; below 1 the tracker keeps up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/vision/bench_allocations.h"
#include "vision/vde/testing/vde_scripted_detector.h"
#include "vision/vtr/vtr_gabor_flow.h"
#include "vision/vtr/vtr_library.h"
#include "vision/vtr/vtr_multi_tracker.h"
#include "vision/vtr/vtr_std_tracker.h"
#include "vision/vtr/vtr_test_parts.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double frameBudgetSeconds = 0.033;
constexpr int32 width = 640;
constexpr int32 height = 480;
constexpr int32 faceSide = 64;

// The upper-left corners of the faces in frame fA.
std::vector<ets_Float2DVec> facesAt(int32 fA, int32 countA) {
  std::vector<ets_Float2DVec> faces;
  for (int32 i = 0; i < countA; ++i)
    faces.emplace_back(80.0f + 180.0f * i + 0.7f * fA, 150.0f + 40.0f * i - 0.4f * fA);
  return faces;
}

// A smooth background with the faces' own texture pasted at their places.
void render(eim_ByteImage& imageA, const std::vector<ets_Float2DVec>& facesA) {
  for (int32 y = 0; y < height; ++y)
    for (int32 x = 0; x < width; ++x)
      imageA.pixel(x, y) =
          static_cast<uint8>(110 + 40 * std::cos(0.05 * x + 0.03 * y) + 20 * std::sin(0.11 * y));
  for (const ets_Float2DVec& face : facesA) {
    for (int32 v = 0; v < faceSide; ++v) {
      for (int32 u = 0; u < faceSide; ++u) {
        const double fu = u + (face.x - std::floor(face.x)), fv = v + (face.y - std::floor(face.y));
        const double value = 128 + 40 * std::cos(0.55 * fu + 0.31 * fv + 0.3) +
                             30 * std::cos(0.23 * fu - 0.71 * fv) +
                             25 * std::sin(-0.47 * fu + 0.61 * fv + 1.1);
        imageA.pixel(static_cast<int32>(face.x) + u, static_cast<int32>(face.y) + v) =
            static_cast<uint8>(std::lround(value));
      }
    }
  }
}

vde_DetInfoArr detections(const std::vector<ets_Float2DVec>& facesA) {
  vde_DetInfoArr arr;
  for (const ets_Float2DVec& face : facesA)
    arr.appendDoubling(vde_DetInfo(ets_Float3DVec(face.x, face.y, 1), 0, 1, 0.9f, 0, 0, 0));
  return arr;
}

ebs_ObjectPtr gaborFlow() {
  vtr_GaborFlow flow;
  flow.gaborParamE.init(3, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  flow.refGraphE = vtr_testSquare(0, 0, 40);
  flow.refDistanceE.set(0, 1, 30.0f);
  flow.workWidthE = 64;
  flow.initClusterE.grid(4, 4, 20, 20, 8);
  flow.dispIterationsE = 3;
  flow.simThrE = 0.5f;
  return flow.clone();
}

ebs_ObjectPtr scanRevisor() {
  vtr_ScanRevisor revisor;
  revisor.regionE.scaleE = 2.0f;
  revisor.sizeRatioE = 2.0f;
  return revisor.clone();
}

// The true face windows whose centre lies in the scanned region (all of
// them for the whole image).
class TruthDetector : public vde_ScriptedDetector {
 public:
  TruthDetector() : vde_ScriptedDetector(faceSide, faceSide) {}
  using vde_ScriptedDetector::process;
  int32 process(const eim_Image& imageA, const ets_IntRect& regionA,
                vde_DetInfoArr& infoArrA) const override {
    vde_ScriptedDetector::process(imageA, regionA, infoArrA);
    const bool whole = regionA.vecMin.x == 0 && regionA.vecMin.y == 0 && regionA.vecMax.x == 0 &&
                       regionA.vecMax.y == 0;
    if (whole) return infoArrA.size();
    vde_DetInfoArr inside;
    for (int32 i = 0; i < infoArrA.size(); ++i) {
      const float cx = infoArrA[i].uls.x + faceSide / 2, cy = infoArrA[i].uls.y + faceSide / 2;
      if (cx >= regionA.vecMin.x && cx < regionA.vecMax.x && cy >= regionA.vecMin.y &&
          cy < regionA.vecMax.y)
        inside.appendDoubling(infoArrA[i]);
    }
    infoArrA = inside;
    return infoArrA.size();
  }
};

vde_ScriptedDetector* attachDetector(ebs_ObjectRef& refA) {
  auto* detector = new TruthDetector;
  detector->unref();
  detector->refGraphE = vtr_testSquare(12, 12, 40);
  refA.objectPtr = ebs_ObjectPtr(detector);
  return detector;
}

// Runs framesA frames of the sequence with countA faces through trackerA.
template <class Tracker>
void runSequence(benchmark::State& stateA, Tracker& trackerA, vde_ScriptedDetector& detectorA,
                 int32 countA) {
  constexpr int32 frames = 60;
  std::vector<eim_ByteImage> images(frames, eim_ByteImage(width, height, false));
  std::vector<vde_DetInfoArr> truth(frames);
  for (int32 f = 0; f < frames; ++f) {
    render(images[static_cast<size_t>(f)], facesAt(f, countA));
    truth[static_cast<size_t>(f)] = detections(facesAt(f, countA));
  }
  vde_TrackInfoArr tracks;
  int64 reported = 0;
  double seconds = 0.0;
  for (auto _ : stateA) {
    const auto start = std::chrono::steady_clock::now();
    trackerA.reset();
    detectorA.clearCalls();
    for (int32 f = 0; f < frames; ++f) {
      detectorA.detectionsE = truth[static_cast<size_t>(f)];
      reported += trackerA.process(images[static_cast<size_t>(f)], f / 30.0, tracks);
    }
    benchmark::DoNotOptimize(tracks.size());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double frameCount = static_cast<double>(stateA.iterations()) * frames;
  stateA.counters["tracks_per_frame"] = static_cast<double>(reported) / frameCount;
  stateA.counters["budget"] = seconds / frameCount / frameBudgetSeconds;
}

void BM_StdTrackerVga(benchmark::State& stateA) {
  vtr_init();
  vtr_StdTracker tracker;
  vde_ScriptedDetector* detector = attachDetector(tracker.detectorE);
  tracker.revisorE.objectPtr = scanRevisor();
  tracker.flowE.objectPtr = gaborFlow();
  tracker.graphSimThrE = vtr_Range(0.9f, 0.9f);
  tracker.detectionIntervalE = vtr_Range(0.99f, 0.99f);
  tracker.revisionIntervalE = vtr_Range(0.33f, 0.33f);
  runSequence(stateA, tracker, *detector, 1);
}
BENCHMARK(BM_StdTrackerVga)->Unit(benchmark::kMillisecond);

void BM_MultiTrackerVgaThreeFaces(benchmark::State& stateA) {
  vtr_init();
  vtr_MultiTracker tracker;
  vde_ScriptedDetector* detector = attachDetector(tracker.detectorE);
  vtr_StdTrack prototype;
  prototype.revisorE.objectPtr = scanRevisor();
  prototype.flowE.objectPtr = gaborFlow();
  prototype.graphSimThrE = vtr_Range(0.9f, 0.9f);
  prototype.revisionIntervalE = vtr_Range(0.33f, 0.33f);
  tracker.trackE = prototype;
  tracker.matchGraphSimThrE = 0.3f;
  tracker.identityGraphSimThrE = 0.9f;
  tracker.detectionIntervalE = vtr_Range(0.99f, 0.99f);
  tracker.blindRegionE = vde_BoxParam();
  runSequence(stateA, tracker, *detector, 3);
}
BENCHMARK(BM_MultiTrackerVgaThreeFaces)->Unit(benchmark::kMillisecond);

// One flow step on a face that drifts by a fraction of a pixel; the work
// objects are members, so a frame after the first takes nothing from the
// heap ("repeat_allocs").
void BM_GaborFlowFrame(benchmark::State& stateA) {
  vtr_init();
  std::vector<eim_ByteImage> images(2, eim_ByteImage(width, height, false));
  render(images[0], facesAt(0, 1));
  render(images[1], facesAt(1, 1));
  const ebs_ObjectPtr flowPtr = gaborFlow();
  const auto& flow = static_cast<const vtr_GaborFlow&>(*flowPtr);
  const ets_Float2DVec face = facesAt(0, 1)[0];
  flow.init(images[0], vtr_testSquare(face.x + 12, face.y + 12, 40));
  egp_SpatialGraph out;
  int32 frame = 0;
  for (auto _ : stateA) {
    benchmark::DoNotOptimize(flow.process(images[static_cast<size_t>(++frame % 2)], out));
  }
  stateA.counters["repeat_allocs"] = static_cast<double>(
      bench_allocationsOf([&] { flow.process(images[static_cast<size_t>(++frame % 2)], out); }));
}
BENCHMARK(BM_GaborFlowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
