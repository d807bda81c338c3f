// Two levels of an unnormalised Haar transform of a three-channel 8-bit
// picture in the quadrant layout, the second level over the first's low-pass
// quadrant only as far as its index tables reach. Level 1 holds 2 x 2 block
// sums and differences; the output (level 2) holds 4 x 4 block sums in its
// top-left quadrant and the level-2 horizontal, vertical and diagonal
// differences in the other three.
#include "Halide.h"

namespace {

using namespace Halide;

class PartialHaarFilter2Levels : public Generator<PartialHaarFilter2Levels> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<int16_t>> iter2_next_result{"iter2_next_result", 3};

  // One Haar step over |source| with the index and sign tables of a level.
  static Expr Step(const std::function<Expr(Expr, Expr)>& source, Expr i, Expr j, Expr sx,
                   Expr sy) {
    return source(i, j) + sy * source(i, j + 1) +
           sx * (source(i + 1, j) + sy * source(i + 1, j + 1));
  }

  void generate() {
    Var x("x"), y("y"), c("c");
    Expr width = input.dim(0).extent();
    Expr height = input.dim(1).extent();
    Expr a1 = width >> 1, b1 = height >> 1, a2 = width >> 2, b2 = height >> 2;

    Func iter1_sgn_x("iter1_sgn_x"), iter1_sgn_y("iter1_sgn_y");
    Func iter1_index_x("iter1_index_x"), iter1_index_y("iter1_index_y");
    Func iter1_next_result("iter1_next_result");
    Func iter2_sgn_x("iter2_sgn_x"), iter2_sgn_y("iter2_sgn_y");
    Func iter2_index_x("iter2_index_x"), iter2_index_y("iter2_index_y");

    iter1_sgn_x(x) = select(x < a1, 1, -1);
    iter1_sgn_y(y) = select(y < b1, 1, -1);
    iter1_index_x(x) = clamp(2 * x - select(x < a1, 0, 2 * a1), 0, width - 2);
    iter1_index_y(y) = clamp(2 * y - select(y < b1, 0, 2 * b1), 0, height - 2);
    iter2_sgn_x(x) = select(x < a2, 1, -1);
    iter2_sgn_y(y) = select(y < b2, 1, -1);
    iter2_index_x(x) = clamp(2 * x - select(x < a2, 0, 2 * a2), 0, width - 2);
    iter2_index_y(y) = clamp(2 * y - select(y < b2, 0, 2 * b2), 0, height - 2);

    // The tables are already clamped; clamping again tells bounds inference
    // which columns and rows the lookups can reach.
    Expr i1 = clamp(iter1_index_x(x), 0, width - 2);
    Expr j1 = clamp(iter1_index_y(y), 0, height - 2);
    iter1_next_result(x, y, c) =
        cast<int16_t>(Step([&](Expr u, Expr v) { return cast<int32_t>(input(u, v, c)); }, i1, j1,
                           iter1_sgn_x(x), iter1_sgn_y(y)));

    Expr i2 = clamp(iter2_index_x(x), 0, width - 2);
    Expr j2 = clamp(iter2_index_y(y), 0, height - 2);
    iter2_next_result(x, y, c) = cast<int16_t>(
        Step([&](Expr u, Expr v) { return cast<int32_t>(iter1_next_result(u, v, c)); }, i2, j2,
             iter2_sgn_x(x), iter2_sgn_y(y)));

    input.dim(0).set_stride(Expr());
    iter2_next_result.dim(0).set_stride(Expr());
    iter2_next_result.bound(c, 0, 3);

    // Schedule: tables once per call; each level one parallel loop over its
    // rows, 8 columns per vector where the layouts allow it.
    for (Func table : {iter1_sgn_x, iter1_sgn_y, iter1_index_x, iter1_index_y, iter2_sgn_x,
                       iter2_sgn_y, iter2_index_x, iter2_index_y}) {
      table.compute_root();
    }
    iter1_next_result.compute_root().reorder(x, c, y).parallel(y);
    iter1_next_result
        .specialize(width >= 8 && (input.dim(0).stride() == 1 || input.dim(2).stride() == 1))
        .vectorize(x, 8, TailStrategy::ShiftInwards);
    iter2_next_result.reorder(x, c, y).parallel(y);
    iter2_next_result
        .specialize(width > 15 && (iter2_next_result.dim(0).stride() == 1 ||
                                   iter2_next_result.dim(2).stride() == 1))
        .vectorize(x, 8, TailStrategy::ShiftInwards);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(PartialHaarFilter2Levels, partial_haar_filter_2_levels)
