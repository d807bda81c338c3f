/*
 * Compares two jet arrays jet by jet and averages the similarities that reach a threshold. Both
 * sim methods first let checkCues refuse wrong cue classes, then hand the arrays to
 * meanThresholded, which does the arithmetic for the plain and the weighted relator; they differ
 * in the weights passed and the signature shown in errors. Assignment from a base reference is
 * funnelled through the ebs_Object overload into the typed one. Records hold the threshold,
 * followed by the weights in the weighted class, and read has to take them in the order write puts
 * them.
 */
#include "vision/egc/egc_thr_relators.h"

#include "vision/egc/egc_jets.h"
#include "vision/egc/egc_library.h"

namespace {

// Positions in egc_classIdArr; they must match the order of that table, or assignments, records
// and cue checks would use another class.
constexpr int32 aphHomCueArrIndex = 9;
constexpr int32 thrRelatorIndex = 27;
constexpr int32 thrWgtRelatorIndex = 28;
// Stands for version 1.00 in ASCII records.
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return egc_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Returns a borrowed pointer, or null for a cue of another class. Classes derived from the jet
// array pass too.
const egc_APhHomCueArr* jetArray(const evc_Cue& cueA) {
  return cueA.isKindOf(cid(aphHomCueArrIndex)) ? dynamic_cast<const egc_APhHomCueArr*>(&cueA)
                                               : nullptr;
}

// Σ over the jets of weight_i x the displacement similarity, thresholded;
// divided by the jet count of the first array.
float meanThresholded(const egc_APhHomCueArr& arr1A, const egc_APhHomCueArr& arr2A,
                      float thresholdA, const ebs_FloatArr* weightsA, const char* signatureA) {
  // Tested ahead of the empty case, so even two arrays without jets must agree in their
  // parameters.
  if (!(arr1A.gaborParam() == arr2A.gaborParam())) {
    throw ert_Error("%s:cue1A and cue2A have different gabor parameters", signatureA);
  }
  const int32 n = arr1A.size();
  if (n == 0) return 0.0f;
  // The first array sets the number of comparisons. Surplus jets of the second are ignored; too
  // few would make cue(i) run past its end.
  if (arr2A.size() < n) {
    throw ert_Error("%s:cue2A holds %i jets, %i expected", signatureA, arr2A.size(), n);
  }
  float sum = 0.0f;
  ets_Float2DVec d;
  for (int32 i = 0; i < n; ++i) {
    // The views of two arrays; of one array both name jet i.
    const evc_Cue& jet1 = arr1A.cue(i);
    // The estimated displacement in d is not used further; the similarity already allows for it.
    float s = jet1.disp(arr2A.cue(i), d);
    if (weightsA != nullptr && i < weightsA->size()) s *= (*weightsA)[i];
    // Runs after the weighting: a similarity of 0.3 with weight 2 gives 0.6 and passes a threshold
    // of 0.5. A value equal to the threshold stays, and a threshold of 0 still removes negative
    // values.
    if (s < thresholdA) s = 0.0f;
    sum += s;
  }
  // Divides by the jet count, not by the jets kept or the sum of weights: 0.9 and 0.3 at threshold
  // 0.5 give 0.45, and weights above 1 can lift the result above 1.
  return sum / static_cast<float>(n);
}

// Returns normally just when both cues are jet arrays, which lets sim dereference jetArray without
// a test. If both are wrong, cue1A is the one reported.
void checkCues(const evc_Cue& cue1A, const evc_Cue& cue2A, const char* prefixA) {
  if (jetArray(cue1A) == nullptr) {
    throw ert_Error(
        "float %s::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const:\ncue1A '%s' is "
        "incompatible with relator.\nPossibly caused by invalid combination of modules.",
        prefixA, cue1A.classId().name);
  }
  if (jetArray(cue2A) == nullptr) {
    throw ert_Error(
        "float %s::sim( const evc_Cue& cue2A, const evc_Cue& cue2A ) const:\ncue2A '%s' is "
        "incompatible with relator.\nPossibly caused by invalid combination of modules.",
        prefixA, cue2A.classId().name);
  }
}

}  // namespace

