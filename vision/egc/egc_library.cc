#include "vision/egc/egc_library.h"

#include "vision/egc/egc_frq_kernel.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/egc/egc_spc_trafo.h"
#include "vision/enn/enn_library.h"
#include "vision/evc/evc_library.h"

const ebs_FactoryEntry egc_factoryTable[] = {
    {0x16001, &ebs_newObject<egc_GaborParam>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* egc_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* egc_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* egc_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, egc_factoryTable, egc_classIdArr, egc_classCount, messages);
}

void egc_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(egc_libType, egc_classIdArr, egc_classCount, &egc_create);
}

void egc_init() {
  if (initialized) return;
  initialized = true;
  evc_init();
  enn_init();
  egc_register();
}
