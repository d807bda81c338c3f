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
    result(x, y, c) = editor::pipelines::TrilinearLookup(
        input_image(x, y, 0), input_image(x, y, 1), input_image(x, y, 2),
        [&](Expr r, Expr g, Expr b) { return lut(r, 17 * b + g, c); });

    input_image.dim(0).set_min(0);
    input_image.dim(1).set_min(0);
    input_image.dim(2).set_min(0).set_extent(3);
    lut.dim(0).set_stride(3).set_min(0).set_extent(17);
    lut.dim(1).set_min(0).set_extent(289);
    lut.dim(2).set_stride(1).set_min(0).set_extent(3);
    result.dim(0).set_min(0);
    result.dim(2).set_min(0).set_extent(3);

    // Schedule: rows in parallel from row 0, 8 pixels per vector, the three
    // channels of a pixel in one pass. The table is read where it lies, a byte
    // per entry: nothing is copied or allocated.
    result.bound(y, 0, result.dim(1).extent());
    result.reorder(c, x, y).unroll(c).vectorize(x, 8, TailStrategy::ShiftInwards).parallel(y);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(Apply3dLookupPlanar, apply_3d_lookup_planar)
