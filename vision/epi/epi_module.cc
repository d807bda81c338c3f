#include "vision/epi/epi_module.h"

#include "vision/epi/epi_library.h"
#include "vision/ert/ert_warning.h"

namespace {

constexpr int32 moduleIndex = 15;
constexpr int32 currentVersion = 201;

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

}  // namespace

ebs_Object& epi_Module::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<epi_Module>(objectA, cid(moduleIndex), false);
}

epi_Module& epi_Module::operator=(const epi_Module& moduleA) {
  moduleIdE = moduleA.moduleIdE;
  graphicsE = moduleA.graphicsE;
  sharedObjectE = moduleA.sharedObjectE;
  processApprovedOnlyE = moduleA.processApprovedOnlyE;
  return *this;
}

const ebs_ClassId& epi_Module::classId() const { return cid(moduleIndex); }

esm_OutStream& epi_Module::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ioTypeE != esm_IO_ASCII) {
    ebs_Version(currentVersion).write(outA);
    outA.write(static_cast<int32>(moduleIdE));
    return outA.write(processApprovedOnlyE);
  }
  outA.put('\n');
  outA.write("epi_Module version =    ");
  ebs_Version(currentVersion).write(outA);
  outA.put('\n');
  outA.write("module id =             ");
  outA.write(ebs_format("%i", static_cast<int32>(moduleIdE)).cStr());
  outA.put('\n');
  outA.write("process approved only = ");
  outA.writeBoolAscii(processApprovedOnlyE);
  outA.put('\n');
  return outA;
}

esm_InStream& epi_Module::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_Module>(*this, [&]() -> esm_InStream& {
    const char* signature = "esm_InStream& epi_Module::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii && !inA.test("epi_Module version =")) {
      moduleIdE = 0;
      processApprovedOnlyE = false;
      return inA;
    }
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(currentVersion).checkNewer(stored, classId());
    if (ascii) inA.read("module id =");
    int32 id = 0;
    inA.read(id);
    if (stored.versionE > 200) {
      if (ascii) inA.read("process approved only =");
      bool flag = false;
      inA.read(flag);
      moduleIdE = static_cast<uint32>(id);
      processApprovedOnlyE = flag;
      return inA;
    }
    ebs_BitField inMask, outMask;
    if (ascii) inA.read("input process mask =");
    inMask.read(inA);
    if (ascii) inA.read("output process mask =");
    outMask.read(inA);
    moduleIdE = static_cast<uint32>(id);
    processApprovedOnlyE = (inMask.bitsE & 0x80000000u) != 0;
    const char* file = inA.fileName() != nullptr ? inA.fileName() : "";
    if ((inMask.bitsE & 0x7FFFFFFEu) != 0) {
      ert_warning("%s: module %s reading file %s\nincompatible bits in inprocess mask '%lx'",
                  signature, classId().name, file, static_cast<unsigned long>(inMask.bitsE));
    }
    if (outMask.bitsE != 0) {
      ert_warning("%s: module %s reading file %s\nincompatible bits in outprocess mask '%lx'",
                  signature, classId().name, file, static_cast<unsigned long>(outMask.bitsE));
    }
    return inA;
  });
}

ebs_ObjectPtr epi_Module::getParameter(const ebs_String& idStringA) const {
  throw ert_Error(
      "ebs_ObjectPtr epi_Module::getParameter( const ebs_String& idStringA ) const: '%s' is not "
      "handled",
      idStringA.cStr());
}

void epi_Module::setParameter(const ebs_String& idStringA, const ebs_Object&) {
  throw ert_Error(
      "void epi_Module::setParameter( const ebs_String& idStringA, const ebs_Object& ): '%s' is "
      "not handled",
      idStringA.cStr());
}

const epi_Module& epi_Module::in(const epi_CommonDCR& commonDCRA) const {
  dcrE = commonDCRA;
  if (processApprovedOnlyE && !commonDCRA.approved()) return *this;
  try {
    inProcess();
  } catch (const ert_Error& error) {
    // The inner text is copied before the inner error ends.
    const ebs_String inner(error.text);
    throw ert_Error(
        "const epi_Module& epi_Module::in( const epi_CommonDCR& commonDCRA ) const: In module "
        "'%s':\n-> %s",
        classId().name, inner.cStr());
  }
  return *this;
}

epi_CommonDCR epi_Module::out() const {
  outProcess();
  epi_CommonDCR result(dcr());
  dcr().setApproved(false);
  return result;
}

epi_CommonDCR& epi_Module::out(epi_CommonDCR& commonDCRA) const {
  commonDCRA = out();
  return commonDCRA;
}

ebs_ObjectPtr epi_Module::execute(const ebs_String& commandA, const ebs_ObjectList&) {
  throw ert_Error(
      "ebs_ObjectPtr epi_Module::execute( const ebs_String& commandA, const ebs_ObjectList& ): no "
      "function matches comand '%s'",
      commandA.cStr());
}

const void* epi_Module::execute(const ebs_String& commandA, const void*) {
  throw ert_Error(
      "virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no function "
      "matches command '%s'",
      commandA.cStr());
}

bool epi_Module::canExecute(const ebs_String&) const { return false; }

ebs_ObjectPtr epi_Module::sharedObject(const ebs_String& nameA) const {
  if (parentE == nullptr) return ebs_ObjectPtr();
  return parentE->sharedObject(nameA);
}

const epi_Module& operator>>(const epi_CommonDCR& commonDCRA, const epi_Module& moduleA) {
  return moduleA.in(commonDCRA);
}
