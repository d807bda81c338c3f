// Pyramids of depth 4 over a 12-megapixel frame, byte and RGB, built in
// stripes, against a plain loop that halves one whole level after another.

#include <benchmark/benchmark.h>

#include <vector>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pyramidal_image.h"
#include "vision/eim/eim_rgb_byte_image.h"

namespace {

// The three benchmarks start from the same generated frame and set the item count from its
// full-size image, so their rates can be compared. Depth counts the full-size level: 4 means 4000
// x 3000, 2000 x 1500, 1000 x 750 and 500 x 375 in the plain loop.
constexpr int32 frameWidth = 4000, frameHeight = 3000, depth = 4;

eim_ByteImage frame() {
  eim_ByteImage image(frameWidth, frameHeight, false);
  // The cast keeps the low 8 bits: pixel 4001 gives 28007 + 1 = 28008, stored as 104.
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(i * 7 + i / 4001);
  return image;
}

void BM_BytePyramid(benchmark::State& stateA) {
  eim_init();
  const eim_ByteImage image = frame();
  eim_PyramidalImage pyramid;
  pyramid.depth(depth);
  for (auto _ : stateA) pyramid = image;
  stateA.SetItemsProcessed(stateA.iterations() * image.size());
}

void BM_RgbPyramid(benchmark::State& stateA) {
  eim_init();
  eim_RGBByteImage image(frame());
  eim_PyramidalImage pyramid;
  pyramid.depth(depth);
  for (auto _ : stateA) pyramid = image;
  stateA.SetItemsProcessed(stateA.iterations() * image.size());
}

// Level after level over whole images, the same arithmetic.
void BM_BytePlainLoop(benchmark::State& stateA) {
  const eim_ByteImage image = frame();
  std::vector<std::vector<uint8>> levels(depth);
  for (auto _ : stateA) {
    // Copying level 0 is timed too. The vectors outlive the iteration, so later rounds reuse their
    // capacity.
    levels[0].assign(image.pixels(), image.pixels() + image.size());
    for (int32 k = 1; k < depth; ++k) {
      const int32 w = frameWidth >> k, h = frameHeight >> k, pw = frameWidth >> (k - 1);
      levels[k].resize(static_cast<size_t>(w) * h);
      const uint8* from = levels[k - 1].data();
      for (int32 y = 0; y < h; ++y) {
        for (int32 x = 0; x < w; ++x) {
          const uint8* p = from + static_cast<size_t>(2 * y) * pw + 2 * x;
          // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 sum to 7 and give 2, not 1.
          // The sum is an int, at most 1022, so it cannot wrap.
          levels[k][static_cast<size_t>(y) * w + x] =
              static_cast<uint8>((p[0] + p[1] + p[pw] + p[pw + 1] + 2) >> 2);
        }
      }
    }
    benchmark::DoNotOptimize(levels.back().data());
  }
  stateA.SetItemsProcessed(stateA.iterations() * image.size());
}

BENCHMARK(BM_BytePyramid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbPyramid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
