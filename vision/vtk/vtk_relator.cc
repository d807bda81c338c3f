#include "vision/vtk/vtk_relator.h"

#include "vision/ebs/ebs_object_ref.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vtk/vtk_error.h"

namespace {

constexpr const char* readSignature =
    "void vtk_Relator::read( void* bufferPtrA, uint32 bufferSizeA )";

const ebs_ClassId& relatorCid() { return evc_classIdArr[4]; }
// The retired relator classes of the recognition library.
constexpr uint32 sowGrowClusterRelatorNumber = 0x401031;
constexpr uint32 advancedSowGrowRelatorNumber = 0x401032;

}  // namespace

struct vtk_Relator::Record {
  ebs_ObjectRef ref;
  evc_Relator* relatorPtr = nullptr;
};

vtk_Relator::vtk_Relator() : recordPtrE(new Record) {}

vtk_Relator::vtk_Relator(const vtk_Relator& relatorA) : recordPtrE(new Record) { *this = relatorA; }

vtk_Relator::~vtk_Relator() { delete recordPtrE; }

void vtk_Relator::read(void* bufferPtrA, uint32 bufferSizeA) {
  Record& record = *recordPtrE;
  record.relatorPtr = nullptr;
  try {
    esm_InMemStream in(bufferPtrA, static_cast<int64>(bufferSizeA), esm_IO_DETECT);
    record.ref.read(in);
    if (record.ref.isEmpty() || !record.ref.objectPtr->isKindOf(relatorCid())) {
      throw ert_Error("%s:\ninvalid relator module '%s'", readSignature,
                      record.ref.isEmpty() ? "NULL" : record.ref.objectPtr->classId().name);
    }
    record.relatorPtr = dynamic_cast<evc_Relator*>(record.ref.objectPtr.get());
    in.close();
  } catch (const ert_Error& error) {
    vtk_rethrow("%s:\n%s", readSignature, error);
  }
  // The refused relator stays loaded; the caller treats the error as the end
  // of this relator.
  const uint32 number = record.ref.objectPtr->classId().number;
  if (number == sowGrowClusterRelatorNumber) {
    throw ert_Error("%s:\nSince SDK version 1.5.2 RELstd_100 must be replaced by RELstd_102!\n",
                    readSignature);
  }
  if (number == advancedSowGrowRelatorNumber) {
    throw ert_Error("%s:\nSince SDK version 1.5.2 RELstd_101 must be replaced by RELstd_102!\n",
                    readSignature);
  }
}

vtk_Relator& vtk_Relator::operator=(const vtk_Relator& relatorA) {
  if (&relatorA == this) return *this;
  try {
    recordPtrE->ref = relatorA.recordPtrE->ref;
  } catch (const ert_Error& error) {
    recordPtrE->relatorPtr = nullptr;
    vtk_rethrow("%s:\n%s", "vtk_Relator& vtk_Relator::operator=( const vtk_Relator& relatorA )",
                error);
  }
  recordPtrE->relatorPtr = relatorA.recordPtrE->relatorPtr == nullptr || recordPtrE->ref.isEmpty()
                               ? nullptr
                               : dynamic_cast<evc_Relator*>(recordPtrE->ref.objectPtr.get());
  return *this;
}

const evc_Relator* vtk_Relator::relator() const { return recordPtrE->relatorPtr; }
