/*
 * Joins two templates into one twin cue and compares twins in stages, so that the second half has
 * a say only where the first leaves the outcome open. The converter runs its two modules in turn
 * on one carrier, takes the template each leaves there and puts the pair back wrapped in an id
 * cue. A twin can then score itself as the mean of its halves, while the twin relator and the
 * array relator send the first similarity through a band that rescales it piecewise linearly and
 * may mix in the second. Two further relators score one half each, which lets them act as stages
 * of the array relator, since that hands on whole cues.
 */
#include "vision/vfh/vfh_twin.h"

#include <algorithm>
#include <utility>

#include "vision/epi/epi_library.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfh/vfh_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vfs/vfs_sim_normers.h"

namespace {

// Positions in vfh_classIdArr, used through cid(); each must stay below vfh_classCount and match
// the place of its class in that table, because classId() and the record headers depend on it.
constexpr int32 twinRelatorIndex = 0x13;
constexpr int32 twinCueIndex = 0x14;
constexpr int32 twinConverterIndex = 0x15;
constexpr int32 twinArrRelatorIndex = 0x1A;
constexpr int32 twinCue1RelatorIndex = 0x1B;
constexpr int32 twinCue2RelatorIndex = 0x1C;
// These four index the class tables of other libraries, not vfh's own, and name the base class a
// reference is asked for.
constexpr int32 evcCueIndex = 0x01;
constexpr int32 evcRelatorIndex = 0x04;
constexpr int32 epiModuleIndex = 0x0F;
constexpr int32 simNormerIndex = 0x11;
// Word 1 of every exported twin. vfh_TwinRelator compares it before reading further, so arrays
// already exported under one value are refused once it changes.
constexpr uint32 twinCueClass = 0x415014;
// Shared by the writers and readers of all six classes here, so a change for one record layout
// touches the others as well.
constexpr int32 recordVersion = 100;

// The signature strings open the messages of the errors thrown below, so editing one changes the
// error text a caller sees.
constexpr const char* cueSimSignature = "float vfh_TwinCue::sim( const evc_Cue& cueA ) const";
constexpr const char* exportSignature =
    "int32 vfh_TwinCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* converterSignature = "void vfh_TwinConverter::inProcess() const";
constexpr const char* relatorSimSignature =
    "float vfh_TwinRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* relatorArrSimSignature =
    "float vfh_TwinRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, "
    "int32 arr2SizeA ) const";
constexpr const char* arrRelatorSignature =
    "void vfh_TwinArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, "
    "ebs_FloatArr& simArrA ) const";
constexpr const char* cue1RelatorSignature =
    "float vfh_TwinCue1Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* cue2RelatorSignature =
    "float vfh_TwinCue2Relator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";

const ebs_ClassId& cid(int32 indexA) { return vfh_classIdArr[indexA]; }

// Null means exactly one thing, an empty reference: the cast is to a reference, so an object of
// another class throws std::bad_cast instead of passing for a missing half.
const evc_Cue* cueOf(const ebs_ObjectRef& refA) {
  if (refA.isEmpty()) return nullptr;
  return &dynamic_cast<const evc_Cue&>(refA.object(evc_classIdArr[evcCueIndex]));
}

// As cueOf, null stands for an unset relator only. Callers choose what that means: halfSim falls
// back to the cue's own measure, the word-array comparison refuses it.
const evc_Relator* relatorOf(const ebs_ObjectRef& refA) {
  if (refA.isEmpty()) return nullptr;
  return &dynamic_cast<const evc_Relator&>(refA.object(evc_classIdArr[evcRelatorIndex]));
}

// Both cues as twin templates, else the must-be error of signatureA.
std::pair<const vfh_TwinCue*, const vfh_TwinCue*> twinPair(const evc_Cue& cue1A,
                                                           const evc_Cue& cue2A,
                                                           const char* signatureA) {
  // The pointer form of dynamic_cast gives null on a mismatch, which lets the error name the class
  // actually passed. The first cue is tested first, so with two wrong cues the message speaks of
  // cue1A.
  const auto* twin1 = dynamic_cast<const vfh_TwinCue*>(&cue1A);
  if (twin1 == nullptr) {
    throw ert_Error("%s:\ncue1A (%s) must be vfh_TwinCue", signatureA, cue1A.classId().name);
  }
  const auto* twin2 = dynamic_cast<const vfh_TwinCue*>(&cue2A);
  if (twin2 == nullptr) {
    throw ert_Error("%s:\ncue2A (%s) must be vfh_TwinCue", signatureA, cue2A.classId().name);
  }
  return {twin1, twin2};
}

// relatorA's similarity of two halves, or the first half's own without one.
float halfSim(const evc_Relator* relatorA, const evc_Cue& aA, const evc_Cue& bA) {
  // The fallback is asymmetric in form: the first half judges the second. A relator, when set,
  // replaces that measure entirely.
  return relatorA != nullptr ? relatorA->sim(aA, bA) : aA.sim(bA);
}

// An empty half still takes one word, the zero that exportArr writes in its place; the two must
// agree or the announced size would be wrong.
int32 halfSize(const evc_Cue* cueA) { return cueA != nullptr ? cueA->exportSize() : 1; }

// The band fields; the array relator pads every key to one column, the twin
// relator pads the bounds and thresholds to one and the weights to another.
void writeBand(esm_OutStream& outA, const vfh_TwinBand& bandA, bool arrRelatorA) {
  // Only the padding depends on the flag. Key names and their order are the same in both layouts,
  // which is what allows readBand to serve both relators.
  const bool a = arrRelatorA;
  vfr_writeLine(outA, a ? "ls 1 bound =       " : "ls 1 bound = ", bandA.ls1BoundE);
  vfr_writeLine(outA, a ? "us 1 bound =       " : "us 1 bound = ", bandA.us1BoundE);
  vfr_writeLine(outA, a ? "ls 2 bound =       " : "ls 2 bound = ", bandA.ls2BoundE);
  vfr_writeLine(outA, a ? "us 2 bound =       " : "us 2 bound = ", bandA.us2BoundE);
  vfr_writeLine(outA, a ? "ls 1 thr =         " : "ls 1 thr =   ", bandA.ls1ThrE);
  vfr_writeLine(outA, a ? "us 1 thr =         " : "us 1 thr =   ", bandA.us1ThrE);
  vfr_writeLine(outA, a ? "min sim =          " : "min sim =    ", bandA.minSimE);
  vfr_writeLine(outA, a ? "lth sim =          " : "lth sim =    ", bandA.lthSimE);
  vfr_writeLine(outA, a ? "uth sim =          " : "uth sim =    ", bandA.uthSimE);
  vfr_writeLine(outA, a ? "max sim =          " : "max sim =    ", bandA.maxSimE);
  vfr_writeLine(outA, a ? "wgt 1 =            " : "wgt 1 = ", bandA.wgt1E);
  vfr_writeLine(outA, a ? "wgt 2 =            " : "wgt 2 = ", bandA.wgt2E);
}

void readBand(esm_InStream& inA, vfh_TwinBand& bandA) {
  // The keys end at the equals sign, without the padding writeBand adds, and must be asked for in
  // the order they were written.
  vfr_readLine(inA, "ls 1 bound =", bandA.ls1BoundE);
  vfr_readLine(inA, "us 1 bound =", bandA.us1BoundE);
  vfr_readLine(inA, "ls 2 bound =", bandA.ls2BoundE);
  vfr_readLine(inA, "us 2 bound =", bandA.us2BoundE);
  vfr_readLine(inA, "ls 1 thr =", bandA.ls1ThrE);
  vfr_readLine(inA, "us 1 thr =", bandA.us1ThrE);
  vfr_readLine(inA, "min sim =", bandA.minSimE);
  vfr_readLine(inA, "lth sim =", bandA.lthSimE);
  vfr_readLine(inA, "uth sim =", bandA.uthSimE);
  vfr_readLine(inA, "max sim =", bandA.maxSimE);
  vfr_readLine(inA, "wgt 1 =", bandA.wgt1E);
  vfr_readLine(inA, "wgt 2 =", bandA.wgt2E);
}

// The single-relator record of the two half relators.
esm_OutStream& writeHalfRelator(esm_OutStream& outA, const ebs_ClassId& cidA,
                                const ebs_ObjectRef& relatorA) {
  // The caller passes its class id because the two half relators have the same record body and
  // differ only in this header.
  ebs_version(outA, cidA, recordVersion, true);
  vfr_writeLine(outA, "relator = ", relatorA);
  return outA;
}

esm_InStream& readHalfRelator(esm_InStream& inA, const ebs_ClassId& cidA, ebs_ObjectRef& relatorA) {
  ebs_version(inA, cidA, recordVersion, true);
  vfr_readLine(inA, "relator =", relatorA);
  return inA;
}

}  // namespace

