#include "vision/vcv/vcv_library.h"

#include "vision/epi/epi_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcv/vcv_converter_module.h"
#include "vision/vcv/vcv_fvc_cat_arr.h"
#include "vision/vcv/vcv_sdk_cue.h"
#include "vision/vcv/vcv_sdk_relators.h"

const ebs_FactoryEntry vcv_factoryTable[] = {
    {0x42E002, &ebs_newObject<vcv_ConverterModule>},
    {0x42E004, &ebs_newObject<vcv_FvcCatArr>},
    {0x42E006, &ebs_newObject<vcv_ScoredCue>},
    {0x42E008, &ebs_newObject<vcv_SdkCue>},
    {0x42E009, &ebs_newObject<vcv_SdkCueRelator>},
    {0x42E00A, &ebs_newObject<vcv_ConverterPluginModule>},
    {0x42E00B, &ebs_newObject<vcv_RelatorPluginRelator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcv_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcv_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcv_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcv_factoryTable, vcv_classIdArr, vcv_classCount, messages);
}

void vcv_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vcv_libType, vcv_classIdArr, vcv_classCount, &vcv_create);
}

void vcv_init() {
  if (initialized) return;
  initialized = true;
  epi_init();
  vbs_init();
  vcv_register();
}
