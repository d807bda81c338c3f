#include "vision/vtr/vtr_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"

const ebs_FactoryEntry vtr_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vtr_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vtr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vtr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vtr_factoryTable, vtr_classIdArr, vtr_classCount, messages);
}

void vtr_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vtr_libType, vtr_classIdArr, vtr_classCount, &vtr_create);
}

void vtr_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  vde_init();
  vtr_register();
}
