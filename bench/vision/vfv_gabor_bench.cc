// The fixed-point Gabor response, the inner loop of every Gabor template:
// one jet of 5 levels x 8 orientations at a point of a face-sized image,
// against the same kernels evaluated in float with exp, sin and cos per
// pixel over the same discs. Each reports jets per second.
//
//   build/bench/vision/vfv_gabor_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/vfv/vfv_gabor.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 kLevels = 5;
constexpr int32 kOrientations = 8;
constexpr float kSigma = 2.0f;

const eim_ByteImage& image() {
  static const eim_ByteImage made = [] {
    eim_ByteImage picture(128, 128, false);
    for (int32 y = 0; y < 128; ++y) {
      for (int32 x = 0; x < 128; ++x) {
        picture.pixel(x, y) = static_cast<uint8>((x * 37 + y * 11 + (x * y) % 23) & 255);
      }
    }
    return picture;
  }();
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

// The same kernels in float: envelope, phase and mean per pixel of the disc.
void BM_FloatJet(benchmark::State& stateA) {
  const std::vector<ets_Float2DVec> waves = waveVectors();
  const float logP = std::log(100.0f);
  const eim_ByteImage& picture = image();
  const float px = 64.3f;
  const float py = 61.7f;
  for (auto _ : stateA) {
    float sum = 0;
    for (const ets_Float2DVec& k : waves) {
      const float s = (k.x * k.x + k.y * k.y) / (kSigma * kSigma);
      const float r = std::sqrt(2 * logP / s);
      float mean = 0;
      int32 n = 0;
      float re = 0, im = 0, kre = 0, kim = 0;
      for (int32 y = static_cast<int32>(py - r); y <= static_cast<int32>(py + r); ++y) {
        for (int32 x = static_cast<int32>(px - r); x <= static_cast<int32>(px + r); ++x) {
          const float dx = x + 0.5f - px;
          const float dy = y + 0.5f - py;
          const float d2 = dx * dx + dy * dy;
          if (d2 >= r * r) continue;
          const float e = std::exp(-s * d2 / 2);
          const float phase = k.x * dx + k.y * dy;
          const float v = picture.pixel(x, y);
          re += v * e * std::cos(phase);
          im -= v * e * std::sin(phase);
          kre += e * std::cos(phase);
          kim -= e * std::sin(phase);
          mean += v;
          ++n;
        }
      }
      mean /= static_cast<float>(n);
      sum += std::hypot(s * (re - mean * kre), s * (im - mean * kim));
    }
    benchmark::DoNotOptimize(sum);
  }
  stateA.SetItemsProcessed(stateA.iterations());
}

BENCHMARK(BM_FixedPointJet);
BENCHMARK(BM_FloatJet);

}  // namespace

BENCHMARK_MAIN();
