/*
 * Makes vcr objects by class id from a zero-terminated table of constructors and hands that
 * factory, with the class id array, to vbs. vcr_init is the entry point: it brings up evc and vbs
 * before vcr_register, which calls into vbs. Two file-level flags turn repeated calls into no-ops.
 */
#include "vision/vcr/vcr_library.h"

#include "vision/evc/evc_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcr/vcr_clusterer.h"
#include "vision/vcr/vcr_cue_info.h"
#include "vision/vcr/vcr_distributed_clusterer.h"
#include "vision/vcr/vcr_job.h"
#include "vision/vcr/vcr_sim_cache.h"

// clang-format off
const ebs_FactoryEntry vcr_factoryTable[] = {
    {0x431001, &ebs_newObject<vcr_Thread>},
    {0x431002, &ebs_newObject<vcr_ThreadPool>},
    {0x431003, &ebs_newObject<vcr_CueInfo>},
    {0x431004, &ebs_newObject<vcr_CueInfoBase>},
    {0x431005, &ebs_newObject<vcr_SimCache>},
    {0x431006, &ebs_newObject<vcr_Clusterer>},
    {0x431008, &ebs_newObject<vcr_IdxSimArr>},
    {0x431009, &ebs_newObject<vcr_ClustererCache>},
    {0x43100A, &ebs_newObject<vcr_DistributedClustererJobResult>},
    {0x43100B, &ebs_newObject<vcr_DistributedClustererJob>},
    {0x43100C, &ebs_newObject<vcr_DistributedClusterer>},
    {0, nullptr},  // end of table
};
// clang-format on

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcr_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcr_factoryTable, vcr_classIdArr, vcr_classCount, messages);
}

void vcr_register() {
  if (registered) return;
  // Set before the call into vbs, so a nested call to vcr_register returns at once.
  registered = true;
  vbs_registerLib(vcr_libType, vcr_classIdArr, vcr_classCount, &vcr_create);
}

void vcr_init() {
  if (initialized) return;
  // Set before the other libraries start: should one of them call vcr_init in turn, the call
  // returns instead of recursing.
  initialized = true;
  evc_init();
  vbs_init();
  vcr_register();
}
