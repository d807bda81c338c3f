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
  // Whether a task interpolates the source rows its output rows span once
  // (for steps below 2 rows), or each output row its own two.
  GeneratorParam<bool> spanned_rows{"spanned_rows", true};

  void generate() {
    Var x("x"), y("y"), c("c"), v("v");
    Expr step_x = Step(src_width, dst_width);
    Expr step_y = Step(src_height, dst_height);

    // The column positions are the same for every row and channel: a table
    // of the left neighbour (in 32 bits) and the weight per output column.
    // The compiler cannot see which column a table entry names, so the entry
    // is promised to lie where its own formula puts it: that makes the
    // required input region the columns the output region really reads.
    Expr px = step_x * cast<int64_t>(x);
    Expr left = cast<int32_t>(clamp(px >> 16, 0, cast<int64_t>(src_width) - 1));
    Func columns("columns");
    // Left of the first column both neighbours are the first column, so the
    // right one gets no weight.
    columns(x) = {
        left, select(px < 0, cast<uint16_t>(0), cast<uint16_t>(px & 0xffff) / cast<uint16_t>(257))};
    Expr xa = unsafe_promise_clamped(columns(x)[0], left, left);
    Expr wx = columns(x)[1];

    Expr py = step_y * cast<int64_t>(y);
    Expr wy = cast<uint16_t>(py & 0xffff) / cast<uint16_t>(257);
    Expr last_y = cast<int64_t>(src_height) - 1;
    auto source_row = [&](Expr at, int below) {
      Expr i = (step_y * cast<int64_t>(at)) >> 16;
      return cast<int32_t>(clamp(i + below, 0, last_y));
    };
    Expr ya = source_row(y, 0);
    Expr yb = source_row(y, 1);
    Expr cs = clamp(c, 0, src_channels - 1);

    // Each source row is interpolated along x once; the two rows an output
    // row lies between are then mixed along y. The right neighbour of a
    // column is the next column, or the column itself at the last one.
    Expr last_column = src_width - 1;
    auto sample = [&](Expr u) { return cast<uint16_t>(input(u, v, cs)); };
    Expr wx1 = cast<uint16_t>(255) - wx;
    Expr wy1 = cast<uint16_t>(255) - wy;

    // Row by row (a steep shrink): "x_interpolated" holds the two source rows
    // of one output row, their samples fetched apart, so that nothing is made
    // for a column never read.
    Func x_interpolated("x_interpolated");
    x_interpolated(x, v, c) =
        cast<uint8_t>(Div255(sample(xa) * wx1 + sample(min(xa + 1, last_column)) * wx));
    auto row = [&](Expr at) { return cast<uint16_t>(x_interpolated(x, at, c)); };

    // Whole source rows: rows go in pairs 2w and 2w + 1, clamped into the
    // rows that the output region reads. "pairs" holds a column's two samples
    // in 16 bits (left in the low byte) and "quads" both rows' pairs in 32,
    // so that one fetch through the column table brings the four samples;
    // "two_rows" holds both interpolated rows (row 2w in the low byte).
    // The output's rows are named through its buffer's symbols, as the
    // output itself can only be defined once these stages are.
    Internal::Parameter output_buffer(UInt(8), true, 3, "resize_image_bilinear_output");
    auto output_rows = [&](const char* field) {
      return Internal::Variable::make(
          Int(32), std::string("resize_image_bilinear_output.") + field + ".1", output_buffer);
    };
    Expr first_row = source_row(output_rows("min"), 0);
    Expr last_row = source_row(output_rows("min") + output_rows("extent") - 1, 1);
    Func pairs("pairs"), quads("quads"), two_rows("two_rows");
    Var w("w");
    pairs(x, v, c) = sample(x) | (sample(min(x + 1, last_column)) << 8);
    auto pair_at = [&](Expr r) {
      return cast<uint32_t>(pairs(x, clamp(r, first_row, last_row), c));
    };
    quads(x, w, c) = pair_at(2 * w) | (pair_at(2 * w + 1) << 16);
    Expr quad = quads(xa, w, c);
    auto byte = [&](int i) { return cast<uint16_t>((quad >> (8 * i)) & 0xff); };
    two_rows(x, w, c) =
        Div255(byte(0) * wx1 + byte(1) * wx) | (Div255(byte(2) * wx1 + byte(3) * wx) << 8);
    auto row_of_pair = [&](Expr r) {
      Expr both = two_rows(x, r >> 1, c);
      return select((r & 1) == 1, both >> 8, both & 0xff);
    };

    Expr mixed = spanned_rows ? Div255(row_of_pair(ya) * wy1 + row_of_pair(yb) * wy)
                              : Div255(row(ya) * wy1 + row(yb) * wy);
    resize_image_bilinear_output(x, y, c) =
        select(c >= src_channels, cast<uint8_t>(255), cast<uint8_t>(mixed));

    input.dim(0).set_stride(Expr());
    resize_image_bilinear_output.dim(0).set_stride(Expr());

    // Schedule: the column table once per call. From 5 destination rows on,
    // rows in strips of 4 (the last shifted inwards, so the strip height is
    // what the output must hold), handed to the runtime's parallel-for in
    // groups of 8 strips per task, all channels of a group in one task.
    // With spanned_rows a group interpolates every source row it spans once,
    // two rows at a time, which pays while rows step by less than 2 (each
    // source row then feeds one or two output rows); otherwise each output
    // row interpolates its own two source rows, so the rows a steep shrink
    // skips cost nothing. Below 5 destination rows one serial pass. Within a
    // row 16 pixels per vector when the source and the output region are at
    // least 16 wide (8 for the source rows of a steep shrink, where the
    // fetches dominate).
    Var yo("yo"), yi("yi"), yt("yt"), ys("ys");
    Func out = resize_image_bilinear_output;
    Expr tall = dst_height >= 5;
    // The vector paths need an output region of at least one vector, so that
    // shifting the last vector inwards keeps every row inside that region,
    // and with it the input region exact.
    Expr wide = min(src_width, resize_image_bilinear_output.dim(0).extent()) >= 16;
    Expr in_dense = input.dim(0).stride() == 1;
    Expr out_dense = resize_image_bilinear_output.dim(0).stride() == 1;
    Expr interleaved =
        input.dim(2).stride() == 1 && resize_image_bilinear_output.dim(2).stride() == 1;
    auto strips = [&](Stage stage) {
      return stage.split(y, yo, yi, 4, TailStrategy::ShiftInwards)
          .split(yo, yt, ys, 8, TailStrategy::GuardWithIf)
          .reorder(x, yi, ys, c, yt)
          .parallel(yt);
    };
    for (Expr condition : {wide && in_dense && out_dense, wide && in_dense, wide && out_dense,
                           wide && interleaved, wide}) {
      strips(out.specialize(tall && condition)).vectorize(x, 16, TailStrategy::ShiftInwards);
    }
    strips(out.specialize(tall));
    out.split(y, yo, yi, 4, TailStrategy::GuardWithIf)
        .split(yo, yt, ys, 8, TailStrategy::GuardWithIf);
    columns.compute_root().vectorize(x, 8, TailStrategy::GuardWithIf);
    if (spanned_rows) {
      two_rows.compute_at(out, yt);
      quads.compute_at(two_rows, w);
      pairs.compute_at(two_rows, w);
    } else {
      x_interpolated.compute_at(out, yi);
    }
    for (Expr condition : {wide && in_dense, wide}) {
      if (spanned_rows) {
        two_rows.specialize(condition).vectorize(x, 16, TailStrategy::ShiftInwards);
        quads.specialize(condition).vectorize(x, 16, TailStrategy::GuardWithIf);
        pairs.specialize(condition).vectorize(x, 16, TailStrategy::GuardWithIf);
      } else {
        x_interpolated.specialize(condition).vectorize(x, 8, TailStrategy::ShiftInwards);
      }
    }
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(ResizeImageBilinear, resize_image_bilinear)
