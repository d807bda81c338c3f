#include "vision/vlf/vlf_feature.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 featureIndex = 1;
constexpr int32 opinionIndex = 3;
constexpr int32 patchSizeIndex = 5;
constexpr int32 specsIndex = 12;
constexpr int32 recordVersion = 100;
constexpr int32 specsVersion = 101;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

[[noreturn]] void notAvailable(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nfunction is not available in %s", signatureA, objectA.classId().name);
}

[[noreturn]] void notAvailableUpper(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not available in %s", signatureA, objectA.classId().name);
}

}  // namespace

// ---------------------------------------------------------------- vlf_Opinion

vlf_Opinion& vlf_Opinion::operator=(const vlf_Opinion& opinionA) {
  if (&opinionA == this) return *this;
  activityE = opinionA.activityE;
  stageE = opinionA.stageE;
  stagesE = opinionA.stagesE;
  statusE = opinionA.statusE;
  confidenceE = opinionA.confidenceE;
  hitE = opinionA.hitE;
  return *this;
}

ebs_Object& vlf_Opinion::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Opinion>(objectA, cid(opinionIndex), true);
}

bool vlf_Opinion::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(opinionIndex));
}

const ebs_ClassId& vlf_Opinion::classId() const { return cid(opinionIndex); }

double vlf_Opinion::score() const {
  const double n = statusE > 0 ? stagesE : stageE;
  // 0.5 tanh(x / 2) = 0.5 (1 - e^-x) / (1 + e^-x), formed so that the
  // exponential never overflows.
  const double x = static_cast<double>(0.001f * confidenceE);
  double t;
  if (x > 0) {
    const double e = std::exp(-x);
    t = (1 - e) / (1 + e);
  } else {
    const double e = std::exp(x);
    t = (e - 1) / (e + 1);
  }
  return n + 0.5 + 0.5 * t;
}

void vlf_Opinion::reset() {
  activityE = 0;
  stageE = 0;
  stagesE = 0;
  statusE = -1;
  confidenceE = 0;
}

esm_OutStream& vlf_Opinion::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "activity =   ", activityE);
  vcf_writeField(outA, "stage =      ", stageE);
  vcf_writeField(outA, "stages =     ", stagesE);
  vcf_writeField(outA, "status =     ", statusE);
  vcf_writeField(outA, "confidence = ", confidenceE);
  vcf_writeField(outA, "hit = ", hitE);
  return outA;
}

esm_InStream& vlf_Opinion::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Opinion>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vcf_readField(inA, "activity =", activityE);
    vcf_readField(inA, "stage =", stageE);
    vcf_readField(inA, "stages =", stagesE);
    vcf_readField(inA, "status =", statusE);
    vcf_readField(inA, "confidence =", confidenceE);
    vcf_readField(inA, "hit =", hitE);
    return inA;
  });
}

// ---------------------------------------------------------------- vlf_Specs

vlf_Specs& vlf_Specs::operator=(const vlf_Specs& specsA) {
  if (&specsA == this) return *this;
  tiltE = specsA.tiltE;
  panE = specsA.panE;
  rollE = specsA.rollE;
  tiltDevE = specsA.tiltDevE;
  panDevE = specsA.panDevE;
  rollDevE = specsA.rollDevE;
  transDevE = specsA.transDevE;
  scaleDevE = specsA.scaleDevE;
  refDistanceE = specsA.refDistanceE;
  return *this;
}

ebs_Object& vlf_Specs::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Specs>(objectA, cid(specsIndex), true);
}

bool vlf_Specs::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(specsIndex));
}

const ebs_ClassId& vlf_Specs::classId() const { return cid(specsIndex); }

void vlf_Specs::roll(float angleA) { rollE = vcf_wrapAngle(rollE + angleA); }

