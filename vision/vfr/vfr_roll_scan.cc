#include "vision/vfr/vfr_roll_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_image_helpers.h"

namespace {

constexpr double pi = 3.14159265358979323846;

void switchOff(vfr_RollSettings settingsA) {
  settingsA.stepsE = 0;
  settingsA.startDegE = 0;
}

// A non-negative angle: the scan over +-angleA.
void applyRoll(vfr_RollSettings settingsA, float angleA, const char* signatureA) {
  if (angleA == 0) {
    switchOff(settingsA);
    return;
  }
  if (settingsA.stepDegE == 0) {
    throw ert_Error("%s:\nmodule is not configured for roll adjustment (slantStepAngleDegE == 0)",
                    signatureA);
  }
  const float angle = std::min(angleA, 180.0f);
  // Nearest, ties to even, then cut to 16 bits as the step count is kept;
  // the clamp only keeps absurd quotients (tiny steps) defined.
  const double quotient = std::nearbyint(static_cast<double>(angle / settingsA.stepDegE));
  const double limit = static_cast<double>(std::numeric_limits<int32>::max());
  const int32 wide = static_cast<int32>(std::max(-limit, std::min(quotient, limit)));
  const int16 n = static_cast<int16>(wide);
  if (n == 0) {
    switchOff(settingsA);
    return;
  }
  settingsA.stepsE = 2 * n + 1;
  settingsA.startDegE = -(settingsA.stepDegE * n);
}

}  // namespace

void vfr_writeRollFields(vfr_RecordWriter& writerA, float startDegA, float stepDegA, int32 stepsA) {
  writerA.field("slant start angle deg = ", startDegA);
  writerA.field("slant step angle deg =  ", stepDegA);
  writerA.field("slant steps =           ", stepsA);
}

void vfr_readRollFields(vfr_RecordReader& readerA, vfr_RollSettings settingsA) {
  readerA.field("slant start angle deg =", settingsA.startDegE);
  readerA.field("slant step angle deg =", settingsA.stepDegE);
  readerA.field("slant steps =", settingsA.stepsE);
}

void vfr_setRoll(vfr_RollSettings settingsA, float angleA, const char* signatureA) {
  if (angleA < 0) throw ert_Error("%s:\nroll angle must be positive or zero", signatureA);
  applyRoll(settingsA, angleA, signatureA);
}

void vfr_setRollStepRange(vfr_RollSettings settingsA, float stepA, float angleA,
                          const char* signatureA) {
  if (!(stepA > 0)) throw ert_Error("%s:\nroll step must be positive", signatureA);
  if (angleA < 0) throw ert_Error("%s:\nroll angle must be positive or zero", signatureA);
  settingsA.stepDegE = stepA;
  applyRoll(settingsA, angleA, signatureA);
}

float vfr_rollStepAngle(float startDegA, float stepDegA, int32 kA) {
  const float start = static_cast<float>(static_cast<double>(startDegA) * pi / 180.0);
  const float step = static_cast<float>(static_cast<double>(stepDegA) * pi / 180.0);
  return std::fmaf(static_cast<float>(kA), step, start);
}

ets_Float2DAlt vfr_rollStepImage(const eim_ByteImage& imageA, float angleA, eim_ByteImage& workA) {
  // Compared in double: the float nearest to 0.0001 lies below it and counts as no turn.
  if (static_cast<double>(std::fabs(angleA)) < 0.0001) {
    workA = imageA;
    ets_Float2DAlt identity;
    identity.setIdentity();
    return identity;
  }
  return vfr_rotateImage(imageA, workA, angleA);
}

ets_Float3DVec vfr_unrotateWindow(const ets_Float3DVec& ulsA, const ets_Float2DAlt& inverseA,
                                  int32 patchWidthA, int32 patchHeightA) {
  const float s = ulsA.z;
  const float halfW = s * static_cast<float>(patchWidthA >> 1);
  const float halfH = s * static_cast<float>(patchHeightA >> 1);
  const ets_Float2DVec centre = inverseA.map(ets_Float2DVec(ulsA.x + halfW, ulsA.y + halfH));
  return ets_Float3DVec(centre.x - halfW, centre.y - halfH, s);
}
