/*
 * Builds a pinhole projection matrix from an image size and a horizontal angle, and copies,
 * compares and stores it together with two stereo parameters. Default construction goes through
 * the same matrix computation that callers use later, which leaves the stereo parameters alone.
 * Writing and reading must keep the same field order, since binary records carry no labels to tell
 * the fields apart.
 */
#include "vision/eim/eim_camera.h"

#include <cmath>

#include "vision/eim/eim_library.h"
#include "vision/ets/ets_fixed_vec.h"

namespace {

constexpr int32 recordVersion = 100;

}  // namespace

eim_Camera::eim_Camera() { computeProjectionMatrix(320.0, 240.0, 0.5026548245743669); }

eim_Camera::eim_Camera(const eim_Camera& cameraA) : ert_RefCounter(), ebs_Object() {
  *this = cameraA;
}

eim_Camera& eim_Camera::operator=(const eim_Camera& cameraA) {
  projectionMatE = cameraA.projectionMatE;
  baseWidthE = cameraA.baseWidthE;
  vergenceAngleE = cameraA.vergenceAngleE;
  return *this;
}

ebs_Object& eim_Camera::operator=(const ebs_Object& objectA) {
  // A null result covers both a foreign class and a failed cast, so the check below throws before
  // any member has changed.
  const auto* camera =
      objectA.isKindOf(eim_classIdArr[6]) ? dynamic_cast<const eim_Camera*>(&objectA) : nullptr;
  if (camera == nullptr) {
    throw ert_Error(
        "ebs_Object& eim_Camera::operator=( const ebs_Object& objectA ) : cannot convert class "
        "'%s&' into '%s&'",
        objectA.classId().name, "eim_Camera");
  }
  return *this = *camera;
}

const ebs_ClassId& eim_Camera::classId() const { return eim_classIdArr[6]; }

bool eim_Camera::equals(const eim_Camera& cameraA) const {
  return projectionMatE == cameraA.projectionMatE && ets_relEqual(baseWidthE, cameraA.baseWidthE) &&
         ets_relEqual(vergenceAngleE, cameraA.vergenceAngleE);
}

void eim_Camera::computeProjectionMatrix(double widthA, double heightA, double angleA) {
  if (angleA == 0) {
    throw ert_RangeError(
        "void eim_Camera::computeProjectionMatrix( double, double, double ): horizontal visual "
        "angle is zero");
  }
  // Only the width and its angle set the focal length, which serves both axes. The default 320 and
  // 0.16 pi give 320 / (2 * 0.2568), about 623.
  const double f = widthA / (2.0 * std::tan(angleA / 2.0));
  const double rows[9] = {f, 0, -widthA / 2, 0, -f, -heightA / 2, 0, 0, -1};
  for (int32 i = 0; i < 9; ++i) projectionMatE.arrE[i] = rows[i];
}

esm_OutStream& eim_Camera::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("projection matrix:\n");
  projectionMatE.write(outA);
  if (ascii) outA.write("\nbase width = ");
  outA.write(baseWidthE);
  if (ascii) outA.write("\nvergence angle = ");
  outA.write(vergenceAngleE);
  if (ascii) outA.put('\n');
  return outA;
}

esm_InStream& eim_Camera::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_Camera>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    // Checked before any field is read, so a record of a later version is refused before its data
    // is interpreted.
    ebs_Version(recordVersion).checkNewer(stored, classId());
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("projection matrix:");
    projectionMatE.read(inA);
    if (ascii) inA.read("base width =");
    inA.read(baseWidthE);
    if (ascii) inA.read("vergence angle =");
    inA.read(vergenceAngleE);
    return inA;
  });
}