void vlf_Specs::mirror(float angleA) {
  if (angleA != 0 && angleA != 90) {
    throw ert_Error("%s:\nonly angle values 0, 90 are allowed",
                    "void vlf_Specs::mirror( float angleA )");
  }
  vcf_mirrorPose(panE, rollE, angleA == 90);
}

float vlf_Specs::rollOverlap(float rollStartA, float rollRangeA) const {
  return vcf_rollOverlap(rollE, rollDevE, rollStartA, rollRangeA);
}

bool vlf_Specs::covers(float tiltA, float panA, float rollA, float toleranceA) const {
  return std::fabs(tiltA - tiltE) <= toleranceA + tiltDevE &&
         std::fabs(panA - panE) <= toleranceA + panDevE &&
         std::fabs(rollA - rollE) <= toleranceA + rollDevE;
}

esm_OutStream& vlf_Specs::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), specsVersion, true);
  vcf_writeField(outA, "tilt =      ", tiltE);
  vcf_writeField(outA, "pan =       ", panE);
  vcf_writeField(outA, "roll =      ", rollE);
  vcf_writeField(outA, "tilt dev =  ", tiltDevE);
  vcf_writeField(outA, "pan dev =   ", panDevE);
  vcf_writeField(outA, "roll dev =  ", rollDevE);
  vcf_writeField(outA, "trans dev = ", transDevE);
  vcf_writeField(outA, "scale dev = ", scaleDevE);
  vcf_writeField(outA, "ref distance = ", refDistanceE);
  return outA;
}

esm_InStream& vlf_Specs::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_Specs>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), specsVersion, true);
    vcf_readField(inA, "tilt =", tiltE);
    vcf_readField(inA, "pan =", panE);
    vcf_readField(inA, "roll =", rollE);
    vcf_readField(inA, "tilt dev =", tiltDevE);
    vcf_readField(inA, "pan dev =", panDevE);
    vcf_readField(inA, "roll dev =", rollDevE);
    vcf_readField(inA, "trans dev =", transDevE);
    vcf_readField(inA, "scale dev =", scaleDevE);
    if (version > 100) {
      if (vcf_isAscii(inA)) inA.read("ref distance =");
      refDistanceE.read(inA);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vlf_PatchSize

vlf_PatchSize& vlf_PatchSize::operator=(const vlf_PatchSize& sizeA) {
  if (&sizeA == this) return *this;
  widthE = sizeA.widthE;
  heightE = sizeA.heightE;
  return *this;
}

ebs_Object& vlf_PatchSize::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_PatchSize>(objectA, cid(patchSizeIndex), true);
}

bool vlf_PatchSize::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(patchSizeIndex));
}

const ebs_ClassId& vlf_PatchSize::classId() const { return cid(patchSizeIndex); }

esm_OutStream& vlf_PatchSize::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vcf_writeField(outA, "width =           ", widthE);
  vcf_writeField(outA, "height =          ", heightE);
  return outA;
}

esm_InStream& vlf_PatchSize::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_PatchSize>(*this, [&]() -> esm_InStream& {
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

// ---------------------------------------------------------------- vlf_Feature

bool vlf_Feature::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(featureIndex));
}

const ebs_ClassId& vlf_Feature::classId() const { return cid(featureIndex); }

vlf_Feature& vlf_Feature::operator=(const vlf_Feature& featureA) {
  operator=(static_cast<const ebs_Object&>(featureA));
  return *this;
}

int32 vlf_Feature::scanStep() const {
  return ert_truncSat<int32>(std::floor(2 * static_cast<double>(specs().transDevE)));
}

int32 vlf_Feature::atoms() const { notAvailable("int32 vlf_Feature::atoms() const", *this); }

int32 vlf_Feature::stages() const { notAvailable("int32 vlf_Feature::stages() const", *this); }

int32 vlf_Feature::activeStages() const {
  notAvailable("int32 vlf_Feature::activeStages() const", *this);
}

float vlf_Feature::fpr(int32) const {
  notAvailable("float vlf_Feature::fpr( int32 stagesA ) const", *this);
}

