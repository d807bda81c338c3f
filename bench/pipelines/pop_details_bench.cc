// The pop image's pipelines at 12 megapixels (4000 x 3000 planar RGB):
// pop_details with its structure mask (the analysis step of the pop filter,
// offset 7, strength 2.25), and the structure mask alone on its 400 x 300
// grid against its scalar reference. Reports the peak scratch bytes of one
// call, with 1 and 8 runtime worker threads.
#include <HalideRuntime.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/thread_counts.h"
#include "editor/pipelines/pop_details.h"
#include "editor/pipelines/scratch_allocator.h"
#include "editor/pipelines/structure_mask.h"
#include "editor/pipelines/testing/structure_mask_reference.h"
#include "editor/pipelines/testing/test_images.h"

namespace {

using editor::pipelines::testing::MakeBuffer;
using editor::pipelines::testing::OwnedBuffer;

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kGridWidth = 400;
constexpr int kGridHeight = 300;

const OwnedBuffer& Picture() {
  static const OwnedBuffer picture = [] {
    OwnedBuffer p = MakeBuffer({kWidth, kHeight, 3}, 1);
    for (int c = 0; c < 3; ++c) {
      const std::vector<uint8_t> plane =
          editor::pipelines::testing::PhotoLikePicture(kWidth, kHeight, 1 + c);
      std::copy(plane.begin(), plane.end(), p.bytes.begin() + c * kWidth * kHeight);
    }
    return p;
  }();
  return picture;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs |call| once per iteration and records the peak scratch bytes above
// what was held before the call.
template <typename Call>
void Measure(benchmark::State& state, Call call) {
  const int previous_threads = halide_set_num_threads(static_cast<int>(state.range(0)));
  int64_t peak = 0;
  for (auto _ : state) {
    editor::pipelines::ResetScratchPeak();
    const int64_t base = editor::pipelines::GetScratchUsage().current_bytes;
    if (call() != 0) {
      state.SkipWithError("pipeline failed");
      break;
    }
    peak = editor::pipelines::GetScratchUsage().peak_bytes - base;
  }
  halide_set_num_threads(previous_threads);
  state.counters["peak_scratch_bytes"] = static_cast<double>(peak);
}

void BM_PopDetails12MP(benchmark::State& state) {
  OwnedBuffer input = Picture();
  input.buffer.host = input.bytes.data();
  OwnedBuffer result = MakeBuffer({kWidth, kHeight, 3}, 1);
  Measure(state, [&] { return pop_details(input.get(), true, 7, 2.25f, result.get()); });
}

void BM_StructureMask12MP(benchmark::State& state) {
  OwnedBuffer input = Picture();
  input.buffer.host = input.bytes.data();
  OwnedBuffer face = MakeBuffer({1, 1}, 1);
  OwnedBuffer mask = MakeBuffer({kWidth, kHeight}, 1);
  double total = 0;
  Measure(state, [&] {
    auto start = std::chrono::steady_clock::now();
    int code = structure_mask(face.get(), input.get(), kGridHeight, kGridWidth, mask.get());
    total += Seconds(std::chrono::steady_clock::now() - start);
    return code;
  });
  if (state.error_occurred()) return;
  const uint8_t zero = 0;
  auto start = std::chrono::steady_clock::now();
  const std::vector<uint8_t> reference = editor::pipelines::testing::StructureMaskReference(
      {&zero, 1, 1, 1, 1}, {input.bytes.data(), kWidth, kHeight, kWidth, kWidth * kHeight},
      kGridHeight, kGridWidth, 0, 0, kWidth, kHeight);
  const double reference_seconds = Seconds(std::chrono::steady_clock::now() - start);
  if (reference != mask.bytes) state.SkipWithError("pipeline and reference differ");
  state.counters["reference_s"] = reference_seconds;
  state.counters["speedup_vs_reference"] =
      reference_seconds / (total / static_cast<double>(state.iterations()));
}

// Each thread count runs in a process of its own (bench/thread_counts.h).
void Register(int threads) {
  benchmark::RegisterBenchmark("BM_PopDetails12MP", BM_PopDetails12MP)
      ->ArgName("threads")
      ->Arg(threads)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_StructureMask12MP", BM_StructureMask12MP)
      ->ArgName("threads")
      ->Arg(threads)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) { return bench::RunPerThreadCount(argc, argv, {1, 8}, Register); }
