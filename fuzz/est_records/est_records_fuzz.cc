// Object records of the estimation library, as model files hold them: any
// record is loaded through the factory, and an object that loads is then
// used as its owner would use it, so that a damaged model is refused instead
// of leaving sizes that the operations read beyond: a kernel relates vectors,
// a support vector machine maps one, a Kalman filter runs two cycles. Every
// loaded object is written again in both forms. The first byte chooses ascii
// (even) or binary (odd) records.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vision/ebs/ebs_object.h"
#include "vision/ert/ert_warning.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/est/est_kalman.h"
#include "vision/est/est_library.h"
#include "vision/est/est_svm.h"

namespace {

// Larger filters only make the cycles slow, not more interesting.
constexpr int32 maxCycleSize = 16;

void Quiet(const char*) {}

ets_FloatVec ramp(int32 sizeA) {
  ets_FloatVec v;
  for (int32 i = 0; i < sizeA; ++i) v.append(0.25f * static_cast<float>(i) - 1);
  return v;
}

void useFilter(est_Kalman& filterA) {
  if (filterA.stateSizeE > maxCycleSize || filterA.mexSizeE > maxCycleSize) return;
  filterA.transJacobianE.setIdentity(filterA.stateSizeE);
  for (int32 cycle = 0; cycle < 2; ++cycle) {
    try {
      for (int32 i = 0; i <= filterA.mexSizeE; ++i) {
        filterA.setAbsMex(static_cast<float>(i), ramp(filterA.stateSizeE + (i == 1 ? 1 : 0)));
      }
      filterA.mexsUpdate();
    } catch (const ert_Error&) {
    }
    try {
      filterA.timeUpdate(0.5f * static_cast<float>(cycle + 1));
    } catch (const ert_Error&) {
    }
  }
}

void use(ebs_Object& objectA) {
  if (auto* relation = dynamic_cast<ets_ScalarRelation*>(&objectA)) {
    const ets_FloatVec v = ramp(4);
    relation->relation(v, v);
    relation->relation(v);
  }
  if (auto* svm = dynamic_cast<est_SVM*>(&objectA)) {
    const int32 length = svm->vecArrE.size() > 0 ? svm->vecArrE[0].size() : 3;
    try {
      svm->map(ramp(length));
    } catch (const ert_Error&) {
    }
  }
  if (auto* filter = dynamic_cast<est_Kalman*>(&objectA)) useFilter(*filter);
  for (esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream out(type);
    try {
      objectA.write(out);
    } catch (const ert_Error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  if (sizeA == 0) return 0;
  est_init();
  ert_setWarningOutput(Quiet);
  const esm_IOType type = (dataA[0] & 1) != 0 ? esm_IO_BINARY : esm_IO_ASCII;
  esm_InMemStream in(dataA + 1, static_cast<int64>(sizeA - 1), type);
  try {
    ebs_ObjectPtr object;
    object.load(in);
    if (object) use(*object);
  } catch (const ert_Error&) {
  }
  return 0;
}
