/*
 * Ties the library's class table to the code that makes its objects, and brings the library up in
 * order. vop_init initialises the libraries vop builds on and then calls vop_register, which hands
 * the class table and vop_create to the vbs registry. vop_create turns a class number into an
 * object by way of the factory table.
 */
#include "vision/vop/vop_library.h"

#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/ets/ets_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vop/vop_image_ops.h"
#include "vision/vop/vop_scalar_ops.h"
#include "vision/vop/vop_vec_maps.h"

// The number joins library number and class index: 0x42C005 is library 1068 (0x42C) with index 5,
// the slot vop_LinInterpSclOp::classId returns.
const ebs_FactoryEntry vop_factoryTable[] = {
    {0x42C001, &ebs_newObject<vop_VecMapArrChnVecMap>},
    {0x42C002, &ebs_newObject<vop_SubVecMap>},
    {0x42C003, &ebs_newObject<vop_CubVecMap>},
    {0x42C004, &ebs_newObject<vop_SquVecMap>},
    {0x42C005, &ebs_newObject<vop_LinInterpSclOp>},
    {0x42C006, &ebs_newObject<vop_LogitSclOp>},
    {0x42C007, &ebs_newObject<vop_VecMapPrlArrVecMap>},
    {0x42C008, &ebs_newObject<vop_PrjVecMap>},
    {0x42C009, &ebs_newObject<vop_L2NormVecMap>},
    {0x42C00A, &ebs_newObject<vop_PairAvgVecMap>},
    {0x42C00B, &ebs_newObject<vop_AddVecMap>},
    {0x42C00C, &ebs_newObject<vop_ScaleVecMap>},
    {0x42C00D, &ebs_newObject<vop_IdentityVecMap>},
    {0x42C00E, &ebs_newObject<vop_Fd2AbsVecMap>},
    {0x42C00F, &ebs_newObject<vop_Fourier32ImgVecMap>},
    {0x42C010, &ebs_newObject<vop_EigenShapeMap>},
    {0x42C011, &ebs_newObject<vop_ScriptSclOp>},
    {0x42C012, &ebs_newObject<vop_LinSclMap>},
    {0x42C013, &ebs_newObject<vop_SclMapSclOpChnSclMap>},
    {0x42C014, &ebs_newObject<vop_ThrFlagOp>},
    {0x42C015, &ebs_newObject<vop_RangeFlagOp>},
    {0x42C016, &ebs_newObject<vop_InsertNodesGraphOp>},
    {0, nullptr},  // end of table
};

namespace {

// Kept apart from initialized because vop_register may be called on its own; a later vop_init
// still brings up the other libraries and skips the second registration.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vop_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vop_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vop_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vop_factoryTable, vop_classIdArr, vop_classCount, messages);
}

void vop_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vop_libType, vop_classIdArr, vop_classCount, &vop_create);
}

void vop_init() {
  if (initialized) return;
  // Set before the calls below, so a call that comes back here while they run returns at once.
  initialized = true;
  vbs_init();
  ets_init();
  // The graph operators and the shape map name egp bases, which must be
  // registered before this table; the image maps work on eim images.
  egp_init();
  eim_init();
  vop_register();
}
