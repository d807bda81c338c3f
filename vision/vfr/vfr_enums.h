#ifndef VISION_VFR_VFR_ENUMS_H_
#define VISION_VFR_VFR_ENUMS_H_

// The enumerations of the vfr library that travel inside object records,
// and their stream forms: in ascii the name alone (no key, no line end),
// in binary the 4 bytes of the value as they lie in memory. Enumerations
// without names go through vfr_writeInt32Enum / vfr_readInt32Enum, which
// use the int32 form in both modes.

#include "vision/esm/esm_stream.h"

// How several similarity values are folded into one.
enum vfr_SimNorm : int32 {
  vfr_SIM_NORM_MAX = 0,
  vfr_SIM_NORM_AVG = 1,
  vfr_SIM_NORM_RMS = 2,
};

// How a group relator folds the similarities of a group's members.
enum vfr_GroupSimType : int32 {
  vfr_GS_AVG = 0,
  vfr_GS_RMS = 1,
  vfr_GS_RMC = 2,
  vfr_GS_MAX = 3,
  vfr_GS_MED = 4,
};

// Which parts of complex Gabor responses form a feature vector.
enum vfr_CmplVecDataType : int32 {
  vfr_ABS_ONLY = 0,
  vfr_PHS_ONLY = 1,
  vfr_ABS_PHS_CONCAT = 2,
  vfr_ABS_PHS_INTERL = 3,
};

// The names; a value outside the table throws.
const char* vfr_name(vfr_SimNorm simNormA);
const char* vfr_name(vfr_CmplVecDataType cmplVecDataTypeA);
const char* vfr_name(vfr_GroupSimType typeA);

// Exact, case-sensitive parses of the names; anything else throws.
vfr_SimNorm vfr_simNorm(const char* nameA);
vfr_CmplVecDataType vfr_cmplVecDataType(const char* nameA);
vfr_GroupSimType vfr_groupSimType(const char* nameA);

esm_OutStream& operator<<(esm_OutStream& outA, vfr_SimNorm simNormA);
esm_OutStream& operator<<(esm_OutStream& outA, vfr_CmplVecDataType cmplVecDataTypeA);
esm_OutStream& operator<<(esm_OutStream& outA, vfr_GroupSimType typeA);
// Ascii: one word (leading blanks skipped, the delimiter left in the
// stream) parsed by name; binary: 4 raw bytes, taken as they are.
esm_InStream& operator>>(esm_InStream& inA, vfr_SimNorm& simNormA);
esm_InStream& operator>>(esm_InStream& inA, vfr_CmplVecDataType& cmplVecDataTypeA);
esm_InStream& operator>>(esm_InStream& inA, vfr_GroupSimType& typeA);

// The int32 form of an enumeration without names: ascii "%i", binary 4 bytes.
esm_OutStream& vfr_writeInt32Enum(esm_OutStream& outA, int32 valueA);
esm_InStream& vfr_readInt32Enum(esm_InStream& inA, int32& valueA);

#endif  // VISION_VFR_VFR_ENUMS_H_
