#ifndef VISION_VLF_VLF_TEST_TRACER_H_
#define VISION_VLF_VLF_TEST_TRACER_H_

// A deterministic tracer for the tests of the tracer revisor and the tiled
// detector, meeting the tracer contract: it moves the way point to the
// centroid of the bright pixels within its reach of the start point (the
// planted target), passes stagesE stages with margin marginE there and sets
// l scale and the angles; without a bright pixel in reach it fails its
// first stage and leaves the point. It records its initTiling calls and
// counts the shared-data calls.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/vlf/vlf_tracer.h"

struct vlf_TestTiling {
  int32 width, height, x0, y0, xStep, yStep, xSteps, ySteps;
};

class vlf_TestTracer : public vlf_Tracer {
 public:
  vlf_TestTracer() = default;
  vlf_TestTracer(const vlf_TestTracer& tracerA) = default;

  ebs_ObjectPtr clone() const override {
    auto* copy = new vlf_TestTracer(*this);
    copy->unref();
    return ebs_ObjectPtr(copy);
  }

  void getRefGraph(egp_SpatialGraph& graphA) const override { graphA = refGraphE; }
  void getSpecs(vlf_Specs& specsA) const override { specsA = specsE; }
  vlf_PatchSize sampleSize() const override { return sampleSizeE; }
  void specs(const vlf_Specs& specsA) override { specsE = specsA; }
  void refGraph(const egp_SpatialGraph& graphA) override { refGraphE = graphA; }

  int32 evaluate(const eim_ByteImage& imageA, vlf_WayPoint& wayPointA) const override {
    ++evaluationsE;
    double sx = 0, sy = 0;
    int32 n = 0;
    for (int32 y = 0; y < imageA.height(); ++y) {
      for (int32 x = 0; x < imageA.width(); ++x) {
        if (reachE >= 0 && (std::fabs(x - wayPointA.posE.x) > reachE ||
                            std::fabs(y - wayPointA.posE.y) > reachE)) {
          continue;
        }
        if (imageA.pixel(x, y) < thresholdE) continue;
        sx += x;
        sy += y;
        ++n;
      }
    }
    wayPointA.lScaleE = lScaleE;
    wayPointA.rollE = rollE;
    wayPointA.tiltE = tiltE;
    wayPointA.panE = panE;
    if (n == 0) {
      // The first stage fails with margin -1: confidence grows by 1 / 2.
      wayPointA.confidenceE += 0.5f;
      wayPointA.statusE = -1;
      return wayPointA.statusE;
    }
    wayPointA.posE = ets_Float2DVec(static_cast<float>(sx / n), static_cast<float>(sy / n));
    wayPointA.stageE += stagesE;
    wayPointA.confidenceE += static_cast<float>(stagesE) + marginE;
    wayPointA.activityE += marginE;
    wayPointA.statusE = 0;
    return 0;
  }

  void initTiling(const eim_ByteImage& srcA, int32 x0A, int32 y0A, int32 xStepA, int32 yStepA,
                  int32 xStepsA, int32 yStepsA) override {
    tilingsE.push_back({srcA.width(), srcA.height(), x0A, y0A, xStepA, yStepA, xStepsA, yStepsA});
  }
  void attachSharedData(const ebs_Object&) override { ++attachesE; }
  void detachSharedData(const ebs_Object&) override { ++detachesE; }

  egp_SpatialGraph refGraphE;
  vlf_Specs specsE;
  vlf_PatchSize sampleSizeE{24, 24};
  // Pixels at least this bright are the target.
  uint8 thresholdE = 128;
  // Largest x or y distance searched from the start point; negative: all.
  float reachE = -1;
  int32 stagesE = 3;
  float marginE = 0.5f;
  float lScaleE = 0;
  float rollE = 0;
  float tiltE = 0;
  float panE = 0;
  std::vector<vlf_TestTiling> tilingsE;
  mutable int32 evaluationsE = 0;
  int32 attachesE = 0;
  int32 detachesE = 0;
};

// The tracer held by refA, for inspection after the holder copied it.
inline vlf_TestTracer& vlf_testTracerOf(ebs_ObjectRef& refA) {
  return dynamic_cast<vlf_TestTracer&>(*refA.objectPtr);
}

#endif  // VISION_VLF_VLF_TEST_TRACER_H_
