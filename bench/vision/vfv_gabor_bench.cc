// The fixed-point Gabor response, the inner loop of every Gabor template:
// one jet of 5 levels x 8 orientations at a point of a face-sized image,
// against the same kernels evaluated in float with exp, sin and cos per
// pixel over the same discs. Each reports jets per second.
//
// Then whole templates of the compact creator: 50 and 100 cues of 5 levels
// x 8 orientations on a face of 120 pixels eye distance in a 640 x 480
// picture, with the box downsampling (factor 3 here) and without it (a
// scale margin that keeps the factor at 1). Each reports templates per
// second and, as "float_bank_ratio", how many times faster it is than a
// float Gabor filter bank run on the picture at the same points.
//
//   build/bench/vision/vfv_gabor_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/vfv/vfv_compact_fvc.h"
#include "vision/vfv/vfv_gabor.h"
#include "vision/vfv/vfv_test_faces.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 kLevels = 5;
constexpr int32 kOrientations = 8;
constexpr float kSigma = 2.0f;

eim_ByteImage patterned(int32 widthA, int32 heightA) {
  eim_ByteImage made(widthA, heightA, false);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      made.pixel(x, y) = static_cast<uint8>((x * 37 + y * 11 + (x * y) % 23) & 255);
    }
  }
  return made;
}

const eim_ByteImage& image() {
  static const eim_ByteImage made = patterned(128, 128);
  return made;
}

std::vector<ets_Float2DVec> waveVectors() {
  std::vector<ets_Float2DVec> waves;
  float k = 1.57f;
  for (int32 l = 0; l < kLevels; ++l) {
    for (int32 o = 0; o < kOrientations; ++o) {
      const double t = o * M_PI / kOrientations;
      waves.emplace_back(static_cast<float>(k * std::sin(t)), static_cast<float>(k * std::cos(t)));
    }
    k *= 0.7071f;
  }
  return waves;
}

void BM_FixedPointJet(benchmark::State& stateA) {
  vision_initAllLibraries();
  vfv_Gabor gabor;
  gabor.init();
  const std::vector<ets_Float2DVec> waves = waveVectors();
  const float logP = std::log(100.0f);
  for (auto _ : stateA) {
    float sum = 0;
    for (const ets_Float2DVec& k : waves) {
      const ebs_Complex r = gabor.response(image(), {64.3f, 61.7f}, k, kSigma, logP);
      sum += std::hypot(r.realE, r.imagE);
    }
    benchmark::DoNotOptimize(sum);
  }
  stateA.SetItemsProcessed(stateA.iterations());
}

// The magnitude of one kernel in float: envelope, phase and mean per pixel
// of the disc.
float floatMagnitude(const eim_ByteImage& pictureA, float pxA, float pyA, const ets_Float2DVec& kA,
                     float sigmaA, float logPA) {
  const float s = (kA.x * kA.x + kA.y * kA.y) / (sigmaA * sigmaA);
  const float r = std::sqrt(2 * logPA / s);
  float mean = 0;
  int32 n = 0;
  float re = 0, im = 0, kre = 0, kim = 0;
  const int32 x0 = std::max(static_cast<int32>(pxA - r), 0);
  const int32 y0 = std::max(static_cast<int32>(pyA - r), 0);
  const int32 x1 = std::min(static_cast<int32>(pxA + r), pictureA.width() - 1);
  const int32 y1 = std::min(static_cast<int32>(pyA + r), pictureA.height() - 1);
  for (int32 y = y0; y <= y1; ++y) {
    for (int32 x = x0; x <= x1; ++x) {
      const float dx = x + 0.5f - pxA;
      const float dy = y + 0.5f - pyA;
      const float d2 = dx * dx + dy * dy;
      if (d2 >= r * r) continue;
      const float e = std::exp(-s * d2 / 2);
      const float phase = kA.x * dx + kA.y * dy;
      const float v = pictureA.pixel(x, y);
      re += v * e * std::cos(phase);
      im -= v * e * std::sin(phase);
      kre += e * std::cos(phase);
      kim -= e * std::sin(phase);
      mean += v;
      ++n;
    }
  }
  if (n == 0) return 0;
  mean /= static_cast<float>(n);
  return std::hypot(s * (re - mean * kre), s * (im - mean * kim));
}

