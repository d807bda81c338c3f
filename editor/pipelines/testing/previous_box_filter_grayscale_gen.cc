// The schedule this pipeline had before its present one, kept as the
// reference that the present one must match byte for byte.
//
// Separable box blur of a grey image, horizontal pass first, each pass
// rounding down to 8 bits. Samples outside the image repeat the edge. The
// window k = max(min(min(W, H) / 2 - 1, 253, box_size), 2): an odd k averages
// k samples, an even k averages k - 1 samples plus half of the two next ones.
// Window sums come from running sums, so the cost per pixel does not depend
// on k.
#include "Halide.h"

namespace {

using namespace Halide;

class BoxFilterGrayscale : public Generator<BoxFilterGrayscale> {
 public:
  Input<Buffer<uint8_t>> input{"input", 2};
  Input<uint32_t> box_size{"box_size"};
  Output<Buffer<uint8_t>> vert{"vert", 2};

  void generate() {
    Var x("x"), y("y");
    Expr x0 = input.dim(0).min(), x1 = input.dim(0).max();
    Expr y0 = input.dim(1).min(), y1 = input.dim(1).max();
    Expr half_side = min(input.dim(0).extent(), input.dim(1).extent()) / 2;
    Expr k = max(min(min(half_side - 1, 253), cast<int>(min(box_size, Expr(253u)))), 2);
    Expr a = (k - 1) / 2;
    Expr odd = k % 2 == 1;
    Expr k8 = cast<uint8_t>(k);

    // Each pass sums its window from a running sum along the line (16 bits,
    // wrapping: a window sum is at most 253 * 255, so differences come out
    // right) plus the unclamped centre sample, which makes the pipeline
    // require the output region to lie inside the input.
    // floor((2 S + b + c) / 2k) = floor(floor((2 S + b + c) / 2) / k).
    auto pass = [&](Expr sum_window, Expr sample_before, Expr sample_after) {
      Expr twice = 2 * cast<uint32_t>(sum_window) + cast<uint32_t>(sample_before) +
                   cast<uint32_t>(sample_after);
      Expr even_sum = cast<uint16_t>(twice / 2);
      return cast<uint8_t>(
          select(odd, fast_integer_divide(sum_window, k8), fast_integer_divide(even_sum, k8)));
    };

    Func clamped_row("clamped_row");
    clamped_row(x, y) = cast<uint16_t>(input(clamp(x, x0, x1), y));
    Func hprefix("hprefix");
    hprefix(x, y) = cast<uint16_t>(0);
    RDom rx(x0 - a, input.dim(0).extent() + 2 * a, "rx");
    hprefix(rx, y) = hprefix(rx - 1, y) + clamped_row(rx, y);
    auto window_x = [&](Expr px, Expr py) {
      return cast<uint16_t>(hprefix(px + a, py) - hprefix(px, py)) +
             cast<uint16_t>(hprefix(px - 1, py) - hprefix(px - a - 1, py)) +
             cast<uint16_t>(input(px, py));
    };
    Func horz("horz_itermediate");
    horz(x, y) = pass(window_x(x, y), clamped_row(x - k / 2, y), clamped_row(x + k / 2, y));

    Func clamped_column("clamped_column");
    clamped_column(x, y) = cast<uint16_t>(horz(x, clamp(y, y0, y1)));
    Func vsum("vsum");
    vsum(x, y) = cast<uint16_t>(0);
    RDom ry(y0 - a, input.dim(1).extent() + 2 * a, "ry");
    vsum(x, ry) = vsum(x, ry - 1) + clamped_column(x, ry);
    Expr window_y = cast<uint16_t>(vsum(x, y + a) - vsum(x, y)) +
                    cast<uint16_t>(vsum(x, y - 1) - vsum(x, y - a - 1)) +
                    cast<uint16_t>(horz(x, y));
    vert(x, y) = pass(window_y, clamped_column(x, y - k / 2), clamped_column(x, y + k / 2));

    // Schedule: the horizontal pass is finished before any output is written,
    // so the output may be the input buffer. Rows (of the horizontal pass) and
    // column strips (of the vertical running sums) run in parallel; the output
    // comes in vectors of 16 columns and groups of 4 rows, so it must be at
    // least 16 wide and 4 high.
    Var yo("yo"), yi("yi"), xo("xo"), xi("xi");
    horz.compute_root().parallel(y).vectorize(x, 16, TailStrategy::GuardWithIf);
    hprefix.compute_at(horz, y);
    vsum.compute_root();
    vsum.update()
        .split(x, xo, xi, 16, TailStrategy::GuardWithIf)
        .reorder(xi, ry, xo)
        .vectorize(xi)
        .parallel(xo);
    vert.split(y, yo, yi, 4, TailStrategy::ShiftInwards)
        .vectorize(x, 16, TailStrategy::ShiftInwards)
        .parallel(yo);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(BoxFilterGrayscale, previous_box_filter_grayscale)