// Three straight pieces. Take bounds 0 and 1, thresholds 0.4 and 0.6, and output levels 0, 0.3,
// 0.7 and 1. Then s1 = 0.2 gives 0 + 0.2 / 0.4 * 0.3 = 0.15, and s1 = 0.8 gives 0.7 + 0.2 / 0.4 *
// 0.3 = 0.85. A value equal to a threshold belongs to the middle piece. In the outer pieces s2A is
// ignored even if hasS2A is set.
float vfh_TwinBand::map(float s1A, bool hasS2A, float s2A) const {
  if (s1A < ls1ThrE) {
    // Clamping to the bound keeps the result from running past minSimE: with a bound of 0, s1 =
    // -0.5 maps like 0. The upper piece does the same with us1BoundE and maxSimE.
    const float s = std::max(s1A, ls1BoundE);
    return minSimE + (s - ls1BoundE) / (ls1ThrE - ls1BoundE) * (lthSimE - minSimE);
  }
  if (s1A > us1ThrE) {
    const float s = std::min(s1A, us1BoundE);
    return uthSimE + (s - us1ThrE) / (us1BoundE - us1ThrE) * (maxSimE - uthSimE);
  }
  if (hasS2A) {
    // lo and hi are the weighted sums at the lower and upper ends of both ranges, so after the
    // clamp the result stays between lthSimE and uthSimE. With the numbers above, second bounds 0
    // and 1 and weights of 0.5, lo is 0.2 and hi 0.8; s1 = 0.5 and s2 = 0.8 sum to 0.65, giving
    // 0.3 + 0.45 / 0.6 * 0.4 = 0.6.
    const float lo = wgt1E * ls1ThrE + wgt2E * ls2BoundE;
    const float hi = wgt1E * us1ThrE + wgt2E * us2BoundE;
    const float s = std::max(std::min(wgt1E * s1A + wgt2E * s2A, hi), lo);
    return lthSimE + (s - lo) / (hi - lo) * (uthSimE - lthSimE);
  }
  // Without a second similarity the middle piece joins the outer two at the thresholds: s1 = 0.5
  // in the same example lands halfway, at 0.5.
  return lthSimE + (s1A - ls1ThrE) / (us1ThrE - ls1ThrE) * (uthSimE - lthSimE);
}

