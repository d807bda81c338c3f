#include "vision/est/est_library.h"

#include "vision/ets/ets_library.h"

const ebs_FactoryEntry est_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* est_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* est_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* est_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, est_factoryTable, est_classIdArr, est_classCount, messages);
}

void est_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(est_libType, est_classIdArr, est_classCount, &est_create);
}

void est_init() {
  if (initialized) return;
  initialized = true;
  ets_init();
  est_register();
}
