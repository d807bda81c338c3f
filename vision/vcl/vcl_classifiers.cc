#include "vision/vcl/vcl_classifiers.h"

#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcl/vcl_classifier_modules.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vcl/vcl_records.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 binClassifierIndex = 1;
constexpr int32 multiClassifierIndex = 3;
constexpr int32 switchIndex = 5;
constexpr int32 binSwitchIndex = 6;
constexpr int32 multiBinClassifierIndex = 8;
constexpr int32 recordVersion = 100;
// ets_ScalarMap in the class table of ets.
constexpr int32 etsScalarMapIndex = 45;

const ebs_ClassId& cid(int32 indexA) { return vcl_classIdArr[indexA]; }

// Whether an integer output equals the decision rounded to the nearest
// integer, halfway cases to the even one.
bool matchesRounded(int32 outputA, float decisionA) {
  return static_cast<double>(outputA) == std::nearbyint(static_cast<double>(decisionA));
}

}  // namespace

// ---------------------------------------------------------------- vcl_BinClassifier

ebs_Object& vcl_BinClassifier::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcl_BinClassifier>(objectA, cid(binClassifierIndex), true);
}

bool vcl_BinClassifier::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(binClassifierIndex));
}

const ebs_ClassId& vcl_BinClassifier::classId() const { return cid(binClassifierIndex); }

// ---------------------------------------------------------------- vcl_MultiClassifier

ebs_Object& vcl_MultiClassifier::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcl_MultiClassifier>(objectA, cid(multiClassifierIndex), true);
}

bool vcl_MultiClassifier::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(multiClassifierIndex));
}

const ebs_ClassId& vcl_MultiClassifier::classId() const { return cid(multiClassifierIndex); }

// ---------------------------------------------------------------- vcl_MultiBinClassifier

vcl_MultiBinClassifier& vcl_MultiBinClassifier::operator=(
    const vcl_MultiBinClassifier& classifierA) {
  if (&classifierA == this) return *this;
  classifierArrE = classifierA.classifierArrE;
  scalarMapE = classifierA.scalarMapE;
  classTagE = classifierA.classTagE;
  return *this;
}

const ebs_ClassId& vcl_MultiBinClassifier::classId() const { return cid(multiBinClassifierIndex); }

esm_OutStream& vcl_MultiBinClassifier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (ebs_isAsciiStream(outA)) {
    ebs_openBraces(outA);
    vcl_writeMember(outA, "classifier arr = ", classifierArrE);
    vcl_writeMember(outA, "scalar map =     ", scalarMapE);
    vcl_writeMember(outA, "class tag = ", classTagE);
    ebs_closeBraces(outA);
  } else {
    classifierArrE.write(outA);
    scalarMapE.write(outA);
    classTagE.write(outA);
  }
  return outA;
}

esm_InStream& vcl_MultiBinClassifier::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vcl_MultiBinClassifier classifier(*this);
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(inA, {vcl_memberField("classifier arr", classifier.classifierArrE),
                         vcl_memberField("scalar map", classifier.scalarMapE),
                         vcl_memberField("class tag", classifier.classTagE)});
  } else {
    classifier.classifierArrE.read(inA);
    classifier.scalarMapE.read(inA);
    classifier.classTagE.read(inA);
  }
  // Model files may list classifier modules where classifiers belong.
  ebs_ObjectArr& arr = classifier.classifierArrE;
  for (int32 i = 0; i < arr.size(); ++i) {
    const auto* module = dynamic_cast<const vcl_BinClassifierModule*>(arr[i].objectPtr.get());
    if (module != nullptr) arr[i] = module->classifierE;
  }
  *this = classifier;
  return inA;
}

