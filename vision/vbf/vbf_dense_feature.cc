#include "vision/vbf/vbf_dense_feature.h"

#include <cmath>
#include <cstdio>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

constexpr int32 recordVersion = 100;

//                                      index bw bh thr bound atBound mask planes table rowW
//                                      separate layers shift shortLabels
constexpr vbf_DenseLayout l04Dns2x2 = {22, 2,     2, false, 0,     false, false,
                                       4,  false, 0, false, false, true,  false};
constexpr vbf_DenseLayout i04Dns2x2 = {24, 2,    2, false, 0,     false, false,
                                       0,  true, 0, true,  false, false, false};
constexpr vbf_DenseLayout l01Dns2x4 = {28, 2,     4, true,  8,     false, true,
                                       0,  false, 0, false, false, false, false};
constexpr vbf_DenseLayout l04Dns2x4 = {29, 2,     4, true,  8,     false, false,
                                       4,  false, 0, false, false, false, true};
constexpr vbf_DenseLayout i04Dns2x4 = {26, 2,    4, true,  8,     false, false,
                                       0,  true, 0, false, false, false, false};
constexpr vbf_DenseLayout l04Dns3x3 = {31, 3,     3, true,  16,    false, false,
                                       4,  false, 0, false, false, false, true};
constexpr vbf_DenseLayout l06Dns3x3 = {32, 3,     3, true,  16,    false, false,
                                       6,  false, 0, false, false, false, true};
constexpr vbf_DenseLayout w16Dns3x3 = {30, 3,     3,  true, 16,    true,  false,
                                       0,  false, 30, true, false, false, true};
constexpr vbf_DenseLayout l06Dns4x4 = {34, 4,     4, true,  16,    false, false,
                                       6,  false, 0, false, false, false, true};
constexpr vbf_DenseLayout l06DnsNx4x4 = {35, 4,     4, true,  16,   false, false,
                                         6,  false, 0, false, true, false, true};
constexpr vbf_DenseLayout w16Dns4x4 = {33, 4,     4,  true, 16,    true,  false,
                                       0,  false, 29, true, false, false, true};

const uint32* words(const ebs_IntArr& arrA) {
  return reinterpret_cast<const uint32*>(arrA.arrPtrE);
}

// The hit word of one column position: cells read from colA, patterns from
// ptnA, the four threshold words from thrA (threshold members).
uint32 hitWord(const vbf_DenseLayout& layoutA, const uint32* colA, const uint32* ptnA,
               const uint32* thrA, uint32 rowMaskA) {
  const int32 bh = layoutA.blockHeight;
  const int32 bw = layoutA.blockWidth;
  if (!layoutA.thresholdE) {
    uint32 hits = rowMaskA;
    for (int32 dx = 0; dx < bw; ++dx) {
      for (int32 dy = 0; dy < bh; ++dy) hits &= (colA[dx] >> dy) ^ ptnA[dx * bh + dy];
    }
    return hits;
  }
  // Count the differing cells of every anchor row at once: bit y of plane k
  // is bit k of row y's count.
  uint32 count[5] = {0, 0, 0, 0, 0};
  for (int32 dx = 0; dx < bw; ++dx) {
    for (int32 dy = 0; dy < bh; ++dy) {
      uint32 carry = ((colA[dx] >> dy) ^ ptnA[dx * bh + dy]) & rowMaskA;
      for (int32 k = 0; k < 5 && carry != 0; ++k) {
        const uint32 next = count[k] & carry;
        count[k] ^= carry;
        carry = next;
      }
    }
  }
  // Add each row's threshold field: row 4k + j holds its field at bits
  // 4k .. 4k + 3 of word j.
  uint32 carry = 0;
  uint32 sum[5];
  for (int32 b = 0; b < 5; ++b) {
    uint32 plane = 0;
    if (b < 4) {
      for (int32 j = 0; j < 4; ++j) plane |= ((thrA[j] >> b) & 0x11111111u) << j;
    }
    sum[b] = count[b] ^ plane ^ carry;
    carry = (count[b] & plane) | (carry & (count[b] ^ plane));
  }
  if (layoutA.hitBound == 8) return ~(sum[3] | sum[4]) & 0x1FFFFFFFu;
  return layoutA.hitAtBoundE ? sum[4] : ~sum[4];
}

}  // namespace

const ebs_ClassId& vbf_DenseFeature::classId() const { return vbf_classIdArr[layoutE->classIndex]; }

