// Maps each pixel of a planar RGB picture through one 17 x 17 x 17 colour
// table (17 x 289 x 3 interleaved image: column = red node, row = 17 * blue
// node + green node) with trilinear interpolation.
#include "Halide.h"
#include "editor/pipelines/trilinear_lookup_gen.h"

namespace {

using namespace Halide;

class Apply3dLookupPlanar : public Generator<Apply3dLookupPlanar> {
 public:
  Input<Buffer<uint8_t>> input_image{"input_image", 3};
  Input<Buffer<uint8_t>> lut{"lut", 3};
  Output<Buffer<uint8_t>> result{"result", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    Func nodes("nodes"), pixel("pixel");
    nodes(x, y) = editor::pipelines::PackedNode(lut(x, y, 0), lut(x, y, 1), lut(x, y, 2));
    pixel(x, y) = editor::pipelines::TrilinearLookup(
        input_image(x, y, 0), input_image(x, y, 1), input_image(x, y, 2),
        [&](Expr r, Expr g, Expr b) { return nodes(r, 17 * b + g); });
    result(x, y, c) = mux(c, {pixel(x, y)[0], pixel(x, y)[1], pixel(x, y)[2]});

    input_image.dim(0).set_min(0);
    input_image.dim(1).set_min(0);
    input_image.dim(2).set_min(0).set_extent(3);
    lut.dim(0).set_stride(3).set_min(0).set_extent(17);
    lut.dim(1).set_min(0).set_extent(289);
    lut.dim(2).set_stride(1).set_min(0).set_extent(3);
    result.dim(0).set_min(0);
    result.dim(2).set_min(0).set_extent(3);

    // Schedule: the table's nodes once per call as 32-bit words, so that a
    // pixel reads each of its 8 corners once for all three channels. Rows in
    // parallel from row 0; 16 pixels per vector (8 in pictures narrower than
    // 16), their three channels computed together and then stored channel by
    // channel.
    nodes.compute_root().bound(x, 0, 17).bound(y, 0, 289);
    Var xo("xo"), xi("xi");
    result.bound(y, 0, result.dim(1).extent());
    for (int lanes : {16, 8}) {
      Stage stage = lanes == 16 ? result.specialize(result.dim(0).extent() >= 16) : Stage(result);
      stage.split(x, xo, xi, lanes, TailStrategy::ShiftInwards)
          .reorder(xi, c, xo, y)
          .vectorize(xi)
          .unroll(c)
          .parallel(y);
    }
    pixel.compute_at(result, xo).vectorize(x);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(Apply3dLookupPlanar, apply_3d_lookup_planar)
