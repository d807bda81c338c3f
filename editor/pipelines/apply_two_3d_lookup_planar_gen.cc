// Applies a look: blends a neutral table, the look's moderate table and its
// strong table (two N-node tables side by side in one interleaved image) by
// |strength| into the scratch table "interpolated_lookup", then maps each pixel
// of a planar RGB picture through it with trilinear interpolation.
#include "Halide.h"
#include "editor/pipelines/schedule_target_gen.h"
#include "editor/pipelines/trilinear_lookup_gen.h"

namespace {

using namespace Halide;

class ApplyTwo3dLookupPlanar : public Generator<ApplyTwo3dLookupPlanar> {
 public:
  Input<Buffer<uint8_t>> input_image{"input_image", 3};
  Input<Buffer<uint8_t>> lut{"lut", 3};
  Input<float> strength{"strength", 1.0f, 0.0f, 1.0f};
  Input<bool> is_grayscale{"is_grayscale", false};
  Output<Buffer<uint8_t>> result{"result", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    Expr n = lut.dim(0).extent() / 2;
    Expr last = cast<float>(n - 1);

    // Neutral table: the identity, or grey for black-and-white looks.
    Expr rn = cast<float>(x) / last;
    Expr gn = cast<float>(y % n) / last;
    Expr bn = cast<float>(y / n) / last;
    Expr grey = 255.0f * (0.3f * rn + 0.59f * gn + 0.11f * bn) + 0.5f;
    Expr low = strength < 0.5f;
    Expr weight = cast<uint16_t>(
        cast<int>(select(low, (255.0f * 2.0f) * strength, 255.0f * (2.0f * strength - 1.0f))));
    auto blended = [&](Expr channel) {
      Expr identity = 255.0f * select(channel == 0, rn, channel == 1, gn, bn) + 0.5f;
      Expr neutral = cast<uint16_t>(cast<int>(select(is_grayscale, grey, identity)));
      Expr first = cast<uint16_t>(lut(x, y, channel));
      Expr second = cast<uint16_t>(lut(n + x, y, channel));
      Expr a = select(low, neutral, first);
      Expr b = select(low, first, second);
      Expr sum = a * (cast<uint16_t>(255) - weight) + b * weight + cast<uint16_t>(128);
      return cast<uint8_t>((sum + (sum >> 8)) >> 8);
    };

    // The phone keeps the blended table planar, a byte per entry; the host
    // keeps each node's three bytes in one 32-bit word, so that a pixel reads
    // each of its 8 corners once for all three channels. Either way it is
    // the one scratch buffer, "interpolated_lookup".
    const bool phone = editor::pipelines::IsPhoneTarget(get_target());
    Func pixel("pixel");
    if (phone) {
      interpolated_lookup(x, y, c) = blended(c);
      result(x, y, c) = editor::pipelines::TrilinearLookup(
          input_image(x, y, 0), input_image(x, y, 1), input_image(x, y, 2),
          [&](Expr r, Expr g, Expr bl) { return interpolated_lookup(r, n * bl + g, c); });
    } else {
      interpolated_lookup(x, y) = editor::pipelines::PackedNode(blended(0), blended(1), blended(2));
      pixel(x, y) = editor::pipelines::PackedTrilinearLookup(
          input_image(x, y, 0), input_image(x, y, 1), input_image(x, y, 2),
          [&](Expr r, Expr g, Expr bl) { return interpolated_lookup(r, n * bl + g); });
      result(x, y, c) = mux(c, {pixel(x, y)[0], pixel(x, y)[1], pixel(x, y)[2]});
    }

    input_image.dim(2).set_min(0).set_extent(3);
    lut.dim(0).set_stride(3);
    result.dim(2).set_min(0).set_extent(3);

    // Schedule: the table once per call, then the result's rows in parallel,
    // 16 pixels per vector with the last vector moved inwards. The phone: one
    // parallel loop over the table's rows per channel in vectors of 4, then
    // one parallel loop over the result's rows per channel. The host: the
    // table's packed nodes in a few tasks of 32 rows, 4 nodes per vector;
    // then a pixel's three channels computed together and stored channel by
    // channel. The blended table is the only scratch buffer.
    if (phone) {
      interpolated_lookup.compute_root()
          .bound(x, 0, 17)
          .bound(y, 0, 16 * n + 17)
          .bound(c, 0, 3)
          .reorder(x, y, c)
          .unroll(c)
          .vectorize(x, 4, TailStrategy::ShiftInwards)
          .parallel(y);
      result.reorder(x, y, c).unroll(c).vectorize(x, 16, TailStrategy::ShiftInwards).parallel(y);
    } else {
      Var xo("xo"), xi("xi"), yo("yo"), yi("yi");
      interpolated_lookup.compute_root()
          .bound(x, 0, 17)
          .bound(y, 0, 16 * n + 17)
          .vectorize(x, 4, TailStrategy::ShiftInwards)
          .split(y, yo, yi, 32, TailStrategy::GuardWithIf)
          .parallel(yo);
      result.split(x, xo, xi, 16, TailStrategy::ShiftInwards)
          .reorder(xi, c, xo, y)
          .vectorize(xi)
          .unroll(c)
          .parallel(y);
      pixel.compute_at(result, xo).vectorize(x);
    }
  }

 private:
  Func interpolated_lookup{"interpolated_lookup"};
};

}  // namespace

HALIDE_REGISTER_GENERATOR(ApplyTwo3dLookupPlanar, apply_two_3d_lookup_planar)
