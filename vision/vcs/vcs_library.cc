/*
 * Hands the class table and the factory function to vbs, once evc has been initialised. Creation
 * goes back through the same table, so a class number has to appear in both vcs_factoryTable and
 * vcs_classIdArr to yield an object.
 */
#include "vision/vcs/vcs_library.h"

#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcs/vcs_searchers.h"

const ebs_FactoryEntry vcs_factoryTable[] = {
    {0x426001, &ebs_newObject<vcs_Exhaustive>},
    {0x426002, &ebs_newObject<vcs_RandomFlatCluster>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcs_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcs_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcs_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcs_factoryTable, vcs_classIdArr, vcs_classCount, messages);
}

void vcs_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vcs_libType, vcs_classIdArr, vcs_classCount, &vcs_create);
}

void vcs_init() {
  if (initialized) return;
  // The flag is set before the calls below, so a nested call to vcs_init returns instead of
  // recursing.
  initialized = true;
  evc_init();
  vcs_register();
}
