#ifndef VISION_VTP_VTP_TEST_GEOMETRY_H_
#define VISION_VTP_VTP_TEST_GEOMETRY_H_

// Test helpers: small meshes and an independent rasteriser of the coverage
// rule, which intersects each pixel row's centre line with the triangle in
// double precision instead of walking its edges.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "vision/eim/eim_byte_image.h"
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

// A frustum seen from the front over a 64 x 64 frame: a flat top nearer
// the viewer and four sloped sides, two triangles each, with their corners
// off the pixel grid so that no pixel centre lies on an edge. Vertex i has
// id i.
inline vtp_Mesh vtp_testFrustum() {
  vtp_Mesh mesh = vtp_testMesh({{0, 0, 0},
                                {64, 0, 0},
                                {64, 64, 0},
                                {0, 64, 0},
                                {20.3f, 18.7f, -40},
                                {44.6f, 18.7f, -40},
                                {44.6f, 45.2f, -40},
                                {20.3f, 45.2f, -40}},
                               {{0, 1, 5},
                                {0, 5, 4},
                                {1, 2, 6},
                                {1, 6, 5},
                                {2, 3, 7},
                                {2, 7, 6},
                                {3, 0, 4},
                                {3, 4, 7},
                                {4, 5, 6},
                                {4, 6, 7}});
  for (int32 i = 0; i < mesh.vertexCount(); ++i) mesh.idArrE[i] = i;
  return mesh;
}

// A 64 x 64 image where every pixel takes lightA . n + ambientA (rounded)
// of the frustum face whose interior holds its centre, n the face's unit
// normal.
inline eim_ByteImage vtp_testLitFrustum(const float lightA[3], float ambientA) {
  const vtp_Mesh mesh = vtp_testFrustum();
  eim_ByteImage image(64, 64, false);
  for (int32 y = 0; y < 64; ++y) {
    for (int32 x = 0; x < 64; ++x) {
      const ets_Float2DVec c(x + 0.5f, y + 0.5f);
      for (int32 t = 0; t < mesh.triangleCount(); ++t) {
        if (!mesh.triangle3D(t).isInside(c)) continue;
        const ets_Float3DVec n = mesh.normal(t).normalized();
        const double v = lightA[0] * n.x + lightA[1] * n.y + lightA[2] * n.z + ambientA;
        image.pixel(x, y) = static_cast<uint8>(std::lround(v));
      }
    }
  }
  return image;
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
