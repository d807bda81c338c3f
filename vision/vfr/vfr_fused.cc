#include "vision/vfr/vfr_fused.h"

#include <algorithm>
#include <vector>

#include "vision/ert/ert_error.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_small_cues.h"
#include "vision/vfr/vfr_converter.h"
#include "vision/vfr/vfr_enums.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 converterIndex = 0x1D;
constexpr int32 cueIndex = 0x1E;
constexpr int32 relatorIndex = 0x1F;
constexpr int32 scalarMapIndex = 0x2D;  // of the maths library's table
constexpr int32 converterVersion = 100;
constexpr int32 cueVersion = 100;
constexpr int32 relatorVersion = 103;
constexpr int32 headerWords = 5;

constexpr const char* inProcessSignature = "void vfr_FusedConverter::inProcess() const";
constexpr const char* cueSimSignature = "float vfr_FusedCue::sim( const evc_Cue& cueA ) const";
constexpr const char* exportSignature =
    "int32 vfr_FusedCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* simSignature =
    "float vfr_FusedRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* vecSignature =
    "float vfr_FusedRelator::vec( const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& "
    "vecA ) const";
constexpr const char* arrSimSignature =
    "virtual float vfr_FusedRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* "
    "arr2A, int32 arr2SizeA ) const";
constexpr const char* readSignature = "esm_InStream& vfr_FusedRelator::read( esm_InStream& inA )";

const ebs_ClassId& fusedCueCid() { return vfr_classIdArr[cueIndex]; }

const ebs_ClassId& moduleCid() {
  static const epi_Module module;
  return module.classId();
}

const ebs_ClassId& idCueCid() {
  static const evc_IdCue cue;
  return cue.classId();
}

const vfr_FusedCue* asFused(const evc_Cue& cueA) {
  return cueA.isKindOf(fusedCueCid()) ? dynamic_cast<const vfr_FusedCue*>(&cueA) : nullptr;
}

// The two cues as fused cues; others throw with signatureA.
std::pair<const vfr_FusedCue*, const vfr_FusedCue*> fusedPair(const evc_Cue& cue1A,
                                                              const evc_Cue& cue2A,
                                                              const char* signatureA) {
  const vfr_FusedCue* fused1 = asFused(cue1A);
  const vfr_FusedCue* fused2 = asFused(cue2A);
  if (fused1 == nullptr || fused2 == nullptr) {
    throw ert_Error("%s:\nCannot compare %s with %s", signatureA, cue1A.classId().name,
                    cue2A.classId().name);
  }
  return {fused1, fused2};
}

uint32 wordSum(const uint32* arrA, int32 countA) {
  uint32 sum = 0;
  for (int32 i = 0; i < countA; ++i) sum += arrA[i];
  return sum;
}

// Joins the member similarities: the weighted mean of the non-negative ones.
class WeightedMean {
 public:
  void add(float weightA, float simA) {
    // Only similarities of at least 0 count; NaN is no similarity either.
    if (!(simA >= 0.0f)) return;
    numeratorE += weightA * simA;
    denominatorE += weightA;
  }
  float value() const { return denominatorE > 0.0f ? numeratorE / denominatorE : 0.0f; }

 private:
  float numeratorE = 0.0f;
  float denominatorE = 0.0f;
};

}  // namespace

// ---------------------------------------------------------------- vfr_FusedConverter

vfr_FusedConverter& vfr_FusedConverter::operator=(const vfr_FusedConverter& converterA) {
  if (&converterA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(converterA));
  converterListE = converterA.converterListE;
  return *this;
}

const ebs_ClassId& vfr_FusedConverter::classId() const { return vfr_classIdArr[converterIndex]; }

esm_OutStream& vfr_FusedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), converterVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "converter list = ", converterListE);
  return outA;
}

esm_InStream& vfr_FusedConverter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_FusedConverter>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), converterVersion, true);
    vfr_readLine(inA, "converter list =", converterListE);
    return inA;
  });
}

void vfr_FusedConverter::inProcess() const {
  epi_CommonDCR& carrier = dcr();
  evc_IdCue fusedIdCue;
  fusedIdCue.idE = carrier.imageID();
  vfr_FusedCue fused;
  const int32 n = converterListE.size();
  fused.cueArrE.size(n);
  for (int32 i = 0; i < n; ++i) {
    const ebs_Object& element = converterListE.elementObject(i);
    const auto* converter =
        element.isKindOf(moduleCid()) ? dynamic_cast<const epi_Module*>(&element) : nullptr;
    if (converter == nullptr) {
      throw ert_Error("%s:\nconverter %i is a '%s', not a module", inProcessSignature, i,
                      element.classId().name);
    }
    converter->in(carrier);
    carrier = converter->out();
    const ebs_Object& left = carrier.object(epi_MAIN_VISUAL_CUE);
    if (left.isKindOf(idCueCid())) {
      fused.cueArrE[i] = dynamic_cast<const evc_IdCue&>(left).cue();
    } else {
      fused.cueArrE[i] = left;
    }
  }
  fusedIdCue.cueCollectionRefE = fused;
  carrier.put(epi_MAIN_VISUAL_CUE, fusedIdCue);
}

