// The homogeneous and pyramid Gabor cue images at widths 128, 256 and 512
// with the standard 40-kernel bank (5 levels, 8 directions), single thread,
// kernels warm: the transform of one image and the query of one jet, each
// also reported per jet ("per_jet", the time one jet costs). The homogeneous
// image pays for every jet in the transform and looks jets up; the pyramid
// image keeps the reduced responses and interpolates at each query.

#include <benchmark/benchmark.h>

#include <cmath>

#include "vision/egc/egc_hom_cue_image.h"
#include "vision/egc/egc_library.h"
#include "vision/egc/egc_pyr_cue_image.h"
#include "vision/eim/eim_byte_image.h"

namespace {

constexpr double pi = 3.14159265358979323846;

egc_GaborParam standardBank() {
  egc_GaborParam param;
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

eim_ByteImage texture(int32 widthA) {
  eim_ByteImage image(widthA, widthA, false);
  for (int32 y = 0; y < widthA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      image.pixels()[y * widthA + x] = static_cast<uint8>((x * 37 + y * 101 + (x * y) / 7) & 0xff);
    }
  }
  return image;
}

void perJet(benchmark::State& stateA, int64 jetsA) {
  stateA.SetItemsProcessed(stateA.iterations() * jetsA);
  stateA.counters["per_jet"] =
      benchmark::Counter(static_cast<double>(stateA.iterations() * jetsA),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Trafo, class Image>
void BM_Transform(benchmark::State& stateA) {
  egc_init();
  const int32 width = static_cast<int32>(stateA.range(0));
  const eim_ByteImage image = texture(width);
  Trafo trafo;
  trafo.gaborParam(standardBank());
  Image cueImage;
  trafo.transform(image, cueImage);  // builds the kernels for this width
  for (auto _ : stateA) trafo.transform(image, cueImage);
  perJet(stateA, static_cast<int64>(width) * width);
}

// Jets along a diagonal walk over the whole image, at integer positions.
template <class Trafo, class Image>
void BM_Query(benchmark::State& stateA) {
  egc_init();
  const int32 width = static_cast<int32>(stateA.range(0));
  Trafo trafo;
  trafo.gaborParam(standardBank());
  Image cueImage;
  trafo.transform(texture(width), cueImage);
  int32 step = 0;
  for (auto _ : stateA) {
    const int32 x = (step * 7) & (width - 1), y = (step * 3) & (width - 1);
    benchmark::DoNotOptimize(&cueImage.cue(static_cast<float>(x), static_cast<float>(y)));
    ++step;
  }
  perJet(stateA, 1);
}

BENCHMARK_TEMPLATE(BM_Transform, egc_APhHomTrf, egc_APhHomCueImg)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK_TEMPLATE(BM_Transform, egc_APhPyrTrf, egc_APhPyrCueImg)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK_TEMPLATE(BM_Transform, egc_AbsHomTrf, egc_AbsHomCueImg)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK_TEMPLATE(BM_Transform, egc_AbsPyrTrf, egc_AbsPyrCueImg)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK_TEMPLATE(BM_Query, egc_APhHomTrf, egc_APhHomCueImg)->Arg(256);
BENCHMARK_TEMPLATE(BM_Query, egc_APhPyrTrf, egc_APhPyrCueImg)->Arg(256);
BENCHMARK_TEMPLATE(BM_Query, egc_AbsPyrTrf, egc_AbsPyrCueImg)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