// ---- vfh_TwinCue

vfh_TwinCue& vfh_TwinCue::operator=(const vfh_TwinCue& cueA) {
  if (this == &cueA) return *this;
  cue1RefE = cueA.cue1RefE;
  cue2RefE = cueA.cue2RefE;
  return *this;
}

const ebs_ClassId& vfh_TwinCue::classId() const { return cid(twinCueIndex); }

esm_OutStream& vfh_TwinCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "cue 1 ref = ", cue1RefE);
  vfr_writeLine(outA, "cue 2 ref = ", cue2RefE);
  return outA;
}

esm_InStream& vfh_TwinCue::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh cue, so that a refused record leaves this one as it was.
  vfh_TwinCue read;
  vfr_readLine(inA, "cue 1 ref =", read.cue1RefE);
  vfr_readLine(inA, "cue 2 ref =", read.cue2RefE);
  *this = read;
  return inA;
}

const evc_Cue* vfh_TwinCue::cue1() const { return cueOf(cue1RefE); }
const evc_Cue* vfh_TwinCue::cue2() const { return cueOf(cue2RefE); }

// Counted in 32-bit words: the size word, the class word and the checksum, plus the halves. A twin
// with both halves empty takes 3 + 1 + 1 = 5 words.
int32 vfh_TwinCue::exportSize() const { return 3 + halfSize(cue1()) + halfSize(cue2()); }