const vlf_Specs& vlf_Feature::specs() const {
  notAvailable("const vlf_Specs& vlf_Feature::specs() const", *this);
}

int32 vlf_Feature::patchWidth() const {
  notAvailableUpper("virtual int32 vlf_Feature::patchWidth() const", *this);
}

int32 vlf_Feature::patchHeight() const {
  notAvailableUpper("virtual int32 vlf_Feature::patchHeight() const", *this);
}

void vlf_Feature::specs(const vlf_Specs&) {
  throw ert_Error("%s:\ncannot set specs in %s",
                  "void vlf_Feature::specs( const vlf_Specs& specsA ) const", classId().name);
}

void vlf_Feature::activeStages(int32) {
  notAvailableUpper("void vlf_Feature::activeStages( int32 stagesA )", *this);
}

void vlf_Feature::resetActiveStages() {
  notAvailableUpper("void vlf_Feature::resetActiveStages()", *this);
}

void vlf_Feature::checkIntegrity() const {
  notAvailableUpper("void vlf_Feature::checkIntegrity() const", *this);
}

int32 vlf_Feature::evaluate(const vlf_Patch& patchA) const {
  vlf_Opinion opinion;
  return evaluate(patchA, opinion);
}

int32 vlf_Feature::evaluate(const vlf_Patch& patchA, float) const { return evaluate(patchA); }

int32 vlf_Feature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA, float) const {
  return evaluate(patchA, opinionA);
}

// ---------------------------------------------------------------- free functions

namespace {

// Every occurrence of fromA in textA replaced by toA.
std::string replaceAll(std::string textA, const std::string& fromA, const std::string& toA) {
  for (size_t at = textA.find(fromA); at != std::string::npos;
       at = textA.find(fromA, at + toA.size())) {
    textA.replace(at, fromA.size(), toA);
  }
  return textA;
}

std::string swapSides(const std::string& nameA) {
  return replaceAll(replaceAll(replaceAll(nameA, "Left", "####"), "Right", "Left"), "####",
                    "Right");
}

}  // namespace

int32 vlf_mirrorId(const ebs_IntAssoc& assocA, int32 idA) {
  ebs_String name;
  if (!assocA.find(idA, name)) return idA;
  if (!name.contains("Left") && !name.contains("Right")) return idA;
  if (name.contains("####")) {
    throw ert_Error("%s:\npartial string '####' is used as identifier in node registry",
                    "int32 vlf_mirrorId( const ebs_IntAssoc& assocA, int32 idA )");
  }
  int32 twin = idA;
  if (!assocA.find(ebs_String(swapSides(name.cStr()).c_str()), twin)) return idA;
  return twin;
}

ebs_IntArr vlf_leftRightIdMap(const ebs_IntAssoc& assocA) {
  static constexpr const char* signature =
      "ebs_IntArr vlf_leftRightIdMap( const ebs_IntAssoc& assocA )";
  ebs_IntArr result;
  for (int32 i = 0; i < assocA.size(); ++i) {
    const ebs_String& name = *assocA.textArrE[i];
    if (!name.contains("Left")) continue;
    if (name.contains("####")) {
      throw ert_Error("%s:\npartial string '####' is used as indentifier in node registry",
                      signature);
    }
    int32 right = 0;
    if (!assocA.find(ebs_String(swapSides(name.cStr()).c_str()), right)) continue;
    const int32 left = assocA.keyArrE[i];
    bool hasLeft = false, hasRight = false;
    for (int32 k = 0; k < result.size(); ++k) {
      hasLeft = hasLeft || result[k] == left;
      hasRight = hasRight || result[k] == right;
    }
    if (hasLeft) {
      if (!hasRight) throw ert_Error("%s:\nid mismatch (%i, %i)", signature, left, right);
      continue;
    }
    result.append(left);
    result.append(right);
  }
  return result;
}

