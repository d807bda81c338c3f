/*
 * Connects the enn classes to the ebs object system: a table of creator functions, a factory that
 * looks class numbers up in it, and one-time registration. enn_init brings up ets first and then
 * registers enn.
 */
#include "vision/enn/enn_library.h"

#include "vision/ebs/ebs_library.h"
#include "vision/enn/enn_boosted_classifier.h"
#include "vision/enn/enn_fast_mlp_net.h"
#include "vision/enn/enn_mlp_net.h"
#include "vision/ets/ets_library.h"

// Numbers 0x00D000 to 0x00D004 have no entry, so the table offers no creator for them.
const ebs_FactoryEntry enn_factoryTable[] = {
    {0x00D005, ebs_newObject<enn_MlpNode>},        {0x00D006, ebs_newObject<enn_MlpLayer>},
    {0x00D007, ebs_newObject<enn_MlpNet>},         {0x00D008, ebs_newObject<enn_MlpLearnParam>},
    {0x00D009, ebs_newObject<enn_FastMlpNet>},     {0x00D00A, ebs_newObject<enn_TrainParam>},
    {0x00D00B, ebs_newObject<enn_ActivityScheme>}, {0x00D00C, ebs_newObject<enn_BoostedClassifier>},
    {0x00D00D, ebs_newObject<enn_AdaBoostParam>},  {0, nullptr},  // end of table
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
  // Set before the work, so a call that comes back here during ets_init returns at once.
  initialized = true;
  ets_init();
  enn_register();
}
