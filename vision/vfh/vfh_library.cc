#include "vision/vfh/vfh_library.h"

#include "vision/epi/epi_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vfh/vfh_advanced_converter.h"
#include "vision/vfh/vfh_bit_cues.h"
#include "vision/vfh/vfh_bit_image.h"
#include "vision/vfh/vfh_bit_image_relators.h"
#include "vision/vfh/vfh_classifier_cascade.h"
#include "vision/vfh/vfh_converter.h"
#include "vision/vfh/vfh_twin.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfs/vfs_library.h"

const ebs_FactoryEntry vfh_factoryTable[] = {
    {0x415001, &ebs_newObject<vfh_Converter>},
    {0x415004, &ebs_newObject<vfh_BitCue>},
    {0x41500D, &ebs_newObject<vfh_ClassifierCascade>},
    {0x415012, &ebs_newObject<vfh_AdvancedConverter>},
    {0x415013, &ebs_newObject<vfh_TwinRelator>},
    {0x415014, &ebs_newObject<vfh_TwinCue>},
    {0x415015, &ebs_newObject<vfh_TwinConverter>},
    {0x415016, &ebs_newObject<vfh_BitImgCue>},
    {0x415017, &ebs_newObject<vfh_BitImgConverter>},
    {0x415018, &ebs_newObject<vfh_BitImgRelator>},
    {0x415019, &ebs_newObject<vfh_BitImgRigid32Relator>},
    {0x41501A, &ebs_newObject<vfh_TwinArrRelator>},
    {0x41501B, &ebs_newObject<vfh_TwinCue1Relator>},
    {0x41501C, &ebs_newObject<vfh_TwinCue2Relator>},
    {0x41501D, &ebs_newObject<vfh_BitVecArrCue>},
    {0x41501E, &ebs_newObject<vfh_BitVecArrCueRelator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfh_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfh_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfh_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfh_factoryTable, vfh_classIdArr, vfh_classCount, messages);
}

void vfh_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfh_libType, vfh_classIdArr, vfh_classCount, &vfh_create);
}

void vfh_init() {
  if (initialized) return;
  initialized = true;
  vfr_init();
  vfs_init();
  epi_init();
  vfh_register();
}
