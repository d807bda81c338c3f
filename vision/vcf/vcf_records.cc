#include "vision/vcf/vcf_records.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vcf/vcf_library.h"

namespace {

constexpr int32 patchIndex = 4;
constexpr int32 opinionIndex = 5;
constexpr int32 specsIndex = 8;
constexpr int32 patchSizeIndex = 12;
constexpr int32 angleMapIndex = 14;
constexpr int32 patchBufIndex = 15;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

}  // namespace

// 180 and -180 stay. The turns are taken off at once, so a huge angle from a
// model ends as quickly as a small one; an infinite one becomes NaN.
float vcf_wrapAngle(float angleA) {
  angleA = std::fmod(angleA, 360.0f);
  if (angleA > 180) angleA -= 360;
  if (angleA < -180) angleA += 360;
  return angleA;
}

void vcf_mirrorPose(float& panA, float& rollA, bool verticalA) {
  rollA = verticalA ? (rollA > 0 ? 180 - rollA : -180 - rollA) : -rollA;
  panA = -panA;
}

float vcf_rollOverlap(float rollA, float rollDevA, float rollStartA, float rollRangeA) {
  const float start = vcf_wrapAngle(rollStartA);
  const float lo = vcf_wrapAngle(rollA - rollDevA);
  const float hi = lo + 2 * rollDevA;
  return std::min(hi, start + rollRangeA) - std::max(lo, start);
}

float vcf_mapAngle(const ebs_FloatArr& srcA, const ebs_FloatArr& dstA, float angleA) {
  // Arrays of different lengths use the anchors both hold.
  const int32 n = std::min(srcA.size(), dstA.size());
  if (n == 0) return angleA;
  const float a = std::fabs(angleA);
  int32 i = 0;
  while (i < n && !(a < srcA[i])) ++i;
  double x0 = 0, y0 = 0, x1 = 90, y1 = 90;
  if (i > 0) {
    x0 = srcA[i - 1];
    y0 = dstA[i - 1];
  }
  if (i < n) {
    x1 = srcA[i];
    y1 = dstA[i];
  }
  const double t = (a - x0) / (x1 - x0);
  const float m = static_cast<float>(y0 * (1 - t) + y1 * t);
  return angleA > 0 ? m : -m;
}

void vcf_mirrorPos(uint8& posA, uint8 extentA, int32 sizeA) {
  posA = static_cast<uint8>(sizeA - posA - extentA);
}

void vcf_rotatePosRight(uint8& xA, uint8& yA, uint8 extentA, int32 sizeA) {
  const uint8 x = xA;
  xA = static_cast<uint8>(sizeA - yA - extentA);
  yA = x;
}

void vcf_rotatePosLeft(uint8& xA, uint8& yA, uint8 extentA, int32 sizeA) {
  const uint8 x = xA;
  xA = yA;
  yA = static_cast<uint8>(sizeA - x - extentA);
}

bool vcf_isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool vcf_isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

namespace {

template <class T>
void writeValue(esm_OutStream& outA, const char* labelA, T valueA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  outA.write(valueA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

}  // namespace

void vcf_writeField(esm_OutStream& outA, const char* labelA, int32 valueA) {
  writeValue(outA, labelA, valueA);
}
void vcf_writeField(esm_OutStream& outA, const char* labelA, uint32 valueA) {
  writeValue(outA, labelA, valueA);
}
void vcf_writeField(esm_OutStream& outA, const char* labelA, float valueA) {
  writeValue(outA, labelA, valueA);
}
void vcf_writeField(esm_OutStream& outA, const char* labelA, const ebs_Object& objectA) {
  if (vcf_isAscii(outA)) outA.write(labelA);
  objectA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

// ---------------------------------------------------------------- vcf_PatchSize

vcf_PatchSize& vcf_PatchSize::operator=(const vcf_PatchSize& sizeA) {
  if (&sizeA == this) return *this;
  widthE = sizeA.widthE;
  heightE = sizeA.heightE;
  return *this;
}

ebs_Object& vcf_PatchSize::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_PatchSize>(objectA, cid(patchSizeIndex), true);
}

bool vcf_PatchSize::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(patchSizeIndex));
}

const ebs_ClassId& vcf_PatchSize::classId() const { return cid(patchSizeIndex); }

esm_OutStream& vcf_PatchSize::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "width =  ", widthE);
  vcf_writeField(outA, "height = ", heightE);
  return outA;
}

esm_InStream& vcf_PatchSize::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_PatchSize>(*this, [&]() -> esm_InStream& {
    if (vcf_isAscii(inA) && inA.peek("(")) {
      inA.read("(");
      inA.read(widthE);
      inA.read(",");
      inA.read(heightE);
      inA.read(")");
      return inA;
    }
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "width =", widthE);
    vcf_readField(inA, "height =", heightE);
    return inA;
  });
}