namespace {

// The decimal integer at the start of textA, 0 when none starts there.
int32 integerAt(const std::string& textA, size_t positionA) {
  if (positionA >= textA.size()) return 0;
  // strtoll would skip white space first; a number must start right here.
  if (isspace(static_cast<unsigned char>(textA[positionA])) != 0) return 0;
  const long long value = std::strtoll(textA.c_str() + positionA, nullptr, 10);
  return static_cast<int32>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// The decimal number at the start of textA: a sign, digits with at most one
// point, and an exponent when digits follow its 'e'; 0 when none starts
// there. Hexadecimal numbers, infinities and NaNs are not decimal numbers:
// "0x5A" gives 0 and "inf" nothing.
float floatAt(const std::string& textA, size_t positionA) {
  const auto digitAt = [&](size_t iA) { return iA < textA.size() && isdigit(textA[iA]) != 0; };
  size_t end = positionA;
  if (end < textA.size() && (textA[end] == '+' || textA[end] == '-')) ++end;
  size_t digits = 0;
  for (; digitAt(end); ++end) ++digits;
  if (end < textA.size() && textA[end] == '.') {
    for (++end; digitAt(end); ++end) ++digits;
  }
  if (digits == 0) return 0;
  if (end < textA.size() && (textA[end] == 'e' || textA[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < textA.size() && (textA[exponent] == '+' || textA[exponent] == '-')) ++exponent;
    if (digitAt(exponent)) {
      for (end = exponent; digitAt(end); ++end) {
      }
    }
  }
  return std::strtof(textA.substr(positionA, end - positionA).c_str(), nullptr);
}

}  // namespace

void vlf_configure(vlf_Feature& featureA, const ebs_String& commandA) {
  static constexpr const char* signature =
      "void vlf_configure( vlf_Feature& featureA, const ebs_String& commandA )";
  if (commandA.length() == 0) return;
  std::string command;
  for (int32 i = 0; i < commandA.length(); ++i) {
    if (commandA[i] != ' ' && commandA[i] != '\t') command += commandA[i];
  }
  if (command.empty() || command.back() != ';') {
    throw ert_Error("%s:\ncommand '%s' must terminate with ';'", signature, command.c_str());
  }
  size_t start = 0;
  while (start < command.size()) {
    const size_t end = command.find(';', start);
    const std::string sub = command.substr(start, end - start);
    start = end + 1;
    auto has = [&](const char* textA) { return sub.find(textA) != std::string::npos; };
    if (sub == "mirrorhor") {
      featureA.mirror(0);
    } else if (sub == "mirrorver") {
      featureA.mirror(90);
    } else if (has("specsroll=")) {
      vlf_Specs specs = featureA.specs();
      specs.rollE = static_cast<float>(integerAt(sub, 10));
      featureA.specs(specs);
    } else if (has("roll")) {
      featureA.roll(floatAt(sub, 4));
    } else if (has("activestages=all")) {
      featureA.resetActiveStages();
    } else if (has("activestages=")) {
      featureA.activeStages(integerAt(sub, 13));
    } else if (has("clipstages=")) {
      featureA.activeStages(ert_wrapSub(featureA.stages(), integerAt(sub, 11)));
    } else if (has("specspan=")) {
      vlf_Specs specs = featureA.specs();
      specs.panE = static_cast<float>(integerAt(sub, 9));
      featureA.specs(specs);
    } else if (has("specstilt=")) {
      vlf_Specs specs = featureA.specs();
      specs.tiltE = static_cast<float>(integerAt(sub, 10));
      featureA.specs(specs);
    } else {
      throw ert_Error(
          "%s:\nCould not parse \"%s\"\nValid commads are:\nmirror [hor|vert]\nroll "
          "<angle(deg)>\nactive stages = [all|<number>]\nclip stages = <number>\nspecs "
          "[pan|tilt|roll] = <angle(deg)>\n",
          signature, sub.c_str());
    }
  }
}
