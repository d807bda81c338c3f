/*
 * Maps a float argument to an activity through a threshold search and a table lookup, moves those
 * tables through streams, and turns stage sizes into a checked atom count. Writing and reading
 * follow one field order in both the text and the binary form, so a change to one side needs the
 * same change on the other.
 */
#include "vision/vcf/vcf_table_atom.h"

#include <limits>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"

// Bisects with probes at indices 0 .. 14, and returns 15 when no threshold is above tA. With
// thresholds 10, 20, .. 150 and tA = 45, i goes 7, 7, 5, 4, matching the four thresholds up to 45.
int32 vcf_tableIndex(const uint8* thrArrA, int32 tA) {
  int32 i = thrArrA[7] > tA ? 7 : 15;
  if (thrArrA[i - 4] > tA) i -= 4;
  if (thrArrA[i - 2] > tA) i -= 2;
  if (thrArrA[i - 1] > tA) i -= 1;
  return i;
}

float vcf_tableActivity(float argA, float argWeightA, float argOffsetA, const uint8* thrArrA,
                        const int8* actArrA, uint8 actShiftA) {
  const int32 t = ert_roundSat<int32>((argA + argOffsetA) * argWeightA);
  const int32 entry = actArrA[vcf_tableIndex(thrArrA, t)];
  // A shift of 32 or more moves every bit out.
  const auto shifted =
      actShiftA >= 32 ? 0 : static_cast<int32>(static_cast<uint32>(entry) << actShiftA);
  // Entry -3 with shift 14 gives -49152 here, hence an activity of -0.75.
  return static_cast<float>(shifted) * (1.0f / 65536.0f);
}

void vcf_writeAtomTables(esm_OutStream& outA, const uint8* thrArrA, const int8* actArrA,
                         uint8 actShiftA) {
  if (!vcf_isAscii(outA)) {
    for (int32 i = 0; i < 15; ++i) outA.write(thrArrA[i]);
    for (int32 i = 0; i < 16; ++i) outA.write(actArrA[i]);
    outA.write(actShiftA);
    return;
  }
  outA.write("thr arr = (");
  for (int32 i = 0; i < 15; ++i) {
    if (i > 0) outA.write(",");
    outA.write(static_cast<uint32>(thrArrA[i]));
  }
  outA.write(")\n");
  outA.write("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) outA.write(",");
    outA.write(static_cast<int32>(actArrA[i]));
  }
  outA.write(")\n");
  outA.write("act shift = ");
  outA.write(static_cast<uint32>(actShiftA));
  outA.put('\n');
}

void vcf_readAtomTables(esm_InStream& inA, uint8* thrArrA, int8* actArrA, uint8& actShiftA) {
  if (!vcf_isAscii(inA)) {
    for (int32 i = 0; i < 15; ++i) inA.read(thrArrA[i]);
    for (int32 i = 0; i < 16; ++i) inA.read(actArrA[i]);
    inA.read(actShiftA);
    return;
  }
  inA.read("thr arr = (");
  for (int32 i = 0; i < 15; ++i) {
    if (i > 0) inA.read(",");
    inA.read(thrArrA[i]);
  }
  inA.read(")");
  inA.read("act arr = (");
  for (int32 i = 0; i < 16; ++i) {
    if (i > 0) inA.read(",");
    inA.read(actArrA[i]);
  }
  inA.read(")");
  vcf_readField(inA, "act shift =", actShiftA);
}

int32 vcf_checkStages(esm_InStream& inA, const ebs_ShortArr& stageSizesA,
                      const ebs_FloatArr& thrArrA, const char* nameA, int64 atomBytesA,
                      const char* signatureA) {
  // Summed in 64 bits so that the range test below sees the true count, not one wrapped in 32
  // bits.
  int64 atomCount = 0;
  for (int32 i = 0; i < stageSizesA.size(); ++i) {
    if (stageSizesA[i] < 0) throw ert_Error("%s:\nnegative stage size", signatureA);
    atomCount += stageSizesA[i];
  }
  if (thrArrA.size() != stageSizesA.size()) {
    throw ert_Error("%s:\n%s size %i does not match %i stages", signatureA, nameA, thrArrA.size(),
                    stageSizesA.size());
  }
  if (atomCount > std::numeric_limits<int32>::max()) {
    inA.parseError("%s:\n%lli atoms cannot be stored", signatureA,
                   static_cast<long long>(atomCount));
  }
  // The count is checked against the remaining data before the caller sizes its atom array by it.
  ebs_checkCount(inA, static_cast<int32>(atomCount), atomBytesA, signatureA);
  return static_cast<int32>(atomCount);
}
