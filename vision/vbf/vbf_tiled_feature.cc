#include "vision/vbf/vbf_tiled_feature.h"

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

constexpr int32 classIndex = 25;
constexpr int32 recordVersion = 101;

// The bit count of every 4-bit field of a word, in the field.
uint32 nibbleCounts(uint32 wordA) {
  wordA = wordA - ((wordA >> 1) & 0x55555555u);
  return (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
}

}  // namespace

ebs_Object& vbf_I04Tld2x4Ftr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vbf_I04Tld2x4Ftr>(objectA, vbf_classIdArr[classIndex], true);
}

vbf_I04Tld2x4Ftr& vbf_I04Tld2x4Ftr::operator=(const vbf_I04Tld2x4Ftr& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  dataArrE = featureA.dataArrE;
  tableE = featureA.tableE;
  activityFactorE = featureA.activityFactorE;
  return *this;
}

const ebs_ClassId& vbf_I04Tld2x4Ftr::classId() const { return vbf_classIdArr[classIndex]; }

esm_OutStream& vbf_I04Tld2x4Ftr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =     ", patchWidthE);
  vbf_writeField(outA, "patch height =    ", patchHeightE);
  vbf_writeMember(outA, "data arr =        ", dataArrE);
  vbf_writeMember(outA, "table =           ", tableE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  return outA;
}

esm_InStream& vbf_I04Tld2x4Ftr::read(esm_InStream& inA) {
  static constexpr const char* signature =
      "esm_InStream& vbf_I04Tld2x4Ftr::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), recordVersion, true);
  vbf_readField(inA, "patch width =", patchWidthE);
  vbf_readField(inA, "patch height =", patchHeightE);
  if (version < 101) {
    ebs_IntArr ptnArr;
    ebs_IntArr thrArr;
    vbf_readMember(inA, "ptn arr =", ptnArr);
    vbf_readMember(inA, "thr arr =", thrArr);
    if (ptnArr.size() != 2 * static_cast<int64>(thrArr.size())) {
      throw ert_Error("%s:\n%i pattern words for %i threshold words", signature, ptnArr.size(),
                      thrArr.size());
    }
    dataArrE.size(ptnArr.size() + thrArr.size());
    for (int32 i = 0; i < thrArr.size(); ++i) {
      dataArrE[3 * i] = ptnArr[2 * i];
      dataArrE[3 * i + 1] = ptnArr[2 * i + 1];
      dataArrE[3 * i + 2] = thrArr[i];
    }
  } else {
    vbf_readMember(inA, "data arr =", dataArrE);
  }
  vbf_readMember(inA, "table =", tableE);
  vbf_readField(inA, "activity factor =", activityFactorE);
  if (patchWidthE < 2 || patchWidthE > 32 || patchHeightE < 4 || patchHeightE > 32) {
    throw ert_Error("%s:\npatch size %i x %i outside 2 x 4 .. 32 x 32", signature, patchWidthE,
                    patchHeightE);
  }
  const int32 groups = patchWidthE >> 3;
  if (dataArrE.size() != groups * 12 || tableE.size() != groups * 128) {
    throw ert_Error("%s:\n%i data words and %i table entries for %i column groups", signature,
                    dataArrE.size(), tableE.size(), groups);
  }
  return inA;
}

float vbf_I04Tld2x4Ftr::activity(const uint32* bitPatchA) const {
  const int32 groups = patchWidthE >> 3;
  const auto* data = reinterpret_cast<const uint32*>(dataArrE.arrPtrE);
  uint32 sum = 0;
  for (int32 g = 0; g < groups; ++g) {
    const uint32* unit = data + 12 * g;
    const uint32* col = bitPatchA + 8 * g;
    uint32 hits = 0;
    for (int32 p = 0; p < 4; ++p) {
      // Differing pixels per quad (0 .. 8), then the quad's threshold.
      const uint32 counts =
          nibbleCounts(col[2 * p] ^ unit[3 * p]) + nibbleCounts(col[2 * p + 1] ^ unit[3 * p + 1]);
      const uint32 thr = unit[3 * p + 2];
      for (int32 k = 0; k < 8; ++k) {
        if (((counts >> (4 * k)) & 15) + ((thr >> (4 * k)) & 15) < 8) hits |= 1u << (4 * k + p);
      }
    }
    const int16* table = tableE.arrPtrE + 128 * g;
    for (int32 k = 0; k < 8; ++k) {
      sum += static_cast<uint32>(table[16 * k + ((hits >> (4 * k)) & 15)]);
    }
  }
  return static_cast<float>(static_cast<int32>(sum)) * activityFactorE;
}
