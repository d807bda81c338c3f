#include "vision/ebs/ebs_value_types.h"

#include <cmath>

#include "vision/ebs/ebs_library.h"
#include "vision/ert/ert_numerics.h"

float ebs_sinTable[ebs_phaseSegmentCount];
float ebs_cosTable[ebs_phaseSegmentCount];
uint16 ebs_atanTable[ebs_atanTableSize];

namespace {

constexpr double pi = 3.14159265358979323846;
// One phase unit in radians.
constexpr double phaseUnit = 2.0 * pi / 65536.0;

// The arctangent table at ratioA x 16384, ratioA in [0, 1]. A point without a
// direction (a NaN coordinate, or both infinite) gives a NaN ratio, which reads
// entry 0 rather than an index outside the table.
int32 atanOf(float ratioA) {
  const int32 index = ert_roundSat<int32>(ratioA * 16384.0f);
  return ebs_atanTable[index < 0 ? 0 : index >= ebs_atanTableSize ? ebs_atanTableSize - 1 : index];
}

}  // namespace

void ebs_initPhaseTables() {
  static bool initialized = false;
  if (initialized) return;
  initialized = true;
  for (int32 i = 0; i < ebs_phaseSegmentCount; ++i) {
    const double angle = (i + 0.5) * 2.0 * pi / ebs_phaseSegmentCount;
    ebs_sinTable[i] = static_cast<float>(std::sin(angle));
    ebs_cosTable[i] = static_cast<float>(std::cos(angle));
  }
  for (int32 k = 0; k < ebs_atanTableSize; ++k) {
    const double phase = std::atan(k / 16384.0) * 32768.0 / pi;
    ebs_atanTable[k] = static_cast<uint16>(std::floor(phase + 0.5));
  }
}

// ---------------------------------------------------------------- bit field

void ebs_BitField::setBit(int32 indexA, bool flagA) {
  setMask(uint32{1} << (static_cast<uint32>(indexA) & 31), flagA);
}

void ebs_BitField::setMask(uint32 maskA, bool flagA) {
  bitsE = flagA ? (bitsE | maskA) : (bitsE & ~maskA);
}

// ---------------------------------------------------------------- phase

ebs_Phase::ebs_Phase(float xA, float yA) {
  int32 phase = 0;
  if (xA >= 0 && yA >= 0) {
    if (xA > yA) {
      phase = atanOf(yA / xA);
    } else {
      phase = yA == 0 ? 0 : 16384 - atanOf(xA / yA);
    }
  } else if (xA >= 0) {
    phase = xA > -yA ? -atanOf(-yA / xA) : atanOf(xA / -yA) - 16384;
  } else if (yA >= 0) {
    phase = -xA > yA ? -32768 - atanOf(yA / -xA) : atanOf(-xA / yA) + 16384;
  } else {
    phase = -xA > -yA ? atanOf(-yA / -xA) - 32768 : -16384 - atanOf(-xA / -yA);
  }
  valueE = static_cast<uint16>(phase);
}

float ebs_Phase::sin() const {
  const int32 i = valueE / 128;
  const float d = static_cast<float>(valueE % 128 - 64);
  const float product = d * ebs_cosTable[i];
  return static_cast<float>(ebs_sinTable[i] + product * phaseUnit);
}

float ebs_Phase::cos() const {
  const int32 i = valueE / 128;
  const float d = static_cast<float>(valueE % 128 - 64);
  const float product = d * ebs_sinTable[i];
  return static_cast<float>(ebs_cosTable[i] - product * phaseUnit);
}

esm_OutStream& ebs_Phase::write(esm_OutStream& outA) const {
  if (outA.ioTypeE != esm_IO_ASCII) return outA.write(static_cast<int16>(valueE));
  outA.write(static_cast<int16>(valueE) / 32768.0);
  return outA.write("PI ");
}

