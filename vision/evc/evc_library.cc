#include "vision/evc/evc_library.h"

#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_cue.h"
#include "vision/evc/evc_cue_graph.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/evc/evc_graph_image_relator.h"
#include "vision/evc/evc_small_cues.h"

const ebs_FactoryEntry evc_factoryTable[] = {
    {0x15004, &ebs_newObject<evc_Relator>},
    {0x15006, &ebs_newObject<evc_CueGraph>},
    {0x15007, &ebs_newObject<evc_CueArr>},
    {0x15008, &ebs_newObject<evc_GraphImageRelator>},
    {0x15009, &ebs_newObject<evc_IdCue>},
    {0x1500A, &ebs_newObject<evc_CueCollectionRelator>},
    {0x1500B, &ebs_newObject<evc_DispSimRelator>},
    {0x1500E, &ebs_newObject<evc_ScanDispGraphImageRelator>},
    {0x1500F, &ebs_newObject<evc_FloatCue>},
    {0x15010, &ebs_newObject<evc_CompactCue>},
    {0x15011, &ebs_newObject<evc_CompactCueRelator>},
    {0x15012, &ebs_newObject<evc_ObjectCue>},
    {0x15013, &ebs_newObject<evc_ArrRelator>},
    {0x15014, &ebs_newObject<evc_ExtCue>},
    {0x15015, &ebs_newObject<evc_ExtRelator>},
    {0x1501B, &ebs_newObject<evc_CueInfo>},
    {0x1501C, &ebs_newObject<evc_CueInfoArr>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* evc_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* evc_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* evc_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false, true};
  return ebs_createFromTable(classIdA, evc_factoryTable, evc_classIdArr, evc_classCount, messages);
}

void evc_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(evc_libType, evc_classIdArr, evc_classCount, &evc_create);
}

void evc_init() {
  if (initialized) return;
  initialized = true;
  eim_init();
  egp_init();
  evc_register();
}
