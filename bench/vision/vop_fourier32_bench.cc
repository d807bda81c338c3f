// The fixed-point Fourier band map of a 32 x 32 byte image per call, with
// the band up to pi and with a band up to 0.5 (fewer rows transformed twice),
// against the float 2D transform's magnitudes of the same image.

#include <benchmark/benchmark.h>

#include "vision/egc/egc_fft2d.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_image_ops.h"
#include "vision/vop/vop_vec_maps.h"

namespace {

eim_ByteImage image() {
  eim_ByteImage image;
  image.size(32, 32);
  uint32 seed = 9;
  for (int32 i = 0; i < 32 * 32; ++i) {
    seed = seed * 1103515245u + 12345u;
    image.pixels()[i] = static_cast<uint8>(seed >> 24);
  }
  return image;
}

void BM_Fourier32(benchmark::State& stateA) {
  vision_initAllLibraries();
  const eim_ByteImage in = image();
  vop_Fourier32ImgVecMap map;
  map.fMaxE = stateA.range(0) == 0 ? vop_pi : 0.5f;
  ets_FloatVec out;
  for (auto _ : stateA) {
    map.map(in, out);
    benchmark::DoNotOptimize(out.arrPtrE);
  }
}
BENCHMARK(BM_Fourier32)->Arg(0)->Arg(1);

void BM_FloatFFT32(benchmark::State& stateA) {
  vision_initAllLibraries();
  const eim_ByteImage bytes = image();
  eim_FloatImage in;
  in.size(32, 32);
  for (int32 i = 0; i < 32 * 32; ++i) in.pixels()[i] = bytes.pixels()[i];
  eim_FloatImage out;
  egc_FFT2D fft;
  fft.width(32);
  for (auto _ : stateA) {
    fft.forwardTrafo(in, out);
    benchmark::DoNotOptimize(out.pixels());
  }
}
BENCHMARK(BM_FloatFFT32);

}  // namespace

BENCHMARK_MAIN();
