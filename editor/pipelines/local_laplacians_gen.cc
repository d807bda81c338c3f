// The local-Laplacian pipeline family local_laplacians_<r>_<L>: smooths the
// detail of an 8-bit image while keeping its strong edges, with the fast local
// Laplacian filter over K fixed reference intensities. L (pyramid_levels) is
// the number of pyramid levels including full resolution, r (remapping_level)
// the level at which the image is remapped; both are compile-time constants of
// each variant.
//
// Stages, all computed once over their whole region into their own buffer:
//   gaussian_input_pyramid<j>          GI_j, 2 x 2 downsampling of GI_(j-1)
//   remapping_lookup                   T[k][v], the remapping curve per level
//   precomputed_gaussian_pyramids<j>   P_j(x, y, k) for j > r; P_r = T[k][GI_r]
//   gaussian_output_pyramid<j>         GO_j, from the coarsest level down
//   result                             GO_0
// GI_0 is the input read with its coordinates clamped to the width and height
// scalars; no other level clamps.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "Halide.h"
#include "editor/pipelines/libm_gen.h"

namespace {

using namespace Halide;

using Plane = std::function<Expr(Expr, Expr)>;

// The single-precision value nearest to 1/255 (bits 0x3B808081).
float UnitScale() {
  const uint32_t bits = 0x3B808081u;
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// a * (1 - w/255) + b * w/255 rounded to the nearest integer, in 16 bits.
Expr LerpU8(Expr a, Expr b, Expr w) {
  Expr t = cast<uint16_t>(a) * (cast<uint16_t>(255) - cast<uint16_t>(w)) +
           cast<uint16_t>(b) * cast<uint16_t>(w) + cast<uint16_t>(128);
  return cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The signed 16-bit blend of two details held as d + 32768 by a 16-bit
// weight; returns the blend, again as d + 32768.
Expr LerpS16Biased(Expr d0, Expr d1, Expr w) {
  Expr t = cast<uint32_t>(d0) * (cast<uint32_t>(65535) - cast<uint32_t>(w)) +
           cast<uint32_t>(d1) * cast<uint32_t>(w) + cast<uint32_t>(32768);
  return cast<uint16_t>((t + (t >> 16)) >> 16);
}

// The intensity-level split of a guide byte: level k and the weight of
// level k + 1, 8 or 16 bits wide.
struct LevelSplit {
  Expr level;
  Expr weight;
};
LevelSplit SplitIntensity(Expr guide, Expr levels, bool sixteen_bits) {
  Expr f = (cast<float>(levels - 1) * cast<float>(guide)) * UnitScale();
  Expr k = max(min(cast<int>(f), levels - 2), 0);
  Expr fraction = f - cast<float>(k);
  Expr weight = sixteen_bits ? cast<uint16_t>(cast<uint32_t>(fraction * 65535.0f))
                             : cast<uint8_t>(cast<int>(fraction * 255.0f));
  return {k, weight};
}

// 2 x 2 downsampling: rows blended first, the upper row and then the left
// column weighing 128/255.
Expr Downsample(const Plane& f, Expr x, Expr y) {
  Expr w = cast<uint8_t>(127);
  Expr left = LerpU8(f(2 * x, 2 * y), f(2 * x, 2 * y + 1), w);
  Expr right = LerpU8(f(2 * x + 1, 2 * y), f(2 * x + 1, 2 * y + 1), w);
  return LerpU8(left, right, w);
}

// 2x upsampling of a coarser level: the centre weighs 191/255 and the
// neighbour on the side of the odd coordinate 64/255, rows first.
Expr Upsample(const Plane& f, Expr x, Expr y) {
  Expr w = cast<uint8_t>(191);
  Expr cx = x / 2, cy = y / 2;
  Expr nx = cx - 1 + 2 * (x % 2), ny = cy - 1 + 2 * (y % 2);
  Expr a = LerpU8(f(nx, ny), f(nx, cy), w);
  Expr b = LerpU8(f(cx, ny), f(cx, cy), w);
  return LerpU8(a, b, w);
}

class LocalLaplacians : public Generator<LocalLaplacians> {
 public:
  GeneratorParam<int> pyramid_levels{"pyramid_levels", 1, 1, 10};
  GeneratorParam<int> remapping_level{"remapping_level", 0, 0, 5};

  Input<Buffer<uint8_t>> input{"input", 2};
  Input<int> width{"width"};
  Input<int> height{"height"};
  Input<int> num_precomputed_pyramids{"num_precomputed_pyramids"};
  Input<float> sigma{"sigma"};
  Input<float> alpha{"alpha"};
  Input<float> beta{"beta"};
  Output<Buffer<uint8_t>> result{"result", 2};

  void generate() {
    const int levels = pyramid_levels;
    const int remap = remapping_level;
    Expr kLevels = num_precomputed_pyramids;

    DefineRemappingLookup(kLevels);

    // likely() splits the loops that read the input into edge and interior parts,
    // so that only the edges pay for the clamp.
    clamped_(x_, y_) = input(clamp(likely(x_), 0, width - 1), clamp(likely(y_), 0, height - 1));
    gi_.push_back(clamped_);
    for (int j = 1; j < levels; ++j) {
      Func level("gaussian_input_pyramid" + std::to_string(j));
      Func below = gi_[j - 1];
      level(x_, y_) = Downsample([=](Expr a, Expr b) { return below(a, b); }, x_, y_);
      gi_.push_back(level);
    }

    processed_.resize(levels);
    for (int j = remap + 1; j < levels; ++j) {
      Func level("precomputed_gaussian_pyramids" + std::to_string(j));
      level(x_, y_, k_) =
          Downsample([=](Expr a, Expr b) { return Processed(j - 1, a, b, k_); }, x_, y_);
      processed_[j] = level;
    }

    if (levels == 1) {
      Expr value = clamped_(x_, y_);
      LevelSplit split = SplitIntensity(value, kLevels, false);
      result(x_, y_) =
          LerpU8(Remapped(value, split.level), Remapped(value, split.level + 1), split.weight);
    } else {
      DefineOutputPyramid(kLevels);
    }

    Schedule();
  }

 private:
  void DefineRemappingLookup(Expr levels) {
    Expr x = cast<float>(v_) * UnitScale();
    Expr g = cast<float>(k_) / cast<float>(levels - 1);
    Expr s = select(x < g, -1.0f, 1.0f);
    Expr a = (x - g) * s;
    Expr t = a / sigma;
    // t^alpha as e^(alpha ln t) through the math library.
    Expr p = editor::pipelines::LibmExp(alpha * editor::pipelines::LibmLog(t));
    Expr detail = (sigma * s) * p;
    Expr edge = s * (sigma + beta * (a - sigma));
    Expr y = (g + select(a < sigma, detail, edge)) * 255.0f;
    remapping_lookup_(v_, k_) = cast<uint8_t>(cast<int>(max(min(y, 255.0f), 0.0f)));
  }

  Expr Remapped(Expr value, Expr level) { return remapping_lookup_(cast<int>(value), level); }

  // P_j(x, y, k): stored above the remapping level, looked up at it.
  Expr Processed(int j, Expr x, Expr y, Expr k) {
    const int remap = remapping_level;
    if (j == remap) return Remapped(gi_[j](x, y), k);
    return processed_[j](x, y, k);
  }

  void DefineOutputPyramid(Expr levels) {
    const int top = static_cast<int>(pyramid_levels) - 1;
    const int remap = remapping_level;
    go_.resize(top + 1);

    go_[top] = Func("gaussian_output_pyramid" + std::to_string(top));
    LevelSplit coarsest = SplitIntensity(gi_[top](x_, y_), levels, false);
    go_[top](x_, y_) = LerpU8(processed_[top](x_, y_, coarsest.level),
                              processed_[top](x_, y_, coarsest.level + 1), coarsest.weight);

    for (int j = top - 1; j >= 0; --j) {
      Func coarser = go_[j + 1];
      Expr up = Upsample([=](Expr a, Expr b) { return coarser(a, b); }, x_, y_);
      Expr sum;
      if (j >= remap - 1) {
        // Detail of the processed images, blended between the two levels that
        // bracket the guide; at r - 1 the input's own value stands for P_j.
        LevelSplit split = SplitIntensity(gi_[j](x_, y_), levels, true);
        auto detail = [&](Expr k) {
          Expr fine = j >= remap ? Processed(j, x_, y_, k) : gi_[j](x_, y_);
          Expr up_fine =
              Upsample([=](Expr a, Expr b) { return Processed(j + 1, a, b, k); }, x_, y_);
          return cast<uint16_t>(fine) + cast<uint16_t>(32768) - cast<uint16_t>(up_fine);
        };
        Expr blended = LerpS16Biased(detail(split.level), detail(split.level + 1), split.weight);
        // (up + 32768) + (D + 32768) wraps to up + D.
        sum = reinterpret<int16_t>(cast<uint16_t>(up) + cast<uint16_t>(32768) + blended);
      } else {
        // Below the remapping level the input's own detail passes unchanged.
        Func finer = gi_[j], next = gi_[j + 1];
        Expr up_input = Upsample([=](Expr a, Expr b) { return next(a, b); }, x_, y_);
        sum = cast<int16_t>(up) + (cast<int16_t>(finer(x_, y_)) - cast<int16_t>(up_input));
      }
      Expr value = saturating_cast<uint8_t>(sum);
      if (j == 0) {
        result(x_, y_) = value;
      } else {
        go_[j] = Func("gaussian_output_pyramid" + std::to_string(j));
        go_[j](x_, y_) = value;
      }
    }
  }

  // Every stage at root in strips of 16 rows run in parallel, 16 pixels per
  // vector; the last strip and vector shift inwards.
  void Schedule() {
    Var yo("yo"), yi("yi");
    remapping_lookup_.compute_root().parallel(k_).vectorize(v_, 16);
    auto strips = [&](Func f) {
      f.compute_root()
          .split(y_, yo, yi, 16, TailStrategy::ShiftInwards)
          .parallel(yo)
          .vectorize(x_, 16, TailStrategy::ShiftInwards);
    };
    for (size_t j = 1; j < gi_.size(); ++j) strips(gi_[j]);
    for (size_t j = 1; j < go_.size(); ++j) strips(go_[j]);
    for (Func f : processed_) {
      if (!f.defined()) continue;
      f.compute_root()
          .split(y_, yo, yi, 16, TailStrategy::ShiftInwards)
          .reorder(x_, yi, yo, k_)
          .parallel(k_)
          .parallel(yo)
          .vectorize(x_, 16, TailStrategy::ShiftInwards);
    }
    result.split(y_, yo, yi, 16, TailStrategy::ShiftInwards).parallel(yo);
    result.specialize(input.dim(0).extent() >= 16).vectorize(x_, 16, TailStrategy::ShiftInwards);
  }

  Var x_{"x"}, y_{"y"}, k_{"k"}, v_{"v"};
  Func clamped_{"clamped_input"};
  Func remapping_lookup_{"remapping_lookup"};
  std::vector<Func> gi_;
  std::vector<Func> processed_;
  std::vector<Func> go_;
};

}  // namespace

HALIDE_REGISTER_GENERATOR(LocalLaplacians, local_laplacians)
