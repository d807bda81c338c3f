#include "vision/vbf/vbf_template_feature.h"

#include <cmath>
#include <cstdio>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

constexpr int32 fullIndex = 7;
constexpr int32 loose1x8Index = 20;
constexpr int32 loose2x4Index = 21;
constexpr int32 coverIndex = 23;
constexpr int32 recordVersion = 100;
// Columns a probe place can name.
constexpr int32 maxPatchWidth = 256;

const uint32* words(const ebs_IntArr& arrA) {
  return reinterpret_cast<const uint32*>(arrA.arrPtrE);
}

// The read signature of a class, for its errors.
struct ReadSignature {
  explicit ReadSignature(const ebs_ClassId& cidA) {
    std::snprintf(text, sizeof(text), "esm_InStream& %s::read( esm_InStream& inA )", cidA.name);
  }
  char text[96];
};

void checkPatchSize(const ReadSignature& signatureA, int32 widthA, int32 heightA) {
  if (widthA < 0 || widthA > maxPatchWidth || heightA < 0 || heightA > 32) {
    throw ert_Error("%s:\npatch size %i x %i outside 0 x 0 .. %i x 32", signatureA.text, widthA,
                    heightA, maxPatchWidth);
  }
}

void checkSize(const ReadSignature& signatureA, const char* nameA, int32 sizeA, int64 expectedA) {
  if (sizeA != expectedA) {
    throw ert_Error("%s:\n%s holds %i entries instead of %lli", signatureA.text, nameA, sizeA,
                    static_cast<long long>(expectedA));
  }
}

}  // namespace

// ---------------------------------------------------------------- vbf_CoverFeature

ebs_Object& vbf_CoverFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_CoverFeature>(objectA, vbf_classIdArr[coverIndex], true);
}

vbf_CoverFeature& vbf_CoverFeature::operator=(const vbf_CoverFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  ptnArrE = featureA.ptnArrE;
  tfcArrE = featureA.tfcArrE;
  activityFactorE = featureA.activityFactorE;
  return *this;
}

const ebs_ClassId& vbf_CoverFeature::classId() const { return vbf_classIdArr[coverIndex]; }

esm_OutStream& vbf_CoverFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =     ", patchWidthE);
  vbf_writeField(outA, "patch height =    ", patchHeightE);
  vbf_writeMember(outA, "ptn arr =         ", ptnArrE);
  vbf_writeMember(outA, "tfc arr =         ", tfcArrE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  return outA;
}

esm_InStream& vbf_CoverFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_CoverFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readMember(inA, "ptn arr =", ptnArrE);
    vbf_readMember(inA, "tfc arr =", tfcArrE);
    vbf_readField(inA, "activity factor =", activityFactorE);
    const ReadSignature signature(classId());
    checkPatchSize(signature, patchWidthE, patchHeightE);
    checkSize(signature, "ptn arr", ptnArrE.size(),
              static_cast<int64>(tfcArrE.size() >> 1) * patchWidthE);
    return inA;
  });
}

float vbf_CoverFeature::activity(const uint32* bitPatchA) const {
  const int32 templates = tfcArrE.size() >> 1;
  const uint32* ptn = words(ptnArrE);
  // Votes add in 32 bits, wrapping.
  uint32 s = 0;
  for (int32 t = 0; t < templates; ++t) {
    uint32 d = 0;
    for (int32 c = 0; c < patchWidthE; ++c)
      d += vbf_bitCount(bitPatchA[c] ^ ptn[t * patchWidthE + c]);
    const int32 thr = tfcArrE[2 * t];
    const auto vote = static_cast<uint32>(static_cast<int32>(tfcArrE[2 * t + 1]));
    s += static_cast<int32>(d) > thr ? 0u - vote : vote;
  }
  return static_cast<float>(static_cast<int32>(s)) * activityFactorE;
}

// ---------------------------------------------------------------- vbf_FullFeature

ebs_Object& vbf_FullFeature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_FullFeature>(objectA, vbf_classIdArr[fullIndex], true);
}

vbf_FullFeature& vbf_FullFeature::operator=(const vbf_FullFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  mpArrE = featureA.mpArrE;
  thrArrE = featureA.thrArrE;
  ffcArrE = featureA.ffcArrE;
  return *this;
}

const ebs_ClassId& vbf_FullFeature::classId() const { return vbf_classIdArr[fullIndex]; }

esm_OutStream& vbf_FullFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeMember(outA, "mp arr =       ", mpArrE);
  vbf_writeMember(outA, "thr arr =      ", thrArrE);
  vbf_writeMember(outA, "ffc arr =      ", ffcArrE);
  return outA;
}

