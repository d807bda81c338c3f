// The scalar and flag operators and the scalar maps as models hold them:
// a record is loaded through the factory and what loads is then used, so
// that a damaged record is refused instead of read outside its tables; and
// formulas, which come from model records and classifier entries, are
// evaluated directly. The first byte chooses an ascii record (0), a binary
// record (1) or a formula (2), modulo 3.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_scalar_ops.h"

namespace {

void Quiet(const char*) {}

constexpr float probes[] = {-1e30f, -2.0f, -0.5f, 0.0f, 0.5f, 1.0f, 3.0f, 1e30f};

void use(const ebs_Object& objectA) {
  if (const auto* op = dynamic_cast<const ets_ScalarOperator*>(&objectA)) {
    for (float x : probes) op->map(x);
  }
  if (const auto* op = dynamic_cast<const ets_FlagOperator*>(&objectA)) {
    for (float x : probes) op->flag(x);
  }
  if (const auto* map = dynamic_cast<const ets_ScalarMap*>(&objectA)) {
    int32 width = 2;
    if (const auto* lin = dynamic_cast<const vop_LinSclMap*>(&objectA)) width = lin->vecE.size();
    for (int32 size : {0, 2, width}) {
      ets_FloatVec in;
      in.size(size);
      for (int32 i = 0; i < size; ++i) in[i] = static_cast<float>(i) - 0.5f;
      map->map(in);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vision_initAllLibraries();
  ert_setWarningOutput(Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0] % 3;
  try {
    if (selector == 2) {
      vop_ScriptSclOp op;
      op.scriptE = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();
      use(op);
      return 0;
    }
    esm_InMemStream in(data + 1, static_cast<int64>(size - 1),
                       selector == 0 ? esm_IO_ASCII : esm_IO_BINARY);
    ebs_ObjectRef ref;
    ref.read(in);
    if (!ref.isEmpty()) use(*ref.objectPtr);
  } catch (const ert_Error&) {
  }
  return 0;
}
