// The pop blender: adds the pop detail of the pop image (channels 0-2, a
// change biased by 128) to the picture, with a strength that moves from
// max_face_strength where the face protection mask (channel 3) is 0 to
// strength where it is 255.
#include "Halide.h"
#include "editor/pipelines/schedule_target_gen.h"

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

    // Schedule: the phone goes channel after channel, one task per row, 4
    // pixels per vector with the last vector moved inwards. The host does the
    // same in pictures narrower than 32; from 32 columns on it runs tasks of
    // 8 rows, 32 pixels per vector with the last one moved inwards, the three
    // channels of a vector together so that the face mask and its strength
    // are read and formed once for all three. No intermediate buffer on
    // either.
    Expr width = input.dim(0).extent(), height = input.dim(1).extent();
    result.bound(c, 0, 3).bound(y, 0, height).bound(x, 0, width);
    if (!editor::pipelines::IsPhoneTarget(get_target())) {
      Var yo("yo"), yi("yi");
      result.specialize(width >= 32)
          .reorder(c, x, y)
          .split(y, yo, yi, 8, TailStrategy::GuardWithIf)
          .vectorize(x, 32, TailStrategy::ShiftInwards)
          .unroll(c)
          .parallel(yo);
    }
    result.vectorize(x, 4, TailStrategy::ShiftInwards).parallel(y);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(PopBlender, pop_blender)