// The layout is size in bytes, class, first half, second half, checksum. A first half of 10 words
// with an empty second makes 14 words: word 0 holds 56, the half fills words 2 to 11, word 12 is
// zero and word 13 the checksum.
int32 vfh_TwinCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 size = exportSize();
  // Tested before the first write, so an array that is too short is left untouched.
  if (arrSizeA < size) throw ert_Error("%s:\narrSizeA < exportArrSize()", exportSignature);
  arrA[0] = static_cast<uint32>(size) * 4;
  arrA[1] = twinCueClass;
  int32 pos = 2;
  for (const evc_Cue* half : {cue1(), cue2()}) {
    if (half == nullptr) {
      arrA[pos++] = 0;
    } else {
      // Each half receives the space that remains before the checksum.
      pos += half->exportArr(arrA + pos, size - 1 - pos);
    }
  }
  // The checksum is the complement of the sum of all words before it, the two header words
  // included, so adding up the whole array, checksum and all, gives 0xFFFFFFFF. Unsigned addition
  // wraps by definition, so large words do no harm.
  uint32 sum = 0;
  for (int32 i = 0; i < pos; ++i) sum += arrA[i];
  arrA[pos] = ~sum;
  // pos advanced by what each half reported, so this is the number of words in use, not the
  // capacity passed in.
  return pos + 1;
}

float vfh_TwinCue::sim(const evc_Cue& cueA) const {
  const auto* other = dynamic_cast<const vfh_TwinCue*>(&cueA);
  if (other == nullptr) {
    throw ert_Error("%s:\ncueA (%s) must be %s", cueSimSignature, cueA.classId().name,
                    "vfh_TwinCue");
  }
  const evc_Cue* a1 = cue1();
  const evc_Cue* b1 = other->cue1();
  // The first half is mandatory on both sides; only the second may be missing.
  if (a1 == nullptr || b1 == nullptr) {
    throw ert_Error("%s:\ncue1 of either vfh_TwinCue is empty", cueSimSignature);
  }
  const evc_Cue* a2 = cue2();
  // This cue decides whether second halves count: without one of its own the first similarity is
  // the result, whatever cueA holds. If it has one, cueA must have one too.
  if (a2 == nullptr) return a1->sim(*b1);
  const evc_Cue* b2 = other->cue2();
  if (b2 == nullptr) {
    throw ert_Error("%s:\ncue2 of cueA is empty", cueSimSignature);
  }
  // Both halves weigh the same here, so 0.6 and 0.8 give 0.7; the band and its weights belong to
  // the relators.
  return (a1->sim(*b1) + a2->sim(*b2)) * 0.5f;
}

// ---- vfh_TwinConverter

vfh_TwinConverter& vfh_TwinConverter::operator=(const vfh_TwinConverter& converterA) {
  if (this == &converterA) return *this;
  // The base class carries state of its own, so it has to be assigned explicitly; the member
  // copies below do not cover it.
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  cnv1RefE = converterA.cnv1RefE;
  cnv2RefE = converterA.cnv2RefE;
  return *this;
}

const ebs_ClassId& vfh_TwinConverter::classId() const { return cid(twinConverterIndex); }

esm_OutStream& vfh_TwinConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "cnv 1 ref = ", cnv1RefE);
  vfr_writeLine(outA, "cnv 2 ref = ", cnv2RefE);
  return outA;
}

