/*
 * Gives the two thread record classes their class ids, equality, assignment and stream records.
 * Assignment from a general object first goes through ebs_convertible with the class id, then on
 * to the typed operator. Write and read mirror each other: base object, version, then the fields,
 * which are braced and labelled in text. A pool has no fields, so its record ends after the
 * version or an empty pair of braces.
 */
#include "vision/vcr/vcr_thread.h"

#include "vision/ebs/ebs_braced_record.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"

namespace {

constexpr int32 threadIndex = 1;
constexpr int32 threadPoolIndex = 2;
constexpr int32 recordVersion = 100;

const ebs_ClassId& cid(int32 indexA) { return vcr_classIdArr[indexA]; }

}  // namespace

// Compares the kind alone: threads with different ids or pool sizes are equal.
bool vcr_Thread::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(threadIndex));
}

ebs_Object& vcr_Thread::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_Thread>(objectA, cid(threadIndex), true);
}

const ebs_ClassId& vcr_Thread::classId() const { return cid(threadIndex); }

// The user pointer and the running and stop flags keep the target's own values.
vcr_Thread& vcr_Thread::operator=(const vcr_Thread& threadA) {
  idE = threadA.idE;
  poolSizeE = threadA.poolSizeE;
  return *this;
}

esm_OutStream& vcr_Thread::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "id =        ", idE);
  ebs_writeLabelled(outA, "pool size = ", poolSizeE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_Thread::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_Thread>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {vcr_valueField("id", idE), vcr_valueField("pool size", poolSizeE)});
    } else {
      // Binary fields carry no labels, so their order must stay id, then pool size.
      inA.read(idE);
      inA.read(poolSizeE);
    }
    return inA;
  });
}

bool vcr_ThreadPool::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(threadPoolIndex));
}

ebs_Object& vcr_ThreadPool::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_ThreadPool>(objectA, cid(threadPoolIndex), true);
}

const ebs_ClassId& vcr_ThreadPool::classId() const { return cid(threadPoolIndex); }

esm_OutStream& vcr_ThreadPool::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_ThreadPool::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_ThreadPool>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) ebs_readBraced(inA, {});
    return inA;
  });
}
