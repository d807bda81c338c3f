#include "vision/enn/enn_library.h"

#include "vision/ebs/ebs_library.h"

const ebs_FactoryEntry enn_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* enn_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* enn_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* enn_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, enn_factoryTable, enn_classIdArr, enn_classCount, messages);
}

void enn_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(enn_libType, enn_classIdArr, enn_classCount, &enn_create);
}

void enn_init() {
  if (initialized) return;
  initialized = true;
  ebs_init();
  enn_register();
}
