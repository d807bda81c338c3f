#include "vision/vfr/vfr_library.h"

#include "vision/epi/epi_library.h"
#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vfr/vfr_vde_face_finder.h"
#include "vision/vfr/vfr_vde_landmarker.h"

const ebs_FactoryEntry vfr_factoryTable[] = {
    {0x401001, &ebs_newObject<vfr_VdeFaceFinder>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfr_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfr_factoryTable, vfr_classIdArr, vfr_classCount, messages);
}

void vfr_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfr_libType, vfr_classIdArr, vfr_classCount, &vfr_create);
}

void vfr_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  epi_init();
  evc_init();
  vcv_init();
  vfr_register();
}
