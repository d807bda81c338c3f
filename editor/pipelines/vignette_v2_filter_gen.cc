// The vignette filter: a mask from each pixel's distance to a centre (255
// inside a disc, falling smoothly towards 0 outside) darkens the pixel's luma
// and pulls its chroma partly towards neutral, in a YCbCr representation with
// 16.16 fixed-point arithmetic.
//
// The mask's fall-off uses e = exp(2.5 * diameter - 3) from the filter's fast
// exponential, whose polynomial has fused steps; the wrapper evaluates it and
// passes it in as fast_exponential.
#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

// floor((v + 32767) / (2^24 - 1)) without division, in wrapping 32-bit
// unsigned arithmetic; exact for every value the stage produces.
Expr Quantize(Expr v) {
  v = cast<uint32_t>(v);
  return (v + ((v + cast<uint32_t>(16809984)) >> 24) + cast<uint32_t>(32767)) >> 24;
}

class VignetteV2Filter : public Generator<VignetteV2Filter> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<float> center_x{"center_x", 0.5f, 0.0f, 1.0f};
  Input<float> center_y{"center_y", 0.5f, 0.0f, 1.0f};
  Input<float> diameter{"diameter", 1.0f, 0.2f, 2.0f};
  Input<float> fast_exponential{"fast_exponential"};
  Output<Buffer<uint8_t>> f1{"f1", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    Expr cx = clamp(center_x, 0.0f, 1.0f);
    Expr cy = clamp(center_y, 0.0f, 1.0f);
    Expr d = clamp(diameter, 0.2f, 2.0f);
    Expr width = input.dim(0).extent(), height = input.dim(1).extent();

    // Per-row constants of the mask. The squared diagonal is formed in 64 bits
    // so that no picture size overflows it.
    Expr h = max(d * 0.5f, 0.0001f);
    Expr e = fast_exponential;
    Expr diagonal =
        sqrt(cast<float>(cast<int64_t>(width) * width + cast<int64_t>(height) * height));
    Expr a = 2.0f / (diagonal * h);
    Expr b = (e + 1.25f) / (1.4142135f * h);
    Expr k1 = a / b;
    Expr k2 = (b + 1.0f) / a;
    Expr dy = cast<float>(y) - cy * cast<float>(height);
    Expr dy2 = dy * dy;
    Expr dx = cast<float>(x) - cx * cast<float>(width);
    Expr dist = sqrt(dy2 + dx * dx);
    Expr t = max(min(k1 * (k2 - dist), 1.0f), 0.0f);
    Expr s = (t * t) * (3.0f - (t + t));
    mask_(x, y) = cast<uint8_t>((s * s) * 255.0f + 0.5f);

    // Forward transform of the widened 16-bit channels.
    Expr r16 = cast<uint32_t>(input(x, y, 0)) * 257;
    Expr g16 = cast<uint32_t>(input(x, y, 1)) * 257;
    Expr b16 = cast<uint32_t>(input(x, y, 2)) * 257;
    Expr offset = cast<uint32_t>(32767 * 65536);
    Expr y8 = Quantize(19595 * r16 + 38469 * g16 + 7471 * b16);
    Expr cb8 = Quantize(32768 * b16 + offset - 11075 * r16 - 21692 * g16);
    Expr cr8 = Quantize(32768 * r16 + offset - 27459 * g16 - 5308 * b16);

    Expr m = cast<uint32_t>(mask_(x, y));
    Expr ys = (y8 * m * 32897) >> 23;
    // floor(((2 K - 255) m + 65025) / 510), then 30 % of K and 70 % of it.
    auto toward_neutral = [&](Expr k8) {
      Expr scaled = cast<int32_t>(2 * k8) * cast<int32_t>(m) - 255 * cast<int32_t>(m) + 65025;
      Expr cs = ((cast<uint32_t>(scaled) >> 1) * 32897) >> 23;
      Expr blend = cast<uint16_t>(76 * k8 + 179 * cs + 128);
      return cast<int64_t>((blend + (blend >> 8)) >> 8);
    };
    Expr cbn = toward_neutral(cb8);
    Expr crn = toward_neutral(cr8);

    // Back to RGB in 64 bits.
    Expr y16 = cast<int64_t>(ys) * 257;
    Expr cb16 = cbn * 257 - 32768;
    Expr cr16 = crn * 257 - 32768;
    Expr r = 65535 * y16 + 61 * cb16 + 91880 * cr16 + 32768;
    Expr g = 65535 * y16 - 22544 * cb16 - 46792 * cr16;
    Expr bl = 65535 * y16 + 116128 * cb16 + 65 * cr16 + 32768;
    auto to_byte = [](Expr v) {
      return cast<uint8_t>(Quantize(clamp(v, cast<int64_t>(0), cast<int64_t>(65535) * 65535)));
    };
    rgb_(x, y) = {to_byte(r), to_byte(g), to_byte(bl)};
    Func result = editor::pipelines::ExactlyNamedFunc("f1");
    result(x, y, c) = mux(c, {rgb_(x, y)[0], rgb_(x, y)[1], rgb_(x, y)[2]});
    f1 = result;

    input.dim(0).set_min(0);
    input.dim(1).set_min(0);
    f1.dim(0).set_min(0);

    // Schedule: one task per row from row 0, the mask row computed first;
    // then a vector of pixels at a time, each vector's three channels
    // computed together and stored plane by plane, the last vector of the row
    // and of the mask row moved inwards (the output is at least 16 wide).
    // The phone: the mask 4 columns at a time, 16 pixels per vector. The
    // host: the mask 8 columns at a time, 32 pixels per vector in pictures
    // 32 or more wide, else 16.
    const bool phone = editor::pipelines::IsPhoneTarget(get_target());
    f1.bound(y, 0, f1.dim(1).extent()).bound(c, 0, 3);
    Var xo("xo"), xi("xi");
    for (int lanes : {32, 16}) {
      if (phone && lanes == 32) continue;
      Stage stage = lanes == 32 ? f1.specialize(f1.dim(0).extent() >= 32) : Stage(f1);
      stage.split(x, xo, xi, lanes, TailStrategy::ShiftInwards)
          .reorder(xi, c, xo, y)
          .vectorize(xi)
          .unroll(c)
          .parallel(y);
    }
    rgb_.compute_at(f1, xo).vectorize(x);
    mask_.compute_at(f1, y).vectorize(x, phone ? 4 : 8, TailStrategy::ShiftInwards);
  }

 private:
  Func mask_{"vignette_mask$1"};
  Func rgb_{"vignette_rgb"};
};

}  // namespace

HALIDE_REGISTER_GENERATOR(VignetteV2Filter, vignette_v2_filter)
