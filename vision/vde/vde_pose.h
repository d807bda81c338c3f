#ifndef VISION_VDE_VDE_POSE_H_
#define VISION_VDE_VDE_POSE_H_

// Head pose in its two forms: the angles (tilt, pan, roll) in degrees and the
// 3x3 rotation that is the principal matrix of a spatial graph, converted
// under the two Euler conventions. With D = diag(1, 1, -1), convention 0 is
// D Rz(roll) Ry(pan) Rx(tilt) D and convention 1 is D Rz(roll) Rx(tilt)
// Ry(pan) D. Tilt and pan near +-90 degrees are nudged away from the pole so
// that every matrix built here converts back to its angles.

#include "vision/ets/ets_fixed_mat.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_vec.h"

enum vde_EulerConvention : int32 {
  vde_EULER_CONVENTION_0 = 0,
  vde_EULER_CONVENTION_1 = 1,
};

ets_Float3DMat vde_poseMat(const ets_Float3DVec& poseVecA, vde_EulerConvention conventionA);
// (tilt, pan, roll) in degrees.
ets_Float3DVec vde_poseVec(const ets_Float3DMat& poseMatA, vde_EulerConvention conventionA);
// rigidVecA holds tilt, pan, roll and a scale; further elements are ignored.
ets_Float3DMat vde_rigidMat(const ets_FloatVec& rigidVecA, vde_EulerConvention conventionA);
// Tilt, pan, roll and the cube root of the determinant.
ets_FloatVec vde_rigidVec(const ets_Float3DMat& rigidMatA, vde_EulerConvention conventionA);
// The pose with its pan negated.
void vde_mirrorPoseMat(ets_Float3DMat& matA, vde_EulerConvention conventionA);

// The centre of a detection window whose upper-left corner and scale are
// posA (x, y, s), and back; the halves are integer halves.
ets_Float3DVec vde_patchCenter(const ets_Float3DVec& posA, int32 widthA, int32 heightA);
ets_Float3DVec vde_patchOrigin(const ets_Float3DVec& posA, int32 widthA, int32 heightA);
ets_FloatVec vde_floatVec(const ets_Float3DVec& vecA);

#endif  // VISION_VDE_VDE_POSE_H_
