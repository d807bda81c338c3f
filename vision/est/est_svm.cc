/*
 * Evaluates a trained support vector machine on a feature vector, and stores machines, training
 * settings and training state as versioned records. Records are read field by field into the
 * public members; est_SVM::read then checks the kernel and the array sizes that map depends on.
 * map repeats the size check, since the members can be changed after reading. In all three classes
 * the general assignment ends in the typed one, which copies the members. write and read must name
 * the same fields in the same order, because a binary record carries no labels.
 */
#include "vision/est/est_svm.h"

#include "vision/ebs/ebs_arithmetic.h"
#include "vision/ert/ert_numerics.h"
#include "vision/est/est_fields.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_vec.h"

namespace {

// Positions in the est class table, looked up with est_cid. Each index serves classId(), the kind
// test and the conversion of its class, so changing one moves all three together.
constexpr int32 svmIndex = 14;
constexpr int32 trainParamIndex = 15;
constexpr int32 trainDataIndex = 18;
constexpr int32 scalarRelationIndex = 41;  // in the ets table
constexpr int32 version = 100;

}  // namespace

// ---------------------------------------------------------------- est_SVM

est_SVM::est_SVM(const est_SVM& svmA) : ert_RefCounter(), ets_ScalarMap() { *this = svmA; }

ebs_Object& est_SVM::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_SVM>(objectA, est_cid(svmIndex), true);
}

est_SVM& est_SVM::operator=(const est_SVM& svmA) {
  if (&svmA == this) return *this;
  vecArrE = svmA.vecArrE;
  cffArrE = svmA.cffArrE;
  thresholdE = svmA.thresholdE;
  kernelE = svmA.kernelE;
  return *this;
}

// The cast selects the ebs_Object overload. Without it the argument would match this function
// again and the call would recurse without end.
ets_ScalarMap& est_SVM::operator=(const ets_ScalarMap& mapA) {
  *this = static_cast<const ebs_Object&>(mapA);
  return *this;
}

bool est_SVM::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(est_cid(svmIndex));
}

const ebs_ClassId& est_SVM::classId() const { return est_cid(svmIndex); }

// The field order is the record format, and read expects the same sequence. The padding after each
// equals sign lines up the ascii values; the labels in read leave it out.
esm_OutStream& est_SVM::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "vec arr =    ", vecArrE);
  est_writeMember(outA, "cff arr =    ", cffArrE);
  est_writeField(outA, "thr =        ", thresholdE);
  est_writeMember(outA, "kernel ref = ", kernelE);
  return outA;
}

esm_InStream& est_SVM::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_SVM>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature = "esm_InStream& est_SVM::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    est_readMember(inA, "vec arr =", vecArrE);
    est_readMember(inA, "cff arr =", cffArrE);
    est_readField(inA, "thr =", thresholdE);
    est_readMember(inA, "kernel ref =", kernelE);
    // map relies on both: a machine from a damaged or foreign model is refused.
    if (!kernelE.isEmpty() && !kernelE.objectPtr->isKindOf(ets_cid(scalarRelationIndex))) {
      // Copied before free(), which drops the kernel the name is taken from; the error text still
      // needs it.
      const ebs_String name = kernelE.objectPtr->classId().name;
      free();
      throw ert_Error("%s: the kernel of class '%s' is no ets_ScalarRelation", signature,
                      name.cStr());
    }
    // Surplus coefficients pass, because map runs over the support vectors: with 2 vectors and 3
    // coefficients it leaves the third unused, while 3 vectors with 2 coefficients are refused.
    // The sizes are saved first, since free() empties both arrays before the message is built.
    if (cffArrE.size() < vecArrE.size()) {
      const int32 coefficients = cffArrE.size();
      const int32 vectors = vecArrE.size();
      free();
      throw ert_Error("%s: %i coefficients for %i support vectors", signature, coefficients,
                      vectors);
    }
    return inA;
  });
}

void est_SVM::free() {
  vecArrE.free();
  cffArrE.free();
  thresholdE = 0;
  kernelE.objectPtr.release();
}

// The sizes are checked before any term is computed. With no support vectors the loops do nothing
// and the result is -thresholdE.
float est_SVM::map(const ets_FloatVec& vecA) const {
  static constexpr const char* signature = "float est_SVM::map( const ets_FloatVec& vecA ) const";
  const int32 n = vecArrE.size();
  if (cffArrE.size() < n) {
    throw ert_Error("%s: %i coefficients for %i support vectors", signature, cffArrE.size(), n);
  }
  for (int32 i = 0; i < n; ++i) {
    // Only shorter support vectors are refused. One of 3 elements passes against a vecA of 2, and
    // the linear form then reads just its first 2.
    if (vecArrE[i].size() < vecA.size()) {
      throw ert_Error("%s: support vector %i has %i elements, the vector %i", signature, i,
                      vecArrE[i].size(), vecA.size());
    }
  }
  float v = 0;
  if (!kernelE.isEmpty()) {
    const auto& kernel =
        dynamic_cast<const ets_ScalarRelation&>(kernelE.object(ets_cid(scalarRelationIndex)));
    for (int32 i = 0; i < n; ++i) v = ert_fma(cffArrE[i], kernel.relation(vecA, vecArrE[i]), v);
  } else {
    // The coefficient scales the input first and the dot product follows. With vecA (1, 2),
    // coefficient 0.5 and support vector (4, 6), scaled is (0.5, 1) and the term is 2 + 6 = 8; a
    // threshold of 3 then gives 5. Multiplying the finished dot product instead could round
    // differently.
    for (int32 i = 0; i < n; ++i) {
      const ets_FloatVec scaled = vecA * cffArrE[i];
      v += ebs_dotProduct(scaled.arrPtrE, vecArrE[i].arrPtrE, vecA.size());
    }
  }
  return v - thresholdE;
}

