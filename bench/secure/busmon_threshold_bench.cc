// The bus load monitor's threshold computation over windows of 1 ms to the
// longest a command accepts (0xFFFFFFFF microseconds; the SMC is a 32-bit
// call) at a one-tick sample period: 82463372083 samples of the monitor's
// filter in the longest window, which the computation covers without
// visiting them one by one. Each case reports the samples of its window
// (iterations_per_call) and the samples covered per second
// (items_per_second). The cached answer is what a repeated start of the same
// channel costs. The slowest filter settings are timed by
// smc_worst_case_bench.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "secure/access/busmon.h"

namespace {

constexpr uint64_t kLongestWindowUs = 0xffffffffull;
constexpr uint64_t kLongestTicks = kLongestWindowUs * 19200000 / 1000000;

busmon_channel Channel(uint64_t window_us, uint32_t period) {
  busmon_channel ch = {};
  ch.config.busy[0] = 5000;
  ch.config.window_above[0] = window_us;
  ch.config.rise_shift = 2;
  ch.config.fall_shift = 2;
  ch.config.period = period;
  return ch;
}

// Windows of 1 ms to 10 s at period 1; the longest window the commands
// accept (about 82 billion iterations, minutes on a host) is the next case.
void BM_Threshold(benchmark::State& state) {
  const uint64_t window_us = static_cast<uint64_t>(state.range(0));
  const uint64_t ticks = window_us * 19200000 / 1000000;
  for (auto _ : state) {
    busmon_channel ch = Channel(window_us, 1);
    benchmark::DoNotOptimize(busmon_threshold(&ch, 0, 0));
  }
  state.counters["iterations_per_call"] = static_cast<double>(ticks);
  // Filter steps per second; the longest window takes kLongestTicks of them.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ticks));
}
BENCHMARK(BM_Threshold)
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond);

void BM_ThresholdLongestWindow(benchmark::State& state) {
  for (auto _ : state) {
    busmon_channel ch = Channel(kLongestWindowUs, 1);
    benchmark::DoNotOptimize(busmon_threshold(&ch, 0, 0));
  }
  state.counters["iterations_per_call"] = static_cast<double>(kLongestTicks);
}
BENCHMARK(BM_ThresholdLongestWindow)->Iterations(1)->Unit(benchmark::kSecond);

// The same question again: the channel's cache answers it.
void BM_ThresholdCached(benchmark::State& state) {
  busmon_channel ch = Channel(kLongestWindowUs, 1);
  ch.cached = 1;
  ch.cache[0] = {5000, kLongestTicks, 200};
  for (auto _ : state) benchmark::DoNotOptimize(busmon_threshold(&ch, 0, 0));
  state.counters["iterations_per_call"] = 0;
}
BENCHMARK(BM_ThresholdCached);

}  // namespace

BENCHMARK_MAIN();
