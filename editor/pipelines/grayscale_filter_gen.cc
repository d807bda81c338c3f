// Grey value of an RGB picture with integer weights that sum to 65535
// (about 0.2126, 0.7152 and 0.0722), rounded.
#include "Halide.h"

namespace {

using namespace Halide;

class GrayscaleFilter : public Generator<GrayscaleFilter> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<uint8_t>> grayscale{"grayscale", 2};

  void generate() {
    Var x("x"), y("y");
    Expr r = cast<uint32_t>(input(x, y, 0));
    Expr g = cast<uint32_t>(input(x, y, 1));
    Expr b = cast<uint32_t>(input(x, y, 2));
    grayscale(x, y) = cast<uint8_t>((13936 * r + 46868 * g + 4731 * b + 32768) / 65535);

    // Schedule: rows in parallel; vectors of 8 pixels, the last one shifted
    // back to end at the row's end, so the output must be at least 8 wide.
    grayscale.vectorize(x, 8, TailStrategy::ShiftInwards).parallel(y);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(GrayscaleFilter, grayscale_filter)
