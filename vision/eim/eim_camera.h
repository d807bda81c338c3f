#ifndef VISION_EIM_EIM_CAMERA_H_
#define VISION_EIM_EIM_CAMERA_H_

// eim_Camera, the camera that took an image: the 3 x 3 pinhole projection
// matrix of an image size and horizontal visual angle, and the base width
// and vergence angle of a stereo rig.

#include "vision/ebs/ebs_object.h"
#include "vision/ets/ets_fixed_mat.h"

class eim_Camera : public ebs_Object {
 public:
  // The projection of a 320 x 240 image seen under 0.16 pi radians.
  eim_Camera();
  eim_Camera(const eim_Camera& cameraA);
  ~eim_Camera() override = default;

  eim_Camera& operator=(const eim_Camera& cameraA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same-class test of ebs_Object.
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Matrices element by element and the two parameters, each within a
  // relative tolerance of 0.0001.
  bool equals(const eim_Camera& cameraA) const;

  // Rows (f, 0, -w/2), (0, -f, -h/2), (0, 0, -1) with f = w / (2 tan(a/2));
  // a zero angle throws and leaves the matrix.
  void computeProjectionMatrix(double widthA, double heightA, double angleA);

  ets_Double3DMat projectionMatE;
  double baseWidthE = 0.08;
  double vergenceAngleE = 0.0;
};

#endif  // VISION_EIM_EIM_CAMERA_H_