// ---------------------------------------------------------------- egc_DispCueArrThrRelator

ebs_Object& egc_DispCueArrThrRelator::operator=(const ebs_Object& objectA) {
  // The converted reference has this class as its type, so the typed overload below does the
  // copying and this one does not call itself.
  return *this = ebs_convertible<egc_DispCueArrThrRelator>(objectA, cid(thrRelatorIndex), true);
}

// The cast selects the ebs_Object overload; without it this operator would call itself endlessly.
evc_Relator& egc_DispCueArrThrRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

egc_DispCueArrThrRelator& egc_DispCueArrThrRelator::operator=(
    const egc_DispCueArrThrRelator& relatorA) {
  thresholdE = relatorA.thresholdE;
  return *this;
}

const ebs_ClassId& egc_DispCueArrThrRelator::classId() const { return cid(thrRelatorIndex); }

esm_OutStream& egc_DispCueArrThrRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  // Binary records hold the bare value; the label and line end belong to ASCII records.
  if (!isAscii(outA)) return outA.write(thresholdE);
  outA.write("threshold = ");
  outA.write(thresholdE);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_DispCueArrThrRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_DispCueArrThrRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    if (isAscii(inA)) inA.read("threshold =");
    return inA.read(thresholdE);
  });
}

// Asks about a class rather than an object, by the same isKindOf test that jetArray applies in
// sim.
bool egc_DispCueArrThrRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphHomCueArrIndex));
}

bool egc_DispCueArrThrRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphHomCueArrIndex));
}

float egc_DispCueArrThrRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  checkCues(cue1A, cue2A, "egc_DispCueArrThrRelator");
  // Null weights leave each similarity as it is.
  return meanThresholded(
      *jetArray(cue1A), *jetArray(cue2A), thresholdE, nullptr,
      "float egc_DispCueArrThrRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const");
}

// ---------------------------------------------------------------- egc_DispCueArrThrWgtRelator

ebs_Object& egc_DispCueArrThrWgtRelator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<egc_DispCueArrThrWgtRelator>(objectA, cid(thrWgtRelatorIndex), true);
}

evc_Relator& egc_DispCueArrThrWgtRelator::operator=(const evc_Relator& relatorA) {
  *this = static_cast<const ebs_Object&>(relatorA);
  return *this;
}

egc_DispCueArrThrWgtRelator& egc_DispCueArrThrWgtRelator::operator=(
    const egc_DispCueArrThrWgtRelator& relatorA) {
  if (&relatorA == this) return *this;
  thresholdE = relatorA.thresholdE;
  nodeWeightArrE = relatorA.nodeWeightArrE;
  return *this;
}

const ebs_ClassId& egc_DispCueArrThrWgtRelator::classId() const { return cid(thrWgtRelatorIndex); }

esm_OutStream& egc_DispCueArrThrWgtRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  if (!isAscii(outA)) {
    outA.write(thresholdE);
    nodeWeightArrE.write(outA);
    return outA;
  }
  outA.write("threshold = ");
  outA.write(thresholdE);
  outA.put('\n');
  outA.write("node weight arr = ");
  nodeWeightArrE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& egc_DispCueArrThrWgtRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egc_DispCueArrThrWgtRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, false);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("threshold =");
    inA.read(thresholdE);
    if (ascii) inA.read("node weight arr =");
    // The weights bring their own length, so the array need not have a matching size beforehand.
    nodeWeightArrE.read(inA);
    return inA;
  });
}

bool egc_DispCueArrThrWgtRelator::isCue1Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphHomCueArrIndex));
}

bool egc_DispCueArrThrWgtRelator::isCue2Compatible(const ebs_ClassId& classIdA) const {
  return classIdA.isKindOf(cid(aphHomCueArrIndex));
}

float egc_DispCueArrThrWgtRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  checkCues(cue1A, cue2A, "egc_DispCueArrThrWgtRelator");
  // The number of weights may differ from the number of jets: missing ones act as 1 and surplus
  // ones are not looked at.
  return meanThresholded(
      *jetArray(cue1A), *jetArray(cue2A), thresholdE, &nodeWeightArrE,
      "float egc_DispCueArrThrWgtRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
      "const");
}
