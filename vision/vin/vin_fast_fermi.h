#ifndef VISION_VIN_VIN_FAST_FERMI_H_
#define VISION_VIN_VIN_FAST_FERMI_H_

// vin_fastFermi, the logistic 1 / (1 + e^-x) as 40 straight segments of
// width 0.5 between -10 and 10, and fixed values outside. Its results are
// fixed to the bit: the segment index comes from one fused multiply-add and
// the segment's line from another.

#include <cmath>

#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_types.h"

// Segment s starts at x_s = -10 + 0.5 s: the logistic there and the slope
// of the segment, both to six significant digits.
struct vin_FermiSegment {
  float value;
  float slope;
};

inline constexpr vin_FermiSegment vin_fermiTable[40] = {
    {4.53979e-05f, 5.88967e-05f}, {7.48462e-05f, 9.70967e-05f}, {0.000123395f, 0.000160065f},
    {0.000203427f, 0.000263846f}, {0.00033535f, 0.000434857f},  {0.000552779f, 0.000716545f},
    {0.000911051f, 0.00118026f},  {0.00150118f, 0.00194288f},   {0.00247262f, 0.00319503f},
    {0.00407014f, 0.00524543f},   {0.00669285f, 0.00858818f},   {0.0109869f, 0.0139985f},
    {0.0179862f, 0.022652f},      {0.0293122f, 0.0362273f},     {0.0474259f, 0.0568646f},
    {0.0758582f, 0.0866895f},     {0.119203f, 0.126445f},       {0.182426f, 0.173032f},
    {0.268941f, 0.217198f},       {0.377541f, 0.244919f},       {0.5f, 0.244919f},
    {0.622459f, 0.217198f},       {0.731059f, 0.173032f},       {0.817575f, 0.126445f},
    {0.880797f, 0.0866895f},      {0.924142f, 0.0568646f},      {0.952574f, 0.0362272f},
    {0.970688f, 0.022652f},       {0.982014f, 0.0139986f},      {0.989013f, 0.00858819f},
    {0.993307f, 0.00524533f},     {0.99593f, 0.00319505f},      {0.997527f, 0.00194287f},
    {0.998499f, 0.00118029f},     {0.999089f, 0.000716567f},    {0.999447f, 0.000434875f},
    {0.999665f, 0.00026381f},     {0.999797f, 0.000160098f},    {0.999877f, 9.70364e-05f},
    {0.999925f, 5.88894e-05f},
};

// The rounding offset 0.49999 moves each segment's end to just below
// x_s + 0.5. Arguments far outside the table (and NaN) never reach the
// integer conversion, so it stays defined.
inline float vin_fastFermi(float xA) {
  const float t = ert_fma(2.0f, xA, -0.49999f);
  if (t > -21.0f && t < 21.0f) {
    const int32 s = static_cast<int32>(std::nearbyint(t)) + 20;
    if (s >= 0 && s < 40) {
      const float xs = -10.0f + 0.5f * static_cast<float>(s);
      return ert_fma(vin_fermiTable[s].slope, xA - xs, vin_fermiTable[s].value);
    }
  }
  return xA < 0 ? 1e-5f : 0.99999f;
}

#endif  // VISION_VIN_VIN_FAST_FERMI_H_
