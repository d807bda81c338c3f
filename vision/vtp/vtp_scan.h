#ifndef VISION_VTP_VTP_SCAN_H_
#define VISION_VTP_VTP_SCAN_H_

// The pixel coverage rule of a triangle, shared by the light fit of the
// textured model and by the renderers. Pixel (x, y) stands for the point
// (x + 0.5, y + 0.5); rows and span ends are rounded to the nearest integer
// with ties to even (the default rounding mode) and spans are half open, so
// two triangles that share an edge never both cover a pixel of it.

#include <cmath>
#include <utility>

#include "vision/ets/ets_fixed_vec.h"

// Calls spanA(y, xBegin, xEnd) for every covered row y with the columns
// xBegin .. xEnd - 1 (possibly none), clipped to widthA x heightA. Returns
// false, covering nothing, when two vertices coincide.
template <class Span>
bool vtp_scanTriangle(const ets_Float3DVec& p0A, const ets_Float3DVec& p1A,
                      const ets_Float3DVec& p2A, int32 widthA, int32 heightA, Span&& spanA);

namespace vtp_scan_detail {

inline float reciprocal(float valueA) { return valueA == 0.0f ? 0.0f : 1.0f / valueA; }

// Values far outside any image (and NaN) are held at +-2^30 first, so the
// conversion stays defined.
inline int32 roundEven(float valueA) {
  constexpr float limit = 1073741824.0f;
  if (!(valueA > -limit)) return -static_cast<int32>(limit);
  if (valueA > limit) return static_cast<int32>(limit);
  return static_cast<int32>(std::lrint(valueA));
}

inline bool nearlyEqual(float uA, float vA) {
  return std::fabs(uA - vA) <= std::fmax(std::fabs(uA), std::fabs(vA)) * 0.0001f;
}

inline bool samePoint(const ets_Float2DVec& uA, const ets_Float2DVec& vA) {
  return nearlyEqual(uA.x, vA.x) && nearlyEqual(uA.y, vA.y);
}

// The x where the edge from pA along eA meets the line y = ycA; pA.x when
// the edge is horizontal. The product is taken before the division, so an
// edge evaluated from either end meets a pixel centre exactly where the
// rational value does and neighbouring triangles leave no gap along it.
inline float edgeX(const ets_Float2DVec& pA, const ets_Float2DVec& eA, float ycA) {
  if (eA.y == 0.0f) return pA.x;
  return pA.x + (ycA - pA.y) * eA.x / eA.y;
}

}  // namespace vtp_scan_detail

template <class Span>
bool vtp_scanTriangle(const ets_Float3DVec& p0A, const ets_Float3DVec& p1A,
                      const ets_Float3DVec& p2A, int32 widthA, int32 heightA, Span&& spanA) {
  using namespace vtp_scan_detail;
  ets_Float2DVec a(p0A.x, p0A.y);
  ets_Float2DVec b(p1A.x, p1A.y);
  ets_Float2DVec c(p2A.x, p2A.y);
  const float yMin = std::fmin(a.y, std::fmin(b.y, c.y));
  const float yMax = std::fmax(a.y, std::fmax(b.y, c.y));
  const int32 rowBegin = roundEven(yMin) > 0 ? roundEven(yMin) : 0;
  const int32 rowEnd = roundEven(yMax) < heightA ? roundEven(yMax) : heightA;

  // a: largest y, b: middle, c: smallest.
  if (a.y < b.y) std::swap(a, b);
  if (b.y < c.y) std::swap(b, c);
  if (a.y < b.y) std::swap(a, b);
  if (samePoint(a, b) || samePoint(c, b)) return false;

  const ets_Float2DVec e = a - c;
  const float t = (b.y - c.y) * reciprocal(e.y);
  ets_Float2DVec m(c.x + t * e.x, c.y + t * e.y);
  ets_Float2DVec d = b;
  if (m.x < d.x) std::swap(d, m);
  const ets_Float2DVec e1 = d - a;
  const ets_Float2DVec e2 = m - a;
  const ets_Float2DVec e3 = d - c;
  const ets_Float2DVec e4 = m - c;

  for (int32 y = rowBegin; y < rowEnd; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    float xl;
    float xr;
    if (yc >= b.y) {
      xl = edgeX(a, e1, yc);
      xr = edgeX(a, e2, yc);
    } else {
      xl = edgeX(c, e3, yc);
      xr = edgeX(c, e4, yc);
    }
    const int32 left = roundEven(xl);
    const int32 right = roundEven(xr);
    const int32 xBegin = left > 0 ? left : 0;
    const int32 xEnd = right < widthA ? right : widthA;
    spanA(y, xBegin, xEnd);
  }
  return true;
}

#endif  // VISION_VTP_VTP_SCAN_H_