// ---------------------------------------------------------------- est_SVMTrainParam

est_SVMTrainParam::est_SVMTrainParam(const est_SVMTrainParam& paramA)
    : ert_RefCounter(), ebs_Object() {
  *this = paramA;
}

ebs_Object& est_SVMTrainParam::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_SVMTrainParam>(objectA, est_cid(trainParamIndex), true);
}

est_SVMTrainParam& est_SVMTrainParam::operator=(const est_SVMTrainParam& paramA) {
  if (&paramA == this) return *this;
  smbE = paramA.smbE;
  tolE = paramA.tolE;
  epsE = paramA.epsE;
  cacheMatrixE = paramA.cacheMatrixE;
  maxIterationsE = paramA.maxIterationsE;
  return *this;
}

// Tests the class only: two settings objects with different values still compare equal.
bool est_SVMTrainParam::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(est_cid(trainParamIndex));
}

const ebs_ClassId& est_SVMTrainParam::classId() const { return est_cid(trainParamIndex); }

esm_OutStream& est_SVMTrainParam::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "smb = ", smbE);
  est_writeField(outA, "tol = ", tolE);
  est_writeField(outA, "eps = ", epsE);
  est_writeField(outA, "cache matrix = ", cacheMatrixE);
  est_writeField(outA, "max iterations = ", maxIterationsE);
  return outA;
}

esm_InStream& est_SVMTrainParam::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_SVMTrainParam>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    est_readField(inA, "smb =", smbE);
    est_readField(inA, "tol =", tolE);
    est_readField(inA, "eps =", epsE);
    est_readField(inA, "cache matrix =", cacheMatrixE);
    est_readField(inA, "max iterations =", maxIterationsE);
    return inA;
  });
}

// ---------------------------------------------------------------- est_SVMTrainData

est_SVMTrainData::est_SVMTrainData(const est_SVMTrainData& dataA) : ert_RefCounter(), ebs_Object() {
  *this = dataA;
}

ebs_Object& est_SVMTrainData::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_SVMTrainData>(objectA, est_cid(trainDataIndex), true);
}

est_SVMTrainData& est_SVMTrainData::operator=(const est_SVMTrainData& dataA) {
  if (&dataA == this) return *this;
  kernelE = dataA.kernelE;
  trainParamE = dataA.trainParamE;
  vecArrE = dataA.vecArrE;
  clsArrE = dataA.clsArrE;
  alphaArrE = dataA.alphaArrE;
  errorArrE = dataA.errorArrE;
  maxErrorIndexE = dataA.maxErrorIndexE;
  minErrorIndexE = dataA.minErrorIndexE;
  randomSeedE = dataA.randomSeedE;
  kernelMatrixE = dataA.kernelMatrixE;
  thresholdE = dataA.thresholdE;
  return *this;
}

bool est_SVMTrainData::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(est_cid(trainDataIndex));
}

const ebs_ClassId& est_SVMTrainData::classId() const { return est_cid(trainDataIndex); }

esm_OutStream& est_SVMTrainData::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "kernel ref =    ", kernelE);
  // The settings are nested as a complete record, so a change to est_SVMTrainParam::write changes
  // this format as well.
  est_writeMember(outA, "train param =   ", trainParamE);
  est_writeMember(outA, "vec arr =       ", vecArrE);
  est_writeMember(outA, "cls arr =       ", clsArrE);
  est_writeMember(outA, "alp arr =       ", alphaArrE);
  est_writeMember(outA, "err arr =       ", errorArrE);
  est_writeField(outA, "max err ind =   ", maxErrorIndexE);
  est_writeField(outA, "min err ind =   ", minErrorIndexE);
  est_writeField(outA, "rnd seed =      ", randomSeedE);
  est_writeMember(outA, "kernel matrix = ", kernelMatrixE);
  est_writeField(outA, "thr = ", thresholdE);
  return outA;
}

esm_InStream& est_SVMTrainData::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_SVMTrainData>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    est_readMember(inA, "kernel ref =", kernelE);
    est_readMember(inA, "train param =", trainParamE);
    est_readMember(inA, "vec arr =", vecArrE);
    est_readMember(inA, "cls arr =", clsArrE);
    est_readMember(inA, "alp arr =", alphaArrE);
    est_readMember(inA, "err arr =", errorArrE);
    est_readField(inA, "max err ind =", maxErrorIndexE);
    est_readField(inA, "min err ind =", minErrorIndexE);
    est_readField(inA, "rnd seed =", randomSeedE);
    est_readMember(inA, "kernel matrix =", kernelMatrixE);
    est_readField(inA, "thr =", thresholdE);
    return inA;
  });
}

void est_SVMTrainData::free() {
  kernelE.objectPtr.release();
  vecArrE.free();
  clsArrE.free();
  alphaArrE.free();
  errorArrE.free();
  // The same value as in a fresh object. It does not mean that an element exists, since the arrays
  // have just been emptied.
  maxErrorIndexE = 0;
  minErrorIndexE = 0;
  randomSeedE = 0;
  thresholdE = 0;
  kernelMatrixE.free();
}
