// The local Laplacian at 12 megapixels (4000 x 3000, the pop filter's
// parameters, offset 7: local_laplacians_1_9) against the scalar reference
// model. Reports the speed-up over the reference and the peak scratch bytes
// of one pipeline call, with 1, 4 and 8 runtime worker threads.
#include <HalideRuntime.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/thread_counts.h"
#include "editor/pipelines/editing/filters/halide/local_laplacians_pop.h"
#include "editor/pipelines/scratch_allocator.h"
#include "editor/pipelines/testing/local_laplacians_reference.h"
#include "editor/pipelines/testing/test_images.h"

namespace {

using editor::pipelines::testing::LocalLaplaciansParams;
using editor::pipelines::testing::Region;

// Times extern_local_laplacians on a single-plane picture and requires its output to equal the
// reference model's byte for byte. The input and the reference run live in function-local statics,
// so repeated calls of a benchmark within one process share them. The pipeline benchmark adds up
// its own clock readings around the call, which keeps the scratch accounting out of the speed-up.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kOffset = 7;
// The reference takes this whole set, while the pipeline call takes sigma, alpha and beta from it
// and gets kOffset and a literal 10 separately. A change here may need the same change there, or
// the results stop matching.
constexpr LocalLaplaciansParams kParams = {9, 1, 10, 0.4f, 2.0f, 1.5f};

const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> picture =
      editor::pipelines::testing::PhotoLikePicture(kWidth, kHeight, 1);
  return picture;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

struct ReferenceRun {
  double seconds;
  std::vector<uint8_t> result;
};

const ReferenceRun& Reference() {
  // The slow model runs once per process, on first use. The benchmark below has already called
  // Picture() by then, so generating the picture is not counted in these seconds.
  static const ReferenceRun run = [] {
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> result = editor::pipelines::testing::LocalLaplaciansReference(
        Picture().data(), kWidth, kWidth, kHeight, kParams, Region{0, 0, kWidth, kHeight});
    return ReferenceRun{Seconds(std::chrono::steady_clock::now() - start), std::move(result)};
  }();
  return run;
}

void BM_LocalLaplacians12MP(benchmark::State& state) {
  const int previous_threads = halide_set_num_threads(static_cast<int>(state.range(0)));
  auto input = editor::pipelines::testing::MakeBuffer({kWidth, kHeight}, 1);
  input.bytes = Picture();
  // Assigning the vector can replace its storage, so the buffer's host pointer has to be set
  // again.
  input.buffer.host = input.bytes.data();
  auto result = editor::pipelines::testing::MakeBuffer({kWidth, kHeight}, 1);
  const ReferenceRun& reference = Reference();

  int64_t peak = 0;
  double total = 0;
  for (auto _ : state) {
    editor::pipelines::ResetScratchPeak();
    // Scratch bytes already held before the call are subtracted from the peak: a base of 2 MB and
    // a peak of 50 MB report 48 MB. The counter keeps the last iteration's figure.
    const int64_t base = editor::pipelines::GetScratchUsage().current_bytes;
    auto start = std::chrono::steady_clock::now();
    int code = extern_local_laplacians(input.get(), kWidth, kHeight, 10, kOffset, kParams.sigma,
                                       kParams.alpha, kParams.beta, result.get());
    total += Seconds(std::chrono::steady_clock::now() - start);
    if (code != 0) {
      state.SkipWithError("pipeline failed");
      // Leaves the loop instead of returning, so the previous thread count is still restored
      // below.
      break;
    }
    peak = editor::pipelines::GetScratchUsage().peak_bytes - base;
  }
  halide_set_num_threads(previous_threads);
  if (state.error_occurred()) return;
  // Compares the last iteration's output, outside the timed loop; a single differing byte marks
  // the benchmark as failed.
  if (result.bytes != reference.result) state.SkipWithError("pipeline and reference differ");
  const double per_call = total / static_cast<double>(state.iterations());
  state.counters["peak_scratch_bytes"] = static_cast<double>(peak);
  state.counters["reference_s"] = reference.seconds;
  // Wall time over wall time: a reference of 12 s against 0.3 s per call gives 40.
  state.counters["speedup_vs_reference"] = reference.seconds / per_call;
}

void BM_LocalLaplacians12MPReference(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> result = editor::pipelines::testing::LocalLaplaciansReference(
        Picture().data(), kWidth, kWidth, kHeight, kParams, Region{0, 0, kWidth, kHeight});
    // Keeps the compiler from dropping the otherwise unused result.
    benchmark::DoNotOptimize(result.data());
  }
}

// Each thread count runs in a process of its own (bench/thread_counts.h).
void Register(int threads) {
  benchmark::RegisterBenchmark("BM_LocalLaplacians12MP", BM_LocalLaplacians12MP)
      ->ArgName("threads")
      ->Arg(threads)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
  // The reference takes no thread count, so it is registered in the one-thread process alone, and
  // for a single iteration.
  if (threads == 1) {
    benchmark::RegisterBenchmark("BM_LocalLaplacians12MPReference", BM_LocalLaplacians12MPReference)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunPerThreadCount(argc, argv, {1, 4, 8}, Register);
}
