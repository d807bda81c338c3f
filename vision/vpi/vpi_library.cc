/*
 * Makes objects of this library from their class ids and hooks the library into vbs. vpi_init
 * brings up vbs and eim first, then vpi_register hands over the class table together with
 * vpi_create as its factory. A flag for each of the two steps lets its body run once.
 */
#include "vision/vpi/vpi_library.h"

#include "vision/eim/eim_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vpi/vpi_jpv.h"
#include "vision/vpi/vpi_pre_image.h"

const ebs_FactoryEntry vpi_factoryTable[] = {
    {0x42D003, &ebs_newObject<vpi_JpvParam>},
    {0x42D004, &ebs_newObject<vpi_Jpv>},
    {0x42D005, &ebs_newObject<vpi_JpvPreImage>},
    {0x42D006, &ebs_newObject<vpi_JpvPreImageCreator>},
    {0x42D007, &ebs_newObject<vpi_PreImageTest>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vpi_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vpi_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vpi_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vpi_factoryTable, vpi_classIdArr, vpi_classCount, messages);
}

void vpi_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vpi_libType, vpi_classIdArr, vpi_classCount, &vpi_create);
}

void vpi_init() {
  if (initialized) return;
  // Set before the work, so a call that comes back here during initialisation returns instead of
  // recursing.
  initialized = true;
  vbs_init();
  eim_init();
  vpi_register();
}
