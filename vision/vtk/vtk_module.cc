#include "vision/vtk/vtk_module.h"

#include <cstring>
#include <string>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_module.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vtk/vtk_error.h"

namespace {

constexpr const char* readSignature =
    "void vtk_GeneralModule::read( void* bufferPtrA, uint32 bufferSizeA )";
constexpr const char* inSignature = "void vtk_GeneralModule::in( const vtk_DCR& dcrA ) const";

}  // namespace

void* vtk_Module::execute(const char* nameA, const void* argPtrA) {
  epi_Module& theModule = module();
  try {
    return const_cast<void*>(theModule.execute(ebs_String(nameA), argPtrA));
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "void* vtk_Module::execute( const char* nameA, const void* argPtrA )",
                error);
  }
}

bool vtk_Module::canExecute(const char* nameA) const {
  const epi_Module& theModule = module();
  try {
    return theModule.canExecute(ebs_String(nameA));
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "bool vtk_Module::canExecute( const char* nameA ) const", error);
  }
}

vtk_GeneralModule::vtk_GeneralModule() : refPtrE(new ebs_ObjectRef) {}

vtk_GeneralModule::vtk_GeneralModule(const vtk_GeneralModule& moduleA)
    : vtk_Module(moduleA), refPtrE(new ebs_ObjectRef) {
  *this = moduleA;
}

vtk_GeneralModule::~vtk_GeneralModule() { delete refPtrE; }

void vtk_GeneralModule::read(void* bufferPtrA, uint32 bufferSizeA) {
  modulePtrE = nullptr;
  try {
    esm_InMemStream in(bufferPtrA, static_cast<int64>(bufferSizeA), esm_IO_DETECT);
    refPtrE->read(in);
    epi_Module* loaded =
        refPtrE->isEmpty() ? nullptr : dynamic_cast<epi_Module*>(refPtrE->objectPtr.get());
    if (loaded == nullptr) {
      throw vtk_Error("%s: invalid object '%s' in memory buffer", readSignature,
                      refPtrE->isEmpty() ? "NULL" : refPtrE->objectPtr->classId().name);
    }
    modulePtrE = loaded;
    in.close();
  } catch (const ert_Error& error) {
    vtk_rethrow("Error in %s:\nReading memory buffer\n%s", readSignature, error);
  }
}

epi_Module& vtk_GeneralModule::module() {
  if (modulePtrE == nullptr) {
    throw vtk_Error("epi_Module& vtk_GeneralModule::module(): module is not loaded");
  }
  return *modulePtrE;
}

const epi_Module& vtk_GeneralModule::module() const {
  if (modulePtrE == nullptr) {
    throw vtk_Error("const epi_Module& vtk_GeneralModule::module() const: module is not loaded");
  }
  return *modulePtrE;
}

void vtk_GeneralModule::in(const vtk_DCR& dcrA) const {
  const epi_Module& theModule = module();
  try {
    theModule.in(dcrA.dcr());
  } catch (const ert_Error& error) {
    if (std::strstr(error.text, "Color image required") != nullptr) {
      const std::string inner(error.text);
      throw vtk_Error(
          "%s:\n%s\nOriginal Error: %s", inSignature,
          "This module requires a color image.\nUse function vtk_DCR::readImage or "
          "vtk_DCR::putImage with type vtk_RGB_BYTE.\nIf your original image is monochrome, pass "
          "same values as RGB.\n",
          inner.c_str());
    }
    vtk_rethrow("%s:\n%s", inSignature, error);
  }
}

vtk_DCR vtk_GeneralModule::out() const {
  const epi_Module& theModule = module();
  try {
    return vtk_DCR(theModule.out());
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", "vtk_DCR vtk_GeneralModule::out() const", error);
  }
}

vtk_Module& vtk_GeneralModule::operator=(const vtk_Module& moduleA) {
  const vtk_GeneralModule* general = dynamic_cast<const vtk_GeneralModule*>(&moduleA);
  if (general == nullptr) {
    throw vtk_Error(
        "vtk_Module& vtk_GeneralModule::operator=( const vtk_Module& moduleA ): not a "
        "vtk_GeneralModule");
  }
  return *this = *general;
}

vtk_GeneralModule& vtk_GeneralModule::operator=(const vtk_GeneralModule& moduleA) {
  if (&moduleA == this) return *this;
  try {
    *refPtrE = *moduleA.refPtrE;
  } catch (const ert_Error& error) {
    modulePtrE = nullptr;
    vtk_rethrow("%s:\n%s",
                "vtk_GeneralModule& vtk_GeneralModule::operator=( const vtk_GeneralModule& "
                "moduleA )",
                error);
  }
  modulePtrE = moduleA.modulePtrE == nullptr || refPtrE->isEmpty()
                   ? nullptr
                   : dynamic_cast<epi_Module*>(refPtrE->objectPtr.get());
  return *this;
}
