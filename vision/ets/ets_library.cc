/*
 * Makes the ets classes known to the object system. A table pairs class numbers with functions
 * that make an object, ets_create looks a number up in it, and ets_register hands the class
 * records and ets_create over together. ets_init is the full entry point: it brings up the base
 * library before registering, and two flags turn repeated calls into no-ops.
 */
#include "vision/ets/ets_library.h"

#include "vision/ebs/ebs_library.h"
#include "vision/ets/ets_compact_mat.h"
#include "vision/ets/ets_float_alt.h"
#include "vision/ets/ets_map_chains.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_sparse_mat.h"
#include "vision/ets/ets_vec.h"

// The zero entry marks the end, so new rows go above it. For ets_Normalizer the low byte of 0x102A
// is 42, the index under which ets_map_chains.cc finds its class record.
const ebs_FactoryEntry ets_factoryTable[] = {
    {0x1001, &ebs_newObject<ets_AbsPhaseVec>},
    {0x1004, &ebs_newObject<ets_ComplexVec>},
    {0x1009, &ebs_newObject<ets_DoubleVec>},
    {0x100A, &ebs_newObject<ets_Float2DMat>},
    {0x100C, &ebs_newObject<ets_Float2DVecArr>},
    {0x100D, &ebs_newObject<ets_Float3DMat>},
    {0x100E, &ebs_newObject<ets_Float3DMatArr>},
    {0x1010, &ebs_newObject<ets_Float3DVecArr>},
    {0x1011, &ebs_newObject<ets_FloatMat>},
    {0x1013, &ebs_newObject<ets_FloatRect>},
    {0x1014, &ebs_newObject<ets_FloatVec>},
    {0x1016, &ebs_newObject<ets_Int2DVecArr>},
    {0x1018, &ebs_newObject<ets_Int3DVecArr>},
    {0x101A, &ebs_newObject<ets_IntRect>},
    {0x101B, &ebs_newObject<ets_FloatAlt>},
    {0x101D, &ebs_newObject<ets_FloatVecArr>},
    {0x101E, &ebs_newObject<ets_FloatRectObj>},
    {0x101F, &ebs_newObject<ets_Float2DAlt>},
    {0x1020, &ebs_newObject<ets_Float3DAlt>},
    {0x1024, &ebs_newObject<ets_SparseMat>},
    {0x1025, &ebs_newObject<ets_SparseAlt>},
    {0x1026, &ebs_newObject<ets_CompactVec>},
    {0x1027, &ebs_newObject<ets_CompactMat>},
    {0x1028, &ebs_newObject<ets_CompactAlt>},
    {0x102A, &ebs_newObject<ets_Normalizer>},
    {0x102B, &ebs_newObject<ets_VectorMapArr>},
    {0x102C, &ebs_newObject<ets_VectorMap2DArr>},
    {0x102F, &ebs_newObject<ets_DoubleVecArr>},
    {0x1030, &ebs_newObject<ets_DoubleMat>},
    {0x1033, &ebs_newObject<ets_Triangle3D>},
    {0, nullptr},  // end of table
};

namespace {

// Kept apart from the flag below because ets_register can be called directly; a later ets_init
// then still runs ebs_init but does not register twice.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* ets_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* ets_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* ets_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, ets_factoryTable, ets_classIdArr, ets_classCount, messages);
}

void ets_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(ets_libType, ets_classIdArr, ets_classCount, &ets_create);
}

void ets_init() {
  if (initialized) return;
  // Set before the calls below, so an ets_init reached again from within them returns at once.
  initialized = true;
  ebs_init();
  ets_register();
}
