// Warps a planar 8-bit RGB image through the first two rows of an inverse
// affine matrix (output pixel position to input position) with bilinear
// interpolation in 1/32 pixel. Positions outside the input clamp to its
// border, so border pixels smear outwards.
#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

// Truncation toward zero to int32 that saturates at the int32 limits, NaN
// giving 0. A plain conversion of an out-of-range float gives INT_MIN on x86
// and the nearest limit on ARM: a position far right of the picture would
// read its left border on one and its right border on the other.
Expr TruncSatInt32(Expr v) {
  Expr in_range = cast<int32_t>(clamp(v, -2147483648.0f, 2147483520.0f));
  return select(is_nan(v), 0, select(v >= 2147483648.0f, Int(32).max(), in_range));
}

class Affine : public Generator<Affine> {
 public:
  Input<Buffer<uint8_t>> input_image{"input_image", 3};
  Input<Buffer<float>> inv_transform{"inv_transform", 2};
  Output<Buffer<uint8_t>> f3{"f3", 3};

  void generate() {
    Var x("v0"), y("v1"), c("v2");
    Expr width = input_image.dim(0).extent(), height = input_image.dim(1).extent();
    // N[j][i] = inv_transform(i, j); sampled at output pixel centres, in
    // units of 1/32 pixel.
    auto n = [&](int j, int i) { return inv_transform(i, j); };
    Expr a1 = n(0, 0) * 32.0f, a2 = n(0, 1) * 32.0f;
    Expr a3 = ((n(0, 2) + (n(0, 1) + n(0, 0)) * 0.5f) + -0.5f) * 32.0f;
    Expr b1 = n(1, 0) * 32.0f, b2 = n(1, 1) * 32.0f;
    Expr b3 = ((n(1, 2) + (n(1, 1) + n(1, 0)) * 0.5f) + -0.5f) * 32.0f;
    Expr fx = cast<float>(x), fy = cast<float>(y);
    Expr sx = clamp(TruncSatInt32(a3 + (a2 * fy + a1 * fx)), 0, 32 * width - 33);
    Expr sy = clamp(TruncSatInt32(b3 + (b2 * fy + b1 * fx)), 0, 32 * height - 33);
    source_(x, y) = {sx, sy};

    Expr px = source_(x, y)[0], py = source_(x, y)[1];
    Expr ix = px >> 5, wx = px & 31, iy = py >> 5, wy = py & 31;
    auto in = [&](Expr u, Expr v) { return cast<int32_t>(input_image(u, v, c)); };
    Expr s = in(ix, iy) * ((32 - wx) * (32 - wy)) + in(ix + 1, iy) * (wx * (32 - wy)) +
             in(ix, iy + 1) * ((32 - wx) * wy) + in(ix + 1, iy + 1) * (wx * wy);
    Func result = editor::pipelines::ExactlyNamedFunc("f3");
    result(x, y, c) = cast<uint8_t>(min(s >> 10, 255));
    f3 = result;

    // Schedule. On the phone's processor one task per output row; the source
    // coordinates of a row are computed 4 columns at a time into two scratch
    // rows of the task, then the three channels of each pixel. Elsewhere tasks
    // of 32 output rows, each in tiles of 64 columns, so that a rotated tile
    // reads a patch of the input that stays in the first-level cache whatever
    // the angle; the source coordinates of a tile row are computed 8 columns
    // at a time into two scratch rows, then each channel of the tile row 8
    // pixels at a time, the last strip, tile and vector guarded.
    f3.bound(c, 0, 3);
    // Inner loop variables are named explicitly: Halide's own fresh names
    // follow the same "v<n>" pattern as the stage's variables.
    Var xo("v0_outer"), xi("v0_inner");
    if (editor::pipelines::IsPhoneTarget(get_target())) {
      f3.reorder(c, x, y).unroll(c).parallel(y);
      source_.compute_at(f3, y).split(x, xo, xi, 4, TailStrategy::ShiftInwards).vectorize(xi);
      return;
    }
    Var yo("v1_outer"), yi("v1_inner"), to("v0_tile"), ti("v0_in_tile"), vo("v0_vector"),
        vi("v0_lane");
    f3.split(y, yo, yi, 32, TailStrategy::GuardWithIf)
        .split(x, to, ti, 64, TailStrategy::GuardWithIf)
        .split(ti, vo, vi, 8, TailStrategy::GuardWithIf)
        .reorder(vi, c, vo, yi, to, yo)
        .vectorize(vi)
        .unroll(c)
        .parallel(yo);
    source_.compute_at(f3, yi).split(x, xo, xi, 8, TailStrategy::ShiftInwards).vectorize(xi);
  }

 private:
  Func source_ = editor::pipelines::ExactlyNamedFunc("f1");
};

}  // namespace

HALIDE_REGISTER_GENERATOR(Affine, affine)
