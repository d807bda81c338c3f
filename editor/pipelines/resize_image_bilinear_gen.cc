// Bilinear resize of an 8-bit image in fixed point with corner-aligned
// sampling: 16.16 source positions, 8-bit weights and a rounding division by
// 255 by shift and add. Output channels at or above src_channels are 255.
//
// The step and the positions are 64-bit, so that sources of 32769 pixels or
// more along a side sample correctly; for every smaller source the values are
// those of 32-bit positions.
#include "Halide.h"

namespace {

using namespace Halide;

// a / 255 rounded half up, for 0 <= a <= 65025, in 16 bits.
Expr Div255(Expr a) {
  Expr t = a + cast<uint16_t>(128);
  return (t + (t >> 8)) >> 8;
}

// (src - 1) / (dst - 1) in 16.16 fixed point, rounded half up; for a
// destination 1 or 2 long, (src - 1) * 65536.
Expr Step(Expr src, Expr dst) {
  Expr n = dst - 1;
  Expr d = select(n >= 2, n, 1);
  Expr h = select(n >= 2, n / 2, 0);
  return (cast<int64_t>(src) * 65536 - 65536 + cast<int64_t>(h)) / cast<int64_t>(d);
}

class ResizeImageBilinear : public Generator<ResizeImageBilinear> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<int32_t> src_width{"src_width"};
  Input<int32_t> src_height{"src_height"};
  Input<int32_t> src_channels{"src_channels"};
  Input<int32_t> dst_width{"dst_width"};
  Input<int32_t> dst_height{"dst_height"};
  Input<int32_t> dst_channels{"dst_channels"};  // not used by the computation
  Output<Buffer<uint8_t>> resize_image_bilinear_output{"resize_image_bilinear_output", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    Expr step_x = Step(src_width, dst_width);
    Expr step_y = Step(src_height, dst_height);

    // Each output position's two neighbours along an axis, clamped into the
    // source, and its 8-bit weight.
    Expr px = step_x * cast<int64_t>(x);
    Expr ix = px >> 16;
    Expr last_x = cast<int64_t>(src_width) - 1;
    Expr xa = cast<int32_t>(clamp(ix, 0, last_x));
    Expr xb = cast<int32_t>(clamp(ix + 1, 0, last_x));
    Expr wx = cast<uint16_t>(px & 0xffff) / cast<uint16_t>(257);

    Expr py = step_y * cast<int64_t>(y);
    Expr iy = py >> 16;
    Expr last_y = cast<int64_t>(src_height) - 1;
    Expr ya = cast<int32_t>(clamp(iy, 0, last_y));
    Expr yb = cast<int32_t>(clamp(iy + 1, 0, last_y));
    Expr wy = cast<uint16_t>(py & 0xffff) / cast<uint16_t>(257);
    Expr cs = clamp(c, 0, src_channels - 1);

    auto p = [&](Expr u, Expr v) { return cast<uint16_t>(input(u, v, cs)); };
    Expr wx1 = cast<uint16_t>(255) - wx;
    Expr wy1 = cast<uint16_t>(255) - wy;
    Expr top = Div255(p(xa, ya) * wx1 + p(xb, ya) * wx);
    Expr bottom = Div255(p(xa, yb) * wx1 + p(xb, yb) * wx);

    Func y_interpolated("y_interpolated");
    y_interpolated(x, y, c) = cast<uint8_t>(Div255(top * wy1 + bottom * wy));
    resize_image_bilinear_output(x, y, c) =
        select(c >= src_channels, cast<uint8_t>(255), y_interpolated(x, y, c));

    input.dim(0).set_stride(Expr());
    resize_image_bilinear_output.dim(0).set_stride(Expr());

    // Schedule: channels one after another on the calling thread. From 5
    // destination rows on, each channel's rows in strips of 4 handed to the
    // runtime's parallel-for, a task per strip (the last shifted inwards, so
    // the strip height is what the output must hold); each task computes its
    // strip into its own "y_interpolated" and copies it out, 32 bytes at a
    // time into a dense output. Below 5 destination rows one serial pass.
    // Within a row 4 pixels per vector in 16-bit lanes, the last vector
    // shifted inwards; the vector paths need a source and an output region
    // of at least one vector, so that shifting the last vector keeps every
    // row inside the output region, and with it the input region exact.
    Var yo("yo"), yi("yi");
    Func out = resize_image_bilinear_output;
    Expr tall = dst_height >= 5;
    Expr out_dense = resize_image_bilinear_output.dim(0).stride() == 1;
    out.specialize(tall && out_dense)
        .split(y, yo, yi, 4, TailStrategy::ShiftInwards)
        .parallel(yo)
        .vectorize(x, 32, TailStrategy::GuardWithIf);
    out.specialize(tall).split(y, yo, yi, 4, TailStrategy::ShiftInwards).parallel(yo);
    out.split(y, yo, yi, 4, TailStrategy::GuardWithIf);
    y_interpolated.compute_at(out, yo);

    Expr wide = min(src_width, resize_image_bilinear_output.dim(0).extent()) >= 4;
    Expr in_dense = input.dim(0).stride() == 1;
    Expr interleaved =
        input.dim(2).stride() == 1 && resize_image_bilinear_output.dim(2).stride() == 1;
    for (Expr condition : {wide && in_dense && out_dense, wide && in_dense, wide && out_dense,
                           wide && interleaved}) {
      y_interpolated.specialize(condition).vectorize(x, 4, TailStrategy::ShiftInwards);
    }
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(ResizeImageBilinear, resize_image_bilinear)
