#include "vision/vfr/vfr_enums.h"

#include <cstring>
#include <iterator>

#include "vision/ebs/ebs_string.h"
#include "vision/ert/ert_error.h"

namespace {

constexpr const char* simNormNames[] = {"vfr_SIM_NORM_MAX", "vfr_SIM_NORM_AVG", "vfr_SIM_NORM_RMS"};
constexpr const char* cmplVecDataTypeNames[] = {"vfr_ABS_ONLY", "vfr_PHS_ONLY",
                                                "vfr_ABS_PHS_CONCAT", "vfr_ABS_PHS_INTERL"};
constexpr const char* groupSimTypeNames[] = {"vfr_GS_AVG", "vfr_GS_RMS", "vfr_GS_RMC", "vfr_GS_MAX",
                                             "vfr_GS_MED"};

template <size_t N>
int32 indexOf(const char* const (&namesA)[N], const char* nameA) {
  if (nameA == nullptr) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(namesA[i], nameA) == 0) return static_cast<int32>(i);
  }
  return -1;
}

void writeRaw(esm_OutStream& outA, int32 valueA) {
  if (outA.writeBlock(&valueA, sizeof(valueA)) != static_cast<int64>(sizeof(valueA))) {
    throw ert_Error(
        "esm_OutStream& operator<<( esm_OutStream& outA, vfr enumeration ): could "
        "not write binary value");
  }
}

int32 readRaw(esm_InStream& inA) {
  int32 value = 0;
  if (inA.readBlock(&value, sizeof(value)) != static_cast<int64>(sizeof(value))) {
    inA.parseError(
        "esm_InStream& operator>>( esm_InStream& inA, vfr enumeration ): could not "
        "read binary value");
  }
  return value;
}

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

}  // namespace

const char* vfr_name(vfr_SimNorm simNormA) {
  const uint32 value = static_cast<uint32>(simNormA);
  if (value >= std::size(simNormNames)) {
    throw ert_Error("const char* vfr_name( vfr_SimNorm simNormA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(value));
  }
  return simNormNames[value];
}

const char* vfr_name(vfr_CmplVecDataType cmplVecDataTypeA) {
  const uint32 value = static_cast<uint32>(cmplVecDataTypeA);
  if (value >= std::size(cmplVecDataTypeNames)) {
    throw ert_Error(
        "const char* vfr_name( vfr_CmplVecDataType cmplVecDataTypeA ): unhandled type value '%lu'",
        static_cast<unsigned long>(value));
  }
  return cmplVecDataTypeNames[value];
}

const char* vfr_name(vfr_GroupSimType typeA) {
  const uint32 value = static_cast<uint32>(typeA);
  if (value >= std::size(groupSimTypeNames)) {
    throw ert_Error("const char* vfr_name( vfr_GroupSimType typeA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(value));
  }
  return groupSimTypeNames[value];
}

vfr_SimNorm vfr_simNorm(const char* nameA) {
  const int32 index = indexOf(simNormNames, nameA);
  if (index < 0) {
    throw ert_Error("vfr_SimNorm vfr_simNorm( const char* nameA ): could not parse '%s'",
                    nameA ? nameA : "");
  }
  return static_cast<vfr_SimNorm>(index);
}

vfr_CmplVecDataType vfr_cmplVecDataType(const char* nameA) {
  const int32 index = indexOf(cmplVecDataTypeNames, nameA);
  if (index < 0) {
    throw ert_Error(
        "vfr_CmplVecDataType vfr_cmplVecDataType( const char* nameA ): could not parse '%s'",
        nameA ? nameA : "");
  }
  return static_cast<vfr_CmplVecDataType>(index);
}

vfr_GroupSimType vfr_groupSimType(const char* nameA) {
  const int32 index = indexOf(groupSimTypeNames, nameA);
  if (index < 0) {
    throw ert_Error("vfr_GroupSimType vfr_groupSimType( const char* nameA ): could not parse '%s'",
                    nameA ? nameA : "");
  }
  return static_cast<vfr_GroupSimType>(index);
}

esm_OutStream& operator<<(esm_OutStream& outA, vfr_SimNorm simNormA) {
  if (isAscii(outA)) return outA.write(vfr_name(simNormA));
  writeRaw(outA, simNormA);
  return outA;
}

esm_OutStream& operator<<(esm_OutStream& outA, vfr_CmplVecDataType cmplVecDataTypeA) {
  if (isAscii(outA)) return outA.write(vfr_name(cmplVecDataTypeA));
  writeRaw(outA, cmplVecDataTypeA);
  return outA;
}

esm_OutStream& operator<<(esm_OutStream& outA, vfr_GroupSimType typeA) {
  if (isAscii(outA)) return outA.write(vfr_name(typeA));
  writeRaw(outA, typeA);
  return outA;
}

esm_InStream& operator>>(esm_InStream& inA, vfr_SimNorm& simNormA) {
  if (isAscii(inA)) {
    ebs_String word;
    word.readWord(inA);
    simNormA = vfr_simNorm(word.cStr());
  } else {
    simNormA = static_cast<vfr_SimNorm>(readRaw(inA));
  }
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, vfr_CmplVecDataType& cmplVecDataTypeA) {
  if (isAscii(inA)) {
    ebs_String word;
    word.readWord(inA);
    cmplVecDataTypeA = vfr_cmplVecDataType(word.cStr());
  } else {
    cmplVecDataTypeA = static_cast<vfr_CmplVecDataType>(readRaw(inA));
  }
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, vfr_GroupSimType& typeA) {
  if (isAscii(inA)) {
    ebs_String word;
    word.readWord(inA);
    typeA = vfr_groupSimType(word.cStr());
  } else {
    typeA = static_cast<vfr_GroupSimType>(readRaw(inA));
  }
  return inA;
}

esm_OutStream& vfr_writeInt32Enum(esm_OutStream& outA, int32 valueA) {
  if (isAscii(outA)) return outA.write(valueA);
  writeRaw(outA, valueA);
  return outA;
}

esm_InStream& vfr_readInt32Enum(esm_InStream& inA, int32& valueA) {
  if (isAscii(inA)) return inA.read(valueA);
  valueA = readRaw(inA);
  return inA;
}