// ---------------------------------------------------------------- vfr_FusedCue

vfr_FusedCue& vfr_FusedCue::operator=(const vfr_FusedCue& cueA) {
  if (&cueA == this) return *this;
  cueArrE = cueA.cueArrE;
  return *this;
}

const ebs_ClassId& vfr_FusedCue::classId() const { return fusedCueCid(); }

esm_OutStream& vfr_FusedCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), cueVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "cue arr = ", cueArrE);
  return outA;
}

esm_InStream& vfr_FusedCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_FusedCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), cueVersion, true);
    vfr_readLine(inA, "cue arr =", cueArrE);
    return inA;
  });
}

const evc_Cue& vfr_FusedCue::cue(int32 indexA) const {
  const auto* member = cueArrE[indexA].isEmpty()
                           ? nullptr
                           : dynamic_cast<const evc_Cue*>(&*cueArrE[indexA].objectPtr);
  if (member == nullptr) {
    throw ert_Error("const evc_Cue& vfr_FusedCue::cue( int32 indexA ) const:\nmember %i is no cue",
                    indexA);
  }
  return *member;
}

int32 vfr_FusedCue::exportSize() const {
  int32 words = headerWords;
  for (int32 i = 0; i < size(); ++i) words += cue(i).exportSize();
  return words;
}

int32 vfr_FusedCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 words = exportSize();
  if (arrSizeA < words) {
    throw ert_Error(
        "%s:\ninsufficient external cue-memory allocated\n%i bytes required\n%i bytes "
        "allocated\n",
        exportSignature, 4 * words, 4 * arrSizeA);
  }
  std::fill(arrA, arrA + words, 0u);
  arrA[0] = static_cast<uint32>(4 * words);
  arrA[1] = classId().number;
  arrA[2] = 0;
  arrA[3] = static_cast<uint32>(size());
  int32 position = headerWords;
  for (int32 i = 0; i < size(); ++i) {
    position += cue(i).exportArr(arrA + position, words - position);
  }
  arrA[4] = 0xFFFFFFFFu - wordSum(arrA, words);
  return words;
}

float vfr_FusedCue::sim(const evc_Cue& cueA) const {
  const vfr_FusedCue* other = asFused(cueA);
  if (other == nullptr) {
    throw ert_Error("%s:\n cueA (%s) is not %s", cueSimSignature, cueA.classId().name,
                    classId().name);
  }
  const int32 n = std::min(size(), other->size());
  if (n == 0) return 0.0f;
  float sum = 0.0f;
  for (int32 i = 0; i < n; ++i) sum += cue(i).sim(other->cue(i));
  return sum / static_cast<float>(n);
}

// ---------------------------------------------------------------- vfr_FusedRelator

vfr_FusedRelator& vfr_FusedRelator::operator=(const vfr_FusedRelator& relatorA) {
  if (&relatorA == this) return *this;
  relatorArrE = relatorA.relatorArrE;
  weightArrE = relatorA.weightArrE;
  sclMapE = relatorA.sclMapE;
  return *this;
}

const ebs_ClassId& vfr_FusedRelator::classId() const { return vfr_classIdArr[relatorIndex]; }

esm_OutStream& vfr_FusedRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), relatorVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "relator arr = ", relatorArrE);
  vfr_writeLine(outA, "weight arr = ", weightArrE);
  vfr_writeLine(outA, "scl map = ", sclMapE);
  return outA;
}

esm_InStream& vfr_FusedRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_FusedRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), relatorVersion, true);
    vfr_readLine(inA, "relator arr =", relatorArrE);
    vfr_readLine(inA, "weight arr =", weightArrE);
    if (version >= 101) vfr_readLine(inA, "scl map =", sclMapE);
    if (version == 102) {
      // Thresholds and clustering settings of a retired design: read, then
      // dropped.
      float threshold = 0.0f;
      int32 cap = 0;
      vfr_SimNorm norm = vfr_SIM_NORM_MAX;
      vfr_readLine(inA, "sim thr =", threshold);
      vfr_readLine(inA, "max sim thr =", threshold);
      vfr_readLine(inA, "fuse thr =", threshold);
      vfr_readLine(inA, "create clusters pairs cap =", cap);
      vfr_readLine(inA, "assign clusters pairs cap =", cap);
      vfr_readLine(inA, "compare clusters pairs cap =", cap);
      vfr_readKey(inA, "compare clusters norm =");
      inA >> norm;
      vfr_readKey(inA, "compare to cluster norm =");
      inA >> norm;
    }
    if (relatorArrE.size() != weightArrE.size()) {
      throw ert_Error("%s:\n%i relators but %i weights", readSignature, relatorArrE.size(),
                      weightArrE.size());
    }
    return inA;
  });
}

