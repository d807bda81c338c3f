#include "vision/vfr/vfr_group.h"

#include <cfloat>
#include <cmath>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ert/ert_error.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"

namespace {

constexpr int32 groupCueIndex = 0x17;
constexpr int32 groupRelatorIndex = 0x18;
constexpr int32 cueVersion = 100;
constexpr int32 relatorVersion = 101;

constexpr const char* relatorSimSignature =
    "float vfr_GroupRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";

const vfr_GroupCue* asGroup(const evc_Cue& cueA) {
  if (!cueA.isKindOf(vfr_classIdArr[groupCueIndex])) return nullptr;
  return dynamic_cast<const vfr_GroupCue*>(&cueA);
}

// Folds the values simA(0) .. simA(nA - 1) by typeA.
template <class Sim>
float fold(vfr_GroupSimType typeA, bool negSimHandlingA, int32 nA, const Sim& simA) {
  if (negSimHandlingA && (typeA == vfr_GS_RMS || typeA == vfr_GS_RMC || typeA == vfr_GS_MED)) {
    throw ert_Error("%s:\n neg sim handling not implemented for %s", relatorSimSignature,
                    vfr_name(typeA));
  }
  switch (typeA) {
    case vfr_GS_AVG: {
      float sum = 0.0f;
      if (negSimHandlingA) {
        int32 count = 0;
        for (int32 i = 0; i < nA; ++i) {
          const float s = simA(i);
          if (s >= 0.0f) {
            sum += s;
            ++count;
          }
        }
        return count == 0 ? -1.0f : sum / static_cast<float>(count);
      }
      for (int32 i = 0; i < nA; ++i) sum += simA(i);
      return sum <= 0.0f ? 0.0f : sum / static_cast<float>(nA);
    }
    case vfr_GS_RMS: {
      float sum = 0.0f;
      for (int32 i = 0; i < nA; ++i) {
        const float s = simA(i);
        sum += s * s;
      }
      if (sum <= 0.0f) return 0.0f;
      return static_cast<float>(std::sqrt(static_cast<double>(sum) / nA));
    }
    case vfr_GS_RMC: {
      float sum = 0.0f;
      for (int32 i = 0; i < nA; ++i) {
        sum = static_cast<float>(static_cast<double>(sum) + std::pow(double(simA(i)), 3.0));
      }
      if (sum <= 0.0f) return 0.0f;
      return static_cast<float>(std::pow(static_cast<double>(sum) / nA, 0.3333));
    }
    case vfr_GS_MAX: {
      if (nA == 0) return 0.0f;
      float best = -FLT_MAX;
      for (int32 i = 0; i < nA; ++i) {
        const float s = simA(i);
        if (s > best) best = s;
      }
      return best;
    }
    case vfr_GS_MED: {
      ebs_FloatArr values;
      values.size(nA);
      for (int32 i = 0; i < nA; ++i) values[i] = simA(i);
      return values.percentile(0.5f);
    }
  }
  return 0.0f;
}

}  // namespace

// ---------------------------------------------------------------- vfr_GroupCue

vfr_GroupCue& vfr_GroupCue::operator=(const vfr_GroupCue& cueA) {
  if (&cueA == this) return *this;
  cueArrE = cueA.cueArrE;
  return *this;
}

const ebs_ClassId& vfr_GroupCue::classId() const { return vfr_classIdArr[groupCueIndex]; }

esm_OutStream& vfr_GroupCue::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), cueVersion, true);
  vfr_endLine(outA);
  vfr_writeLine(outA, "cue arr = ", cueArrE);
  return outA;
}

esm_InStream& vfr_GroupCue::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_GroupCue>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), cueVersion, true);
    vfr_readLine(inA, "cue arr =", cueArrE);
    return inA;
  });
}

const evc_Cue& vfr_GroupCue::cue(int32 indexA) const {
  const ebs_Object& member = cueArrE.elementObject(indexA);
  const auto* cue = dynamic_cast<const evc_Cue*>(&member);
  if (cue == nullptr) {
    throw ert_Error("const evc_Cue& vfr_GroupCue::cue( int32 indexA ) const:\n'%s' is not a cue",
                    member.classId().name);
  }
  return *cue;
}

float vfr_GroupCue::sim(const evc_Cue& cueA) const {
  float result = 0.0f;
  const auto take = [&result](float sA) {
    if (!(result > sA)) result = sA;
  };
  const vfr_GroupCue* other = asGroup(cueA);
  for (int32 i = 0; i < size(); ++i) {
    if (other == nullptr) {
      take(cue(i).sim(cueA));
      continue;
    }
    for (int32 j = 0; j < other->size(); ++j) take(cue(i).sim(other->cue(j)));
  }
  return result;
}

// ---------------------------------------------------------------- vfr_GroupRelator

vfr_GroupRelator& vfr_GroupRelator::operator=(const vfr_GroupRelator& relatorA) {
  if (&relatorA == this) return *this;
  simTypeE = relatorA.simTypeE;
  subRelatorE = relatorA.subRelatorE;
  negSimHandlingE = relatorA.negSimHandlingE;
  return *this;
}

const ebs_ClassId& vfr_GroupRelator::classId() const { return vfr_classIdArr[groupRelatorIndex]; }

esm_OutStream& vfr_GroupRelator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), relatorVersion, true);
  vfr_endLine(outA);
  vfr_writeKey(outA, "sim type = ");
  outA << simTypeE;
  vfr_newLine(outA);
  vfr_writeLine(outA, "neg sim handling = ", negSimHandlingE);
  vfr_writeLine(outA, "sub relator = ", subRelatorE);
  return outA;
}

esm_InStream& vfr_GroupRelator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_GroupRelator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), relatorVersion, true);
    vfr_readKey(inA, "sim type =");
    inA >> simTypeE;
    // A binary value without a name is refused here, as an unknown name is.
    vfr_name(simTypeE);
    if (version < 101) {
      // Older records carry a dimension that nothing uses any more.
      int32 subDim = 0;
      vfr_readLine(inA, "sub dim =", subDim);
    } else {
      vfr_readLine(inA, "neg sim handling =", negSimHandlingE);
    }
    vfr_readLine(inA, "sub relator =", subRelatorE);
    return inA;
  });
}

float vfr_GroupRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  if (const vfr_GroupCue* group = asGroup(cue1A)) {
    return fold(simTypeE, negSimHandlingE, group->size(),
                [&](int32 iA) { return sim(group->cue(iA), cue2A); });
  }
  if (const vfr_GroupCue* group = asGroup(cue2A)) {
    return fold(simTypeE, negSimHandlingE, group->size(),
                [&](int32 iA) { return sim(cue1A, group->cue(iA)); });
  }
  if (subRelatorE.isEmpty()) return evc_Relator::sim(cue1A, cue2A);
  const auto* subRelator = dynamic_cast<const evc_Relator*>(subRelatorE.objectPtr.get());
  if (subRelator == nullptr) {
    throw ert_Error("%s:\n'%s' is not a relator", relatorSimSignature,
                    subRelatorE.objectPtr->classId().name);
  }
  return subRelator->sim(cue1A, cue2A);
}