esm_InStream& ebs_Phase::read(esm_InStream& inA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    int16 value = 0;
    inA.read(value);
    valueE = static_cast<uint16>(value);
    return inA;
  }
  float fraction = 0;
  inA.read(fraction);
  inA.read("PI");
  const float phase = std::nearbyint(fraction * 32768.0f);
  valueE = static_cast<uint16>(ert_truncSat<int64>(phase));
  return inA;
}

// ---------------------------------------------------------------- complex numbers

ebs_Complex::ebs_Complex(const ebs_AbsPhase& absPhaseA)
    : realE(absPhaseA.absE * absPhaseA.phaseE.cos()),
      imagE(absPhaseA.absE * absPhaseA.phaseE.sin()) {}

float ebs_Complex::abs() const {
  const double re = realE, im = imagE;
  return static_cast<float>(std::sqrt(re * re + im * im));
}

esm_OutStream& ebs_Complex::write(esm_OutStream& outA) const {
  if (outA.ioTypeE != esm_IO_ASCII) return outA.write(realE).write(imagE);
  outA.write("( ").write(realE).write(" + i").write(imagE);
  return outA.write(" )");
}

esm_InStream& ebs_Complex::read(esm_InStream& inA) {
  if (inA.ioTypeE != esm_IO_ASCII) return inA.read(realE).read(imagE);
  inA.read("(");
  inA.read(realE);
  inA.read("+ i");
  inA.read(imagE);
  inA.read(")");
  return inA;
}

esm_OutStream& ebs_AbsPhase::write(esm_OutStream& outA) const {
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(absE);
    return phaseE.write(outA);
  }
  outA.write(absE).write(" exp( ");
  phaseE.write(outA);
  return outA.write("i ) ");
}

esm_InStream& ebs_AbsPhase::read(esm_InStream& inA) {
  inA.read(absE);
  if (inA.ioTypeE != esm_IO_ASCII) return phaseE.read(inA);
  inA.read("exp( ");
  phaseE.read(inA);
  inA.read("i )");
  return inA;
}

// ---------------------------------------------------------------- colour bytes

namespace {

// An 8-bit channel through the int16 writer and reader in ascii.
void writeChannel(esm_OutStream& outA, uint8 valueA) {
  if (outA.ioTypeE == esm_IO_ASCII) {
    outA.write(static_cast<int16>(valueA));
  } else {
    outA.write(valueA);
  }
}

void readChannel(esm_InStream& inA, uint8& valueA) {
  if (inA.ioTypeE == esm_IO_ASCII) {
    int16 value = 0;
    inA.read(value);
    valueA = static_cast<uint8>(value);
  } else {
    inA.read(valueA);
  }
}

}  // namespace

void ebs_RGBByte::toFloat(float outA[3]) const {
  outA[0] = rE;
  outA[1] = gE;
  outA[2] = bE;
}

esm_OutStream& ebs_RGBByte::write(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("[r = ");
  writeChannel(outA, rE);
  if (ascii) outA.write(", g = ");
  writeChannel(outA, gE);
  if (ascii) outA.write(", b = ");
  writeChannel(outA, bE);
  if (ascii) outA.write("]");
  return outA;
}

esm_InStream& ebs_RGBByte::read(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("[r =");
  readChannel(inA, rE);
  if (ascii) inA.read(", g =");
  readChannel(inA, gE);
  if (ascii) inA.read(", b =");
  readChannel(inA, bE);
  if (ascii) inA.read("]");
  return inA;
}

esm_OutStream& ebs_UVByte::write(esm_OutStream& outA) const {
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("[u = ");
  writeChannel(outA, uE);
  if (ascii) outA.write(", v = ");
  writeChannel(outA, vE);
  if (ascii) outA.write("]");
  return outA;
}

esm_InStream& ebs_UVByte::read(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("[u =");
  readChannel(inA, uE);
  if (ascii) inA.read(", v =");
  readChannel(inA, vE);
  if (ascii) inA.read("]");
  return inA;
}
