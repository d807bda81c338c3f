/*
 * Both public functions run one routine in two passes. The first walks from the last entry to the
 * first and solves for the displacement after each level; the second takes the final displacement
 * and sums the similarity and the squared amplitudes. One function returns the raw sum, the other
 * divides it by the amplitudes' norm.
 */
#include "vision/egc/egc_disp_estimate.h"

#include <cmath>

#include "vision/egc/egc_gabor_param.h"
#include "vision/ert/ert_numerics.h"

namespace {

constexpr float radToPhase = 10430.378350470453f;
constexpr float phaseToRad = 9.587379924285257e-5f;

// P1 - P2 - round(predictedA in phase units), wrapped to a signed 16-bit
// value, in radians.
float residual(const ebs_AbsPhase& aA, const ebs_AbsPhase& bA, float predictedA) {
  // The cast to 16 bits drops whole turns and leaves the nearest equivalent in [-pi, pi). Phases
  // 100 and 65436 with prediction 0 differ by -65336, which wraps to 200 units or 0.019 radians.
  const int64 difference = static_cast<int64>(aA.phaseE.valueE) - bA.phaseE.valueE -
                           ert_roundSat<int64>(predictedA * radToPhase);
  return static_cast<float>(static_cast<int16>(static_cast<uint16>(difference))) * phaseToRad;
}

struct Estimate {
  ets_Float2DVec disp;
  float sim = 0;
  float sqr1 = 0;
  float sqr2 = 0;
};

Estimate estimate(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A, const ets_Float2DVec* kArrA,
                  const float* normArrA, int32 firstA, int32 countA) {
  Estimate result;
  if (countA <= 1) return result;
  float dx = 0, dy = 0;
  float sxx = 0, syy = 0, sxy = 0, sxp = 0, syp = 0;
  const int32 end = firstA + countA;
  for (int32 j = end - 1; j >= firstA; --j) {
    const float kx = kArrA[j].x, kyd = -kArrA[j].y;
    // Zero for the lowest level, whose true differences must therefore stay within pi.
    const float predicted = dx * kx + dy * kyd;
    // The phase difference unwrapped around the prediction.
    const float delta = residual(jet1A[j], jet2A[j], predicted) + predicted;
    const float w = jet1A[j].absE * jet2A[j].absE;
    sxp += w * kx * delta;
    syp += w * kyd * delta;
    sxy += w * kx * kyd;
    syy += w * kyd * kyd;
    sxx += w * kx * kx;
    // Solve at the end of each level; the sums carry on into the next.
    if (j == firstA || egc_levelEnds(normArrA[j - 1], normArrA[j])) {
      const float det = sxx * syy - sxy * sxy;
      // With parallel wave vectors or zero weights the system is singular, and the previous
      // level's estimate stays.
      if (det != 0) {
        dx = (syy * sxp - sxy * syp) / det;
        dy = (sxx * syp - sxy * sxp) / det;
      }
    }
  }
  for (int32 j = firstA; j < end; ++j) {
    const float d = residual(jet1A[j], jet2A[j], dx * kArrA[j].x - dy * kArrA[j].y);
    // Close to cos d for small d, but about -3.9 at d = pi, so the sum can turn negative.
    result.sim += jet1A[j].absE * jet2A[j].absE * (1 - d * d / 2);
    result.sqr1 += jet1A[j].absE * jet1A[j].absE;
    result.sqr2 += jet2A[j].absE * jet2A[j].absE;
  }
  result.disp = ets_Float2DVec(dx, dy);
  return result;
}

}  // namespace

float egc_estimateDisp(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                       const ets_Float2DVec* kArrA, const float* normArrA, int32 sizeA,
                       ets_Float2DVec& dispA) {
  const Estimate e = estimate(jet1A, jet2A, kArrA, normArrA, 0, sizeA);
  dispA = e.disp;
  return e.sim;
}

float egc_estimateDispRange(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                            const ets_Float2DVec* kArrA, const float* normArrA, int32 firstA,
                            int32 countA, ets_Float2DVec& dispA) {
  const Estimate e = estimate(jet1A, jet2A, kArrA, normArrA, firstA, countA);
  dispA = e.disp;
  // Multiplied in double, as the product of two float sums could overflow or vanish in float.
  const double norm = std::sqrt(static_cast<double>(e.sqr1) * e.sqr2);
  return norm > 0 ? static_cast<float>(e.sim / norm) : 0.0f;
}
