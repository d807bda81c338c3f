// Downscaling a 12-megapixel frame to detector size with the downscale
// transform, against a plain box-average loop over the same blocks; the
// ratio benchmark times both in each iteration and reports transform time
// over loop time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vde/vde_library.h"

namespace {

// Both sides divide evenly by 2, 4 and 8, the factors registered below, so the plain loop leaves
// out no edge pixels.
constexpr int32 frameWidth = 4000, frameHeight = 3000;

eim_ByteImage frame() {
  eim_ByteImage image(frameWidth, frameHeight, false);
  // The cast keeps the low 8 bits. With i * 7 alone a row would start 96 higher than the last
  // (28000 mod 256) and the rows would repeat every eighth; i / 4001 breaks that repeat.
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(i * 7 + i / 4001);
  return image;
}

// The block mean of every f x f block, summed and divided in double.
void plainBoxAverage(const eim_ByteImage& imageA, int32 fA, std::vector<uint8>& outA) {
  // Integer division drops a partial block at the right or bottom edge.
  const int32 w = imageA.width() / fA, h = imageA.height() / fA;
  outA.resize(static_cast<size_t>(w) * h);
  const uint8* pixels = imageA.pixels();
  for (int32 j = 0; j < h; ++j) {
    for (int32 i = 0; i < w; ++i) {
      // At factor 8 the sum is at most 64 * 255 = 16320, far inside uint32.
      uint32 sum = 0;
      for (int32 y = 0; y < fA; ++y) {
        const uint8* row = pixels + static_cast<size_t>(j * fA + y) * imageA.width() + i * fA;
        for (int32 x = 0; x < fA; ++x) sum += row[x];
      }
      // lround takes halves away from zero: a 2 x 2 block summing to 10 has mean 2.5 and gives 3.
      outA[static_cast<size_t>(j) * w + i] =
          static_cast<uint8>(std::lround(static_cast<double>(sum) / (fA * fA)));
    }
  }
}

void BM_DownscaleTrafo(benchmark::State& stateA) {
  vde_init();
  const eim_ByteImage image = frame();
  const vde_DownscaleImageTrafo trafo(ets_IntRect(), static_cast<int32>(stateA.range(0)));
  eim_ByteImage out;
  egp_SpatialGraph graph, moved;
  for (auto _ : stateA) {
    trafo.process(image, graph, out, moved);
    benchmark::DoNotOptimize(out.pixels());
  }
  stateA.SetItemsProcessed(stateA.iterations() * image.size());
}

void BM_PlainBoxAverage(benchmark::State& stateA) {
  const eim_ByteImage image = frame();
  // Kept outside the loop so that only the first iteration allocates; later resizes to the same
  // size reuse the storage.
  std::vector<uint8> out;
  for (auto _ : stateA) {
    plainBoxAverage(image, static_cast<int32>(stateA.range(0)), out);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are source pixels, not output pixels, so rates compare directly across factors.
  stateA.SetItemsProcessed(stateA.iterations() * image.size());
}

void BM_DownscaleRatio(benchmark::State& stateA) {
  vde_init();
  const eim_ByteImage image = frame();
  const int32 f = static_cast<int32>(stateA.range(0));
  const vde_DownscaleImageTrafo trafo(ets_IntRect(), f);
  eim_ByteImage out;
  egp_SpatialGraph graph, moved;
  std::vector<uint8> plain;
  double trafoSeconds = 0, plainSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : stateA) {
    const auto t0 = Clock::now();
    trafo.process(image, graph, out, moved);
    // One reading ends the transform's span and starts the loop's, and both DoNotOptimize calls
    // fall after t2, outside either span.
    const auto t1 = Clock::now();
    plainBoxAverage(image, f, plain);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(out.pixels());
    benchmark::DoNotOptimize(plain.data());
    trafoSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of summed times, so long iterations weigh more: 30 ms against 60 ms gives 0.5, and
  // below 1 the transform is faster.
  stateA.counters["trafo_over_plain"] = plainSeconds > 0 ? trafoSeconds / plainSeconds : 0;
}

// 2 (the rounded 2 x 2 path), 4 and 8 (4000 x 3000 to 500 x 375).
BENCHMARK(BM_DownscaleTrafo)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBoxAverage)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownscaleRatio)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
