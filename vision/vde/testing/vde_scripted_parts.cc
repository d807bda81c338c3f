#include "vision/vde/testing/vde_scripted_parts.h"

#include "vision/vde/testing/vde_scripted_module.h"

namespace {

constexpr int32 recordVersion = 100;

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

// ---------------------------------------------------------------- local detector

ebs_Object& esa_ScriptedLocalDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<esa_ScriptedLocalDetector>(objectA, esa_classIdArr[2], true);
}

esa_ScriptedLocalDetector& esa_ScriptedLocalDetector::operator=(
    const esa_ScriptedLocalDetector& detectorA) {
  confE = detectorA.confE;
  shiftE = detectorA.shiftE;
  refPoseE = detectorA.refPoseE;
  return *this;
}

const ebs_ClassId& esa_ScriptedLocalDetector::classId() const { return esa_classIdArr[2]; }

esm_OutStream& esa_ScriptedLocalDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (isAscii(outA)) outA.write("conf = ");
  outA.write(confE);
  if (isAscii(outA)) outA.write("\nshift = ");
  shiftE.write(outA);
  if (isAscii(outA)) outA.write("\nref pose = ");
  refPoseE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& esa_ScriptedLocalDetector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  if (isAscii(inA)) inA.read("conf =");
  inA.read(confE);
  if (isAscii(inA)) inA.read("shift =");
  shiftE.read(inA);
  if (isAscii(inA)) inA.read("ref pose =");
  refPoseE.read(inA);
  return inA;
}

float esa_ScriptedLocalDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                         egp_SpatialGraph& outGraphA) const {
  ++runsE;
  lastImageClassE = imageA.classId().name;
  lastInputE = inGraphA;
  if (&outGraphA != &inGraphA) outGraphA = inGraphA;
  for (int32 i = 0; i < outGraphA.nodeCount(); ++i) outGraphA.node(i).pos += shiftE;
  return confE;
}

// ---------------------------------------------------------------- graph operator

ebs_Object& esa_ScriptedGraphOperator::operator=(const ebs_Object& objectA) {
  offsetE = ebs_convertible<esa_ScriptedGraphOperator>(objectA, esa_classIdArr[3], true).offsetE;
  return *this;
}

const ebs_ClassId& esa_ScriptedGraphOperator::classId() const { return esa_classIdArr[3]; }

esm_OutStream& esa_ScriptedGraphOperator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) outA.write("offset = ");
  offsetE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& esa_ScriptedGraphOperator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (isAscii(inA)) inA.read("offset =");
  offsetE.read(inA);
  return inA;
}

void esa_ScriptedGraphOperator::operate(egp_SpatialGraph& graphA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) graphA.node(i).pos += offsetE;
}

// ---------------------------------------------------------------- light estimator

ebs_Object& esa_ScriptedLightEstimator::operator=(const ebs_Object& objectA) {
  ebs_convertible<esa_ScriptedLightEstimator>(objectA, esa_classIdArr[4], true);
  return *this;
}

const ebs_ClassId& esa_ScriptedLightEstimator::classId() const { return esa_classIdArr[4]; }

ets_FloatVec esa_ScriptedLightEstimator::process(const eim_Image& imageA,
                                                 const egp_SpatialGraph& graphA) const {
  ets_FloatVec light;
  light.size(3);
  light[0] = static_cast<float>(imageA.width());
  light[1] = static_cast<float>(imageA.height());
  light[2] = static_cast<float>(graphA.nodeCount());
  return light;
}

// ---------------------------------------------------------------- scalar operator

ebs_Object& esa_LinearScalarOperator::operator=(const ebs_Object& objectA) {
  const esa_LinearScalarOperator& other =
      ebs_convertible<esa_LinearScalarOperator>(objectA, esa_classIdArr[5], true);
  aE = other.aE;
  bE = other.bE;
  return *this;
}

const ebs_ClassId& esa_LinearScalarOperator::classId() const { return esa_classIdArr[5]; }

esm_OutStream& esa_LinearScalarOperator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) outA.write("linear = ");
  outA.write(aE);
  if (isAscii(outA)) outA.put(' ');
  outA.write(bE);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& esa_LinearScalarOperator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (isAscii(inA)) inA.read("linear =");
  inA.read(aE);
  inA.read(bE);
  return inA;
}

// ---------------------------------------------------------------- face detector

ebs_Object& esa_ScriptedFaceDetector::operator=(const ebs_Object& objectA) {
  const esa_ScriptedFaceDetector& other =
      ebs_convertible<esa_ScriptedFaceDetector>(objectA, esa_classIdArr[6], true);
  widthE = other.widthE;
  heightE = other.heightE;
  conventionE = other.conventionE;
  refGraphE = other.refGraphE;
  detectionsE = other.detectionsE;
  frameScriptsE = other.frameScriptsE;
  frameE = other.frameE;
  objectsE = other.objectsE;
  return *this;
}

const ebs_ClassId& esa_ScriptedFaceDetector::classId() const { return esa_classIdArr[6]; }

esm_OutStream& esa_ScriptedFaceDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (isAscii(outA)) outA.write("patch = ");
  outA.write(widthE);
  if (isAscii(outA)) outA.put(' ');
  outA.write(heightE);
  if (isAscii(outA)) outA.write("\nref graph = ");
  refGraphE.write(outA);
  if (isAscii(outA)) outA.write("\ndetections = ");
  detectionsE.write(outA);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& esa_ScriptedFaceDetector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (isAscii(inA)) inA.read("patch =");
  inA.read(widthE);
  inA.read(heightE);
  if (isAscii(inA)) inA.read("ref graph =");
  refGraphE.read(inA);
  if (isAscii(inA)) inA.read("detections =");
  detectionsE.read(inA);
  return inA;
}
