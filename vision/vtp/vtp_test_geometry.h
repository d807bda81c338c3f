#ifndef VISION_VTP_VTP_TEST_GEOMETRY_H_
#define VISION_VTP_VTP_TEST_GEOMETRY_H_

// Test helpers: small meshes and an independent rasteriser of the coverage
// rule, which intersects each pixel row's centre line with the triangle in
// double precision instead of walking its edges.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "vision/vtp/vtp_mesh.h"

inline vtp_Mesh vtp_testMesh(std::initializer_list<ets_Float3DVec> posA,
                             std::initializer_list<ets_Int3DVec> trianglesA) {
  vtp_Mesh mesh;
  for (const ets_Float3DVec& p : posA) {
    mesh.posArrE.appendDoubling(p);
    mesh.idArrE.appendDoubling(-1);
    mesh.symMapE.appendDoubling(-1);
  }
  for (const ets_Int3DVec& t : trianglesA) mesh.triangleArrE.appendDoubling(t);
  return mesh;
}

// covered[y * w + x] tells whether the triangle covers pixel (x, y): rows
// from round(ymin) while below round(ymax), and on each row the columns
// from round(xl) while below round(xr), xl and xr the ends of the
// triangle's section with the line y + 0.5 (ties to even).
inline std::vector<int> vtp_referenceCoverage(const ets_Float3DVec& aA, const ets_Float3DVec& bA,
                                              const ets_Float3DVec& cA, int wA, int hA) {
  std::vector<int> covered(static_cast<size_t>(wA * hA), 0);
  const double xs[3] = {aA.x, bA.x, cA.x};
  const double ys[3] = {aA.y, bA.y, cA.y};
  const double y0 = std::min({ys[0], ys[1], ys[2]});
  const double y1 = std::max({ys[0], ys[1], ys[2]});
  for (long y = std::max(0L, std::lrint(y0)); y < std::min<long>(std::lrint(y1), hA); ++y) {
    const double yc = y + 0.5;
    double lo = 1e30, hi = -1e30;
    for (int k = 0; k < 3; ++k) {
      const int j = (k + 1) % 3;
      const double ya = ys[k], yb = ys[j];
      if (ya == yb) {
        if (ya == yc) {
          lo = std::min({lo, xs[k], xs[j]});
          hi = std::max({hi, xs[k], xs[j]});
        }
        continue;
      }
      // Edges are extended past their ends: the spans of the first and last
      // row reach the line's section with the neighbouring edges.
      const double t = (yc - ya) / (yb - ya);
      if (t < -1e-9 || t > 1 + 1e-9) continue;
      const double x = xs[k] + t * (xs[j] - xs[k]);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    if (lo > hi) continue;
    for (long x = std::max(0L, std::lrint(lo)); x < std::min<long>(std::lrint(hi), wA); ++x) {
      covered[static_cast<size_t>(y * wA + x)] = 1;
    }
  }
  return covered;
}

#endif  // VISION_VTP_VTP_TEST_GEOMETRY_H_
