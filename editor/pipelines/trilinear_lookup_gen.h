// Generator-side helper shared by the 3D lookup pipelines: trilinear
// interpolation in a 17-node-per-axis table whose entry (r, g, b, c) is read
// by |entry|(r, g, b, c). All arithmetic is integer.
#ifndef EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_
#define EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_

#include <functional>

#include "Halide.h"

namespace editor {
namespace pipelines {

using TableEntry = std::function<Halide::Expr(Halide::Expr, Halide::Expr, Halide::Expr)>;

// |red|, |green|, |blue| are the pixel's bytes; returns the output byte of the
// channel that |entry| reads.
inline Halide::Expr TrilinearLookup(Halide::Expr red, Halide::Expr green, Halide::Expr blue,
                                    const TableEntry& entry) {
  using Halide::Expr;
  Expr v[3] = {Halide::cast<int>(red), Halide::cast<int>(green), Halide::cast<int>(blue)};
  Expr node[3], weight[3][2];
  for (int a = 0; a < 3; ++a) {
    node[a] = v[a] >> 4;
    Expr fraction = v[a] & 15;
    weight[a][0] = 16 - fraction;
    weight[a][1] = fraction;
  }
  Expr sum = 0;
  for (int dr = 0; dr < 2; ++dr) {
    for (int dg = 0; dg < 2; ++dg) {
      for (int db = 0; db < 2; ++db) {
        Expr w = weight[0][dr] * weight[1][dg] * weight[2][db];
        sum = sum + w * Halide::cast<int>(entry(node[0] + dr, node[1] + dg, node[2] + db));
      }
    }
  }
  return Halide::saturating_cast<uint8_t>(sum >> 12);
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_
