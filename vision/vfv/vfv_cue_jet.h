#ifndef VISION_VFV_VFV_CUE_JET_H_
#define VISION_VFV_VFV_CUE_JET_H_

// The steps every Gabor-jet and patch sampler of a cue shares: the cue's
// local frame from its surface normal, the optional limit of that frame's
// depth angle, and the jet of a cue at an image point for a given frame.
// Each sampler composes them as it needs: where the cue lies in the image
// and which checks it applies differ between the creators.

#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec.h"
#include "vision/vfv/vfv_cue_model.h"
#include "vision/vfv/vfv_gabor.h"

// The rotation that turns (0, 0, -1) onto the normalised surface vector:
// the identity when the vector already is (0, 0, -1). clampA clamps the
// cosine of the angle to [-1, 1] before acos, for samplers that guard
// against a normal rounded just past unit length.
ets_Float3DMat vfv_surfaceFrame(const ets_Float3DVec& surfaceA, bool clampA);

// Tilts frameA back until the angle between its third column and the z
// axis is at most maxAngleDegreesA; a limit of 180 degrees or more leaves
// the frame as it is.
void vfv_limitDepthAngle(ets_Float3DMat& frameA, float maxAngleDegreesA);

// ln(precision) of a cue, precision 0 counting as 100. Throws
// "<signatureA>:\nsigma == 0" (when checkSigmaA) and then
// "<signatureA>:\nprecision < 1".
float vfv_logPrecision(const vfv_CueInfo& infoA, bool checkSigmaA, const char* signatureA);

// The magnitudes of the cue's Gabor responses at pA, levels x |spin| of
// them, level after level: the wave vectors of the cue's local frame are
// carried into the image by the inverse transpose of frameA's x-y block
// (a singular block gives zero vectors), each component limited to 3.141
// radians per pixel. Needs gaborA's init; the jet is not normalised.
void vfv_sampleJet(const vfv_CueInfo& infoA, const eim_ByteImage& imageA, const vfv_Gabor& gaborA,
                   const ets_Float2DVec& pA, const ets_Float3DMat& frameA, float logPrecisionA,
                   const char* signatureA, ets_FloatVec& jetA);

#endif  // VISION_VFV_VFV_CUE_JET_H_
