/*
 * Copies, compares and stores two record classes: the settings of one analysis and the results of
 * another. Each write() emits the base object, a version and then the fields in a fixed order that
 * the matching read() repeats, so the two must change together. Assignment from the base type
 * converts to the concrete class first and then runs the typed copy, which the copy constructors
 * use as well.
 */
#include "vision/est/est_ica_lda.h"

#include "vision/est/est_fields.h"

namespace {

// Positions in the class table: by the numbering in est_fields.h, 12 stands for class number
// 0xc00c and 13 for 0xc00d.
constexpr int32 ldaIndex = 12;
constexpr int32 icaIndex = 13;
constexpr int32 version = 100;

}  // namespace

// ---------------------------------------------------------------- est_ICA

est_ICA::est_ICA(const est_ICA& icaA) : ert_RefCounter(), ebs_Object() { *this = icaA; }

ebs_Object& est_ICA::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_ICA>(objectA, est_cid(icaIndex), true);
}

// The copy constructor relies on this list alone, so a new field has to be added here as well as
// in write() and read().
est_ICA& est_ICA::operator=(const est_ICA& icaA) {
  if (&icaA == this) return *this;
  basisRetainedE = icaA.basisRetainedE;
  componentCountE = icaA.componentCountE;
  methodE = icaA.methodE;
  maxIterationsPerTryE = icaA.maxIterationsPerTryE;
  maxTriesE = icaA.maxTriesE;
  epsilonE = icaA.epsilonE;
  return *this;
}

// The settings take no part: two objects with different epsilonE still compare equal.
bool est_ICA::operator==(const ebs_Object& objectA) const {
  return objectA.classId().number == classId().number;
}

const ebs_ClassId& est_ICA::classId() const { return est_cid(icaIndex); }

esm_OutStream& est_ICA::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeField(outA, "number of basis retained = ", basisRetainedE);
  est_writeField(outA, "number of ICA =            ", componentCountE);
  est_writeField(outA, "method =                   ", methodE);
  est_writeField(outA, "maximum number of iterations per try = ", maxIterationsPerTryE);
  est_writeField(outA, "maximum number of tries =  ", maxTriesE);
  est_writeField(outA, "epsilon =\t\t\t\t\t", epsilonE);
  return outA;
}

esm_InStream& est_ICA::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<est_ICA>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    // The shorter label works because the padding that write() puts before the value is white
    // space, which the reader skips.
    est_readLabel(inA, "number of basis retained =");
    inA.read(basisRetainedE);
    est_readLabel(inA, "number of ICA =");
    inA.read(componentCountE);
    est_readLabel(inA, "method =");
    inA.read(methodE);
    est_readLabel(inA, "maximum number of iterations per try = ");
    inA.read(maxIterationsPerTryE);
    est_readLabel(inA, "maximum number of tries =  ");
    inA.read(maxTriesE);
    est_readLabel(inA, "epsilon =\t\t\t\t\t");
    inA.read(epsilonE);
    return inA;
  });
}

// ---------------------------------------------------------------- est_LDA

est_LDA::est_LDA(const est_LDA& ldaA) : ert_RefCounter(), ebs_Object() { *this = ldaA; }

ebs_Object& est_LDA::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<est_LDA>(objectA, est_cid(ldaIndex), true);
}

est_LDA& est_LDA::operator=(const est_LDA& ldaA) {
  if (&ldaA == this) return *this;
  sizeArrE = ldaA.sizeArrE;
  avgVecE = ldaA.avgVecE;
  avgVecArrE = ldaA.avgVecArrE;
  sbMatE = ldaA.sbMatE;
  swMatE = ldaA.swMatE;
  eigenVecMatE = ldaA.eigenVecMatE;
  eigenValueArrE = ldaA.eigenValueArrE;
  return *this;
}

// Tests kinship instead of an exact class number, so an object of a class derived from est_LDA is
// equal too, whatever its matrices hold.
bool est_LDA::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(est_cid(ldaIndex));
}

const ebs_ClassId& est_LDA::classId() const { return est_cid(ldaIndex); }

esm_OutStream& est_LDA::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), version, true);
  est_writeMember(outA, "size arr =        ", sizeArrE);
  est_writeMember(outA, "avg =             ", avgVecE);
  est_writeMember(outA, "avg arr =         ", avgVecArrE);
  est_writeMember(outA, "sb mat =          ", sbMatE);
  est_writeMember(outA, "sw mat =          ", swMatE);
  // In the record the eigenvalues come before the eigenvectors, the reverse of the member order;
  // read() depends on this sequence.
  est_writeMember(outA, "eigen value arr = ", eigenValueArrE);
  est_writeMember(outA, "eigen vector mat = ", eigenVecMatE);
  return outA;
}

esm_InStream& est_LDA::read(esm_InStream& inA) {
  // The members are overwritten in place, one after another, so the body must stay inside the
  // wrapper that deals with a read failing halfway.
  return ebs_readKeepingOnFailure<est_LDA>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), version, true);
    est_readMember(inA, "size arr =", sizeArrE);
    est_readMember(inA, "avg =", avgVecE);
    est_readMember(inA, "avg arr =", avgVecArrE);
    est_readMember(inA, "sb mat =", sbMatE);
    est_readMember(inA, "sw mat =", swMatE);
    est_readMember(inA, "eigen value arr =", eigenValueArrE);
    est_readMember(inA, "eigen vector mat =", eigenVecMatE);
    return inA;
  });
}

void est_LDA::free() {
  sizeArrE.free();
  avgVecE.free();
  avgVecArrE.free();
  sbMatE.free();
  swMatE.free();
  eigenVecMatE.free();
  eigenValueArrE.free();
}
