// Turns a planar 8-bit image by a multiple of 90 degrees (clockwise) and
// crops it, copying pixels exactly. Output pixel (x, y) is pixel
// (x + post_rotate_crop_left, y + post_rotate_crop_top) of the turned image;
// reads outside the input repeat its edge pixels, clamped to the buffer's own
// extents. Any other angle copies without rotation or crop.
#include "Halide.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

class CropAndRotateUint8Planar : public Generator<CropAndRotateUint8Planar> {
 public:
  Input<Buffer<uint8_t>> input_crop_and_rotate{"input_crop_and_rotate", 3};
  Input<int32_t> input_width{"input_width"};
  Input<int32_t> input_height{"input_height"};
  Input<int32_t> post_rotate_crop_left{"post_rotate_crop_left"};
  Input<int32_t> post_rotate_crop_top{"post_rotate_crop_top"};
  Input<float> rotation_angle{"rotation_angle"};
  Output<Buffer<uint8_t>> crop_and_rotate_result{"crop_and_rotate_result", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    auto& in = input_crop_and_rotate;
    auto clamped = [&](Expr u, Expr v) {
      return in(clamp(u, 0, in.dim(0).extent() - 1), clamp(v, 0, in.dim(1).extent() - 1),
                clamp(c, 0, in.dim(2).extent() - 1));
    };
    Expr xs = x + post_rotate_crop_left, ys = y + post_rotate_crop_top;
    Expr w = input_width, h = input_height;
    Expr a = rotation_angle;
    crop_and_rotate_result(x, y, c) = select(
        a == 0.0f, clamped(xs, ys), a == 90.0f, clamped(ys, h - 1 - xs), a == 180.0f,
        clamped(w - 1 - xs, h - 1 - ys), a == 270.0f, clamped(w - 1 - ys, xs), clamped(x, y));

    // Schedule: channel after channel on the calling thread; for each, one
    // task per output row at 0 and 180 degrees. Other angles run one serial
    // loop nest. The specialisations follow the order of the angles in the
    // definition: in another order the region asked of the input for 180
    // degrees also takes in the reads of the 90-degree turn.
    // The quarter turns: on the phone's processor one task per output column,
    // so that every task reads along an input row. Elsewhere the output goes
    // in tiles of 64 x 64, a task per strip of 64 whole output rows (no cache
    // line is shared with another task), and within a tile the rows read and
    // the rows written both stay in the first-level cache.
    Func out = crop_and_rotate_result;
    Var xo("xo"), xi("xi"), yo("yo"), yi("yi");
    const bool phone = editor::pipelines::IsPhoneTarget(get_target());
    out.specialize(a == 0.0f)
        .split(x, xo, xi, 32, TailStrategy::GuardWithIf)
        .vectorize(xi)
        .parallel(y);
    auto quarter_turn = [&](float quarter) {
      Stage turn = out.specialize(a == quarter);
      if (phone) {
        turn.reorder(y, x, c).parallel(x);
      } else {
        turn.tile(x, y, xo, yo, xi, yi, 64, 64, TailStrategy::GuardWithIf)
            .reorder(xi, yi, xo, yo, c)
            .parallel(yo);
      }
    };
    quarter_turn(90.0f);
    out.specialize(a == 180.0f).parallel(y);
    quarter_turn(270.0f);
  }
};

}  // namespace

HALIDE_REGISTER_GENERATOR(CropAndRotateUint8Planar, crop_and_rotate_uint8_planar)