float vcl_MultiBinClassifier::process(eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  const auto& map =
      dynamic_cast<const ets_ScalarMap&>(scalarMapE.object(ets_cid(etsScalarMapIndex)));
  const int32 n = classifierArrE.size();
  ets_FloatVec scores;
  scores.size(n);
  for (int32 i = 0; i < n; ++i) {
    const ebs_ObjectPtr& element = classifierArrE[i].objectPtr;
    const auto* classifier = dynamic_cast<const vcl_BinClassifier*>(element.get());
    if (classifier == nullptr) {
      throw ert_Error(
          "float vcl_MultiBinClassifier::process( eim_Image& imageA, const egp_SpatialGraph& "
          "graphA ) const:\nelement %i of classifierArrE (%s) is not a vcl_BinClassifier",
          i, element ? element->classId().name : "NULL");
    }
    scores[i] = classifier->process(imageA, graphA);
  }
  return map.map(scores);
}

// ---------------------------------------------------------------- vcl_Switch

ebs_Object& vcl_Switch::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcl_Switch>(objectA, cid(switchIndex), true);
}

bool vcl_Switch::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(switchIndex));
}

const ebs_ClassId& vcl_Switch::classId() const { return cid(switchIndex); }

int32 vcl_Switch::process(const egp_SpatialGraph&) const {
  throw ert_Error("%s:\nfunction is not available in %s",
                  "int32 vcl_Switch::process( const egp_SpatialGraph& graphA ) const",
                  classId().name);
}

int32 vcl_Switch::process(const eim_Image&, const egp_SpatialGraph& graphA) const {
  return process(graphA);
}

// ---------------------------------------------------------------- vcl_BinSwitch

vcl_BinSwitch& vcl_BinSwitch::operator=(const vcl_BinSwitch& switchA) {
  if (&switchA == this) return *this;
  processorE = switchA.processorE;
  decisionE = switchA.decisionE;
  return *this;
}

const ebs_ClassId& vcl_BinSwitch::classId() const { return cid(binSwitchIndex); }

esm_OutStream& vcl_BinSwitch::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "processor = ", processorE);
  vfr_writeLine(outA, "decision =  ", decisionE);
  return outA;
}

esm_InStream& vcl_BinSwitch::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vcl_BinSwitch binSwitch(*this);
  vfr_readLine(inA, "processor =", binSwitch.processorE);
  vfr_readLine(inA, "decision =", binSwitch.decisionE);
  *this = binSwitch;
  return inA;
}

int32 vcl_BinSwitch::process(const egp_SpatialGraph& graphA) const {
  constexpr const char* signature =
      "int32 vcl_BinSwitch::process( const egp_SpatialGraph& graphA ) const";
  if (processorE.isEmpty()) throw ert_Error("%s:\nprocessor is missing", signature);
  const ebs_Object& processor = *processorE.objectPtr;
  if (const auto* inner = dynamic_cast<const vcl_Switch*>(&processor)) {
    return matchesRounded(inner->process(graphA), decisionE) ? 1 : 0;
  }
  throw ert_Error("%s:\nunhandled processor '%s'", signature, processor.classId().name);
}

int32 vcl_BinSwitch::process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const {
  constexpr const char* signature =
      "int32 vcl_BinSwitch::process( const eim_Image& imageA, const egp_SpatialGraph& graphA ) "
      "const";
  if (processorE.isEmpty()) throw ert_Error("%s:\nprocessor is missing", signature);
  const ebs_Object& processor = *processorE.objectPtr;
  if (const auto* inner = dynamic_cast<const vcl_Switch*>(&processor)) {
    return matchesRounded(inner->process(imageA, graphA), decisionE) ? 1 : 0;
  }
  if (const auto* classifier = dynamic_cast<const vcl_BinClassifier*>(&processor)) {
    // The classifier reads the image only; the interface takes it mutable.
    const float score = classifier->process(const_cast<eim_Image&>(imageA), graphA);
    return score >= decisionE ? 1 : 0;
  }
  throw ert_Error("%s:\nunhandled processor '%s'", signature, processor.classId().name);
}
