// Saturation of a YCbCr picture: 2 * |(Cb, Cr) / 255 - (0.5, 0.5)| clamped
// to 0 ... 1 and scaled to a byte. The shadows variant keeps only pixels
// whose Y is 60 or less and gives 0 elsewhere.
#include "Halide.h"

namespace {

using namespace Halide;

template <bool kShadowsOnly>
class SaturationFromYcbcr : public Generator<SaturationFromYcbcr<kShadowsOnly>> {
 public:
  template <typename T>
  using Input = typename Generator<SaturationFromYcbcr<kShadowsOnly>>::template Input<T>;
  template <typename T>
  using Output = typename Generator<SaturationFromYcbcr<kShadowsOnly>>::template Output<T>;

  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<uint8_t>> saturation{"saturation", 2};

  void generate() {
    Var x("x"), y("y");
    const float unit = 1.0f / 255.0f;
    Expr cb = cast<float>(input(x, y, 1)) * unit - 0.5f;
    Expr cr = cast<float>(input(x, y, 2)) * unit - 0.5f;
    Expr s = clamp(2.0f * sqrt(cb * cb + cr * cr), 0.0f, 1.0f);
    Expr value = cast<uint8_t>(255.0f * s);
    if (kShadowsOnly) value = select(input(x, y, 0) <= 60, value, cast<uint8_t>(0));
    saturation(x, y) = value;

    // Schedule: rows in parallel, 8 pixels per vector, the last one shifted
    // inwards.
    saturation.vectorize(x, 8, TailStrategy::ShiftInwards).parallel(y);
  }
};

using Saturation = SaturationFromYcbcr<false>;
using ShadowsSaturation = SaturationFromYcbcr<true>;

}  // namespace

HALIDE_REGISTER_GENERATOR(Saturation, saturation_from_ycbcr)
HALIDE_REGISTER_GENERATOR(ShadowsSaturation, shadows_saturation_from_ycbcr)