void BM_FloatJet(benchmark::State& stateA) {
  const std::vector<ets_Float2DVec> waves = waveVectors();
  const float logP = std::log(100.0f);
  for (auto _ : stateA) {
    float sum = 0;
    for (const ets_Float2DVec& k : waves)
      sum += floatMagnitude(image(), 64.3f, 61.7f, k, kSigma, logP);
    benchmark::DoNotOptimize(sum);
  }
  stateA.SetItemsProcessed(stateA.iterations());
}

// ---------------------------------------------------------------- templates

constexpr float kFaceScale = 3.0f;
constexpr float kFaceX = 320.0f;
constexpr float kFaceY = 240.0f;

const eim_ByteImage& picture() {
  static const eim_ByteImage made = patterned(640, 480);
  return made;
}

// countA cues of 5 levels x 8 orientations on a grid over the face.
std::vector<vfv_CueInfo> faceCues(int32 countA) {
  std::vector<vfv_CueInfo> cues;
  const int32 columns = 10;
  const int32 rows = (countA + columns - 1) / columns;
  for (int32 i = 0; i < countA; ++i) {
    const float x = -30.0f + 60.0f * static_cast<float>(i % columns) / (columns - 1);
    const float y = -30.0f + 70.0f * static_cast<float>(i / columns) / std::max(rows - 1, 1);
    vfv_CueInfo cue = vfv_testCue(x, y, kLevels, kOrientations);
    cue.kAbsE = 1.2f;
    cue.factorE = 0.7071f;
    cue.sigmaE = kSigma;
    cues.push_back(cue);
  }
  return cues;
}

// The float bank at the cues' picture points (the reference's centroid
// sits at the face centre), its kernels sized for the face's scale: seconds per template, measured
// over a few templates.
double floatBankSeconds(const std::vector<vfv_CueInfo>& cuesA) {
  const float logP = std::log(100.0f);
  const auto start = std::chrono::steady_clock::now();
  constexpr int32 reps = 3;
  float sum = 0;
  for (int32 rep = 0; rep < reps; ++rep) {
    for (const vfv_CueInfo& cue : cuesA) {
      const float px = kFaceX + kFaceScale * cue.positionE.x;
      const float py = kFaceY + kFaceScale * cue.positionE.y;
      float k = cue.kAbsE / kFaceScale;
      for (int32 l = 0; l < cue.levelsE; ++l) {
        for (int32 o = 0; o < cue.spinE; ++o) {
          const double t = o * M_PI / cue.spinE;
          const ets_Float2DVec wave(static_cast<float>(k * std::sin(t)),
                                    static_cast<float>(k * std::cos(t)));
          sum += floatMagnitude(picture(), px, py, wave, cue.sigmaE, logP);
        }
        k *= cue.factorE;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / reps;
}

// Arguments: the number of cues, and 1 for the box downsampling.
void BM_CompactTemplate(benchmark::State& stateA) {
  vision_initAllLibraries();
  const std::vector<vfv_CueInfo> cues = faceCues(static_cast<int32>(stateA.range(0)));
  vfv_CompactFvc fvc;
  fvc.refGraphE = vfv_testRefGraph();
  fvc.eyeDistanceE = 40.0f;
  fvc.cueModel(vfv_testCueList(cues));
  fvc.maxDepthAngleE = 90.0f;
  fvc.scaleMarginE = stateA.range(1) != 0 ? 0.0f : 100.0f;
  const egp_SpatialGraph face = vfv_testFace(kFaceScale, kFaceX, kFaceY);
  ets_FloatVec vec;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : stateA) {
    fvc.process(picture(), face, vec);
    benchmark::DoNotOptimize(vec.arrPtrE);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  stateA.SetItemsProcessed(stateA.iterations());
  const double perTemplate = elapsed.count() / static_cast<double>(stateA.iterations());
  stateA.counters["float_bank_ratio"] = floatBankSeconds(cues) / perTemplate;
}

BENCHMARK(BM_FixedPointJet);
BENCHMARK(BM_FloatJet);
BENCHMARK(BM_CompactTemplate)->Args({50, 1})->Args({50, 0})->Args({100, 1})->Args({100, 0});

}  // namespace

BENCHMARK_MAIN();
