// Per-channel contrast stretch: each channel's minimum over the input maps to
// 0 and its maximum to (about) 255.
#include "Halide.h"

namespace {

using namespace Halide;

class NormalizeFilter : public Generator<NormalizeFilter> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<uint8_t>> result{"result", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    RDom r(input.dim(0).min(), input.dim(0).extent(), input.dim(1).min(), input.dim(1).extent(),
           "r");
    // An image without pixels gives black 255 and maximum 0.
    Func current_black("current_black");
    current_black(c) = minimum(input(r.x, r.y, c));
    Func current_white("current_white");
    current_white(c) = maximum(input(r.x, r.y, c));
    Func white_point_scale("white_point_scale");
    white_point_scale(c) =
        select(current_white(c) > current_black(c),
               255.0f / cast<float>(cast<uint8_t>(current_white(c) - current_black(c))), 1.0f);

    Expr offset = cast<uint8_t>(input(x, y, c) - current_black(c));
    result(x, y, c) = cast<uint8_t>(white_point_scale(c) * cast<float>(offset));

    // Schedule: both reductions finish before any output is written, so the
    // output may be the input buffer. Rows in parallel; any width works.
    current_black.compute_root();
    current_white.compute_root();
    white_point_scale.compute_root();
    result.reorder(x, y, c).vectorize(x, 16, TailStrategy::GuardWithIf).parallel(y);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(NormalizeFilter, normalize_filter)
