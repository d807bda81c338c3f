#include "vision/egp/egp_library.h"

#include "vision/ebs/ebs_library.h"

const ebs_FactoryEntry egp_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* egp_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* egp_create( uint32 classIdA ): cannot create class of type number '%i' class "
      "is not registred",
      "ebs_Object* egp_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      true};
  return ebs_createFromTable(classIdA, egp_factoryTable, egp_classIdArr, egp_classCount, messages);
}

void egp_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(egp_libType, egp_classIdArr, egp_classCount, &egp_create);
}

void egp_init() {
  if (initialized) return;
  initialized = true;
  ebs_init();
  egp_register();
}
