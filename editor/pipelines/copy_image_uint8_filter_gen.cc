// Copies an 8-bit image of up to four dimensions between any two layouts.
// Input and output share one coordinate space; every output element outside
// the input's region becomes 255. The read coordinate is clamped into the
// input first, so nothing outside the input is ever read.
#include "Halide.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

class CopyImageUint8Filter : public Generator<CopyImageUint8Filter> {
 public:
  Input<Buffer<uint8_t>> copy_input{"copy_input", 4};
  Output<Buffer<uint8_t>> copy_output{"copy_output", 4};
  void generate() {
    Var x("x"), y("y"), c("c"), w("w");
    std::vector<Var> vars = {x, y, c, w};

    Expr inside = Internal::const_true();
    std::vector<Expr> at;
    for (int d = 0; d < 4; ++d) {
      Expr lo = copy_input.dim(d).min();
      Expr hi = copy_input.dim(d).max();
      inside = inside && vars[d] >= lo && vars[d] <= hi;
      at.push_back(clamp(vars[d], lo, hi));
    }
    copy_output(x, y, c, w) = select(inside, copy_input(at), cast<uint8_t>(255));

    // Any strides on either side: the strides choose the loop body.
    copy_input.dim(0).set_stride(Expr());
    copy_output.dim(0).set_stride(Expr());

    // Schedule: planes (w, c) serially on the calling thread; within a plane
    // strips of 4 rows in parallel and 16 columns per vector, the last strip
    // and vector shifted inwards. Small copies run as one scalar loop nest on
    // the calling thread. Nothing is allocated.
    Expr large = min(copy_input.dim(0).extent(), copy_output.dim(0).extent()) > 15 &&
                 min(copy_input.dim(1).extent(), copy_output.dim(1).extent()) > 4;
    Expr in_dense = copy_input.dim(0).stride() == 1;
    Expr out_dense = copy_output.dim(0).stride() == 1;
    Expr both_interleaved = copy_input.dim(2).stride() == 1 && copy_output.dim(2).stride() == 1;
    Var yo("yo"), yi("yi");
    copy_output.reorder(x, y, c, w);
    if (!editor::pipelines::IsPhoneTarget(get_target())) {
      // The host, first: interleaved 3- and 4-channel pixels into planes.
      // With the pixel stride known, a vector of pixels is a few dense loads
      // and shuffles instead of one load per byte, and each task writes every
      // plane of its rows, so that the input is read once rather than once
      // per plane.
      Expr wide = min(copy_input.dim(0).extent(), copy_output.dim(0).extent()) > 31;
      // When both sides hold exactly the pixel's channels from channel 0, the
      // channels are unrolled inside the vector of columns: the planes of a
      // vector of pixels then come from the same dense loads, which the code
      // generator splits into planes in one sequence, not one per plane.
      for (int pixel : {3, 4}) {
        Expr whole_pixels = copy_input.dim(2).min() == 0 && copy_input.dim(2).extent() == pixel &&
                            copy_output.dim(2).min() == 0 && copy_output.dim(2).extent() == pixel;
        Var co("co"), ci("ci");
        copy_output
            .specialize(large && wide && out_dense && copy_input.dim(0).stride() == pixel &&
                        copy_input.dim(2).stride() == 1 && whole_pixels)
            .split(c, co, ci, pixel, TailStrategy::RoundUp)
            .reorder(ci, x, co, y, w)
            .split(y, yo, yi, 4, TailStrategy::ShiftInwards)
            .parallel(yo)
            .vectorize(x, 32, TailStrategy::ShiftInwards)
            .unroll(ci);
      }
      for (int pixel : {3, 4}) {
        copy_output
            .specialize(large && wide && out_dense && copy_input.dim(0).stride() == pixel &&
                        copy_input.dim(2).stride() == 1)
            .reorder(x, c, y, w)
            .split(y, yo, yi, 4, TailStrategy::ShiftInwards)
            .parallel(yo)
            .vectorize(x, 32, TailStrategy::ShiftInwards);
      }
    }
    for (Expr condition : {large && in_dense && out_dense, large && in_dense, large && out_dense,
                           large && both_interleaved}) {
      copy_output.specialize(condition)
          .split(y, yo, yi, 4, TailStrategy::ShiftInwards)
          .parallel(yo)
          .vectorize(x, 16, TailStrategy::ShiftInwards);
    }
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(CopyImageUint8Filter, copy_image_uint8_filter)
