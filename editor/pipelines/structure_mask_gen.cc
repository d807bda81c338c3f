// The structure mask of the pop filter: how much fine, oriented texture the
// picture has around every pixel, as an 8-bit plane at picture resolution
// (0 flat ... 255 strongly textured). The picture's luminance is resampled
// corner to corner onto a mask_width x mask_height grid, filtered with twelve
// separable Gabor filters (wavelengths 4, 5 and 6 grid pixels, two
// orientations, even and odd phase), turned into oriented energies and
// combined, reduced where the face mask is set, smoothed with a 15 x 15 box,
// squared and resampled back to picture size.
//
// Every grid stage repeats the grid's edge pixels; every read of the picture
// and the face mask is clamped into them. The filter kernels are compile-time
// constants computed from their formulas in double precision and rounded to
// single precision, with the stored values where those are known.
#include <math.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "Halide.h"
#include "editor/pipelines/exact_name_gen.h"

namespace {

using namespace Halide;
using editor::pipelines::ExactlyNamedFunc;

// A kernel of n = 2r + 1 taps; tap k weighs the pixel at offset k - r.
using Kernel = std::vector<float>;

enum class KernelKind { kGaussian, kEven, kOdd };

// The stored values known for some taps, by offset.
const std::map<int, double>& StoredTaps(KernelKind kind, int wavelength) {
  static const std::map<std::pair<int, int>, std::map<int, double>> stored = {
      {{0, 4}, {{0, 0.166285947}, {1, 0.152460158}, {8, 0.000642848376}}},
      {{1, 4}, {{0, 0.332490265}, {2, -0.234953672}, {8, 0.00128538115}}},
      {{2, 4}, {{-1, 0.304995179}, {1, -0.304995179}}},
      {{0, 5}, {{0, 0.133039013}, {1, 0.125849515}}},
      {{1, 5}, {{0, 0.205539763}, {1, 0.0600828789}, {2, -0.133150771}}},
      {{2, 5}, {{-1, 0.194519192}, {1, -0.194519192}}},
      {{0, 6}, {{0, 0.110967331}, {1, 0.106767714}}},
      {{1, 6}, {{0, 0.166506588}, {1, 0.0801025257}, {2, -0.0713478252}}},
      {{2, 6}, {{-1, 0.160044655}, {1, -0.160044655}}},
  };
  return stored.at({static_cast<int>(kind), wavelength});
}

// G_L, E_L or O_L: with s = 0.6 L and g(x) = exp(-x^2 / (2 s^2)), the
// Gaussian g / sum g, and cos(2 pi x / L (+ pi/2)) g normalised to a sum of
// absolute values of 1.
Kernel GaborKernel(KernelKind kind, int wavelength) {
  const int radius = wavelength == 4 ? 8 : (wavelength == 5 ? 10 : 11);
  const double pi = 3.141592653589793;
  const double s = 0.6 * wavelength;
  std::vector<double> taps;
  double norm = 0;
  for (int x = -radius; x <= radius; ++x) {
    const double g = exp(-static_cast<double>(x * x) / (2 * s * s));
    double v = g;
    if (kind == KernelKind::kEven) v = cos(2 * pi * x / wavelength) * g;
    if (kind == KernelKind::kOdd) v = cos(2 * pi * x / wavelength + pi / 2) * g;
    taps.push_back(v);
    norm += kind == KernelKind::kGaussian ? v : fabs(v);
  }
  Kernel kernel;
  for (double v : taps) kernel.push_back(static_cast<float>(v / norm));
  const bool symmetric = kind != KernelKind::kOdd;
  for (const auto& [offset, value] : StoredTaps(kind, wavelength)) {
    kernel[radius + offset] = static_cast<float>(value);
    if (symmetric) kernel[radius - offset] = static_cast<float>(value);
  }
  return kernel;
}

// a (1 - w/255) + b w/255, rounded, in 16-bit arithmetic.
Expr Lerp8(Expr a, Expr b, Expr w) {
  Expr t = cast<uint16_t>(a) * (cast<uint16_t>(255) - cast<uint16_t>(w)) +
           cast<uint16_t>(b) * cast<uint16_t>(w) + cast<uint16_t>(128);
  return cast<uint8_t>((t + (t >> 8)) >> 8);
}

// Corner-to-corner mapping of index i of a line of |dest| onto a line of
// |source|: the position, its integer part (kept inside the source line) and
// the fraction. A destination line of one pixel maps with scale 0.
struct LinePosition {
  Expr index;
  Expr fraction;
};
LinePosition MapLine(Expr i, Expr source, Expr dest) {
  Expr scale = select(dest > 1, cast<float>(source - 1) / cast<float>(dest - 1), 0.0f);
  Expr p = cast<float>(i) * scale;
  Expr index = clamp(cast<int32_t>(p), 0, max(source, 1) - 1);
  return {index, p - cast<float>(index)};
}
Expr Weight8(Expr fraction) { return cast<uint8_t>(fraction * 255.0f); }

class StructureMask : public Generator<StructureMask> {
 public:
  Input<Buffer<uint8_t>> face_mask{"face_mask", 2};
  Input<Buffer<uint8_t>> input{"input", 3};
  Input<int32_t> mask_height{"mask_height", 1, 1, INT32_MAX};
  Input<int32_t> mask_width{"mask_width", 1, 1, INT32_MAX};
  Output<Buffer<uint8_t>> f225{"f225", 2};

