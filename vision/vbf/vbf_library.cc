#include "vision/vbf/vbf_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"

const ebs_FactoryEntry vbf_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vbf_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vbf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vbf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vbf_factoryTable, vbf_classIdArr, vbf_classCount, messages);
}

void vbf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vbf_libType, vbf_classIdArr, vbf_classCount, &vbf_create);
}

void vbf_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  vde_init();
  vbf_register();
}
