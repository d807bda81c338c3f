#include "vision/vcl/vcl_scorer_module.h"

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ert/ert_error.h"
#include "vision/ets/ets_maps.h"
#include "vision/ets/ets_vec.h"
#include "vision/vcl/vcl_attributes.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vcl/vcl_records.h"

namespace {

constexpr int32 scorerIndex = 7;
constexpr int32 recordVersion = 100;
constexpr const char* inProcessSignature = "void vcl_ScorerModule::inProcess() const";

// Tags the first expression models published; the quality model cannot
// use them, so a chain that still carries one must be updated.
constexpr const char* oldTags[] = {"<joy>", "<surprise>", "<sorrow>"};

}  // namespace

vcl_ScorerModule& vcl_ScorerModule::operator=(const vcl_ScorerModule& moduleA) {
  if (&moduleA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(moduleA));
  attrSelectionE = moduleA.attrSelectionE;
  scalarMapE = moduleA.scalarMapE;
  scoreTagE = moduleA.scoreTagE;
  return *this;
}

const ebs_ClassId& vcl_ScorerModule::classId() const { return vcl_classIdArr[scorerIndex]; }

esm_OutStream& vcl_ScorerModule::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (ebs_isAsciiStream(outA)) {
    ebs_openBraces(outA);
    vcl_writeMember(outA, "attr selection = ", attrSelectionE);
    vcl_writeMember(outA, "scalar map =     ", scalarMapE);
    vcl_writeMember(outA, "score tag = ", scoreTagE);
    ebs_closeBraces(outA);
  } else {
    attrSelectionE.write(outA);
    scalarMapE.write(outA);
    scoreTagE.write(outA);
  }
  return outA;
}

esm_InStream& vcl_ScorerModule::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcl_ScorerModule>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    ebs_ObjectRef attrSelection = attrSelectionE;
    ebs_ObjectRef scalarMap = scalarMapE;
    ebs_String scoreTag = scoreTagE;
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA, {vcl_memberField("attr selection", attrSelection),
                vcl_memberField("scalar map", scalarMap), vcl_memberField("score tag", scoreTag)});
    } else {
      attrSelection.read(inA);
      scalarMap.read(inA);
      scoreTag.read(inA);
    }
    attrSelectionE = attrSelection;
    scalarMapE = scalarMap;
    scoreTagE = scoreTag;
    return inA;
  });
}

void vcl_ScorerModule::inProcess() const {
  const auto* selection =
      attrSelectionE.isEmpty()
          ? nullptr
          : dynamic_cast<const ebs_ObjectCollection*>(attrSelectionE.objectPtr.get());
  if (selection == nullptr) {
    throw ert_Error("%s:\nmissing or invalid attrSelectionE", inProcessSignature);
  }
  const auto* map = scalarMapE.isEmpty()
                        ? nullptr
                        : dynamic_cast<const ets_ScalarMap*>(scalarMapE.objectPtr.get());
  if (map == nullptr) throw ert_Error("%s:\nmissing or invalid scalarMapE", inProcessSignature);

  epi_CommonDCR& carrier = dcr();
  ebs_ObjectSSet attributes;
  vcl_getAllAttributes(carrier, attributes, vde_EULER_CONVENTION_0);
  for (const char* tag : oldTags) {
    if (attributes.index(tag) < 0) continue;
    throw ert_Error(
        "%s:\nDetected an old tag from module BCLjoy_100.emd, BCLanger_100.emd, "
        "BCLsurprise_100.emd or BCLsorrow_100.emd. These files have been updated to pass "
        "information correctly to CLquality_100 and its successors. Please obtain the most "
        "recent copy. If you need help with updating the model files, contact the support of "
        "the vision library. Thanks!\n",
        inProcessSignature);
  }
  const float score = map->map(vcl_attrVec(attributes, *selection));
  carrier.setConfidence(score);
  if (scoreTagE.length() > 0) vcl_setAttribute(carrier, scoreTagE, score);
}
