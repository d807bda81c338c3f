// Object records of the tensor library's maps and matrices, as model files
// hold them: any record is loaded through the factory, and what loads is then
// used, so that a damaged record is refused instead of read outside a row or
// cast to the wrong class. The first byte chooses ascii (even) or binary
// (odd) records.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vision/ebs/ebs_object.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_library.h"
#include "vision/ets/ets_map_chains.h"
#include "vision/ets/ets_sparse_mat.h"

namespace {

// The input width of a loaded map, where it has one.
int32 inputWidth(const ebs_Object& objectA) {
  if (const auto* m = dynamic_cast<const ets_FloatMat*>(&objectA)) return m->width();
  if (const auto* m = dynamic_cast<const ets_SparseMat*>(&objectA)) return m->widthE;
  if (const auto* m = dynamic_cast<const ets_CompactMat*>(&objectA)) return m->widthE;
  if (const auto* a = dynamic_cast<const ets_FloatAlt*>(&objectA)) return a->mat.width();
  if (const auto* a = dynamic_cast<const ets_SparseAlt*>(&objectA)) return a->mat.widthE;
  if (const auto* a = dynamic_cast<const ets_CompactAlt*>(&objectA)) return a->mat.widthE;
  return 3;
}

// The output height of a loaded sparse or compact matrix, 1 for others.
int64 outputHeight(const ebs_Object& objectA) {
  if (const auto* m = dynamic_cast<const ets_SparseMat*>(&objectA)) return m->heightE;
  if (const auto* m = dynamic_cast<const ets_CompactMat*>(&objectA)) return m->heightE;
  return 1;
}

// Sparse and compact records store only their spans, so a valid record may
// declare a dense size far beyond its bytes; the dense form is tried only
// where it stays small.
constexpr int64 denseLimit = int64{1} << 20;

void use(const ebs_Object& objectA) {
  if (const auto* map = dynamic_cast<const ets_VectorMap*>(&objectA)) {
    const int32 width = inputWidth(objectA);
    for (int32 size : {0, 1, 3, width}) {
      if (size < 0 || size > (1 << 16)) continue;
      ets_FloatVec in;
      for (int32 i = 0; i < size; ++i) in.append(static_cast<float>(i) - 1.5f);
      try {
        map->map(in);
      } catch (const ert_Error&) {
      }
    }
  }
  if (const auto* map = dynamic_cast<const ets_VectorMap2D*>(&objectA)) {
    try {
      map->mapOne(ets_Float2DVec(1, 2));
    } catch (const ert_Error&) {
    }
  }
  if (static_cast<int64>(inputWidth(objectA)) * outputHeight(objectA) > denseLimit) return;
  try {
    ets_FloatMat dense;
    dense = objectA;
    ets_FloatVec vec;
    vec = objectA;
  } catch (const ert_Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dataA, size_t sizeA) {
  if (sizeA == 0) return 0;
  ets_init();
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