// ---------------------------------------------------------------- vcf_Opinion

vcf_Opinion& vcf_Opinion::operator=(const vcf_Opinion& opinionA) {
  if (&opinionA == this) return *this;
  activityE = opinionA.activityE;
  stageE = opinionA.stageE;
  stagesE = opinionA.stagesE;
  statusE = opinionA.statusE;
  confidenceE = opinionA.confidenceE;
  return *this;
}

ebs_Object& vcf_Opinion::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_Opinion>(objectA, cid(opinionIndex), true);
}

bool vcf_Opinion::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(opinionIndex));
}

const ebs_ClassId& vcf_Opinion::classId() const { return cid(opinionIndex); }

void vcf_Opinion::reset(int32 statusA) {
  activityE = 0;
  stageE = 0;
  stagesE = 0;
  statusE = statusA;
  confidenceE = 0;
}

esm_OutStream& vcf_Opinion::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "activity =   ", activityE);
  vcf_writeField(outA, "stage =      ", stageE);
  vcf_writeField(outA, "stages =     ", stagesE);
  vcf_writeField(outA, "status =     ", statusE);
  vcf_writeField(outA, "confidence = ", confidenceE);
  return outA;
}

esm_InStream& vcf_Opinion::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_Opinion>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "activity =", activityE);
    vcf_readField(inA, "stage =", stageE);
    vcf_readField(inA, "stages =", stagesE);
    vcf_readField(inA, "status =", statusE);
    vcf_readField(inA, "confidence =", confidenceE);
    return inA;
  });
}

// ---------------------------------------------------------------- vcf_Specs

vcf_Specs& vcf_Specs::operator=(const vcf_Specs& specsA) {
  if (&specsA == this) return *this;
  tiltE = specsA.tiltE;
  panE = specsA.panE;
  rollE = specsA.rollE;
  tiltDevE = specsA.tiltDevE;
  panDevE = specsA.panDevE;
  rollDevE = specsA.rollDevE;
  transDevE = specsA.transDevE;
  scaleDevE = specsA.scaleDevE;
  colorFormatE = specsA.colorFormatE;
  return *this;
}

ebs_Object& vcf_Specs::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_Specs>(objectA, cid(specsIndex), true);
}

bool vcf_Specs::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(specsIndex));
}

const ebs_ClassId& vcf_Specs::classId() const { return cid(specsIndex); }

void vcf_Specs::roll(float angleA) { rollE = vcf_wrapAngle(rollE + angleA); }

void vcf_Specs::mirror() { vcf_mirrorPose(panE, rollE, false); }

void vcf_Specs::mirrorVertical() { vcf_mirrorPose(panE, rollE, true); }

float vcf_Specs::rollOverlap(float rollStartA, float rollRangeA) const {
  return vcf_rollOverlap(rollE, rollDevE, rollStartA, rollRangeA);
}

bool vcf_Specs::matches(float tiltA, float panA, float rollA, float toleranceA) const {
  return std::fabs(tiltA - tiltE) <= toleranceA + tiltDevE &&
         std::fabs(panA - panE) <= toleranceA + panDevE &&
         std::fabs(rollA - rollE) <= toleranceA + rollDevE;
}

esm_OutStream& vcf_Specs::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "tilt =      ", tiltE);
  vcf_writeField(outA, "pan =       ", panE);
  vcf_writeField(outA, "roll =      ", rollE);
  vcf_writeField(outA, "tilt dev =  ", tiltDevE);
  vcf_writeField(outA, "pan dev =   ", panDevE);
  vcf_writeField(outA, "roll dev =  ", rollDevE);
  vcf_writeField(outA, "trans dev = ", transDevE);
  vcf_writeField(outA, "scale dev = ", scaleDevE);
  vcf_writeField(outA, "color format = ", colorFormatE);
  return outA;
}

