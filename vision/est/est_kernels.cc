/*
 * Computes the dot-product, Gaussian and logistic similarity of feature vectors, and assigns,
 * compares and stores these kernels and the two linear estimation classes. A two-vector relation
 * checks the lengths before it touches the elements. Assignment through the relation interface
 * goes to the object assignment, which narrows the argument to the kernel's class and ends in the
 * typed one. Each write and its read go through the same fields in the same order, so they must be
 * changed together. The Gaussian kernel keeps a derived inverse beside sigma and reads a table
 * shared by all its instances.
 */
#include "vision/est/est_kernels.h"

#include <cmath>

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/est/est_fields.h"

namespace {

// Positions in the library's class table, equal to the class number less 0xC000: index 16 belongs
// to 0xC010 in the factory table.
constexpr int32 linEstResultIndex = 5;
constexpr int32 linearEstimatorIndex = 6;
constexpr int32 identityIndex = 16;
constexpr int32 gaussianIndex = 17;
constexpr int32 fermiIndex = 19;
// Appears as "1.00" in a text record and as the 32-bit value 100 in a binary one.
constexpr int32 kernelVersion = 100;
constexpr int32 linEstVersion = 100;

// The kernels read the second vector over the first one's length.
void requireLength(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A, const char* signatureA) {
  // Equal lengths and a longer second vector pass, and an empty first vector accepts any second
  // one. Callers run this first because the loops behind them take their count from the first
  // vector alone.
  if (vec2A.size() < vec1A.size()) {
    throw ert_Error("%s: the second vector has %i elements, the first %i", signatureA, vec2A.size(),
                    vec1A.size());
  }
}

// exp( -k / 8 ) for k = 0 .. 79.
struct GaussTable {
  GaussTable() {
    // The divisor must stay a double: with an integer 8 the quotient would be 0 for k = 0 .. 7.
    // Entry 0 is 1 and entry 8 is exp( -1 ), about 0.368.
    for (int32 k = 0; k < size; ++k) value[k] = static_cast<float>(std::exp(-k / 8.0));
  }
  // Tied to the literals 8 and 80 in the Gaussian relation; a finer or longer table means changing
  // them all.
  static constexpr int32 size = 80;
  float value[size];
};

const GaussTable& gaussTable() {
  // Built on the first call; the language guarantees a single construction even when threads race
  // for it.
  static const GaussTable table;
  return table;
}

}  // namespace

// ---------------------------------------------------------------- est_IdentityKernel

ebs_Object& est_IdentityKernel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_IdentityKernel>(objectA, est_cid(identityIndex), true);
}

// There are no fields to copy, so self-assignment needs no test.
est_IdentityKernel& est_IdentityKernel::operator=(const est_IdentityKernel&) { return *this; }

// The cast to ebs_Object selects the object overload. Without it this function would call itself
// without end.
ets_ScalarRelation& est_IdentityKernel::operator=(const ets_ScalarRelation& relationA) {
  *this = static_cast<const ebs_Object&>(relationA);
  return *this;
}

const ebs_ClassId& est_IdentityKernel::classId() const { return est_cid(identityIndex); }

esm_OutStream& est_IdentityKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), kernelVersion, true);
  return outA;
}

esm_InStream& est_IdentityKernel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_IdentityKernel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), kernelVersion, true);
    return inA;
  });
}

// The order of the arguments matters when the lengths differ: ( 1, 2, 3 ) with ( 4, 5, 6, 7 )
// gives 32, the swapped call throws.
float est_IdentityKernel::relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const {
  requireLength(vec1A, vec2A,
                "float est_IdentityKernel::relation( const ets_FloatVec& aA, const ets_FloatVec& "
                "bA ) const");
  return ebs_dotProduct(vec1A.arrPtrE, vec2A.arrPtrE, vec1A.size());
}

// The squared length of the vector, 5 for ( 1, 2 ).
float est_IdentityKernel::relation(const ets_FloatVec& vecA) const {
  return ebs_dotProduct(vecA.arrPtrE, vecA.arrPtrE, vecA.size());
}

// ---------------------------------------------------------------- est_GaussianKernel

est_GaussianKernel::est_GaussianKernel(const est_GaussianKernel& kernelA)
    : ert_RefCounter(), ets_ScalarRelation() {
  *this = kernelA;
}

ebs_Object& est_GaussianKernel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_GaussianKernel>(objectA, est_cid(gaussianIndex), true);
}

est_GaussianKernel& est_GaussianKernel::operator=(const est_GaussianKernel& kernelA) {
  if (&kernelA == this) return *this;
  sigmaE = kernelA.sigmaE;
  // Derived again from the copied sigma; relation reads only this inverse, so a stale one would
  // answer for the old sigma.
  invSqrSigmaE = 1.0f / (sigmaE * sigmaE);
  return *this;
}

