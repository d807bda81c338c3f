// Full-range YCbCr of a planar RGB picture in exact integer arithmetic:
// 16-bit fixed-point weights applied to the inputs widened by 257, then a
// rounding division by 2^24 - 1 carried out in wrapping 32-bit lanes.
#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

Expr U32(uint32_t value) { return Internal::make_const(UInt(32), static_cast<uint64_t>(value)); }

class RgbToYcbcr : public Generator<RgbToYcbcr> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<uint8_t>> f1{"f1", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    auto in = [&](int channel) { return cast<uint32_t>(input(x, y, channel)); };
    Expr r = in(0), g = in(1), b = in(2);
    // Negative weights as their 32-bit two's complement: every sum wraps.
    auto weight = [](int32_t w) { return U32(static_cast<uint32_t>(w)); };
    Expr s_y = weight(19595) * r + weight(38469) * g + weight(7471) * b;
    Expr s_cb = weight(-11075) * r + weight(-21692) * g + weight(32768) * b;
    Expr s_cr = weight(32768) * r + weight(-27459) * g + weight(-5308) * b;
    auto luma = [](Expr s) {
      Expr a = U32(257) * s;
      return (a + ((a + U32(16809984u)) >> 24) + U32(32767u)) >> 24;
    };
    auto chroma = [](Expr s) {
      Expr a = U32(257) * s;
      return (a + ((a + U32(2164228096u)) >> 24) + U32(2147450879u)) >> 24;
    };
    Func result = editor::pipelines::ExactlyNamedFunc("f1");
    result(x, y, c) = cast<uint8_t>(select(c == 0, luma(s_y), c == 1, chroma(s_cb), chroma(s_cr)));
    f1 = result;

    f1.bound(c, 0, 3);

    // Schedule: inputs narrower than 4 run pixel by pixel on the calling
    // thread; otherwise, on the phone's processor, one task per row, 4 pixels
    // per vector with the last vector shifted inwards. Elsewhere strips of 32
    // rows in parallel, so that a task outweighs its hand-over, and 32 pixels
    // per vector in rows of 32 pixels or more (4 in narrower ones), the last
    // vector shifted inwards.
    f1.reorder(c, x, y).unroll(c);
    Stage vectors = f1.specialize(input.dim(0).extent() >= 4);
    if (editor::pipelines::IsPhoneTarget(get_target())) {
      vectors.vectorize(x, 4, TailStrategy::ShiftInwards).parallel(y);
    } else {
      Var yo("yo"), yi("yi");
      vectors.split(y, yo, yi, 32, TailStrategy::GuardWithIf).parallel(yo);
      vectors.specialize(f1.dim(0).extent() >= 32).vectorize(x, 32, TailStrategy::ShiftInwards);
      vectors.vectorize(x, 4, TailStrategy::ShiftInwards);
    }
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(RgbToYcbcr, rgb_to_ycbcr)
