// Generator-side helper shared by the 3D lookup pipelines: trilinear
// interpolation in a 17-node-per-axis table whose entry (r, g, b, c) is read
// by |entry|(r, g, b, c), or whose node (r, g, b) is one packed word. All
// arithmetic is integer.
#ifndef EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_
#define EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_

#include <functional>
#include <vector>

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

// The same interpolation for all three channels at once, where |word|(r, g, b)
// is a node as one 32-bit word holding its red, green and blue bytes in bits
// 0-7, 8-15 and 16-23 (PackedNode): one read per corner serves all three
// channels. Returns the three output bytes.
inline Halide::Tuple PackedTrilinearLookup(Halide::Expr red, Halide::Expr green, Halide::Expr blue,
                                           const TableEntry& word) {
  std::vector<Halide::Expr> bytes;
  for (int c = 0; c < 3; ++c) {
    bytes.push_back(
        TrilinearLookup(red, green, blue, [&](Halide::Expr r, Halide::Expr g, Halide::Expr b) {
          return Halide::cast<uint8_t>((word(r, g, b) >> (8 * c)) & 255);
        }));
  }
  return Halide::Tuple(bytes);
}

// The word of PackedTrilinearLookup from the three bytes of a node.
inline Halide::Expr PackedNode(Halide::Expr red, Halide::Expr green, Halide::Expr blue) {
  using Halide::cast;
  return cast<uint32_t>(red) | (cast<uint32_t>(green) << 8) | (cast<uint32_t>(blue) << 16);
}

}  // namespace pipelines
}  // namespace editor

#endif  // EDITOR_PIPELINES_TRILINEAR_LOOKUP_GEN_H_
