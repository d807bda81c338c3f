/*
 * Implements the shared behaviour of data carriers, jobs, processors and self tests. Assignment
 * from a general object passes through ebs_convertible() with the class's own id and then to the
 * typed operator=. Records start with what ebs_Object writes, followed by a status or a version,
 * and each read() takes the parts in the order its write() produced them. A processor either runs
 * the job directly or passes it to an installed callback.
 */
#include "vision/ebs/ebs_carriers.h"

#include <cstdarg>

#include "vision/ebs/ebs_library.h"
#include "vision/esm/esm_stream_ref.h"

namespace {

const ebs_ClassId& cid(int32 indexA) { return ebs_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- data carrier

ebs_Object& ebs_DataCarrier::operator=(const ebs_Object& objectA) {
  // The converted argument has the carrier type, so this calls the typed virtual operator= and
  // does not recurse.
  return *this = ebs_convertible<ebs_DataCarrier>(objectA, cid(17), true);
}

const ebs_ClassId& ebs_DataCarrier::classId() const { return cid(17); }

ebs_BitField ebs_DataCarrier::status() const {
  ebs_BitField status(statusE);
  // Changes a copy: a stored 0 is reported as 0x40000000, while write() still stores the plain
  // statusE.
  status.setMask(notApprovedBit, !approved());
  return status;
}

esm_OutStream& ebs_DataCarrier::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ioTypeE != esm_IO_ASCII) return outA.write(statusE.bitsE);
  outA.write("status = ");
  statusE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& ebs_DataCarrier::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_DataCarrier>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    if (inA.ioTypeE == esm_IO_ASCII) inA.read("status =");
    return statusE.read(inA);
  });
}

void ebs_DataCarrier::readContent(esm_InStream& inA, ebs_ObjectFRPtr& objectFRPtrA) {
  if (inA.ioTypeE != esm_IO_ASCII) {
    // In binary a leading bool tells an inline object from a file reference.
    bool inlineObject = false;
    inA.read(inlineObject);
    if (inlineObject) {
      objectFRPtrA.load(inA);
    } else {
      objectFRPtrA.read(inA);
    }
    return;
  }
  if (inA.test("data:")) {
    objectFRPtrA.load(inA);
  } else if (inA.test("file =")) {
    objectFRPtrA.read(inA);
  } else {
    // Neither tag was found, so the input is taken as a bare record.
    objectFRPtrA.load(inA);
  }
}

// ---------------------------------------------------------------- jobs

void ebs_Job::createPartialJob(int64, int64, ebs_Job&) const {
  // A job class that can be split must override this; run(resultA) does not need it, as it asks
  // for part 0 of 1.
  throw ert_Error(
      "%s:\nThis function is not available in '%s'",
      "void ebs_Job::createPartialJob( int64 partA, int64 partsA, ebs_Job& jobA ) const",
      classId().name);
}

// ---------------------------------------------------------------- processors

ebs_Object& ebs_Processor::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_Processor>(objectA, cid(45), true);
}

bool ebs_Processor::operator==(const ebs_Object& objectA) const {
  // The class alone decides, so processors of derived classes compare equal too, whatever callback
  // they hold.
  return objectA.isKindOf(cid(45));
}

const ebs_ClassId& ebs_Processor::classId() const { return cid(45); }

bool ebs_Processor::process(const ebs_Job& jobA, ebs_JobResult& resultA) const {
  jobA.run(resultA);
  return true;
}

// The cast picks the overload for ebs_Object, which checks the class; without it this operator
// would call itself.
ebs_Processor& ebs_CallbackProcessor::operator=(const ebs_Processor& processorA) {
  *this = static_cast<const ebs_Object&>(processorA);
  return *this;
}

ebs_Object& ebs_CallbackProcessor::operator=(const ebs_Object& objectA) {
  // The typed assignment copies nothing, so the target keeps its own callbackE and userDataE.
  return *this = ebs_convertible<ebs_CallbackProcessor>(objectA, cid(46), true);
}

const ebs_ClassId& ebs_CallbackProcessor::classId() const { return cid(46); }

esm_OutStream& ebs_CallbackProcessor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(46), 100, true);
  if (outA.ioTypeE != esm_IO_ASCII) return outA;
  // The braces stay empty because the callback is not part of the record; read() accepts nothing
  // between them.
  outA.write("{\n");
  outA.incIndent();
  outA.decIndent();
  return outA.write("}\n");
}

esm_InStream& ebs_CallbackProcessor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<ebs_CallbackProcessor>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, cid(46), 100, true);
    if (inA.ioTypeE != esm_IO_ASCII) return inA;
    inA.read("{");
    if (!inA.test("}")) inA.parseError("'}' expected");
    return inA;
  });
}

bool ebs_CallbackProcessor::process(const ebs_Job& jobA, ebs_JobResult& resultA) const {
  // A callback must be installed before the first job, also after copying, since the copy
  // constructor leaves it null.
  if (callbackE == nullptr) {
    throw ert_Error("%s:\nNo callback defined.",
                    "void ebs_CallbackProcessor::process( const ebs_Job& jobA, ebs_JobResult& "
                    "resultA ) const");
  }
  return callbackE(userDataE, jobA, resultA);
}

// ---------------------------------------------------------------- tests

ebs_Test::ebs_Test() : outStreamE(&esm_stdOut) {}

ebs_Object& ebs_Test::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<ebs_Test>(objectA, cid(38), true);
}

bool ebs_Test::operator==(const ebs_Object& objectA) const { return objectA.isKindOf(cid(38)); }

const ebs_ClassId& ebs_Test::classId() const { return cid(38); }

esm_OutStream& ebs_Test::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, cid(38), 100, true);
  return outA;
}

esm_InStream& ebs_Test::read(esm_InStream& inA) {
  // With its pure virtual run(), ebs_Test cannot be held by value, so the clone-based helper is
  // used here.
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, cid(38), 100, true);
    return inA;
  });
}

void ebs_Test::print(const char* formatA, ...) const {
  // A null stream silences the output.
  if (outStreamE == nullptr) return;
  ebs_String text;
  va_list args;
  va_start(args, formatA);
  // The text is formatted completely before anything is written, and the flush makes it visible at
  // once.
  ebs_vformat(text, formatA, args);
  va_end(args);
  outStreamE->write(text.cStr());
  outStreamE->flush();
}
