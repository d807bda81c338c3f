/*
 * Makes the classes of this library known to ebs and creates their objects by class number.
 * egr_init starts ets first and then calls egr_register, which hands over the class table together
 * with egr_create; a flag for each makes both one-shot.
 */
#include "vision/egr/egr_library.h"

#include "vision/ebs/ebs_library.h"
#include "vision/egr/egr_bitmap.h"
#include "vision/ets/ets_library.h"

const ebs_FactoryEntry egr_factoryTable[] = {
    {0x200A, &ebs_newObject<egr_BitmapObj>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* egr_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* egr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* egr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, egr_factoryTable, egr_classIdArr, egr_classCount, messages);
}

void egr_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(egr_libType, egr_classIdArr, egr_classCount, &egr_create);
}

void egr_init() {
  if (initialized) return;
  // Set before the work, so a nested call returns at once.
  initialized = true;
  ets_init();
  egr_register();
}
