/*
 * Computes the geometry and the values of a cue's Gabor jet. Two functions build and limit the
 * rotation that tilts a cue's plane along the face surface, one checks the cue's precision and
 * takes its logarithm, and vfv_sampleJet() takes such a frame and logarithm to fill the jet. No
 * state is kept between calls.
 */
#include "vision/vfv/vfv_cue_jet.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"

namespace {

// A model cannot ask for more values of one cue than this.
constexpr int64 maxJetSize = 1 << 24;
constexpr double degreesToRadians = M_PI / 180.0;

}  // namespace

// Rotates about an axis in the image plane by the angle between the normal and (0, 0, -1); a
// normal of (0.866, 0, -0.5) gives 60 degrees.
ets_Float3DMat vfv_surfaceFrame(const ets_Float3DVec& surfaceA, bool clampA) {
  const ets_Float3DVec normal = surfaceA.normalized();
  ets_Float3DMat frame;
  frame.setIdentity();
  // A normal straight at the camera has no tilt axis; the negated test also sends NaN to the
  // identity.
  if (!(normal.z > -1)) return frame;
  double cosine = -static_cast<double>(normal.z);
  if (clampA) cosine = std::clamp(cosine, -1.0, 1.0);
  const float angle = static_cast<float>(std::acos(cosine));
  ets_Float3DVec axis(normal.y, -normal.x, 0.0f);
  axis.normalize();
  frame.setRotation(ets_Float3DVec(axis.x * angle, axis.y * angle, axis.z * angle));
  return frame;
}

// Caps the tilt of the frame's third column against z. At 70 degrees with a limit of 50, length is
// -20 degrees, which turns the frame back about the same axis.
void vfv_limitDepthAngle(ets_Float3DMat& frameA, float maxAngleDegreesA) {
  if (!(maxAngleDegreesA < 180.0f)) return;
  const ets_Float3DVec d = ets_Float3DVec(frameA(0, 2), frameA(1, 2), frameA(2, 2)).normalized();
  const float theta =
      static_cast<float>(std::acos(std::clamp(static_cast<double>(d.z), -1.0, 1.0)));
  const float maxAngle = static_cast<float>(maxAngleDegreesA * degreesToRadians);
  if (!(theta > maxAngle)) return;
  ets_Float3DVec axis(-d.y, d.x, 0.0f);
  axis.normalize();
  const float length = maxAngle - theta;
  ets_Float3DMat tilt;
  tilt.setRotation(ets_Float3DVec(axis.x * length, axis.y * length, 0.0f));
  frameA = tilt * frameA;
}

float vfv_logPrecision(const vfv_CueInfo& infoA, bool checkSigmaA, const char* signatureA) {
  if (checkSigmaA && infoA.sigmaE == 0) throw ert_Error("%s:\nsigma == 0", signatureA);
  // Zero stands for the default of 100. Values below 1 are refused, as their logarithm would be
  // negative.
  const float precision = infoA.precisionE == 0 ? 100.0f : infoA.precisionE;
  if (precision < 1) throw ert_Error("%s:\nprecision < 1", signatureA);
  return static_cast<float>(std::log(static_cast<double>(precision)));
}

void vfv_sampleJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
                   const ets_Float2DVec& pA, const ets_Float3DMat& frameA, float logPrecisionA,
                   const char* signatureA, ets_FloatVec& jetA) {
  const int32 levels = std::max(infoA.levelsE, 0);
  // Widened before negating, because the lowest int32 has no positive counterpart.
  const int64 spin = infoA.spinE < 0 ? -static_cast<int64>(infoA.spinE) : infoA.spinE;
  const int64 size = levels * spin;
  if (size > maxJetSize) {
    throw ert_Error("%s:\n%i levels of %i orientations are too many", signatureA, infoA.levelsE,
                    infoA.spinE);
  }
  const int32 orientations = static_cast<int32>(spin);
  const float direction = infoA.spinE < 1 ? -1.0f : 1.0f;
  jetA.size(static_cast<int32>(size));
  for (int32 i = 0; i < jetA.size(); ++i) jetA[i] = 0.0f;

  // Wave vectors of the local frame into image coordinates: the inverse
  // transpose of the x-y block; a singular block gives zero vectors.
  ets_Float2DMat waveMap(frameA(0, 0), frameA(1, 0), frameA(0, 1), frameA(1, 1));
  // A frame that halves x doubles the wave's x component.
  waveMap.invert();

  float k = infoA.kAbsE;
  for (int32 l = 0; l < levels; ++l) {
    float t = infoA.angE * 0.017453292519943295f;
    // Orientations cover half a turn, 45 degrees apart for four with axpE 0; a negative spinE
    // steps backwards.
    const float step = static_cast<float>(M_PI / orientations * direction *
                                          static_cast<float>(std::pow(0.5, infoA.axpE)));
    for (int32 o = 0; o < orientations; ++o) {
      const ets_Float2DVec local(static_cast<float>(k * std::sin(static_cast<double>(t))),
                                 static_cast<float>(k * std::cos(static_cast<double>(t))));
      ets_Float2DVec wave = waveMap.map(local);
      // Stays just below pi, the highest frequency a pixel grid can carry.
      wave.x = std::clamp(wave.x, -3.141f, 3.141f);
      wave.y = std::clamp(wave.y, -3.141f, 3.141f);
      const ebs_Complex r = gaborA.response(imageA, pA, wave, infoA.sigmaE, logPrecisionA);
      // Keeps the magnitude and drops the phase; with four orientations, level 1, orientation 2
      // goes to index 6.
      jetA[l * orientations + o] = static_cast<float>(std::sqrt(
          static_cast<double>(r.realE) * r.realE + static_cast<double>(r.imagE) * r.imagE));
      t += step;
    }
    k *= infoA.factorE;
  }
}