ets_ScalarRelation& est_GaussianKernel::operator=(const ets_ScalarRelation& relationA) {
  *this = static_cast<const ebs_Object&>(relationA);
  return *this;
}

const ebs_ClassId& est_GaussianKernel::classId() const { return est_cid(gaussianIndex); }

esm_OutStream& est_GaussianKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), kernelVersion, true);
  est_writeLabel(outA, "sigma = ");
  outA.write(sigmaE);
  est_endField(outA);
  return outA;
}

esm_InStream& est_GaussianKernel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_GaussianKernel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), kernelVersion, true);
    est_readLabel(inA, "sigma =");
    inA.read(sigmaE);
    // The record holds sigma alone, so the inverse is rebuilt here: 0.25 for a sigma of 2.
    invSqrSigmaE = 1.0f / (sigmaE * sigmaE);
    return inA;
  });
}

void est_GaussianKernel::sigma(float sigmaA) {
  // Tested before either field changes, so a refused call leaves the kernel as it was. A negative
  // sigma passes and acts like its absolute value, since only the square is used.
  if (sigmaA == 0)
    throw ert_Error("void est_GaussianKernel::sigma( float sigmaA ): sigmaA = 0 is not allowed");
  sigmaE = sigmaA;
  invSqrSigmaE = 1.0f / (sigmaE * sigmaE);
}

float est_GaussianKernel::relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const {
  requireLength(vec1A, vec2A,
                "float est_GaussianKernel::relation( const ets_FloatVec& aA, const ets_FloatVec& "
                "bA ) const");
  float d2 = 0;
  for (int32 k = 0; k < vec1A.size(); ++k) {
    const float d = vec1A[k] - vec2A[k];
    d2 += d * d;
  }
  // One unit of t is one table step: d2 equal to sigma squared gives t = 8, the entry for exp( -1
  // ).
  const float t = 8.0f * (d2 * invSqrSigmaE);
  // Far beyond the table, or NaN from a zero sigma with equal vectors.
  if (!(t < 80.0f)) return 0.0f;
  // Rounds down in effect: 8.5 becomes 8.00001 and then 8. Subtracting slightly less than a half
  // keeps a whole t on its own entry, with f = 0, instead of leaving a tie to the rounding mode.
  const int32 i = static_cast<int32>(std::lrint(t - 0.49999f));
  // Entry i + 1 is read below, so 78 is the last usable index. Here the result drops from about
  // 5e-5 to 0.
  if (i >= GaussTable::size - 1) return 0.0f;
  const double f = t - static_cast<float>(i);
  const float* table = gaussTable().value;
  // For t = 8.5 this is the mean of entries 8 and 9, about 0.3463, where the exact exponential is
  // 0.3456.
  return static_cast<float>(table[i] * (1.0 - f) + f * table[i + 1]);
}

// A vector is at distance 0 from itself and exp( 0 ) is 1, so neither the elements nor sigma are
// needed.
float est_GaussianKernel::relation(const ets_FloatVec&) const { return 1.0f; }

// ---------------------------------------------------------------- est_FermiKernel

est_FermiKernel::est_FermiKernel(const est_FermiKernel& kernelA)
    : ert_RefCounter(), ets_ScalarRelation() {
  *this = kernelA;
}

ebs_Object& est_FermiKernel::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_FermiKernel>(objectA, est_cid(fermiIndex), true);
}

est_FermiKernel& est_FermiKernel::operator=(const est_FermiKernel& kernelA) {
  if (&kernelA == this) return *this;
  thresholdE = kernelA.thresholdE;
  factorE = kernelA.factorE;
  return *this;
}

ets_ScalarRelation& est_FermiKernel::operator=(const ets_ScalarRelation& relationA) {
  *this = static_cast<const ebs_Object&>(relationA);
  return *this;
}

const ebs_ClassId& est_FermiKernel::classId() const { return est_cid(fermiIndex); }

esm_OutStream& est_FermiKernel::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), kernelVersion, true);
  est_writeLabel(outA, "threshold = ");
  outA.write(thresholdE);
  est_endField(outA);
  est_writeLabel(outA, "factor =    ");
  outA.write(factorE);
  est_endField(outA);
  return outA;
}

esm_InStream& est_FermiKernel::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_FermiKernel>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), kernelVersion, true);
    est_readLabel(inA, "threshold =");
    inA.read(thresholdE);
    est_readLabel(inA, "factor =");
    inA.read(factorE);
    return inA;
  });
}

float est_FermiKernel::relation(const ets_FloatVec& vec1A, const ets_FloatVec& vec2A) const {
  requireLength(vec1A, vec2A,
                "float est_FermiKernel::relation( const ets_FloatVec& aA, const ets_FloatVec& bA "
                ") const");
  const float s = ebs_dotProduct(vec1A.arrPtrE, vec2A.arrPtrE, vec1A.size());
  const float u = (s - thresholdE) * factorE;
  // A dot product equal to the threshold gives u = 0 and so 0.5; u = 1 gives about 0.731. The
  // exponential is taken in double, which overflows far later than float.
  return static_cast<float>(1.0 / (std::exp(-static_cast<double>(u)) + 1.0));
}

