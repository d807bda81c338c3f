// Builds the colour-and-light 3D lookup table: for every node of a 17 x 17 x 17
// RGB grid (x = red node, y = 17 * blue node + green node, node k standing for
// min(16 k, 255)) the colour after the light and colour corrections, as three
// interleaved bytes. Single-precision arithmetic, BT.709 luma weights.
#include "Halide.h"
#include "editor/pipelines/libm_gen.h"
#include "editor/pipelines/schedule_target_gen.h"

namespace {

using namespace Halide;

constexpr float kKr = 0.212671f;
constexpr float kKg = 0.71516f;
constexpr float kKb = 0.072169f;

Expr Luma(Expr r, Expr g, Expr b) { return kKr * r + kKg * g + kKb * b; }
Expr Cb(Expr r, Expr g, Expr b) { return -0.114572f * r - 0.385428f * g + 0.5f * b; }
Expr Cr(Expr r, Expr g, Expr b) { return 0.5f * r - 0.454153f * g - 0.045847f * b; }

class ColorCorrection3dlutGenerator : public Generator<ColorCorrection3dlutGenerator> {
 public:
  Input<Buffer<float>> lut_final_lift{"lut_final_lift", 1};
  Input<Buffer<float>> lut_final_gain{"lut_final_gain", 1};
  Input<Buffer<float>> lut_shadows_level{"lut_shadows_level", 1};
  Input<Buffer<float>> lut_highlights_level{"lut_highlights_level", 1};
  Input<float> initial_lift{"initial_lift"};
  Input<float> initial_gain{"initial_gain"};
  Input<float> saturation{"saturation"};
  Output<Buffer<uint8_t>> correct{"correct", 3};

  void generate() {
    Var x("x"), y("y"), c("c");
    // The tables are read through copies of all 256 entries: which entries the
    // grid reaches depends on the scalars and on the output's part of the
    // grid, and callers hand in (and a query asks for) every entry, 0 to 255.
    Var i("i");
    lift_(i) = lut_final_lift(i);
    gain_(i) = lut_final_gain(i);
    shadows_(i) = lut_shadows_level(i);
    highlights_(i) = lut_highlights_level(i);
    Expr rn = cast<float>(min(16 * x, 255)) / 255.0f;
    Expr gn = cast<float>(min(16 * (y % 17), 255)) / 255.0f;
    Expr bn = cast<float>(min(16 * (y / 17), 255)) / 255.0f;

    // Luma index into the 256-entry tables, read with linear interpolation.
    Expr yc = clamp(initial_lift + initial_gain * Luma(rn, gn, bn), 0.0f, 1.0f);
    Expr u = 255.0f * yc;
    Expr i0 = clamp(cast<int>(u), 0, 255);
    Expr i1 = min(i0 + 1, 255);
    Expr t = u - cast<float>(i0);
    auto table = [&](const Func& lut) { return t * lut(i1) + (1.0f - t) * lut(i0); };

    // Saturation factor from the hue and chroma of the unlifted node.
    Expr cbn = Cb(rn, gn, bn), crn = Cr(rn, gn, bn);
    Expr h0 = editor::pipelines::LibmAtan2(crn, cbn);
    Expr h = select(h0 < 0.0f, h0 + 6.2831855f, h0);
    Expr q = sqrt(cbn * cbn + crn * crn);
    Expr wc = select(q < 0.04f, 0.0f, min(15.0f * q - 0.6f, 1.0f));
    Expr sf = 1.0f + (saturation - 1.0f) * wc * (1.0f - 2.0f * q);
    Expr skin = 0.0f <= yc && yc <= 1.0f && 0.005f < q && q < 0.3f && 1.5f < h && h < 2.5f;
    Expr wh = clamp(8.0f * abs(h - 2.0f) - 3.0f, 0.0f, 1.0f);
    Expr ss = (1.0f - wh) * clamp(sf, 0.0f, 1.3f) + wh * sf;
    Expr s = select(saturation <= 1.0f, saturation, select(skin, ss, sf));

    // First linear step, tone, chroma, final linear step.
    Expr r1 = initial_lift + initial_gain * rn;
    Expr g1 = initial_lift + initial_gain * gn;
    Expr b1 = initial_lift + initial_gain * bn;
    Expr y_new = table(shadows_) + table(highlights_) * Luma(r1, g1, b1);
    Expr cb2 = s * Cb(r1, g1, b1), cr2 = s * Cr(r1, g1, b1);
    Expr gain = table(gain_), lift = table(lift_);
    Expr rgb[3] = {(y_new + 1.5748f * cr2) * gain + lift,
                   (y_new - 0.1873243f * cb2 - 0.4681243f * cr2) * gain + lift,
                   (y_new + 1.8556f * cb2) * gain + lift};
    Expr y2 = Luma(rgb[0], rgb[1], rgb[2]);

    // Gamut step: move out-of-range colours towards the grey of their luma,
    // dark colours only partly.
    Expr k = -1.0f;
    for (const Expr& v : rgb) {
      k = select(v < 0.0f, max(k, -v / (y2 - v)), k);
      k = select(v > 1.0f, max(k, (1.0f - v) / (y2 - v)), k);
    }
    Expr w = clamp(1.4f * y2, 0.0f, 1.0f);
    Expr out[3];
    for (int i = 0; i < 3; ++i) {
      Expr v = rgb[i];
      Expr fixed = select(k <= 0.0f, v, y2 > 1.0f, 1.0f, y2 < 0.0f, 0.0f, v + k * (y2 - v));
      Expr m = (1.0f - w) * v + w * fixed;
      out[i] = select(!(y2 < 1.0f), cast<uint8_t>(255),
                      cast<uint8_t>(cast<int>(255.0f * clamp(m, 0.0f, 1.0f))));
    }
    node_(x, y) = {out[0], out[1], out[2]};
    correct(x, y, c) = mux(c, {node_(x, y)[0], node_(x, y)[1], node_(x, y)[2]});

    correct.dim(0).set_stride(3);

    // Schedule: rows in parallel, 4 nodes per vector, the three channels of
    // a vector of nodes computed together and stored one after the other.
    // The phone runs a task per row; the host, as the table is small, a few
    // tasks of 32 rows.
    correct.bound(c, 0, 3);
    Var xo("xo"), xi("xi"), yo("yo"), yi("yi");
    if (editor::pipelines::IsPhoneTarget(get_target())) {
      correct.split(x, xo, xi, 4, TailStrategy::ShiftInwards)
          .reorder(c, xi, xo, y)
          .vectorize(xi)
          .unroll(c)
          .parallel(y);
    } else {
      correct.split(y, yo, yi, 32, TailStrategy::GuardWithIf)
          .split(x, xo, xi, 4, TailStrategy::ShiftInwards)
          .reorder(c, xi, xo, yi, yo)
          .vectorize(xi)
          .unroll(c)
          .parallel(yo);
    }
    node_.compute_at(correct, xo).vectorize(x);
    for (Func* table : {&lift_, &gain_, &shadows_, &highlights_}) {
      table->compute_root().bound(i, 0, 256).vectorize(i, 8);
    }
  }

 private:
  Func node_{"node"};
  Func lift_{"final_lift_table"}, gain_{"final_gain_table"};
  Func shadows_{"shadows_table"}, highlights_{"highlights_table"};
};

}  // namespace

HALIDE_REGISTER_GENERATOR(ColorCorrection3dlutGenerator, color_correction_3dlut_generator)
