/*
 * Makes the classes of this library from their ids and registers them with the class system.
 * vfv_init first initialises vfr, then calls vfv_register, which hands over the class ids together
 * with vfv_create; that function looks ids up in vfv_factoryTable. Two flags let each step run
 * once.
 */
#include "vision/vfv/vfv_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfv/vfv_compact_fvc.h"
#include "vision/vfv/vfv_cue_model.h"
#include "vision/vfv/vfv_gabor.h"
#include "vision/vfv/vfv_image_trafo_fvc.h"
#include "vision/vfv/vfv_pose_fvc.h"

// A class can be made from its id only if it has an entry here. New entries go before the zero id
// that ends the table.
const ebs_FactoryEntry vfv_factoryTable[] = {
    {0x428001, &ebs_newObject<vfv_CueInfo>},
    {0x428003, &ebs_newObject<vfv_CueInfoList>},
    {0x428005, &ebs_newObject<vfv_SymCueModel>},
    {0x428006, &ebs_newObject<vfv_CompactFvc>},
    {0x428007, &ebs_newObject<vfv_Gabor>},
    {0x428008, &ebs_newObject<vfv_AdvancedFvc>},
    {0x428009, &ebs_newObject<vfv_PatchFvc>},
    {0x42800A, &ebs_newObject<vfv_ImageTrafoFixedPatchFvc>},
    {0x42800B, &ebs_newObject<vfv_ImageTrafoFixedGaborFvc>},
    {0x42800C, &ebs_newObject<vfv_ImageTrafoMappedPatchFvc>},
    {0x42800D, &ebs_newObject<vfv_ImageTrafoMappedGaborFvc>},
    {0x42800E, &ebs_newObject<vfv_ImageTrafoCueModelFvc>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfv_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfv_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfv_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfv_factoryTable, vfv_classIdArr, vfv_classCount, messages);
}

void vfv_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfv_libType, vfv_classIdArr, vfv_classCount, &vfv_create);
}

void vfv_init() {
  if (initialized) return;
  // Set before the work starts, so a nested call made during vfr_init returns at once instead of
  // recursing.
  initialized = true;
  vfr_init();
  vfv_register();
}
