#include "vision/ets/ets_library.h"

#include "vision/ebs/ebs_library.h"

const ebs_FactoryEntry ets_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* ets_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* ets_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* ets_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, ets_factoryTable, ets_classIdArr, ets_classCount, messages);
}

void ets_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(ets_libType, ets_classIdArr, ets_classCount, &ets_create);
}

void ets_init() {
  if (initialized) return;
  initialized = true;
  ebs_init();
  ets_register();
}
