#include "vision/vcl/vcl_library.h"

#include "vision/epi/epi_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcl/vcl_classifier_modules.h"
#include "vision/vcl/vcl_classifiers.h"
#include "vision/vcl/vcl_scorer_module.h"
#include "vision/vde/vde_library.h"

const ebs_FactoryEntry vcl_factoryTable[] = {
    {0x42A002, &ebs_newObject<vcl_BinClassifierModule>},
    {0x42A004, &ebs_newObject<vcl_MultiClassifierModule>},
    {0x42A006, &ebs_newObject<vcl_BinSwitch>},
    {0x42A007, &ebs_newObject<vcl_ScorerModule>},
    {0x42A008, &ebs_newObject<vcl_MultiBinClassifier>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcl_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcl_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcl_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcl_factoryTable, vcl_classIdArr, vcl_classCount, messages);
}

void vcl_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vcl_libType, vcl_classIdArr, vcl_classCount, &vcl_create);
}

void vcl_init() {
  if (initialized) return;
  initialized = true;
  epi_init();
  vde_init();
  vbs_init();
  vcl_register();
}
