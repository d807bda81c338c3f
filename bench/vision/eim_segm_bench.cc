// A 12-megapixel RGB picture (4000 x 3000) converted to a segmented
// luminance-chrominance image and rescaled to 640 x 480 (repeated halving,
// then bilinear interpolation of all three planes). Reported with "ratio",
// its time over the time of a plain per-pixel loop doing the same (the
// colour formulas per pixel, then a bilinear sample per destination pixel
// straight from the full picture), measured alongside, and with the
// process's peak resident memory: the work image of rescale doubles the
// memory of the picture it reduces.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/vision_libraries.h"

namespace {

constexpr int32 kWidth = 4000;
constexpr int32 kHeight = 3000;

const eim_RGBByteImage& picture() {
  static const eim_RGBByteImage image = [] {
    vision_initAllLibraries();
    eim_RGBByteImage made;
    made.size(kWidth, kHeight);
    std::mt19937 random(5);
    for (int32 y = 0; y < kHeight; ++y) {
      for (int32 x = 0; x < kWidth; ++x) {
        const uint32 noise = random();
        made.pixel(x, y) = ebs_RGBByte(static_cast<uint8>(x + (noise & 7)),
                                       static_cast<uint8>(y + (noise >> 8 & 7)),
                                       static_cast<uint8>(x + y + (noise >> 16 & 7)));
      }
    }
    return made;
  }();
  return image;
}

// The plain loop: Y, U and V of each source pixel, then one bilinear sample
// per destination pixel and plane.
void plainLoop(const eim_RGBByteImage& srcA, std::vector<uint8>& planesA, int32 widthA,
               int32 heightA) {
  const int32 w = srcA.width(), h = srcA.height();
  std::vector<uint8> yuv(static_cast<size_t>(w) * h * 3);
  for (int32 i = 0; i < srcA.size(); ++i) {
    const ebs_RGBByte& p = srcA.pixels()[i];
    const ebs_UVByte uv = eim_rgbToUV(p);
    yuv[3 * static_cast<size_t>(i)] = eim_rgbToY(p);
    yuv[3 * static_cast<size_t>(i) + 1] = uv.uE;
    yuv[3 * static_cast<size_t>(i) + 2] = uv.vE;
  }
  planesA.resize(static_cast<size_t>(widthA) * heightA * 3);
  const float sx = static_cast<float>(w - 1) / (widthA - 1);
  const float sy = static_cast<float>(h - 1) / (heightA - 1);
  for (int32 y = 0; y < heightA; ++y) {
    const float v = y * sy;
    const int32 j = std::min(static_cast<int32>(v), h - 2);
    const float fy = v - j;
    for (int32 x = 0; x < widthA; ++x) {
      const float u = x * sx;
      const int32 i = std::min(static_cast<int32>(u), w - 2);
      const float fx = u - i;
      for (int32 c = 0; c < 3; ++c) {
        const auto at = [&](int32 xx, int32 yy) {
          return static_cast<float>(yuv[(static_cast<size_t>(yy) * w + xx) * 3 + c]);
        };
        const float top = at(i, j) * (1 - fx) + at(i + 1, j) * fx;
        const float bottom = at(i, j + 1) * (1 - fx) + at(i + 1, j + 1) * fx;
        planesA[(static_cast<size_t>(y) * widthA + x) * 3 + c] =
            static_cast<uint8>(top * (1 - fy) + bottom * fy);
      }
    }
  }
}

template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_RGBToSegmentedTo640x480(benchmark::State& state) {
  const eim_RGBByteImage& source = picture();
  eim_SegmLCByteImage frame, small;
  const auto ours = [&] {
    frame = source;
    small.rescale(frame, 640, 480);
  };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(small.yImage().pixels());
  }
  std::vector<uint8> planes;
  const double plain = medianSeconds([&] { plainLoop(source, planes, 640, 480); });
  state.counters["ratio"] = medianSeconds(ours) / plain;
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_RGBToSegmentedTo640x480)->Unit(benchmark::kMillisecond);

// The same frame arriving with half-resolution chrominance.
void BM_SubsampledFrameTo640x480(benchmark::State& state) {
  eim_SegmLCByteImage frame(picture());
  frame.log2SizeRatio(1);
  eim_SegmLCByteImage small;
  for (auto _ : state) {
    small.rescale(frame, 640, 480);
    benchmark::DoNotOptimize(small.yImage().pixels());
  }
  state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_SubsampledFrameTo640x480)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