esm_InStream& vfh_TwinConverter::read(esm_InStream& inA) {
  // The fields are read straight into this object, the base part included, so keeping the old
  // state after a refused record rests on this wrapper, not on a fresh object as in
  // vfh_TwinCue::read.
  return ebs_readKeepingOnFailure<vfh_TwinConverter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vfr_readLine(inA, "cnv 1 ref =", cnv1RefE);
    vfr_readLine(inA, "cnv 2 ref =", cnv2RefE);
    return inA;
  });
}

namespace {

// Runs moduleA on carrierA; the template it left there, or null.
ebs_ObjectPtr converted(const ebs_ObjectRef& moduleA, epi_CommonDCR& carrierA) {
  const auto& module =
      dynamic_cast<const epi_Module&>(moduleA.object(epi_classIdArr[epiModuleIndex]));
  // The module is fed from the carrier and then writes its result back to the same carrier, so in
  // must come before out.
  module.in(carrierA);
  module.out(carrierA);
  if (!carrierA.contains(epi_MAIN_VISUAL_CUE)) return ebs_ObjectPtr();
  const ebs_Object& entry = carrierA.object(epi_MAIN_VISUAL_CUE);
  const auto* idCue = dynamic_cast<const evc_IdCue*>(&entry);
  // A template inside an id cue is taken out of it, so a twin holds bare cues and the id is
  // attached once, around the twin. The clone detaches the result from the carrier entry, which
  // the next module may replace.
  return idCue != nullptr ? idCue->cue().clone() : entry.clone();
}

}  // namespace

void vfh_TwinConverter::inProcess() const {
  // Both references are checked before either module runs, so a half-configured converter leaves
  // the carrier as it found it.
  if (cnv1RefE.isEmpty() || cnv2RefE.isEmpty()) {
    throw ert_Error("%s:\nboth converter references must be set", converterSignature);
  }
  epi_CommonDCR& carrier = dcr();
  evc_IdCue idCue;
  // Taken before the two modules work on the carrier, so the twin carries the id the image had on
  // entry.
  idCue.idE = carrier.imageID();
  vfh_TwinCue twin;
  const ebs_ObjectPtr first = converted(cnv1RefE, carrier);
  if (!first) {
    // Without a first template there is no twin, since every comparison needs that half. The entry
    // is removed and the second module is not run.
    carrier.objectSet().remove(static_cast<int32>(epi_MAIN_VISUAL_CUE));
    return;
  }
  twin.cue1RefE.objectPtr = first;
  // May be null: the twin is still stored, with an empty second half, and the relators then judge
  // it by the first alone.
  twin.cue2RefE.objectPtr = converted(cnv2RefE, carrier);
  idCue.cueCollectionRefE = twin;
  carrier.put(epi_MAIN_VISUAL_CUE, idCue);
}

// ---- vfh_TwinRelator

vfh_TwinRelator& vfh_TwinRelator::operator=(const vfh_TwinRelator& relatorA) {
  if (this == &relatorA) return *this;
  rel1RefE = relatorA.rel1RefE;
  rel2RefE = relatorA.rel2RefE;
  bandE = relatorA.bandE;
  return *this;
}

const ebs_ClassId& vfh_TwinRelator::classId() const { return cid(twinRelatorIndex); }

esm_OutStream& vfh_TwinRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "rel 1 ref =  ", rel1RefE);
  vfr_writeLine(outA, "rel 2 ref =  ", rel2RefE);
  writeBand(outA, bandE, false);
  return outA;
}

esm_InStream& vfh_TwinRelator::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a fresh relator, so that a refused record leaves this one as it was.
  vfh_TwinRelator read;
  vfr_readLine(inA, "rel 1 ref =", read.rel1RefE);
  vfr_readLine(inA, "rel 2 ref =", read.rel2RefE);
  readBand(inA, read.bandE);
  *this = read;
  return inA;
}