void vbf_DenseFeature::assignFields(const vbf_DenseFeature& featureA) {
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  layersE = featureA.layersE;
  dataArrE = featureA.dataArrE;
  ptnArrE = featureA.ptnArrE;
  thrArrE = featureA.thrArrE;
  ffcArrE = featureA.ffcArrE;
  tableE = featureA.tableE;
  wShiftE = featureA.wShiftE;
  activityFactorE = featureA.activityFactorE;
  sumOffsE = featureA.sumOffsE;
}

int32 vbf_DenseFeature::units() const { return patchWidthE - layoutE->blockWidth + 1; }

int32 vbf_DenseFeature::wordsPerUnit() const {
  const vbf_DenseLayout& l = *layoutE;
  return patterns() + (l.maskPlaneE ? 1 : 0) + (l.thresholdE ? 4 : 0) + l.weightPlanes;
}

esm_OutStream& vbf_DenseFeature::write(esm_OutStream& outA) const {
  const vbf_DenseLayout& l = *layoutE;
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, l.shortSizeLabelsE ? "patch width =  " : "patch width =     ", patchWidthE);
  vbf_writeField(outA, l.shortSizeLabelsE ? "patch height = " : "patch height =    ", patchHeightE);
  if (l.layersE) vbf_writeField(outA, "layers =          ", layersE);
  if (l.separateArraysE) {
    vbf_writeMember(outA, "ptn arr =         ", ptnArrE);
  } else {
    vbf_writeMember(outA, l.shiftE ? "data arr = " : "data arr =        ", dataArrE);
  }
  if (l.tableE) vbf_writeMember(outA, "table =           ", tableE);
  if (l.rowWeights > 0) {
    vbf_writeMember(outA, "thr arr =         ", thrArrE);
    vbf_writeMember(outA, "ffc arr =         ", ffcArrE);
  }
  if (l.shiftE) vbf_writeField(outA, "w shift =  ", wShiftE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  if (l.rowWeights > 0) vbf_writeField(outA, "sum offs = ", sumOffsE);
  return outA;
}

esm_InStream& vbf_DenseFeature::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    const vbf_DenseLayout& l = *layoutE;
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    if (l.layersE) vbf_readField(inA, "layers =", layersE);
    if (l.separateArraysE) {
      vbf_readMember(inA, "ptn arr =", ptnArrE);
    } else {
      vbf_readMember(inA, "data arr =", dataArrE);
    }
    if (l.tableE) vbf_readMember(inA, "table =", tableE);
    if (l.rowWeights > 0) {
      vbf_readMember(inA, "thr arr =", thrArrE);
      vbf_readMember(inA, "ffc arr =", ffcArrE);
    }
    if (l.shiftE) vbf_readField(inA, "w shift =", wShiftE);
    vbf_readField(inA, "activity factor =", activityFactorE);
    if (l.rowWeights > 0) vbf_readField(inA, "sum offs =", sumOffsE);
    checkLayout();
    return inA;
  });
}

void vbf_DenseFeature::checkLayout() const {
  const vbf_DenseLayout& l = *layoutE;
  char signature[96];
  std::snprintf(signature, sizeof(signature), "esm_InStream& %s::read( esm_InStream& inA )",
                classId().name);
  if (unsized() && layersE == 0 && dataArrE.size() == 0 && ptnArrE.size() == 0 &&
      thrArrE.size() == 0 && ffcArrE.size() == 0 && tableE.size() == 0) {
    return;
  }
  if (patchWidthE < l.blockWidth || patchWidthE > 32 || patchHeightE < l.blockHeight ||
      patchHeightE > 32) {
    throw ert_Error("%s:\npatch size %i x %i outside %i x %i .. 32 x 32", signature, patchWidthE,
                    patchHeightE, l.blockWidth, l.blockHeight);
  }
  if (l.layersE && (layersE < 0 || layersE > 4096)) {
    throw ert_Error("%s:\ninvalid layer count %i", signature, layersE);
  }
  const int64 positions = units();
  auto expect = [&](const char* nameA, int32 sizeA, int64 expectedA) {
    if (sizeA != expectedA) {
      throw ert_Error("%s:\n%s holds %i entries instead of %lli", signature, nameA, sizeA,
                      static_cast<long long>(expectedA));
    }
  };
  if (l.separateArraysE) {
    expect("ptn arr", ptnArrE.size(), positions * patterns());
  } else {
    expect("data arr", dataArrE.size(), (l.layersE ? layersE : 1) * positions * wordsPerUnit());
  }
  if (l.tableE) expect("table", tableE.size(), positions * 16 * (patchHeightE >> 2));
  if (l.rowWeights > 0) {
    expect("thr arr", thrArrE.size(), positions * 4);
    expect("ffc arr", ffcArrE.size(), positions * l.rowWeights);
  }
}

