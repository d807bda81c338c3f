#ifndef VISION_VCF_VCF_TABLE_ATOM_H_
#define VISION_VCF_VCF_TABLE_ATOM_H_

// What the quad and wave atoms share: the way an atom's float argument
// becomes its activity through 15 ascending thresholds and a 16-entry
// table, the record of those tables, the corner sums of the integral
// images (which the rect atoms use too), and the stage cascade, over float
// atom activities or the rect features' fixed-point stage sums.

#include <algorithm>

#include "vision/ebs/ebs_arrays.h"
#include "vision/vcf/vcf_records.h"

// The table index of tA: the number of thresholds not above tA for
// ascending thresholds, found with four comparisons.
int32 vcf_tableIndex(const uint8* thrArrA, int32 tA);

// (actArrA[i] << actShiftA) * 2^-16 for the index i of the argument
// (argA + argOffsetA) * argWeightA, rounded to the nearest integer.
float vcf_tableActivity(float argA, float argWeightA, float argOffsetA, const uint8* thrArrA,
                        const int8* actArrA, uint8 actShiftA);

// The "thr arr", "act arr" and "act shift" lines of an atom (binary: the 15
// threshold bytes, the 16 table bytes and the shift).
void vcf_writeAtomTables(esm_OutStream& outA, const uint8* thrArrA, const int8* actArrA,
                         uint8 actShiftA);
void vcf_readAtomTables(esm_InStream& inA, uint8* thrArrA, int8* actArrA, uint8& actShiftA);

// The entry (xA, yA) of channel channelA relative to an integral image
// origin, and the sum of the channel over the w x h block at (xA, yA),
// wrapping in 32 bits.
inline uint32 vcf_corner(const uint32* originA, int32 intWidthA, int32 xA, int32 yA,
                         int32 channelA) {
  return originA[static_cast<int64>(yA) * intWidthA + 4 * static_cast<int64>(xA) + channelA];
}
inline uint32 vcf_blockSum(const uint32* originA, int32 intWidthA, int32 xA, int32 yA, int32 wA,
                           int32 hA, int32 channelA) {
  return vcf_corner(originA, intWidthA, xA + wA, yA + hA, channelA) -
         vcf_corner(originA, intWidthA, xA, yA + hA, channelA) -
         vcf_corner(originA, intWidthA, xA + wA, yA, channelA) +
         vcf_corner(originA, intWidthA, xA, yA, channelA);
}

// The stage-ordered atoms of a cascade: sizes, thresholds and the stages
// evaluated. accThrA is null for features without early acceptance.
struct vcf_StagePlan {
  const ebs_ShortArr& stageSizes;
  const ebs_FloatArr& rejThr;
  const ebs_FloatArr* accThr;
  int32 activeStages;
};

// The float sum of the activities of the atoms of the active stages;
// atomActivityA(k) is the activity of atom k.
template <class AtomActivity>
float vcf_stageActivity(const vcf_StagePlan& planA, AtomActivity atomActivityA) {
  const int32 n = std::clamp(planA.activeStages, 0, planA.stageSizes.size());
  float total = 0;
  int32 atom = 0;
  for (int32 i = 0; i < n; ++i) {
    for (int32 end = atom + planA.stageSizes[i]; atom < end; ++atom) total += atomActivityA(atom);
  }
  return total;
}

// The cascade with an opinion: stageA(i, firstAtom, total) returns the
// running total after stage i, whose atoms start at firstAtom; the total
// must not fall below the stage's rejection threshold; passing adds the
// margin to the confidence, and a total above an acceptance threshold
// accepts at once. Returns the status (-1 rejected, 0 accepted, 1 accepted
// early).
template <class Stage>
int32 vcf_stageCascadeBy(const vcf_StagePlan& planA, vcf_Opinion& opinionA, Stage stageA) {
  // A negative stage count rejects; more stages than stored run them all.
  if (planA.activeStages < 0) {
    opinionA.statusE = -1;
    return -1;
  }
  const int32 n = std::min(planA.activeStages, planA.stageSizes.size());
  float a = opinionA.activityE;
  float c = opinionA.confidenceE;
  int32 stopped = n;
  int32 status = 0;
  int32 atom = 0;
  for (int32 i = 0; i < n; ++i) {
    a = stageA(i, atom, a);
    atom += planA.stageSizes[i];
    if (a < planA.rejThr[i]) {
      stopped = i;
      status = -1;
      break;
    }
    c += a - planA.rejThr[i];
    if (planA.accThr != nullptr && a > (*planA.accThr)[i]) {
      stopped = i;
      status = 1;
      break;
    }
  }
  opinionA.activityE = a;
  opinionA.confidenceE = c;
  opinionA.stagesE += static_cast<uint32>(n);
  opinionA.stageE += static_cast<uint32>(stopped);
  opinionA.statusE = status;
  return status;
}

// The cascade with each stage's float atom activities, atomActivityA(k) for
// atom k, added one by one to the running total.
template <class AtomActivity>
int32 vcf_stageCascade(const vcf_StagePlan& planA, vcf_Opinion& opinionA,
                       AtomActivity atomActivityA) {
  return vcf_stageCascadeBy(planA, opinionA, [&](int32 stageA, int32 firstA, float totalA) {
    for (int32 k = firstA, end = firstA + planA.stageSizes[stageA]; k < end; ++k) {
      totalA += atomActivityA(k);
    }
    return totalA;
  });
}

// Reads nothing: checks that the stage sizes are not negative, that
// thrArrA (named nameA) has one entry per stage and returns the atom count,
// raising the stream's parse error when atomBytesA-byte atoms of that count
// cannot fit into the data left.
int32 vcf_checkStages(esm_InStream& inA, const ebs_ShortArr& stageSizesA,
                      const ebs_FloatArr& thrArrA, const char* nameA, int64 atomBytesA,
                      const char* signatureA);

#endif  // VISION_VCF_VCF_TABLE_ATOM_H_
