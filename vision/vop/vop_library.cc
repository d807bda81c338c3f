#include "vision/vop/vop_library.h"

#include "vision/egp/egp_library.h"
#include "vision/ets/ets_library.h"
#include "vision/vbs/vbs_library.h"

const ebs_FactoryEntry vop_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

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
  initialized = true;
  vbs_init();
  egp_init();
  ets_init();
  vop_register();
}
