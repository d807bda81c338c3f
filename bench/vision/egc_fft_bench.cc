// The Gabor FFT against FFTW: one centred, scaled forward transform of a
// square complex image of width 128, 256 and 512 (the widths of the Gabor
// cue images), with warm tables, single thread. FFTW runs a single-precision
// in-place plan made once with FFTW_MEASURE; the Gabor transform carries
// its own centring and 1/n^2 scaling, which FFTW leaves out. Each Gabor row
// reports "fftw_ratio", its time over FFTW's at the same width, measured
// alongside. A second set times the responses of a 5 x 8 kernel bank on
// one spectrum, the inverse transforms of the kernels' sections.
//
//   build/bench/vision/egc_fft_bench

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/egc/egc_frq_kernel.h"
#include "vision/egc/egc_library.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"

namespace {

eim_ComplexImage noiseImage(int32 nA) {
  eim_ComplexImage image;
  image.size(nA, nA);
  uint32 seed = 1;
  for (int32 i = 0; i < nA * nA; ++i) {
    seed = ebs_random(seed);
    image.pixels()[i] = ebs_Complex(static_cast<float>(seed % 256), 0.0f);
  }
  return image;
}

// Seconds per FFTW transform of width nA, timed over repeatsA runs.
double fftwSeconds(int32 nA, int repeatsA) {
  fftwf_complex* data = fftwf_alloc_complex(static_cast<size_t>(nA) * nA);
  fftwf_plan plan = fftwf_plan_dft_2d(nA, nA, data, data, FFTW_FORWARD, FFTW_MEASURE);
  const eim_ComplexImage image = noiseImage(nA);
  for (int32 i = 0; i < nA * nA; ++i) {
    data[i][0] = image.pixels()[i].realE;
    data[i][1] = image.pixels()[i].imagE;
  }
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < repeatsA; ++r) fftwf_execute(plan);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(data[0][0]);
  fftwf_destroy_plan(plan);
  fftwf_free(data);
  return seconds / repeatsA;
}

void BM_FFTW(benchmark::State& stateA) {
  const int32 n = static_cast<int32>(stateA.range(0));
  fftwf_complex* data = fftwf_alloc_complex(static_cast<size_t>(n) * n);
  fftwf_plan plan = fftwf_plan_dft_2d(n, n, data, data, FFTW_FORWARD, FFTW_MEASURE);
  const eim_ComplexImage image = noiseImage(n);
  for (int32 i = 0; i < n * n; ++i) {
    data[i][0] = image.pixels()[i].realE;
    data[i][1] = image.pixels()[i].imagE;
  }
  for (auto _ : stateA) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data[0][0]);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}

// Times the Gabor transform and FFTW itself, so that the ratio is measured
// under the same conditions.
void BM_GaborFFTRatio(benchmark::State& stateA) {
  const int32 n = static_cast<int32>(stateA.range(0));
  const eim_ComplexImage image = noiseImage(n);
  eim_ComplexImage out;
  egc_FFT2D fft;
  fft.forwardTrafo(image, out);
  const int repeats = n >= 512 ? 10 : 50;
  for (auto _ : stateA) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) fft.forwardTrafo(image, out);
    const double ours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
    benchmark::DoNotOptimize(out.pixels()[0].realE);
    stateA.SetIterationTime(ours);
    stateA.counters["fftw_ratio"] = ours / fftwSeconds(n, repeats);
  }
}

void BM_KernelBankResponses(benchmark::State& stateA) {
  egc_init();
  const int32 n = static_cast<int32>(stateA.range(0));
  egc_GaborParam param;
  param.init(5, 8, M_PI / 2, 1 / std::sqrt(2.0), 2 * M_PI, 2.0);
  egc_FrqTrafo trafo;
  trafo.init(param, n);
  eim_FloatImage image;
  image.size(n, n);
  const eim_ComplexImage noise = noiseImage(n);
  for (int32 i = 0; i < n * n; ++i) image.pixels()[i] = noise.pixels()[i].realE;
  eim_ComplexImage spectrum, response;
  for (auto _ : stateA) {
    trafo.createFrqImage(image, spectrum);
    for (int32 j = 0; j < trafo.kernelCount(); ++j) trafo.response(j, spectrum, response);
    benchmark::DoNotOptimize(response.pixels()[0].realE);
  }
}

}  // namespace

BENCHMARK(BM_FFTW)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GaborFFTRatio)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelBankResponses)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
