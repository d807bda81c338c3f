#include "vision/vin/vin_library.h"

#include "vision/eim/eim_library.h"
#include "vision/ets/ets_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vtp/vtp_library.h"

const ebs_FactoryEntry vin_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vin_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vin_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vin_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vin_factoryTable, vin_classIdArr, vin_classCount, messages);
}

void vin_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vin_libType, vin_classIdArr, vin_classCount, &vin_create);
}

void vin_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  eim_init();
  ets_init();
  vlf_init();
  vtp_init();
  vin_register();
}