float vbf_DenseFeature::activity(const uint32* bitPatchA) const {
  if (unsized()) return 0.0f;
  const vbf_DenseLayout& l = *layoutE;
  const int32 anchors = patchHeightE - l.blockHeight + 1;
  const uint32 rowMask = anchors >= 32 ? ~0u : (1u << anchors) - 1;
  const int32 positions = units();
  const int32 layers = l.layersE ? layersE : 1;
  const int32 np = patterns();
  const int32 unitWords = wordsPerUnit();
  const int32 nibbles = patchHeightE >> 2;
  const uint32 weightRows = l.rowWeights >= 32 ? ~0u : (1u << l.rowWeights) - 1;
  uint32 score = 0;
  uint32 hitCount = 0;
  uint32 sum = 0;  // the signed sums of the table and W16 members, wrapping
  for (int32 layer = 0; layer < layers; ++layer) {
    for (int32 x = 0; x < positions; ++x) {
      const uint32* unit = l.separateArraysE
                               ? words(ptnArrE) + x * np
                               : words(dataArrE) + (layer * positions + x) * unitWords;
      const uint32* rest = unit + np;
      const uint32 mask = l.maskPlaneE ? *rest++ : 0;
      const uint32* thr = rest;
      if (l.thresholdE) {
        if (l.separateArraysE) {
          thr = words(thrArrE) + x * 4;
        } else {
          rest += 4;
        }
      }
      const uint32 hits = hitWord(l, bitPatchA + x, unit, thr, rowMask);
      if (l.maskPlaneE) score += vbf_bitCount(hits & mask);
      for (int32 j = 0; j < l.weightPlanes; ++j) {
        score += vbf_bitCount(hits & rest[j]) << (l.weightPlanes - 1 - j);
      }
      if (l.shiftE) hitCount += vbf_bitCount(hits);
      if (l.tableE) {
        const int16* table = tableE.arrPtrE + x * 16 * nibbles;
        for (int32 k = 0; k < nibbles; ++k) {
          sum += static_cast<uint32>(table[k * 16 + ((hits >> (4 * k)) & 15)]);
        }
      }
      if (l.rowWeights > 0) {
        const int16* weights = ffcArrE.arrPtrE + x * l.rowWeights;
        for (uint32 h = hits & weightRows; h != 0; h &= h - 1) {
          sum += static_cast<uint32>(weights[__builtin_ctz(h)]);
        }
      }
    }
  }
  if (l.shiftE) {
    return std::fma(static_cast<float>(score), activityFactorE,
                    static_cast<float>(hitCount) * wShiftE);
  }
  if (l.tableE || l.rowWeights > 0) {
    const auto total = static_cast<int32>(sum - static_cast<uint32>(sumOffsE));
    return static_cast<float>(total) * activityFactorE;
  }
  return static_cast<float>(score) * activityFactorE;
}

#define VBF_DENSE_FEATURE_BODY(NAME, LAYOUT) VBF_LAYOUT_MEMBER_BODY(NAME, vbf_DenseFeature, LAYOUT)

VBF_DENSE_FEATURE_BODY(vbf_L04Dns2x2Ftr, l04Dns2x2)
VBF_DENSE_FEATURE_BODY(vbf_I04Dns2x2Ftr, i04Dns2x2)
VBF_DENSE_FEATURE_BODY(vbf_L01Dns2x4Ftr, l01Dns2x4)
VBF_DENSE_FEATURE_BODY(vbf_L04Dns2x4Ftr, l04Dns2x4)
VBF_DENSE_FEATURE_BODY(vbf_I04Dns2x4Ftr, i04Dns2x4)
VBF_DENSE_FEATURE_BODY(vbf_L04Dns3x3Ftr, l04Dns3x3)
VBF_DENSE_FEATURE_BODY(vbf_L06Dns3x3Ftr, l06Dns3x3)
VBF_DENSE_FEATURE_BODY(vbf_W16Dns3x3Ftr, w16Dns3x3)
VBF_DENSE_FEATURE_BODY(vbf_L06Dns4x4Ftr, l06Dns4x4)
VBF_DENSE_FEATURE_BODY(vbf_L06DnsNx4x4Ftr, l06DnsNx4x4)
VBF_DENSE_FEATURE_BODY(vbf_W16Dns4x4Ftr, w16Dns4x4)