esm_InStream& vcf_Specs::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_Specs>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "tilt =", tiltE);
    vcf_readField(inA, "pan =", panE);
    vcf_readField(inA, "roll =", rollE);
    vcf_readField(inA, "tilt dev =", tiltDevE);
    vcf_readField(inA, "pan dev =", panDevE);
    vcf_readField(inA, "roll dev =", rollDevE);
    vcf_readField(inA, "trans dev =", transDevE);
    vcf_readField(inA, "scale dev =", scaleDevE);
    if (!vcf_isAscii(inA)) {
      inA.read(colorFormatE);
      return inA;
    }
    inA.read("color format =");
    if (inA.test("vcf_YRGB")) {
      colorFormatE = vcf_YRGB;
    } else if (inA.test("vcf_YUV0")) {
      colorFormatE = vcf_YUV0;
    } else {
      inA.read(colorFormatE);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vcf_Patch

vcf_Patch& vcf_Patch::operator=(const vcf_Patch& patchA) {
  if (&patchA == this) return *this;
  widthE = patchA.widthE;
  heightE = patchA.heightE;
  imgWidthE = patchA.imgWidthE;
  imgHeightE = patchA.imgHeightE;
  intWidthE = patchA.intWidthE;
  xE = patchA.xE;
  yE = patchA.yE;
  linOriginE = patchA.linOriginE;
  sqrOriginE = patchA.sqrOriginE;
  return *this;
}

ebs_Object& vcf_Patch::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_Patch>(objectA, cid(patchIndex), true);
}

bool vcf_Patch::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(patchIndex));
}

const ebs_ClassId& vcf_Patch::classId() const { return cid(patchIndex); }

esm_OutStream& vcf_Patch::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "width =     ", widthE);
  vcf_writeField(outA, "height =    ", heightE);
  vcf_writeField(outA, "img width = ", imgWidthE);
  vcf_writeField(outA, "img height = ", imgHeightE);
  vcf_writeField(outA, "int width = ", intWidthE);
  vcf_writeField(outA, "x =         ", xE);
  vcf_writeField(outA, "y =         ", yE);
  return outA;
}

esm_InStream& vcf_Patch::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_Patch>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "width =", widthE);
    vcf_readField(inA, "height =", heightE);
    vcf_readField(inA, "img width =", imgWidthE);
    vcf_readField(inA, "img height =", imgHeightE);
    vcf_readField(inA, "int width =", intWidthE);
    vcf_readField(inA, "x =", xE);
    vcf_readField(inA, "y =", yE);
    linOriginE = nullptr;
    sqrOriginE = nullptr;
    return inA;
  });
}

// ---------------------------------------------------------------- vcf_PatchBuf

vcf_PatchBuf& vcf_PatchBuf::operator=(const vcf_PatchBuf& bufA) {
  if (&bufA == this) return *this;
  linE = bufA.linE;
  sqrE = bufA.sqrE;
  return *this;
}

ebs_Object& vcf_PatchBuf::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_PatchBuf>(objectA, cid(patchBufIndex), true);
}

bool vcf_PatchBuf::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(patchBufIndex));
}

const ebs_ClassId& vcf_PatchBuf::classId() const { return cid(patchBufIndex); }

esm_OutStream& vcf_PatchBuf::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "lin = ", linE);
  vcf_writeField(outA, "sqr = ", sqrE);
  return outA;
}

esm_InStream& vcf_PatchBuf::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_PatchBuf>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (vcf_isAscii(inA)) inA.read("lin =");
    linE.read(inA);
    if (vcf_isAscii(inA)) inA.read("sqr =");
    sqrE.read(inA);
    return inA;
  });
}

// ---------------------------------------------------------------- vcf_AngleMap

vcf_AngleMap& vcf_AngleMap::operator=(const vcf_AngleMap& mapA) {
  if (&mapA == this) return *this;
  srcArrE = mapA.srcArrE;
  dstArrE = mapA.dstArrE;
  return *this;
}

ebs_Object& vcf_AngleMap::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_AngleMap>(objectA, cid(angleMapIndex), true);
}

bool vcf_AngleMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(angleMapIndex));
}

const ebs_ClassId& vcf_AngleMap::classId() const { return cid(angleMapIndex); }

float vcf_AngleMap::map(float angleA) const { return vcf_mapAngle(srcArrE, dstArrE, angleA); }

esm_OutStream& vcf_AngleMap::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "src arr = ", srcArrE);
  vcf_writeField(outA, "dst arr = ", dstArrE);
  return outA;
}

esm_InStream& vcf_AngleMap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_AngleMap>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (vcf_isAscii(inA) && inA.test("anchor list:")) {
      srcArrE.size(0);
      dstArrE.size(0);
      // Every pair consumes input, so the list ends with the data at the latest.
      while (!inA.test("end_of_list")) {
        float src = 0, dst = 0;
        inA.read(src);
        inA.read("->");
        inA.read(dst);
        srcArrE.append(src);
        dstArrE.append(dst);
      }
      return inA;
    }
    if (vcf_isAscii(inA)) inA.read("src arr =");
    srcArrE.read(inA);
    if (vcf_isAscii(inA)) inA.read("dst arr =");
    dstArrE.read(inA);
    return inA;
  });
}