// Both twins need a first half. The second halves are compared only for an uncertain first
// similarity, and if either is missing the band maps the first one alone, where vfh_TwinCue::sim
// might throw.
float vfh_TwinRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const auto [twin1, twin2] = twinPair(cue1A, cue2A, relatorSimSignature);
  const evc_Cue* a1 = twin1->cue1();
  const evc_Cue* b1 = twin2->cue1();
  if (a1 == nullptr || b1 == nullptr) {
    throw ert_Error("%s:\ncue1 of either vfh_TwinCue is empty", relatorSimSignature);
  }
  const float s1 = halfSim(relatorOf(rel1RefE), *a1, *b1);
  if (bandE.uncertain(s1)) {
    const evc_Cue* a2 = twin1->cue2();
    const evc_Cue* b2 = twin2->cue2();
    if (a2 != nullptr && b2 != nullptr) {
      return bandE.map(s1, true, halfSim(relatorOf(rel2RefE), *a2, *b2));
    }
  }
  return bandE.map(s1, false, 0.0f);
}

// Scores two exported twins without rebuilding the cues. Words carry no cue object that could
// supply its own measure, so, unlike the overload above, this one requires both relators.
float vfh_TwinRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                           int32 arr2SizeA) const {
  // Word 2 is read below, so a pair needs three words each.
  if (arr1SizeA < 3 || arr2SizeA < 3) {
    throw ert_Error("%s:\ninconsistent cue data", relatorArrSimSignature);
  }
  if (arr1A[1] != twinCueClass) {
    throw ert_Error("%s:\ncues have incorrect class id", relatorArrSimSignature);
  }
  if (arr1A[1] != arr2A[1]) {
    throw ert_Error("%s:\ncues have different class ids", relatorArrSimSignature);
  }
  // Word 2 is the first word of the first half: its size in bytes, or the zero that marks an empty
  // half.
  if (arr1A[2] == 0 || arr2A[2] == 0) {
    throw ert_Error("%s:\ncue1 of either twin cue is empty", relatorArrSimSignature);
  }
  const evc_Relator* rel1 = relatorOf(rel1RefE);
  if (rel1 == nullptr) throw ert_Error("%s:\nno relator 1 assigned", relatorArrSimSignature);
  const evc_Relator* rel2 = relatorOf(rel2RefE);
  // Checked before any scoring, so a missing second relator shows up on the first call and not
  // only when a pair happens to be uncertain.
  if (rel2 == nullptr) throw ert_Error("%s:\nno relator 2 assigned", relatorArrSimSignature);

  // The lengths passed run to the end of the whole array, second half and checksum included, so
  // they are an upper limit and not the exact size of the half.
  const float s1 = rel1->sim(arr1A + 2, arr1SizeA - 2, arr2A + 2, arr2SizeA - 2);
  if (!bandE.uncertain(s1)) return bandE.map(s1, false, 0.0f);

  // The second half follows the first, whose word 0 is its size in bytes;
  // an offset at or past the array's end is refused before it is read.
  const int64 offset1 = 2 + static_cast<int64>(arr1A[2] / 4);
  // Bytes become words: a first half of 40 bytes is 10 words long, so the second half starts at
  // word 2 + 10 = 12.
  const int64 offset2 = 2 + static_cast<int64>(arr2A[2] / 4);
  if (offset1 >= arr1SizeA || offset2 >= arr2SizeA) {
    throw ert_Error("%s:\ninconsistent cue data", relatorArrSimSignature);
  }
  const uint32* half1 = arr1A + offset1;
  const uint32* half2 = arr2A + offset2;
  // A zero in place of either second half means there is nothing to compare, so the first
  // similarity decides as it does for cue objects.
  if (half1[0] == 0 || half2[0] == 0) return bandE.map(s1, false, 0.0f);
  const float s2 = rel2->sim(half1, arr1SizeA - static_cast<int32>(offset1), half2,
                             arr2SizeA - static_cast<int32>(offset2));
  return bandE.map(s1, true, s2);
}

// ---- vfh_TwinArrRelator