esm_InStream& vbf_FullFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_FullFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readMember(inA, "mp arr =", mpArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "ffc arr =", ffcArrE);
    const ReadSignature signature(classId());
    checkPatchSize(signature, patchWidthE, patchHeightE);
    checkSize(signature, "mp arr", mpArrE.size(),
              2 * static_cast<int64>(ffcArrE.size()) * patchWidthE);
    if (thrArrE.size() < ffcArrE.size()) {
      throw ert_Error("%s:\n%i thresholds for %i templates", signature.text, thrArrE.size(),
                      ffcArrE.size());
    }
    return inA;
  });
}

float vbf_FullFeature::activity(const uint32* bitPatchA) const {
  const int32 templates = ffcArrE.size();
  const uint32* mp = words(mpArrE);
  float s = 0;
  for (int32 t = 0; t < templates; ++t) {
    const uint32* unit = mp + 2 * t * patchWidthE;
    int32 d = 0;
    for (int32 c = 0; c < patchWidthE; ++c) {
      d += static_cast<int32>(vbf_bitCount((bitPatchA[c] ^ unit[2 * c + 1]) & unit[2 * c]));
    }
    const float sign = thrArrE[t] < d ? -1.0f : 1.0f;
    s = std::fma(sign, ffcArrE[t], s);
  }
  return s;
}

// ---------------------------------------------------------------- vbf_LooseFeature

void vbf_LooseFeature::assignFields(const vbf_LooseFeature& featureA) {
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  dataE = featureA.dataE;
  activityFactorE = featureA.activityFactorE;
}

esm_OutStream& vbf_LooseFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =     ", patchWidthE);
  vbf_writeField(outA, "patch height =    ", patchHeightE);
  vbf_writeMember(outA, "data =            ", dataE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  return outA;
}

esm_InStream& vbf_LooseFeature::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readMember(inA, "data =", dataE);
    vbf_readField(inA, "activity factor =", activityFactorE);
    const ReadSignature signature(classId());
    checkPatchSize(signature, patchWidthE, patchHeightE);
    if (dataE.size() % 3 != 0) {
      throw ert_Error("%s:\n%i data values are no whole number of probes", signature.text,
                      dataE.size());
    }
    for (int32 i = 0; i < dataE.size(); i += 3) {
      const int32 column = static_cast<uint16>(dataE[i]) & 0xFF;
      if (column + probeColumns() > patchWidthE) {
        throw ert_Error("%s:\nprobe %i reads column %i of a patch of %i columns", signature.text,
                        i / 3, column + probeColumns() - 1, patchWidthE);
      }
    }
    return inA;
  });
}

template <class Spot>
float vbf_LooseFeature::vote(const uint32* bitPatchA, Spot spotA) const {
  uint32 s = 0;
  for (int32 i = 0; i + 2 < dataE.size(); i += 3) {
    const uint32 place = static_cast<uint16>(dataE[i]);
    const uint32 code = static_cast<uint16>(dataE[i + 1]);
    const auto vote = static_cast<uint32>(static_cast<int32>(dataE[i + 2]));
    const uint32 bits = spotA(bitPatchA + (place & 0xFF), (place >> 8) & 31);
    s += vbf_bitCount((bits ^ code) & 0xFF) > (code >> 8) ? 0u - vote : vote;
  }
  return static_cast<float>(static_cast<int32>(s)) * activityFactorE;
}

// ---------------------------------------------------------------- vbf_Loose1x8Feature

ebs_Object& vbf_Loose1x8Feature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_Loose1x8Feature>(objectA, vbf_classIdArr[loose1x8Index], true);
}

vbf_Loose1x8Feature& vbf_Loose1x8Feature::operator=(const vbf_Loose1x8Feature& featureA) {
  if (&featureA != this) assignFields(featureA);
  return *this;
}

const ebs_ClassId& vbf_Loose1x8Feature::classId() const { return vbf_classIdArr[loose1x8Index]; }

float vbf_Loose1x8Feature::activity(const uint32* bitPatchA) const {
  return vote(bitPatchA, [](const uint32* colA, uint32 rowA) { return (colA[0] >> rowA) & 0xFF; });
}

// ---------------------------------------------------------------- vbf_Loose2x4Feature

ebs_Object& vbf_Loose2x4Feature::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_Loose2x4Feature>(objectA, vbf_classIdArr[loose2x4Index], true);
}

vbf_Loose2x4Feature& vbf_Loose2x4Feature::operator=(const vbf_Loose2x4Feature& featureA) {
  if (&featureA != this) assignFields(featureA);
  return *this;
}

const ebs_ClassId& vbf_Loose2x4Feature::classId() const { return vbf_classIdArr[loose2x4Index]; }

float vbf_Loose2x4Feature::activity(const uint32* bitPatchA) const {
  return vote(bitPatchA, [](const uint32* colA, uint32 rowA) {
    return ((colA[0] >> rowA) & 0xF) | ((colA[1] >> rowA) & 0xF) << 4;
  });
}
