#include "vision/egc/egc_disp_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/egc/egc_gabor_param.h"

namespace {

constexpr double pi = 3.14159265358979323846;

egc_GaborParam standardBank() {
  egc_GaborParam param;
  param.init(5, 8, pi / 2, 1 / std::sqrt(2.0), 2 * pi, 2.0);
  return param;
}

// A jet of amplitudes from the generator and phases phaseA(j) in radians.
template <class Phase>
std::vector<ebs_AbsPhase> jet(int32 sizeA, uint32 seedA, Phase phaseA) {
  std::vector<ebs_AbsPhase> out(static_cast<size_t>(sizeA));
  uint32 seed = seedA;
  for (int32 j = 0; j < sizeA; ++j) {
    seed = ebs_random(seed);
    const float amplitude = 0.2f + static_cast<float>(seed % 1000) / 1000.0f;
    const double turns = phaseA(j) / (2 * pi);
    const double wrapped = turns - std::floor(turns);
    out[static_cast<size_t>(j)] = ebs_AbsPhase(
        amplitude, ebs_Phase(static_cast<uint16>(std::lround(wrapped * 65536) & 0xFFFF)));
  }
  return out;
}

TEST(EgcDispEstimate, RecoversTheShiftOfAPhaseModel) {
  const egc_GaborParam param = standardBank();
  const int32 n = param.size();
  const std::vector<ebs_AbsPhase> second = jet(n, 7, [](int32 j) { return 0.37 * j * j; });
  const struct { double dx, dy; } shifts[] = {{0, 0}, {1.3, -0.7}, {-2.5, 1.9}, {0.2, 3.1}};
  for (const auto& s : shifts) {
    SCOPED_TRACE(testing::Message() << s.dx << ", " << s.dy);
    // P1 - P2 = kx dx - ky dy (y down in the image, up for wave vectors).
    std::vector<ebs_AbsPhase> first = jet(n, 7, [&](int32 j) {
      return 0.37 * j * j + param.kArrE[j].x * s.dx - param.kArrE[j].y * s.dy;
    });
    for (int32 j = 0; j < n; ++j)
      first[static_cast<size_t>(j)].absE = second[static_cast<size_t>(j)].absE;
    ets_Float2DVec disp;
    const float sim = egc_estimateDisp(first.data(), second.data(), param.kArrE.arrPtrE,
                                       param.normArrE.arrPtrE, n, disp);
    EXPECT_NEAR(disp.x, s.dx, 2e-3);
    EXPECT_NEAR(disp.y, s.dy, 2e-3);
    double energy = 0;
    for (const ebs_AbsPhase& p : second) energy += p.absE * p.absE;
    EXPECT_NEAR(sim, energy, 1e-3 * energy);
    // The range form over the three lowest levels is normalised.
    const float rangeSim = egc_estimateDispRange(first.data(), second.data(), param.kArrE.arrPtrE,
                                                 param.normArrE.arrPtrE, 16, 24, disp);
    EXPECT_NEAR(disp.x, s.dx, 2e-3);
    EXPECT_NEAR(rangeSim, 1.0f, 1e-4);
  }
}

TEST(EgcDispEstimate, ALengthOfTheFloatNearestTo1001EndsTheLevelOfLength1) {
  // The float nearest to 1.001 lies above 1.001, so entry 0 is a level of
  // its own, unwrapped around the estimate of the two entries of length 1.
  // A shift of 3.14 turns its phase beyond pi, theirs not.
  const ets_Float2DVec k[] = {{1.001f, 0}, {0, 1}, {1, 0}};
  const float norms[] = {1.001f, 1, 1};
  const double dx = 3.14;
  std::vector<ebs_AbsPhase> first = jet(3, 5, [&](int32 j) { return k[j].x * dx; });
  std::vector<ebs_AbsPhase> second = jet(3, 5, [](int32) { return 0.0; });
  for (size_t j = 0; j < 3; ++j) first[j].absE = second[j].absE = 1;
  ets_Float2DVec disp;
  egc_estimateDisp(first.data(), second.data(), k, norms, 3, disp);
  EXPECT_NEAR(disp.x, dx, 2e-3);
  EXPECT_NEAR(disp.y, 0, 2e-3);
}

TEST(EgcDispEstimate, ShortAndSilentJets) {
  const egc_GaborParam param = standardBank();
  const std::vector<ebs_AbsPhase> a = jet(40, 3, [](int32 j) { return 0.1 * j; });
  ets_Float2DVec disp(5, 5);
  EXPECT_EQ(
      egc_estimateDisp(a.data(), a.data(), param.kArrE.arrPtrE, param.normArrE.arrPtrE, 1, disp),
      0.0f);
  EXPECT_EQ(disp.x, 0.0f);
  EXPECT_EQ(disp.y, 0.0f);
  disp = ets_Float2DVec(5, 5);
  EXPECT_EQ(egc_estimateDispRange(a.data(), a.data(), param.kArrE.arrPtrE, param.normArrE.arrPtrE,
                                  3, 1, disp),
            0.0f);
  EXPECT_EQ(disp.x, 0.0f);
  // No amplitude: no similarity rather than a division by zero.
  const std::vector<ebs_AbsPhase> silent(40);
  EXPECT_EQ(egc_estimateDispRange(silent.data(), a.data(), param.kArrE.arrPtrE,
                                  param.normArrE.arrPtrE, 0, 40, disp),
            0.0f);
}

}  // namespace
