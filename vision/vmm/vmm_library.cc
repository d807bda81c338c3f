#include "vision/vmm/vmm_library.h"

#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vmm/vmm_sim_maps.h"
#include "vision/vmm/vmm_wgt_model.h"
#include "vision/vmm/vmm_wgt_model_manager.h"

const ebs_FactoryEntry vmm_factoryTable[] = {
    {0x430001, &ebs_newObject<vmm_ModelSimMap>},     {0x430002, &ebs_newObject<vmm_LogSizeSimMap>},
    {0x430003, &ebs_newObject<vmm_WgtCue>},          {0x430004, &ebs_newObject<vmm_WgtModel>},
    {0x430005, &ebs_newObject<vmm_WgtModelManager>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vmm_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vmm_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vmm_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vmm_factoryTable, vmm_classIdArr, vmm_classCount, messages);
}

void vmm_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vmm_libType, vmm_classIdArr, vmm_classCount, &vmm_create);
}

void vmm_init() {
  if (initialized) return;
  initialized = true;
  evc_init();
  vbs_init();
  vcv_init();
  vmm_register();
}
