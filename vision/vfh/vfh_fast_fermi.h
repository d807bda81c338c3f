#ifndef VISION_VFH_VFH_FAST_FERMI_H_
#define VISION_VFH_VFH_FAST_FERMI_H_

// The logistic function 1 / (1 + e^-x) as 40 chords of width 0.5 over
// [-10, 10), each between the exact values at its ends; 1e-5 below that
// range and 0.99999 from 10 on. Header-only, so that the cue library can map
// similarities without linking the binary-template library.

#include <cmath>

#include "vision/ert/ert_types.h"

namespace vfh_detail {

struct FermiKnots {
  FermiKnots() {
    for (int32 i = 0; i <= 40; ++i) value[i] = 1.0 / (1.0 + std::exp(-(i - 20) * 0.5));
  }
  double value[41];
};

}  // namespace vfh_detail

inline float vfh_fastFermi(float xA) {
  // The range tests come first, so that no conversion below can wrap.
  if (!(xA >= -10.0f)) return xA != xA ? xA : 1e-5f;
  if (xA >= 10.0f) return 0.99999f;
  static const vfh_detail::FermiKnots knots;
  int32 chord = static_cast<int32>(std::lrint(2.0f * xA - 0.49999f)) + 20;
  if (chord < 0) chord = 0;
  if (chord > 39) chord = 39;
  const double start = (chord - 20) * 0.5;
  const double low = knots.value[chord];
  const double high = knots.value[chord + 1];
  return static_cast<float>(low + (xA - start) * (high - low) * 2.0);
}

#endif  // VISION_VFH_VFH_FAST_FERMI_H_
