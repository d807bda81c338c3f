// The pop blender: adds the pop detail of the pop image (channels 0-2, a
// change biased by 128) to the picture, with a strength that moves from
// max_face_strength where the face protection mask (channel 3) is 0 to
// strength where it is 255.
#include "Halide.h"

namespace {

using namespace Halide;

class PopBlender : public Generator<PopBlender> {
 public:
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<Buffer<uint8_t>> pop_and_face_mask{"pop_and_face_mask", 3};
  Input<float> max_face_strength{"max_face_strength", 0.0f, 0.0f, 2.0f};
  Input<float> strength{"strength", 0.0f, 0.0f, 2.0f};
  Output<Buffer<uint8_t>> result{"result", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    // The single-precision value nearest to 1/255.
    const float k = 0.0039215689f;
    Expr face_strength = clamp(max_face_strength, 0.0f, 2.0f);
    Expr full_strength = clamp(strength, 0.0f, 2.0f);
    Expr span = full_strength - face_strength;

    Expr a = cast<float>(pop_and_face_mask(x, y, 3));
    Expr s = min(face_strength + (span * a) * k, full_strength);
    Expr v = cast<float>(input(x, y, c)) + s * (cast<float>(pop_and_face_mask(x, y, c)) - 128.0f);
    result(x, y, c) = cast<uint8_t>(max(min(v, 255.0f), 0.0f));

    // Schedule: channel after channel, one task per row, 4 pixels per vector
    // with the last vector moved inwards.
    Expr width = input.dim(0).extent(), height = input.dim(1).extent();
    result.bound(c, 0, 3).bound(y, 0, height).bound(x, 0, width);
    result.vectorize(x, 4, TailStrategy::ShiftInwards).parallel(y);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(PopBlender, pop_blender)