vfh_TwinArrRelator& vfh_TwinArrRelator::operator=(const vfh_TwinArrRelator& relatorA) {
  if (this == &relatorA) return *this;
  rel1RefE = relatorA.rel1RefE;
  simNormer1RefE = relatorA.simNormer1RefE;
  rel2RefE = relatorA.rel2RefE;
  simNormer2RefE = relatorA.simNormer2RefE;
  bandE = relatorA.bandE;
  return *this;
}

const ebs_ClassId& vfh_TwinArrRelator::classId() const { return cid(twinArrRelatorIndex); }

esm_OutStream& vfh_TwinArrRelator::write(esm_OutStream& outA) const {
  evc_ArrRelator::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_writeLine(outA, "rel 1 ref =        ", rel1RefE);
  vfr_writeLine(outA, "sim normer 1 ref = ", simNormer1RefE);
  vfr_writeLine(outA, "rel 2 ref =        ", rel2RefE);
  vfr_writeLine(outA, "sim normer 2 ref = ", simNormer2RefE);
  writeBand(outA, bandE, true);
  return outA;
}

esm_InStream& vfh_TwinArrRelator::read(esm_InStream& inA) {
  // The wrapper is needed besides the fresh relator: evc_ArrRelator::read works on this object
  // directly, and operator= copies only the five members declared by this class, not the base
  // part.
  return ebs_readKeepingOnFailure<vfh_TwinArrRelator>(*this, [&]() -> esm_InStream& {
    evc_ArrRelator::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Read into a fresh relator, so that a refused record leaves this one as it was.
    vfh_TwinArrRelator read;
    vfr_readLine(inA, "rel 1 ref =", read.rel1RefE);
    vfr_readLine(inA, "sim normer 1 ref =", read.simNormer1RefE);
    vfr_readLine(inA, "rel 2 ref =", read.rel2RefE);
    vfr_readLine(inA, "sim normer 2 ref =", read.simNormer2RefE);
    readBand(inA, read.bandE);
    *this = read;
    return inA;
  });
}

namespace {

const evc_Cue& elementCue(const ebs_ObjectCollection& cueArrA, int32 indexA) {
  // The index and class go into the message, because one foreign element stops the comparison of
  // the whole collection.
  const ebs_Object& element = cueArrA.elementObject(indexA);
  const auto* cue = dynamic_cast<const evc_Cue*>(&element);
  if (cue == nullptr) {
    throw ert_Error("%s:\nelement %i of cueArrA (%s) is not a cue", arrRelatorSignature, indexA,
                    element.classId().name);
  }
  return *cue;
}

void normalized(const ebs_ObjectRef& normerA, ebs_FloatArr& simArrA) {
  // An unset normer leaves the similarities as they are; a set one changes the array in place.
  if (normerA.isEmpty()) return;
  dynamic_cast<const vfs_SimNormer&>(normerA.object(vfs_classIdArr[simNormerIndex]))
      .normalize(simArrA);
}

}  // namespace

