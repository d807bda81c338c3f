/*
 * Computes the local-Laplacian result for a region with plain scalar loops. It first works out
 * which span of each pyramid level is needed, then builds the input pyramid and, from the
 * remapping level up, one remapped pyramid per table row. The output starts at the coarsest level
 * and is refined downwards, each step adding detail interpolated between two remapped pyramids or
 * taken straight from the input. Rounding happens in shared integer interpolation helpers, so
 * their weights and nesting order decide the exact bytes.
 */
#include "editor/pipelines/testing/local_laplacians_reference.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace editor {
namespace pipelines {
namespace testing {
namespace {

// The float nearest 1/255, fixed by its bit pattern; memcpy reads the bits as a float without
// breaking the aliasing rules.
float UnitScale() {
  const uint32_t bits = 0x3B808081u;
  float value;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// Division by 2^shift rounded down, also below zero: -3 shifted by 1 gives -((3 + 1) >> 1) = -2.
// Negative values are never shifted directly.
int FloorShift(int value, int shift) {
  return value >= 0 ? value >> shift : -((-value + (1 << shift) - 1) >> shift);
}

// Both ends are inclusive, hence the + 1 in every size.
struct Span {
  int lo;
  int hi;
};

// One level stored over a rectangle.
struct Plane {
  Span xs, ys;
  std::vector<uint8_t> values;

  Plane(Span x, Span y)
      : xs(x), ys(y), values(static_cast<size_t>(x.hi - x.lo + 1) * (y.hi - y.lo + 1)) {}
  // Offsets count from the low corner, so negative coordinates work: with xs from -2, column -2 is
  // index 0. Nothing checks the range; callers must stay inside the spans.
  uint8_t& at(int x, int y) {
    return values[static_cast<size_t>(y - ys.lo) * (xs.hi - xs.lo + 1) + (x - xs.lo)];
  }
  int operator()(int x, int y) const {
    return values[static_cast<size_t>(y - ys.lo) * (xs.hi - xs.lo + 1) + (x - xs.lo)];
  }
};

// A level read through an optional table: P_r(x, y, k) = T[k][GI_r(x, y)].
struct Level {
  // Not owned: the plane and the table row must outlive the Level.
  const Plane* plane;
  const uint8_t* table_row;

  int operator()(int x, int y) const {
    int value = (*plane)(x, y);
    return table_row != nullptr ? table_row[value] : value;
  }
};

// Each interpolation rounds, so pairing rows before columns is part of the result. Weight 127 is
// just under half: 0 and 255 give 127, but 255 and 0 give 128.
int Downsample(const Level& f, int x, int y) {
  int left = LerpU8(f(2 * x, 2 * y), f(2 * x, 2 * y + 1), 127);
  int right = LerpU8(f(2 * x + 1, 2 * y), f(2 * x + 1, 2 * y + 1), 127);
  return LerpU8(left, right, 127);
}

int Upsample(const Level& f, int x, int y) {
  int cx = FloorShift(x, 1), cy = FloorShift(y, 1);
  // The neighbour lies on the side the fine pixel leans to: x = 4 has centre 2 and neighbour 1, x
  // = 5 has centre 2 and neighbour 3. The centre gets weight 191 of 255 in each direction.
  int nx = cx - 1 + 2 * (x & 1), ny = cy - 1 + 2 * (y & 1);
  int a = LerpU8(f(nx, ny), f(nx, cy), 191);
  int b = LerpU8(f(cx, ny), f(cx, cy), 191);
  return LerpU8(a, b, 191);
}

// Narrows each result to a byte, so fn must return 0 to 255.
template <typename Fn>
void Fill(Plane& plane, Fn fn) {
  for (int y = plane.ys.lo; y <= plane.ys.hi; ++y) {
    for (int x = plane.xs.lo; x <= plane.xs.hi; ++x)
      plane.at(x, y) = static_cast<uint8_t>(fn(x, y));
  }
}

}  // namespace

// Division by 255 rounded to nearest, without dividing: 10 and 20 at weight 127 give t = 3948,
// then (3948 + 15) >> 8 = 15.
int LerpU8(int a, int b, int weight) {
  int t = a * (255 - weight) + b * weight + 128;
  return (t + (t >> 8)) >> 8;
}

int LerpS16(int d0, int d1, int w) {
  // Adding 32768 makes the operands unsigned. For 16-bit inputs the largest t is 65535 * 65535 +
  // 32768, which still fits 32 bits, as does the sum on the next line.
  uint32_t t = static_cast<uint32_t>(d0 + 32768) * static_cast<uint32_t>(65535 - w) +
               static_cast<uint32_t>(d1 + 32768) * static_cast<uint32_t>(w) + 32768u;
  uint32_t u = (t + (t >> 16)) >> 16;
  return static_cast<int>(u) - 32768;
}

LevelSplit SplitIntensity(int guide, int levels, bool sixteen_bits) {
  float f = (static_cast<float>(levels - 1) * static_cast<float>(guide)) * UnitScale();
  // Capped at levels - 2 so that level k + 1 exists, which needs at least two levels. Guide 255
  // with 8 levels gives k = 6 and the full weight, 255 or 65535.
  int k = std::max(std::min(static_cast<int>(f), levels - 2), 0);
  float fraction = f - static_cast<float>(k);
  int weight = sixteen_bits ? static_cast<int>(static_cast<uint32_t>(fraction * 65535.0f) & 0xFFFF)
                            : static_cast<int>(fraction * 255.0f);
  return {k, weight};
}

int DownsampleBlock(int a, int b, int c, int d) {
  return LerpU8(LerpU8(a, b, 127), LerpU8(c, d, 127), 127);
}

int UpsampleBlock(int nn, int nc, int cn, int cc) {
  return LerpU8(LerpU8(nn, nc, 191), LerpU8(cn, cc, 191), 191);
}

std::vector<uint8_t> RemappingTable(int levels, float sigma, float alpha, float beta) {
  std::vector<uint8_t> table(static_cast<size_t>(levels) * 256);
  for (int k = 0; k < levels; ++k) {
    float g = static_cast<float>(k) / static_cast<float>(levels - 1);
    for (int v = 0; v < 256; ++v) {
      float x = static_cast<float>(v) * UnitScale();
      float s = x < g ? -1.0f : 1.0f;
      float a = (x - g) * s;
      float offset;
      // a is never negative, so this branch implies sigma > 0 and the division is sound. With a
      // positive alpha, t = 0 gives expf(-inf) = 0 and the level's own intensity maps to itself.
      if (a < sigma) {
        float t = a / sigma;
        float p = expf(alpha * logf(t));
        offset = (sigma * s) * p;
      } else {
        // Meets the other branch at a = sigma. For sigma 0.2, beta 0.5 and a = 0.6 the offset is
        // 0.2 + 0.5 * 0.4 = 0.4.
        offset = s * (sigma + beta * (a - sigma));
      }
      float y = (g + offset) * 255.0f;
      y = std::max(std::min(y, 255.0f), 0.0f);
      table[static_cast<size_t>(k) * 256 + v] = static_cast<uint8_t>(static_cast<int>(y));
    }
  }
  return table;
}

std::vector<uint8_t> LocalLaplaciansReference(const uint8_t* input, int stride, int width,
                                              int height, const LocalLaplaciansParams& params,
                                              const Region& region) {
  const int levels = params.pyramid_levels;
  const int remap = params.remapping_level;
  const int kLevels = params.num_precomputed_pyramids;
  const std::vector<uint8_t> table =
      RemappingTable(kLevels, params.sigma, params.alpha, params.beta);

  // Output level j covers (m - m_j) >> j ... (M + m_j) >> j, m_j = 2^(j+1) - 2;
  // input and processed levels also cover the sources of the level above.
  std::vector<Span> out_x(levels), out_y(levels), in_x(levels), in_y(levels);
  for (int j = 0; j < levels; ++j) {
    // Columns 100 to 109 at level 1 have margin 2 and give 49 to 55, just what upsampling reads:
    // neighbour 49 for column 100 and 55 for column 109.
    int margin = (2 << j) - 2;
    out_x[j] = {FloorShift(region.x0 - margin, j),
                FloorShift(region.x0 + region.width - 1 + margin, j)};
    out_y[j] = {FloorShift(region.y0 - margin, j),
                FloorShift(region.y0 + region.height - 1 + margin, j)};
  }
  in_x[levels - 1] = out_x[levels - 1];
  in_y[levels - 1] = out_y[levels - 1];
  // Runs from coarse to fine because each span depends on the one above: columns 49 to 55 read 98
  // to 111 below.
  for (int j = levels - 2; j >= 0; --j) {
    in_x[j] = {std::min(out_x[j].lo, 2 * in_x[j + 1].lo),
               std::max(out_x[j].hi, 2 * in_x[j + 1].hi + 1)};
    in_y[j] = {std::min(out_y[j].lo, 2 * in_y[j + 1].lo),
               std::max(out_y[j].hi, 2 * in_y[j + 1].hi + 1)};
  }

  // GI_0 is the clamped input, stored here over the span the levels above read.
  std::vector<Plane> gi;
  gi.reserve(levels);
  gi.emplace_back(in_x[0], in_y[0]);
  Fill(gi[0], [&](int x, int y) {
    int cx = std::min(std::max(x, 0), width - 1);
    int cy = std::min(std::max(y, 0), height - 1);
    return input[static_cast<size_t>(cy) * stride + cx];
  });
  for (int j = 1; j < levels; ++j) {
    gi.emplace_back(in_x[j], in_y[j]);
    Level below{&gi[j - 1], nullptr};
    Fill(gi[j], [&](int x, int y) { return Downsample(below, x, y); });
  }
  auto input_level = [&](int j) { return Level{&gi[j], nullptr}; };

  // P[j][k]: stored for j > r, looked up in the table at j = r.
  std::vector<std::vector<Plane>> processed(levels);
  std::vector<std::vector<Level>> p(levels);
  for (int k = 0; k < kLevels; ++k) p[remap].push_back({&gi[remap], &table[k * 256]});
  for (int j = remap + 1; j < levels; ++j) {
    // Needed for correctness: p keeps pointers to these planes, and a reallocation would leave
    // them dangling.
    processed[j].reserve(kLevels);
    for (int k = 0; k < kLevels; ++k) {
      processed[j].emplace_back(in_x[j], in_y[j]);
      Plane& plane = processed[j].back();
      Fill(plane, [&](int x, int y) { return Downsample(p[j - 1][k], x, y); });
      p[j].push_back({&plane, nullptr});
    }
  }
  auto remapped = [&](int k, int v) { return static_cast<int>(table[k * 256 + v]); };

  std::vector<uint8_t> out(static_cast<size_t>(region.width) * region.height);
  if (levels == 1) {
    for (int y = 0; y < region.height; ++y) {
      for (int x = 0; x < region.width; ++x) {
        int v = gi[0](region.x0 + x, region.y0 + y);
        LevelSplit s = SplitIntensity(v, kLevels, false);
        out[static_cast<size_t>(y) * region.width + x] =
            static_cast<uint8_t>(LerpU8(remapped(s.level, v), remapped(s.level + 1, v), s.weight));
      }
    }
    return out;
  }

  const int top = levels - 1;
  Plane coarse(out_x[top], out_y[top]);
  Fill(coarse, [&](int x, int y) {
    LevelSplit s = SplitIntensity(gi[top](x, y), kLevels, false);
    return LerpU8(p[top][s.level](x, y), p[top][s.level + 1](x, y), s.weight);
  });
  for (int j = top - 1; j >= 0; --j) {
    Plane finer(out_x[j], out_y[j]);
    Level go{&coarse, nullptr};
    Fill(finer, [&](int x, int y) {
      int detail;
      // With r = 2, level 1 subtracts an upsampled remapped level 2 from the plain input level,
      // and level 0 uses the input alone. p is empty below r, so the bound must stay r - 1.
      if (j >= remap - 1) {
        LevelSplit s = SplitIntensity(gi[j](x, y), kLevels, true);
        auto e = [&](int k) {
          int fine = j >= remap ? p[j][k](x, y) : gi[j](x, y);
          return fine - Upsample(p[j + 1][k], x, y);
        };
        detail = LerpS16(e(s.level), e(s.level + 1), s.weight);
      } else {
        detail = gi[j](x, y) - Upsample(input_level(j + 1), x, y);
      }
      return std::min(std::max(Upsample(go, x, y) + detail, 0), 255);
    });
    // Only after the fill, since go reads the old coarse plane through a pointer.
    coarse = std::move(finer);
  }
  // Level 0 has margin 0, so the plane covers exactly the region.
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      out[static_cast<size_t>(y) * region.width + x] = coarse.at(region.x0 + x, region.y0 + y);
    }
  }
  return out;
}

}  // namespace testing
}  // namespace pipelines
}  // namespace editor
