// Grey value of an RGB picture with integer weights that sum to 65535
// (about 0.2126, 0.7152 and 0.0722), rounded.
#include "Halide.h"

namespace {

using namespace Halide;

class GrayscaleFilter : public Generator<GrayscaleFilter> {
 public:
  // The plain schedule, one row per task and 8 pixels per vector, is built
  // for the tests only, which check the tuned schedule against it.
  GeneratorParam<bool> plain_schedule{"plain_schedule", false};
  Input<Buffer<uint8_t>> input{"input", 3};
  Output<Buffer<uint8_t>> grayscale{"grayscale", 2};

  void generate() {
    Var x("x"), y("y");
    Expr r = cast<uint32_t>(input(x, y, 0));
    Expr g = cast<uint32_t>(input(x, y, 1));
    Expr b = cast<uint32_t>(input(x, y, 2));
    grayscale(x, y) = cast<uint8_t>((13936 * r + 46868 * g + 4731 * b + 32768) / 65535);

    // Schedule: strips of 16 rows in parallel, so that a task outweighs its
    // hand-over; vectors of 8 pixels, the last one shifted back to end at the
    // row's end, so the output must be at least 8 wide. Rows of 32 pixels or
    // more take 32 at a time.
    if (plain_schedule) {
      grayscale.vectorize(x, 8, TailStrategy::ShiftInwards).parallel(y);
      return;
    }
    Var yo("yo"), yi("yi");
    grayscale.split(y, yo, yi, 16, TailStrategy::GuardWithIf).parallel(yo);
    grayscale.specialize(grayscale.dim(0).extent() >= 32)
        .vectorize(x, 32, TailStrategy::ShiftInwards);
    grayscale.vectorize(x, 8, TailStrategy::ShiftInwards);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(GrayscaleFilter, grayscale_filter)