float est_FermiKernel::relation(const ets_FloatVec&) const { return 1.0f; }

// ---------------------------------------------------------------- est_FloatLinEstResult

est_FloatLinEstResult::est_FloatLinEstResult(const est_FloatLinEstResult& resultA)
    : ert_RefCounter(), ebs_Object() {
  *this = resultA;
}

ebs_Object& est_FloatLinEstResult::operator=(const ebs_Object& objectA) {
  // Tested first to report the class by name; the reference cast below would otherwise throw
  // std::bad_cast. Objects of derived classes pass, and only the fields of this class are taken
  // from them.
  if (!objectA.isKindOf(est_cid(linEstResultIndex))) {
    throw ert_Error(
        "ebs_Object& est_FloatLinEstResult::operator=( const ebs_Object& objectA ): cannot assign "
        "class '%s'",
        objectA.classId().name);
  }
  return *this = dynamic_cast<const est_FloatLinEstResult&>(objectA);
}

est_FloatLinEstResult& est_FloatLinEstResult::operator=(const est_FloatLinEstResult& resultA) {
  if (&resultA == this) return *this;
  inOffsetVecE = resultA.inOffsetVecE;
  outOffsetVecE = resultA.outOffsetVecE;
  matE = resultA.matE;
  valueE = resultA.valueE;
  auxVecE = resultA.auxVecE;
  return *this;
}

bool est_FloatLinEstResult::operator==(const ebs_Object& objectA) const {
  if (!objectA.isKindOf(est_cid(linEstResultIndex))) return false;
  const auto& result = dynamic_cast<const est_FloatLinEstResult&>(objectA);
  // The cast picks the matrix comparison that takes an ebs_Object.
  return inOffsetVecE == result.inOffsetVecE && outOffsetVecE == result.outOffsetVecE &&
         matE == static_cast<const ebs_Object&>(result.matE);
}

const ebs_ClassId& est_FloatLinEstResult::classId() const { return est_cid(linEstResultIndex); }

esm_OutStream& est_FloatLinEstResult::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  est_writeLabel(outA, "est_FloatLinEstResult version = ");
  ebs_Version(linEstVersion).write(outA);
  est_endField(outA);
  // The three field labels are padded to 20 characters so that the values line up in text.
  est_writeLabel(outA, "in offset vector =  ");
  inOffsetVecE.write(outA);
  est_endField(outA);
  est_writeLabel(outA, "out offset vector = ");
  outOffsetVecE.write(outA);
  est_endField(outA);
  est_writeLabel(outA, "matrix =            ");
  matE.write(outA);
  est_endField(outA);
  return outA;
}

esm_InStream& est_FloatLinEstResult::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_FloatLinEstResult>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    est_readLabel(inA, "est_FloatLinEstResult version = ");
    ebs_Version stored;
    stored.read(inA);
    // The stored version is checked before any of the fields below is read. The body leaves valueE
    // and auxVecE alone, as the record does not hold them.
    ebs_Version(linEstVersion).checkNewer(stored, classId());
    est_readLabel(inA, "in offset vector =");
    inOffsetVecE.read(inA);
    est_readLabel(inA, "out offset vector =");
    outOffsetVecE.read(inA);
    est_readLabel(inA, "matrix =");
    matE.read(inA);
    return inA;
  });
}

void est_FloatLinEstResult::free() {
  inOffsetVecE.free();
  outOffsetVecE.free();
  matE.free();
  auxVecE.free();
}

// ---------------------------------------------------------------- est_LinearEstimator

ebs_Object& est_LinearEstimator::operator=(const ebs_Object& objectA) {
  // Called for its check alone; the result is dropped because there are no fields to copy.
  ebs_convertible<est_LinearEstimator>(objectA, est_cid(linearEstimatorIndex), false);
  return *this;
}

bool est_LinearEstimator::operator==(const ebs_Object& objectA) const {
  // Comparing the class numbers as well keeps an object of a derived class with its own number
  // from equalling a plain estimator.
  return objectA.isKindOf(est_cid(linearEstimatorIndex)) &&
         objectA.classId().number == classId().number;
}

const ebs_ClassId& est_LinearEstimator::classId() const { return est_cid(linearEstimatorIndex); }

esm_OutStream& est_LinearEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  est_writeLabel(outA, "est_LinearEstimator version = ");
  ebs_Version(linEstVersion).write(outA);
  est_endField(outA);
  return outA;
}

esm_InStream& est_LinearEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    est_readLabel(inA, "est_LinearEstimator version = ");
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(linEstVersion).checkNewer(stored, classId());
    return inA;
  });
}
