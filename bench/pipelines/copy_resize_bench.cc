// Copy and bilinear resize of a 12-megapixel picture (4000 x 3000 x 3) with
// 1, 4 and 8 runtime worker threads, each reported as a ratio to memcpy of
// the same number of bytes (the bytes the call writes), which bounds what a
// memory-bound copy can reach.
#include <HalideRuntime.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/thread_counts.h"
#include "editor/pipelines/copy_image_uint8_filter.h"
#include "editor/pipelines/resize_image_bilinear.h"
#include "editor/pipelines/testing/test_images.h"

namespace {

using editor::pipelines::testing::MakeBuffer;
using editor::pipelines::testing::MemcpySeconds;
using editor::pipelines::testing::OwnedBuffer;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

OwnedBuffer Picture(bool interleaved) {
  OwnedBuffer picture = interleaved ? MakeBuffer({kWidth, kHeight, 3, 1}, 1, {},
                                                 {3, 3 * kWidth, 1, 3 * kWidth * kHeight})
                                    : MakeBuffer({kWidth, kHeight, 3, 1}, 1);
  std::vector<uint8_t> plane = editor::pipelines::testing::PhotoLikePicture(kWidth, kHeight, 2);
  for (size_t i = 0; i < picture.bytes.size(); ++i) picture.bytes[i] = plane[i % plane.size()];
  return picture;
}

template <typename Call>
void Measure(benchmark::State& state, size_t bytes_written, Call call) {
  const int previous = halide_set_num_threads(static_cast<int>(state.range(0)));
  const double memcpy_seconds = MemcpySeconds(bytes_written);
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int code = call();
    total += Seconds(std::chrono::steady_clock::now() - start);
    if (code != 0) {
      state.SkipWithError("pipeline failed");
      break;
    }
  }
  halide_set_num_threads(previous);
  if (state.error_occurred()) return;
  const double per_call = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes_written) * state.iterations());
  state.counters["memcpy_ms"] = memcpy_seconds * 1e3;
  state.counters["time_vs_memcpy"] = per_call / memcpy_seconds;
}

// Planar to planar (the contiguous path) and interleaved to planar (gathers).
void BM_Copy12MP(benchmark::State& state) {
  OwnedBuffer in = Picture(state.range(1) != 0);
  OwnedBuffer out = MakeBuffer({kWidth, kHeight, 3, 1}, 1);
  Measure(state, out.bytes.size(), [&] { return copy_image_uint8_filter(in.get(), out.get()); });
}

// 12 MP to 3840 x 2880 (nearly as many bytes out as in) and to the 800 x 600
// analysis image, planar on both sides.
void BM_Resize12MP(benchmark::State& state) {
  OwnedBuffer in = Picture(false);
  const int width = static_cast<int>(state.range(1));
  const int height = width * 3 / 4;
  OwnedBuffer out = MakeBuffer({width, height, 3}, 1);
  Measure(state, out.bytes.size(), [&] {
    return resize_image_bilinear(in.get(), kWidth, kHeight, 3, width, height, 3, out.get());
  });
}

// Each thread count runs in a process of its own (bench/thread_counts.h).
void Register(int threads) {
  benchmark::RegisterBenchmark("BM_Copy12MP", BM_Copy12MP)
      ->ArgNames({"threads", "interleaved_in"})
      ->ArgsProduct({{threads}, {0, 1}})
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_Resize12MP", BM_Resize12MP)
      ->ArgNames({"threads", "dst_width"})
      ->ArgsProduct({{threads}, {3840, 800}})
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunPerThreadCount(argc, argv, {1, 4, 8}, Register);
}
