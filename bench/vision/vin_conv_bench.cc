// The convolution layer of the network runtime on a 34 x 34 input of 16
// channels, a 3 x 3 kernel and 16 output channels (a 32 x 32 result): the
// 8-bit fast path (16-bit SIMD lanes), the exact 32-bit path of the same
// layer (one weight set to -128 keeps it there) and the float layer. Each
// reports its multiply-adds per second and "ratio", its time over the time
// of the fast path, measured alongside.
//
//   build/bench/vision/vin_conv_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "vision/vin/vin_conv_layers.h"
#include "vision/vin/vin_library.h"

namespace {

constexpr int32 kBundle = 16;
constexpr int32 kKernel = 3;
constexpr int32 kOut = 32;
// No padding is applied, so a 3-wide kernel needs 32 + 3 - 1 = 34 input positions to give 32
// outputs.
constexpr int32 kIn = kOut + kKernel - 1;
// Multiply-adds of one map call: 32 * 32 positions * 16 outputs * 9 kernel cells * 16 inputs =
// 2,359,296. The leading double makes the whole product floating point.
constexpr double kMacs = double(kOut) * kOut * kBundle * kKernel * kKernel * kBundle;

// The channels lie side by side within a row, so areas are widened by the bundle size: the input
// is 34 * 16 = 544 values wide and 34 high, the result 512 by 32.
vin_ConvGeometry geometry() {
  vin_ConvGeometry g;
  g.fBundleE = kBundle;
  g.rBundleE = kBundle;
  g.kernelSizeE = vin_ImageSize(kKernel, kKernel);
  g.fAreaE = vin_ImageSize(kIn * kBundle, kIn);
  g.rSizeE = vin_ImageSize(kOut, kOut);
  g.rAreaE = vin_ImageSize(kOut * kBundle, kOut);
  return g;
}

struct Layers {
  vin_BundledConvLayer floatLayer;
  vin_BundledConvInt8Layer fast;
  vin_BundledConvInt8Layer exact;
  vin_Image floatInput;
  vin_Int8Image input;
};

// Built once on the first call and read-only afterwards. The fixed seed gives each run the same
// weights and input, and vin_init() comes before any layer is made.
const Layers& layers() {
  static const Layers made = [] {
    vin_init();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1, 1);
    Layers l;
    l.floatLayer.geometryE = geometry();
    l.floatLayer.weightImageArrE.size(kBundle);
    for (int32 r = 0; r < kBundle; ++r) {
      vin_Image& w = l.floatLayer.weightImageArrE[r];
      w.size(kKernel * kBundle, kKernel);
      for (int32 i = 0; i < w.sizeE; ++i) w.arrPtrE[i] = value(random) * 0.1f;
    }
    l.floatInput.size(kIn * kBundle, kIn);
    for (int32 i = 0; i < l.floatInput.sizeE; ++i) l.floatInput.arrPtrE[i] = value(random);
    l.input.quantize(l.floatInput);
    // The cast to a reference throws std::bad_cast if the conversion yields another layer type.
    // The layer is assigned to a member because the returned reference object is a temporary that
    // ends with this statement.
    l.fast = dynamic_cast<const vin_BundledConvInt8Layer&>(*l.floatLayer.convertToInt8().objectPtr);
    l.exact = l.fast;
    l.exact.weightImageArrE[0].arrPtrE[0] = -128;
    // Has to follow the weight change, so that the choice of path is made on the new weights;
    // BM_ConvInt8ExactPath checks the outcome.
    l.exact.updateFastPath();
    return l;
  }();
  return made;
}

// Of seven sorted runs the one at index 3 is returned, so up to three slow outliers don't shift
// the result.
template <class Run>
double medianSeconds(Run runA) {
  std::vector<double> runs;
  for (int i = 0; i < 7; ++i) {
    const auto start = std::chrono::steady_clock::now();
    runA();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Measured anew on each call, not cached, so both sides of a ratio are timed close together. The
// result image is set up outside the timed call.
double fastSeconds() {
  const Layers& l = layers();
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(kOut * kBundle, kOut, 0, 0);
  return medianSeconds([&] { l.fast.map(l.input, result, stack); });
}

void report(benchmark::State& stateA, double secondsA) {
  // The count covers all iterations; kIsRate divides it by the elapsed time.
  stateA.counters["MAC/s"] = benchmark::Counter(kMacs * static_cast<double>(stateA.iterations()),
                                                benchmark::Counter::kIsRate);
  // Above 1 means slower than the fast path. The fast path's own ratio should be near 1, and its
  // distance from 1 shows the timing noise.
  stateA.counters["ratio"] = secondsA / fastSeconds();
}

void BM_ConvInt8FastPath(benchmark::State& state) {
  const Layers& l = layers();
  // After SkipWithError the loop below runs no iterations and the benchmark is reported as an
  // error, so a layer on the wrong path can't pass as a fast result.
  if (!l.fast.fastPath()) state.SkipWithError("the layer is not on the fast path");
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(kOut * kBundle, kOut, 0, 0);
  for (auto _ : state) {
    l.fast.map(l.input, result, stack);
    benchmark::DoNotOptimize(result.arrPtrE);
  }
  report(state, medianSeconds([&] { l.fast.map(l.input, result, stack); }));
}
BENCHMARK(BM_ConvInt8FastPath)->Unit(benchmark::kMicrosecond);

void BM_ConvInt8ExactPath(benchmark::State& state) {
  const Layers& l = layers();
  if (l.exact.fastPath()) state.SkipWithError("the layer is on the fast path");
  ebs_ObjectStack stack;
  vin_Int8Image result;
  result.init(kOut * kBundle, kOut, 0, 0);
  for (auto _ : state) {
    l.exact.map(l.input, result, stack);
    benchmark::DoNotOptimize(result.arrPtrE);
  }
  report(state, medianSeconds([&] { l.exact.map(l.input, result, stack); }));
}
BENCHMARK(BM_ConvInt8ExactPath)->Unit(benchmark::kMicrosecond);

void BM_ConvFloat(benchmark::State& state) {
  const Layers& l = layers();
  vin_Image result;
  result.init(kOut * kBundle, kOut, 0.0f);
  for (auto _ : state) {
    l.floatLayer.map(l.floatInput, result);
    benchmark::DoNotOptimize(result.arrPtrE);
  }
  report(state, medianSeconds([&] { l.floatLayer.map(l.floatInput, result); }));
}
BENCHMARK(BM_ConvFloat)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
