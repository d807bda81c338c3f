/*
 * Makes the classes of the vqc library available to the object system. vqc_init starts the
 * libraries this one builds on and then calls vqc_register, which hands vqc_create and the class
 * id array to vbs. vqc_create turns a class number into a new object by way of vqc_factoryTable.
 * Two flags make the start and the registration run once each.
 */
#include "vision/vqc/vqc_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vop/vop_library.h"
#include "vision/vpt/vpt_library.h"
#include "vision/vqc/vqc_converter.h"
#include "vision/vqc/vqc_cue.h"
#include "vision/vqc/vqc_relators.h"
#include "vision/vqc/vqc_vec_maps.h"

// The row with number 0 ends the table, so new rows belong above it.
const ebs_FactoryEntry vqc_factoryTable[] = {
    {0x423001, &ebs_newObject<vqc_Converter>},
    {0x423002, &ebs_newObject<vqc_Cue>},
    {0x423003, &ebs_newObject<vqc_Relator>},
    {0x423004, &ebs_newObject<vqc_Quantizer>},
    {0x423005, &ebs_newObject<vqc_VecMapArrChnVecMap>},
    {0x423006, &ebs_newObject<vqc_VecMapPrlArrVecMap>},
    {0x423007, &ebs_newObject<vqc_SubVecMap>},
    {0x423008, &ebs_newObject<vqc_PrjVecMap>},
    {0x423009, &ebs_newObject<vqc_L2NormVecMap>},
    {0x42300A, &ebs_newObject<vqc_PairAvgVecMap>},
    {0x42300B, &ebs_newObject<vqc_AddVecMap>},
    {0x42300C, &ebs_newObject<vqc_ScaleVecMap>},
    {0x42300D, &ebs_newObject<vqc_IdentityVecMap>},
    {0x42300E, &ebs_newObject<vqc_Fd2AbsVecMap>},
    {0x42300F, &ebs_newObject<vqc_CueCreator>},
    {0x423010, &ebs_newObject<vqc_AdvancedCue>},
    {0x423011, &ebs_newObject<vqc_AdvancedRelator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vqc_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vqc_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vqc_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vqc_factoryTable, vqc_classIdArr, vqc_classCount, messages);
}

void vqc_register() {
  if (registered) return;
  // Set before the call to vbs, so a nested call returns at once.
  registered = true;
  vbs_registerLib(vqc_libType, vqc_classIdArr, vqc_classCount, &vqc_create);
}

void vqc_init() {
  if (initialized) return;
  initialized = true;
  // vqc_register comes last, after the libraries that vqc builds on; it can also be called alone
  // and then starts none of them.
  vbs_init();
  vfr_init();
  // The pre-template creator the converter makes for itself.
  vpt_init();
  vop_init();
  vqc_register();
}
