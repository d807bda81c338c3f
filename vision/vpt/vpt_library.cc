#include "vision/vpt/vpt_library.h"

#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vpi/vpi_library.h"
#include "vision/vpt/vpt_jpv.h"
#include "vision/vpt/vpt_jpv_pre_cue.h"
#include "vision/vpt/vpt_jpv_pre_cue_creator.h"
#include "vision/vpt/vpt_scl_pre_cue.h"

const ebs_FactoryEntry vpt_factoryTable[] = {
    {0x42B001, &ebs_newObject<vpt_SclPreCue>},
    {0x42B002, &ebs_newObject<vpt_SclPreCueCreator>},
    {0x42B003, &ebs_newObject<vpt_JpvParam>},
    {0x42B004, &ebs_newObject<vpt_Jpv>},
    {0x42B005, &ebs_newObject<vpt_JpvPreCue>},
    {0x42B006, &ebs_newObject<vpt_JpvPreCueCreator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vpt_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vpt_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vpt_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vpt_factoryTable, vpt_classIdArr, vpt_classCount, messages);
}

void vpt_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vpt_libType, vpt_classIdArr, vpt_classCount, &vpt_create);
}

void vpt_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  vde_init();
  vpi_init();
  evc_init();
  vpt_register();
}
