#ifndef VISION_EBS_EBS_VALUE_TYPES_H_
#define VISION_EBS_EBS_VALUE_TYPES_H_

// Small values stored as fields of other records: a flag word, a 16-bit
// angle with table-driven sine, cosine and arctangent, complex numbers in
// cartesian and polar form, and 8-bit colour and chroma pairs. They are not
// objects: no class record, no count, no header.

#include "vision/ert/ert_types.h"
#include "vision/esm/esm_stream.h"

class ebs_BitField {
 public:
  ebs_BitField() = default;
  ebs_BitField(uint32 bitsA) : bitsE(bitsA) {}

  // indexA is taken modulo 32.
  void setBit(int32 indexA, bool flagA);
  void setMask(uint32 maskA, bool flagA);

  // Ascii "0X%X"; reading also takes decimal text.
  esm_OutStream& write(esm_OutStream& outA) const { return outA.writeHex(bitsE); }
  esm_InStream& read(esm_InStream& inA) { return inA.read(bitsE); }

  uint32 bitsE = 0;
};

// An angle in 1/65536 of a full turn; it wraps at a full turn.
class ebs_Phase {
 public:
  ebs_Phase() = default;
  explicit ebs_Phase(uint16 valueA) : valueE(valueA) {}
  // The angle of the vector (xA, yA).
  ebs_Phase(float xA, float yA);

  // From the tables, with a first-order correction from the segment centre.
  float sin() const;
  float cos() const;

  // Ascii: the angle as a signed fraction of pi ("%g") and "PI ".
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  uint16 valueE = 0;
};

class ebs_AbsPhase;

// Which value of a complex pixel a range conversion takes.
enum ebs_CmplConvType : int32 {
  ebs_CMPL_REAL = 1,
  ebs_CMPL_IMAG = 2,
  ebs_CMPL_ABS = 3,
};

class ebs_Complex {
 public:
  ebs_Complex() = default;
  ebs_Complex(float realA, float imagA) : realE(realA), imagE(imagA) {}
  explicit ebs_Complex(const ebs_AbsPhase& absPhaseA);

  ebs_Phase phase() const { return ebs_Phase(realE, imagE); }
  // sqrt(re * re + im * im) in double, rounded to float.
  float abs() const;

  // Ascii "( re + iim )".
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  float realE = 0;
  float imagE = 0;
};

class ebs_AbsPhase {
 public:
  ebs_AbsPhase() = default;
  ebs_AbsPhase(float absA, ebs_Phase phaseA) : absE(absA), phaseE(phaseA) {}

  // Ascii "abs exp( phasePI i ) "; binary float and int16.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  float absE = 0;
  ebs_Phase phaseE;
};

class ebs_RGBByte {
 public:
  ebs_RGBByte() = default;
  ebs_RGBByte(uint8 rA, uint8 gA, uint8 bA) : rE(rA), gE(gA), bE(bA) {}

  void toFloat(float outA[3]) const;
  bool operator==(const ebs_RGBByte& rgbA) const {
    return rE == rgbA.rE && gE == rgbA.gE && bE == rgbA.bE;
  }

  // Ascii "[r = %hi, g = %hi, b = %hi]"; binary the three bytes.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  uint8 rE = 0;
  uint8 gE = 0;
  uint8 bE = 0;
};

class ebs_UVByte {
 public:
  ebs_UVByte() = default;
  ebs_UVByte(uint8 uA, uint8 vA) : uE(uA), vE(vA) {}

  bool operator==(const ebs_UVByte& uvA) const { return uE == uvA.uE && vE == uvA.vE; }

  // Ascii "[u = %hi, v = %hi]"; binary the two bytes.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  uint8 uE = 0;
  uint8 vE = 0;
};

// The phase tables: 512 sines and cosines at the segment centres and 16385
// arctangents in phase units. Built once by ebs_initPhaseTables.
constexpr int32 ebs_phaseSegmentCount = 512;
constexpr int32 ebs_atanTableSize = 16385;
extern float ebs_sinTable[ebs_phaseSegmentCount];
extern float ebs_cosTable[ebs_phaseSegmentCount];
extern uint16 ebs_atanTable[ebs_atanTableSize];

#endif  // VISION_EBS_EBS_VALUE_TYPES_H_