void vfr_FusedRelator::free() {
  relatorArrE.free();
  weightArrE.size(0);
}

const evc_Relator& vfr_FusedRelator::relator(int32 indexA, const char* signatureA) const {
  const ebs_ObjectRef& ref = relatorArrE[indexA];
  const auto* held = ref.isEmpty() ? nullptr : dynamic_cast<const evc_Relator*>(&*ref.objectPtr);
  if (held == nullptr) throw ert_Error("%s:\nrelator %i is no relator", signatureA, indexA);
  return *held;
}

float vfr_FusedRelator::mapped() const {
  return dynamic_cast<const ets_ScalarMap&>(sclMapE.object(ets_cid(scalarMapIndex))).map(workVecE);
}

void vfr_FusedRelator::vec(const evc_Cue& cue1A, const evc_Cue& cue2A, ets_FloatVec& vecA) const {
  const auto [fused1, fused2] = fusedPair(cue1A, cue2A, vecSignature);
  const int32 n = std::min({relatorArrE.size(), weightArrE.size(), fused1->size(), fused2->size()});
  vecA.size(n);
  for (int32 i = 0; i < n; ++i) {
    vecA[i] = weightArrE[i] * relator(i, vecSignature).sim(fused1->cue(i), fused2->cue(i));
  }
}

float vfr_FusedRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (!sclMapE.isEmpty()) {
    vec(cue1A, cue2A, workVecE);
    return mapped();
  }
  const auto [fused1, fused2] = fusedPair(cue1A, cue2A, simSignature);
  const int32 n = std::min({relatorArrE.size(), weightArrE.size(), fused1->size(), fused2->size()});
  WeightedMean mean;
  for (int32 i = 0; i < n; ++i) {
    mean.add(weightArrE[i], relator(i, simSignature).sim(fused1->cue(i), fused2->cue(i)));
  }
  return mean.value();
}

float vfr_FusedRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
                            int32 arr2SizeA) const {
  if (arr1A == nullptr || arr2A == nullptr || arr1SizeA < headerWords || arr2SizeA < headerWords) {
    throw ert_Error("%s:\nIncorrect cue formet", arrSimSignature);
  }
  const uint32 words1 = arr1A[0] / 4;
  const uint32 words2 = arr2A[0] / 4;
  if (static_cast<uint32>(arr1SizeA) < words1 || static_cast<uint32>(arr2SizeA) < words2) {
    throw ert_Error("%s:\nCorrupt cue data", arrSimSignature);
  }
  if (arr1A[1] != fusedCueCid().number || arr2A[1] != arr1A[1]) {
    throw ert_Error("%s:\nCue relates to different object", arrSimSignature);
  }
  if (arr1A[3] != arr2A[3]) throw ert_Error("%s:\nNumber of fused cues differ", arrSimSignature);
  if (arr1A[3] != static_cast<uint32>(weightArrE.size())) {
    throw ert_Error("%s:\nImproper amount of weights", arrSimSignature);
  }
  const int32 n = weightArrE.size();
  if (relatorArrE.size() < n) {
    throw ert_Error("%s:\nImproper amount of relators", arrSimSignature);
  }

  // Every member must lie inside both the words given and the array's own
  // size, and take at least one word, before its words are handed on.
  const uint32 limit1 = std::min(static_cast<uint32>(arr1SizeA), words1);
  const uint32 limit2 = std::min(static_cast<uint32>(arr2SizeA), words2);
  uint32 position1 = headerWords;
  uint32 position2 = headerWords;
  const auto memberWords = [](const uint32* arrA, uint32 positionA, uint32 limitA) {
    if (positionA >= limitA) return 0u;
    const uint32 words = arrA[positionA] / 4;
    return words <= limitA - positionA ? words : 0u;
  };
  workVecE.size(n);
  WeightedMean mean;
  for (int32 i = 0; i < n; ++i) {
    const uint32 member1 = memberWords(arr1A, position1, limit1);
    const uint32 member2 = memberWords(arr2A, position2, limit2);
    if (member1 == 0 || member2 == 0) throw ert_Error("%s:\nCorrupt cue data", arrSimSignature);
    const float s = relator(i, arrSimSignature)
                        .sim(arr1A + position1, static_cast<int32>(member1), arr2A + position2,
                             static_cast<int32>(member2));
    workVecE[i] = weightArrE[i] * s;
    mean.add(weightArrE[i], s);
    position1 += member1;
    position2 += member2;
  }
  return sclMapE.isEmpty() ? mean.value() : mapped();
}
