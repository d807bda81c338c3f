// The fixed-point interpolating warp eim_filterWarpInterpolation: a
// 12-megapixel grey picture (4000 x 3000) to 640 x 480 with scaleThresholdA
// 0 (no pre-reduction), 1 and 3, and 200 x 240 face crops at random
// rotations and scales out of the same picture. Each is reported with
// "ratio", its time over the time of a plain float bilinear warp of the
// same destination (clamped sampling, no pre-reduction), measured alongside.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "vision/eim/eim_warp.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 kWidth = 4000;
constexpr int32 kHeight = 3000;

const eim_ByteImage& picture() {
  static const eim_ByteImage image = [] {
    vision_initAllLibraries();
    eim_ByteImage made(kWidth, kHeight, false);
    std::mt19937 random(7);
    for (int32 y = 0; y < kHeight; ++y) {
      for (int32 x = 0; x < kWidth; ++x) {
        made.pixel(x, y) = static_cast<uint8>((x * 7 + y * 3 + (random() & 15)) & 255);
      }
    }
    return made;
  }();
  return image;
}

// The plain reference: per destination pixel, the float source position of
// the inverse transform and a bilinear sample with clamped neighbours.
void floatBilinearWarp(eim_ByteImage& dstA, const eim_ByteImage& srcA, const ets_Float2DAlt& altA,
                       int32 widthA, int32 heightA) {
  const ets_Float2DAlt inv = altA.inverted();
  dstA.size(widthA, heightA);
  const int32 w = srcA.width(), h = srcA.height();
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      const float sx = std::clamp(inv.mat(0, 0) * x + inv.mat(0, 1) * y + inv.vec.x, 0.0f,
                                  static_cast<float>(w - 1));
      const float sy = std::clamp(inv.mat(1, 0) * x + inv.mat(1, 1) * y + inv.vec.y, 0.0f,
                                  static_cast<float>(h - 1));
      const int32 i = std::min(static_cast<int32>(sx), w - 2);
      const int32 j = std::min(static_cast<int32>(sy), h - 2);
      const float fx = sx - i, fy = sy - j;
      const float top = srcA.pixel(i, j) * (1 - fx) + srcA.pixel(i + 1, j) * fx;
      const float bottom = srcA.pixel(i, j + 1) * (1 - fx) + srcA.pixel(i + 1, j + 1) * fx;
      dstA.pixel(x, y) = static_cast<uint8>(top * (1 - fy) + bottom * fy + 0.5f);
    }
  }
}

template <class Warp>
double medianSeconds(Warp warpA) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    warpA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

ets_Float2DAlt downscale() {
  const float s = 640.0f / kWidth;
  return ets_Float2DAlt(ets_Float2DMat(s, 0, 0, s), ets_Float2DVec(0, 0));
}

void BM_FullPictureTo640x480(benchmark::State& state) {
  const float threshold = static_cast<float>(state.range(0));
  const eim_ByteImage& source = picture();
  const ets_Float2DAlt alt = downscale();
  eim_ByteImage out;
  ebs_ByteArr buffer;
  for (auto _ : state) {
    eim_filterWarpInterpolation(out, source, alt, 640, 480, buffer, threshold);
    benchmark::DoNotOptimize(out.pixels());
  }
  eim_ByteImage reference;
  const double plain = medianSeconds([&] { floatBilinearWarp(reference, source, alt, 640, 480); });
  const double ours = medianSeconds(
      [&] { eim_filterWarpInterpolation(out, source, alt, 640, 480, buffer, threshold); });
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_FullPictureTo640x480)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Face crops: a rotation by up to 45 degrees and a scale of 0.5 to 2 about a
// random point of the picture.
std::vector<ets_Float2DAlt> faceCrops() {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> angle(-0.785f, 0.785f), scale(0.5f, 2.0f);
  std::uniform_real_distribution<float> cx(500, kWidth - 500), cy(500, kHeight - 500);
  std::vector<ets_Float2DAlt> alts;
  for (int i = 0; i < 64; ++i) {
    const float a = angle(random), s = scale(random), x = cx(random), y = cy(random);
    const float c = s * std::cos(a), d = s * std::sin(a);
    // Source (x, y) lands on the crop centre (100, 120).
    alts.emplace_back(ets_Float2DMat(c, -d, d, c),
                      ets_Float2DVec(100 - (c * x - d * y), 120 - (d * x + c * y)));
  }
  return alts;
}

void BM_FaceCrops200x240(benchmark::State& state) {
  const eim_ByteImage& source = picture();
  const std::vector<ets_Float2DAlt> alts = faceCrops();
  eim_ByteImage out;
  ebs_ByteArr buffer;
  size_t n = 0;
  for (auto _ : state) {
    eim_filterWarpInterpolation(out, source, alts[n++ % alts.size()], 200, 240, buffer, 2.0f);
    benchmark::DoNotOptimize(out.pixels());
  }
  state.counters["crops/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
  eim_ByteImage reference;
  const double plain = medianSeconds([&] {
    for (const auto& alt : alts) floatBilinearWarp(reference, source, alt, 200, 240);
  });
  const double ours = medianSeconds([&] {
    for (const auto& alt : alts)
      eim_filterWarpInterpolation(out, source, alt, 200, 240, buffer, 2.0f);
  });
  state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_FaceCrops200x240)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
