// The pop details of a picture: for every pixel and colour channel the
// signed change the pop filter makes, biased by 128 and multiplied by a
// strength. The luminance detail (luminance minus its local-Laplacian
// smoothed version) is added again, and the colour difference from the
// luminance is rescaled by a gain that depends on the old and the new
// luminance. The variant with use_structure_mask also weights the change by
// the picture's structure mask.
//
// Two extern stages: "extern_local_laplacians" smooths the luminance through
// the local-Laplacian dispatch, "extern_structure_mask" runs the structure
// mask over the picture on a grid of at most 400 on the long side.
#include <float.h>

#include "Halide.h"

namespace {

using namespace Halide;

class PopDetails : public Generator<PopDetails> {
 public:
  GeneratorParam<bool> use_structure_mask{"use_structure_mask", true};

  Input<Buffer<uint8_t>> input{"input", 3};
  Input<int32_t> remapping_offset_from_top{"remapping_offset_from_top", 7, 4, 9};
  Input<float> strength{"strength", 1.0f, 0.0f, FLT_MAX};
  Output<Buffer<uint8_t>> result{"result", 3};

  void generate() {
    // The single-precision value nearest to 1/255.
    const float k = 0.0039215689f;
    Expr width = input.dim(0).extent(), height = input.dim(1).extent();

    Expr red = cast<float>(input(x, y, 0)), green = cast<float>(input(x, y, 1));
    Expr blue = cast<float>(input(x, y, 2));
    luminance_(x, y) =
        cast<uint8_t>(max(min(0.114f * blue + (0.587f * green + 0.299f * red), 255.0f), 0.0f));

    smoothed_luminance_.define_extern(
        "extern_local_laplacians_in_range",
        {luminance_, width, height, 10, remapping_offset_from_top, 0.4f, 2.0f, 1.5f}, UInt(8),
        {x, y});

    // chroma_gain(L, S) + 1 scales the colour difference: 1.2 times the ratio
    // of the parabola weights of L and S, capped at 1.25.
    Var l("l"), s("s");
    Expr ds = cast<float>(s) * k - 0.5f, ws = 0.275f - ds * ds;
    Expr dl = cast<float>(l) * k - 0.5f, wl = 0.275f - dl * dl;
    chroma_gain_(l, s) = min((wl * 1.2f) / ws, 1.25f) - 1.0f;

    Expr lum = cast<int32_t>(luminance_(x, y));
    Expr smooth = cast<int32_t>(smoothed_luminance_(x, y));
    Expr value = cast<int32_t>(input(x, y, c));
    Expr gain = chroma_gain_(lum, smooth);
    Expr t = cast<int32_t>(gain * cast<float>(value - lum));
    Expr d = cast<float>(cast<int16_t>((lum - smooth) + t));
    Expr change = strength * d;
    if (use_structure_mask) {
      face_mask_(x, y) = cast<uint8_t>(0);
      // The analysis grid: the picture scaled to at most 400 on its long side.
      Expr landscape = height < width;
      Expr mask_width = select(landscape, min(width, 400), min(height, 400) * width / height);
      Expr mask_height = select(landscape, min(width, 400) * height / width, min(height, 400));
      mask_.define_extern("extern_structure_mask", {face_mask_, input, mask_height, mask_width},
                          UInt(8), {x, y});
      change = (cast<float>(mask_(x, y)) * change) * k;
    }
    // Changes far outside the byte range saturate; an undefined product
    // (no mask times an infinite change) is no change.
    change = clamp(select(is_nan(change), 0.0f, change), -32768.0f, 32767.0f);
    result(x, y, c) = cast<uint8_t>(clamp(cast<int32_t>(change) + 128, 0, 255));

    // Schedule.
    Var xo("xo"), xi("xi"), yo("yo"), yi("yi");
    // The luminance once, over everything the smoothing and the result
    // need: tasks of 16 rows, 16 pixels per vector, tails moved inwards.
    luminance_.compute_root()
        .split(y, yo, yi, 16, TailStrategy::ShiftInwards)
        .parallel(yo)
        .split(x, xo, xi, 16, TailStrategy::ShiftInwards)
        .vectorize(xi);
    Var so("so"), si("si"), lo("lo"), li("li");
    chroma_gain_.compute_root()
        .bound(l, 0, 256)
        .bound(s, 0, 256)
        .split(s, so, si, 16)
        .parallel(so)
        .split(l, lo, li, 4)
        .vectorize(li);
    // The extern stages run once, on the calling thread, over everything the
    // result needs.
    smoothed_luminance_.compute_root();
    if (use_structure_mask) {
      face_mask_.compute_root();
      mask_.compute_root();
    }
    // Channel after channel; tasks of 16 rows; 8 pixels per vector when the
    // picture is at least 8 wide, one at a time otherwise.
    result.split(y, yo, yi, 16, TailStrategy::ShiftInwards).parallel(yo);
    result.specialize(input.dim(0).extent() >= 8)
        .split(x, xo, xi, 8, TailStrategy::ShiftInwards)
        .vectorize(xi);
  }

 private:
  Var x{"x"}, y{"y"}, c{"c"};
  Func luminance_{"luminance"}, smoothed_luminance_{"smoothed_luminance"};
  Func chroma_gain_{"chroma_gain"}, face_mask_{"face_mask"}, mask_{"mask"};
};

}  // namespace

HALIDE_REGISTER_GENERATOR(PopDetails, pop_details)
