// Mean brightness around (center_x, center_y), weighted by a Gaussian whose
// deviation is a quarter of the side in each direction; the channels'
// weighted means are averaged. Sums run rows outer, columns inner, in single
// precision.
#include "Halide.h"
#include "editor/pipelines/libm_gen.h"

namespace {

using namespace Halide;

class GaussianWeightedMean : public Generator<GaussianWeightedMean> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<float> center_x{"center_x"};
  Input<float> center_y{"center_y"};
  Output<Buffer<float>> result{"result", 1};

  void generate() {
    Var x("x"), y("y"), c("c"), i("i");
    Expr w = cast<float>(input.dim(0).extent());
    Expr h = cast<float>(input.dim(1).extent());
    Expr channels = input.dim(2).extent();
    Expr variance_x = w * (w * 0.25f) * 0.25f;
    Expr variance_y = h * (h * 0.25f) * 0.25f;

    Func weight("sample_zero_mean_gaussian_2d");
    Expr dy = cast<float>(y) - center_y;
    Expr dx = cast<float>(x) - center_x;
    weight(x, y) =
        editor::pipelines::LibmExp(-0.5f * (dy * dy / variance_y + dx * dx / variance_x));

    RDom r(0, input.dim(0).extent(), 0, input.dim(1).extent(), "r");
    Func weight_sum("weight_sum");
    weight_sum() = 0.0f;
    weight_sum() += weight(r.x, r.y);
    Expr s = select(weight_sum() == 0.0f, 1.0f, weight_sum());

    Func weighted("weighted");
    weighted(c) = 0.0f;
    weighted(c) += weight(r.x, r.y) * cast<float>(input(r.x, r.y, c));

    RDom rc(0, channels, "rc");
    Func mean("mean");
    mean() = 0.0f;
    mean() += weighted(rc) / s;

    // The mean goes to index 0, so the result must contain it; other
    // elements are 0.
    result(i) = 0.0f;
    result(0) = mean() / cast<float>(channels);

    input.dim(0).set_min(0);
    input.dim(1).set_min(0);
    input.dim(2).set_min(0);

    // Schedule: the weights row by row in parallel; the sums in their fixed order.
    weight.compute_root().parallel(y);
    weight_sum.compute_root();
    weighted.compute_root();
    mean.compute_root();
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(GaussianWeightedMean, gaussian_weighted_mean)
