#include "vision/vcf/vcf_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"

const ebs_FactoryEntry vcf_factoryTable[] = {
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcf_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcf_factoryTable, vcf_classIdArr, vcf_classCount, messages);
}

void vcf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vcf_libType, vcf_classIdArr, vcf_classCount, &vcf_create);
}

void vcf_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  vde_init();
  vcf_register();
}
