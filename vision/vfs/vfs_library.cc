#include "vision/vfs/vfs_library.h"

#include "vision/ets/ets_library.h"
#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"

const ebs_FactoryEntry vfs_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfs_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfs_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfs_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfs_factoryTable, vfs_classIdArr, vfs_classCount, messages);
}

void vfs_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfs_libType, vfs_classIdArr, vfs_classCount, &vfs_create);
}

void vfs_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  ets_init();
  evc_init();
  vfs_register();
}