// Runs in a fixed order: first similarities, first normer, band with second similarities, second
// normer. The thresholds of the band therefore apply to normalized values and have to be chosen
// for that scale.
void vfh_TwinArrRelator::sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                             ebs_FloatArr& simArrA) const {
  const int32 n = cueArrA.size();
  ebs_FloatArr sims;
  sims.size(n);
  // The raw pointer is taken because two unrelated classes are accepted here. An empty reference
  // gives null, fails both casts and ends in the same error as a wrong class.
  const ebs_Object* rel1 = rel1RefE.isEmpty() ? nullptr : rel1RefE.objectPtr.get();
  if (const auto* relator = dynamic_cast<const evc_Relator*>(rel1)) {
    for (int32 i = 0; i < n; ++i) sims[i] = relator->sim(cueA, elementCue(cueArrA, i));
  } else if (const auto* arrRelator = dynamic_cast<const evc_ArrRelator*>(rel1)) {
    arrRelator->sim(cueA, cueArrA, sims);
    // The relator fills the array itself and could resize it, while the loop below reads one entry
    // per cue.
    if (sims.size() != n) {
      throw ert_Error("%s:\n: rel1RefE gave %i similarities for %i cues", arrRelatorSignature,
                      sims.size(), n);
    }
  } else {
    throw ert_Error("%s:\n: rel1RefE must either be evc_Relator or evc_ArrRelator",
                    arrRelatorSignature);
  }
  normalized(simNormer1RefE, sims);
  const ebs_Object* rel2Object = rel2RefE.isEmpty() ? nullptr : rel2RefE.objectPtr.get();
  const auto* rel2 = dynamic_cast<const evc_Relator*>(rel2Object);
  if (rel2 == nullptr) throw ert_Error("%s:\n: rel2RefE must be evc_Relator", arrRelatorSignature);
  // The second relator runs only for cues the band calls uncertain, which spares the work for the
  // rest. It receives whole cues and must pick the second half itself, as vfh_TwinCue2Relator
  // does; the -1 that one returns for a missing half makes the band use s1 alone.
  for (int32 i = 0; i < n; ++i) {
    const float s1 = sims[i];
    // A negative second similarity, such as a missing second half's, is none.
    float s2 = -1.0f;
    if (bandE.uncertain(s1)) s2 = rel2->sim(cueA, elementCue(cueArrA, i));
    sims[i] = bandE.map(s1, s2 >= 0.0f, s2);
  }
  normalized(simNormer2RefE, sims);
  // The caller's array changes only once every step has succeeded.
  simArrA = sims;
}

// ---- vfh_TwinCue1Relator

vfh_TwinCue1Relator& vfh_TwinCue1Relator::operator=(const vfh_TwinCue1Relator& relatorA) {
  if (this != &relatorA) relatorE = relatorA.relatorE;
  return *this;
}

const ebs_ClassId& vfh_TwinCue1Relator::classId() const { return cid(twinCue1RelatorIndex); }

esm_OutStream& vfh_TwinCue1Relator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeHalfRelator(outA, classId(), relatorE);
}

esm_InStream& vfh_TwinCue1Relator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_TwinCue1Relator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return readHalfRelator(inA, classId(), relatorE);
  });
}

float vfh_TwinCue1Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const auto [twin1, twin2] = twinPair(cue1A, cue2A, cue1RelatorSignature);
  const evc_Cue* a1 = twin1->cue1();
  const evc_Cue* b1 = twin2->cue1();
  if (a1 == nullptr || b1 == nullptr) {
    throw ert_Error("%s:\ncue1 of either vfh_TwinCue is empty", cue1RelatorSignature);
  }
  // With no relator set, the first halves are scored by the cue's own measure.
  return halfSim(relatorOf(relatorE), *a1, *b1);
}

// ---- vfh_TwinCue2Relator

vfh_TwinCue2Relator& vfh_TwinCue2Relator::operator=(const vfh_TwinCue2Relator& relatorA) {
  if (this != &relatorA) relatorE = relatorA.relatorE;
  return *this;
}

const ebs_ClassId& vfh_TwinCue2Relator::classId() const { return cid(twinCue2RelatorIndex); }

esm_OutStream& vfh_TwinCue2Relator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeHalfRelator(outA, classId(), relatorE);
}

esm_InStream& vfh_TwinCue2Relator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfh_TwinCue2Relator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return readHalfRelator(inA, classId(), relatorE);
  });
}

float vfh_TwinCue2Relator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const auto [twin1, twin2] = twinPair(cue1A, cue2A, cue2RelatorSignature);
  const evc_Cue* a2 = twin1->cue2();
  const evc_Cue* b2 = twin2->cue2();
  // A missing second half is an ordinary case and not an error, unlike a missing first one. The
  // negative value is what vfh_TwinArrRelator takes as no second similarity, so it must stay below
  // zero.
  if (a2 == nullptr || b2 == nullptr) return -1.0f;
  return halfSim(relatorOf(relatorE), *a2, *b2);
}
