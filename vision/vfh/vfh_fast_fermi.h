#ifndef VISION_VFH_VFH_FAST_FERMI_H_
#define VISION_VFH_VFH_FAST_FERMI_H_

// The logistic function 1 / (1 + e^-x) as 40 chords of width 0.5 over
// [-10, 10): segment k starts at a = -10 + k / 2 and holds s(a) and the
// slope 2 (s(a + 0.5) - s(a)) towards the next knot, both computed in single
// precision; 1e-5 below the table and 0.99999 above it. Header-only, so that
// the cue library can map similarities without linking the binary-template
// library.

#include <cmath>

#include "vision/ert/ert_types.h"

namespace vfh_detail {

struct FermiSegments {
  FermiSegments() {
    for (int32 k = 0; k < 40; ++k) {
      const float a = -10.0f + static_cast<float>(k) * 0.5f;
      value[k] = 1.0f / (1.0f + std::exp(-a));
      const float next = 1.0f / (1.0f + std::exp(-(a + 0.5f)));
      slope[k] = 2.0f * (next - value[k]);
    }
  }
  float value[40];
  float slope[40];
};

inline const FermiSegments& fermiSegments() {
  static const FermiSegments segments;
  return segments;
}

}  // namespace vfh_detail

inline float vfh_fastFermi(float xA) {
  // The segment is the nearest integer to 2x - 0.49999, so each segment runs
  // to just below its upper knot. Arguments outside the table (and NaN) never
  // reach the integer conversion, so it stays defined.
  const float t = 2.0f * xA - 0.49999f;
  if (t > -21.0f && t < 21.0f) {
    const int32 k = static_cast<int32>(std::nearbyint(t)) + 20;
    if (k >= 0 && k < 40) {
      const vfh_detail::FermiSegments& segments = vfh_detail::fermiSegments();
      const float a = -10.0f + static_cast<float>(k) * 0.5f;
      return segments.value[k] + (xA - a) * segments.slope[k];
    }
  }
  return xA < 0 ? 1e-5f : 0.99999f;
}

#endif  // VISION_VFH_VFH_FAST_FERMI_H_