  void generate() {
    Expr mw = mask_width, mh = mask_height;
    Expr face_w = max(face_mask.dim(0).extent(), 1), face_h = max(face_mask.dim(1).extent(), 1);
    Expr in_w = max(input.dim(0).extent(), 1), in_h = max(input.dim(1).extent(), 1);
    // Columns are clamped with likely(), so that every row loop splits into
    // its clamped edges and an interior that reads whole vectors.
    auto grid_x = [&](Expr i) { return clamp(likely(i), 0, mw - 1); };
    auto grid_y = [&](Expr j) { return clamp(j, 0, mh - 1); };

    // 1. The face mask onto the grid.
    LinePosition face_col = MapLine(x, face_w, mw);
    f11_(x) = {face_col.index, Weight8(face_col.fraction)};
    Expr fc = f11_(x)[0], fw = f11_(x)[1];
    Expr face_row = clamp(y, 0, face_h - 1);
    f17_(x, y) = Lerp8(face_mask(clamp(fc, 0, face_w - 1), face_row),
                       face_mask(clamp(fc + 1, 0, face_w - 1), face_row), fw);
    LinePosition face_grid_row = MapLine(y, face_h, mh);
    downscaled_face_mask_(x, y) =
        Lerp8(f17_(x, face_grid_row.index), f17_(x, face_grid_row.index + 1),
              Weight8(face_grid_row.fraction));

    // 2. The luminance onto the grid.
    LinePosition in_col = MapLine(x, in_w, mw);
    f2_(x) = {in_col.index, Weight8(in_col.fraction)};
    Expr ic = f2_(x)[0], iw = f2_(x)[1];
    auto luminance = [&](Expr c, Expr r) {
      Expr red = cast<float>(input(c, r, 0)), green = cast<float>(input(c, r, 1));
      Expr blue = cast<float>(input(c, r, 2));
      return cast<uint8_t>((green * 0.715158f + red * 0.212656f) + blue * 0.0721856f);
    };
    Expr in_row = clamp(y, 0, in_h - 1);
    f8_(x, y) = Lerp8(luminance(clamp(ic, 0, in_w - 1), in_row),
                      luminance(clamp(ic + 1, 0, in_w - 1), in_row), iw);
    LinePosition in_grid_row = MapLine(y, in_h, mh);
    Expr downscaled = Lerp8(f8_(x, in_grid_row.index), f8_(x, in_grid_row.index + 1),
                            Weight8(in_grid_row.fraction));

    // 3. Normalised to [-1, 1].
    f19_(x, y) = cast<float>(downscaled) * 0.007843137718737125f + -1.0f;

    // 4. The Gabor bank: each filter's first pass is a plane of its own, the
    // second pass is evaluated where the energy needs it.
    auto pass = [&](Func in, const Kernel& k, bool along_x) {
      const int radius = static_cast<int>(k.size() / 2);
      Expr sum = 0.0f;
      for (int i = 0; i < static_cast<int>(k.size()); ++i) {
        Expr tap = along_x ? in(grid_x(x + i - radius), y) : in(x, grid_y(y + i - radius));
        sum = sum + k[i] * tap;
      }
      return sum;
    };
    auto plane = [&](const std::string& name, Expr value) {
      Func f = ExactlyNamedFunc(name);
      f(x, y) = value;
      planes_.push_back(f);
      return f;
    };
    const Kernel g4 = GaborKernel(KernelKind::kGaussian, 4), e4 = GaborKernel(KernelKind::kEven, 4),
                 o4 = GaborKernel(KernelKind::kOdd, 4);
    const Kernel g5 = GaborKernel(KernelKind::kGaussian, 5), e5 = GaborKernel(KernelKind::kEven, 5),
                 o5 = GaborKernel(KernelKind::kOdd, 5);
    const Kernel g6 = GaborKernel(KernelKind::kGaussian, 6), e6 = GaborKernel(KernelKind::kEven, 6),
                 o6 = GaborKernel(KernelKind::kOdd, 6);
    // Horizontal orientation: modulation along x, Gaussian along y; vertical
    // the other way round.
    auto energy = [&](const std::string& name, const Kernel& modulation_even,
                      const Kernel& modulation_odd, const Kernel& gaussian, bool horizontal) {
      Func even = plane(name + "_even", pass(f19_, modulation_even, horizontal));
      Func odd = plane(name + "_odd", pass(f19_, modulation_odd, horizontal));
      Expr e = pass(even, gaussian, !horizontal), o = pass(odd, gaussian, !horizontal);
      return plane(name, e * e + o * o);
    };
    Func e5h = energy("f99", e5, o5, g5, true);
    Func e5v = energy("f131", e5, o5, g5, false);
    Func e6h = energy("f164", e6, o6, g6, true);
    Func e6v = energy("f196", e6, o6, g6, false);
    Func e4h = energy("f34", e4, o4, g4, true);
    Func e4v = energy("f66", e4, o4, g4, false);

    // 5. and 6. The combined response, reduced by the face mask.
    Expr a = max(e4h(x, y), e4v(x, y)) * 5.0f;
    Expr b = max(e5h(x, y), e5v(x, y)) * 6.0f;
    Expr c = max(e6h(x, y), e6v(x, y)) * 7.0f;
    Expr response = min(max(max(a, b), c) * 465000.0f, 255.0f);
    Expr face = cast<float>(downscaled_face_mask_(x, y));
    gabor_response_without_faces_(x, y) = select(face <= response, response - face, 0.0f);

    // 7. and 8. Box smoothing, squared and scaled back to [0, 255].
    const Kernel box(15, 1.0f / 15.0f);
    f219_(x, y) = pass(gabor_response_without_faces_, box, true);
    Expr smoothed = pass(f219_, box, false);
    f224_(x, y) = (smoothed * smoothed) * 0.003921568859368563f;

    // 9. Back to picture size: columns with a float fraction (the first
    // difference fused), then rows with 8-bit weights.
    LinePosition out_col = MapLine(x, mw, in_w);
    f227_(x) = {out_col.index, out_col.fraction};
    Expr oc = f227_(x)[0], of = f227_(x)[1];
    Expr left = f224_(grid_x(oc), grid_y(y)), right = f224_(grid_x(oc + 1), grid_y(y));
    Expr fused =
        Internal::Call::make(Float(32), "fmaf", {-of, left, left}, Internal::Call::PureExtern);
    f233_(x, y) = cast<uint8_t>(clamp(fused + of * right, 0.0f, 255.0f));
    LinePosition out_row = MapLine(y, mh, in_h);
    Func result = ExactlyNamedFunc("f225");
    result(x, y) =
        Lerp8(f233_(x, out_row.index), f233_(x, out_row.index + 1), Weight8(out_row.fraction));
    f225 = result;

    // Schedule: every stage over its whole region into a plane of its own,
    // rows handed to the runtime's parallel-for in strips of 8 (a grid row is
    // a few microseconds of work, less than the runtime spends handing out a
    // task), four lanes along x with the last vector moved inwards; the
    // column tables are computed once per call.
    for (Func table : {f11_, f2_, f227_}) {
      table.compute_root();
    }
    std::vector<Func> stages = {f17_, downscaled_face_mask_, f19_};
    stages.insert(stages.end(), planes_.begin(), planes_.end());
    for (Func f : {gabor_response_without_faces_, f219_, f224_, f233_}) stages.push_back(f);
    for (Func f : stages) Rows(f.compute_root());
    // The picture-sized result, from 16 columns on, 16 byte lanes at a time.
    Var xo("xo"), xi("xi");
    f225.split(y, yo_, yi_, 8, TailStrategy::GuardWithIf).parallel(yo_);
    f225.specialize(f225.dim(0).extent() >= 16)
        .split(x, xo, xi, 16, TailStrategy::ShiftInwards)
        .vectorize(xi);
    f225.split(x, xo, xi, 4, TailStrategy::ShiftInwards).vectorize(xi);
    // The grid takes two picture rows per grid row: the luminance only of
    // those, per grid row, instead of every picture row in between.
    f8_.compute_at(f19_, yi_).split(x, xo, xi, 4, TailStrategy::ShiftInwards).vectorize(xi);
  }

 private:
  void Rows(Func f) {
    Var xo("xo"), xi("xi");
    f.split(x, xo, xi, 4, TailStrategy::ShiftInwards)
        .vectorize(xi)
        .split(y, yo_, yi_, 8, TailStrategy::GuardWithIf)
        .parallel(yo_);
  }

  Var x{"x"}, y{"y"}, yo_{"yo"}, yi_{"yi"};
  Func f11_ = ExactlyNamedFunc("f11"), f17_ = ExactlyNamedFunc("f17");
  Func downscaled_face_mask_{"downscaled_face_mask"};
  Func f2_ = ExactlyNamedFunc("f2"), f8_ = ExactlyNamedFunc("f8"), f19_ = ExactlyNamedFunc("f19");
  std::vector<Func> planes_;
  Func gabor_response_without_faces_{"gabor_response_without_faces"};
  Func f219_ = ExactlyNamedFunc("f219"), f224_ = ExactlyNamedFunc("f224"),
       f227_ = ExactlyNamedFunc("f227"), f233_ = ExactlyNamedFunc("f233");
};

}  // namespace

HALIDE_REGISTER_GENERATOR(StructureMask, structure_mask)
