/*
 * Creates this library's objects from their class numbers and makes the library known to the class
 * registry. egp_init first initialises the library this one builds on, then egp_register hands
 * over the class table together with egp_create. Each of the two has its own flag, set before the
 * work starts, so a nested or later call returns at once.
 */
#include "vision/egp/egp_library.h"

#include "vision/ege/ege_library.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_obj_graph.h"
#include "vision/egp/egp_spatial_graph.h"

// A class in egp_classIdArr without a row here, such as 0x7016, is reported as disabled. The zero
// row must stay last.
const ebs_FactoryEntry egp_factoryTable[] = {
    {0x7007, &ebs_newObject<egp_ObjGraph>},
    {0x7008, &ebs_newObject<egp_ObjNode>},
    {0x700C, &ebs_newObject<egp_RawGraph>},
    {0x700D, &ebs_newObject<egp_RawNode>},
    {0x700E, &ebs_newObject<egp_SpatialGraph>},
    {0x700F, &ebs_newObject<egp_SpatialNode>},
    {0x7015, &ebs_newObject<egp_StdGraphMetric>},
    {0x7019, &ebs_newObject<egp_StdRigidFit>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* egp_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* egp_create( uint32 classIdA ): cannot create class of type number '%i' class "
      "is not registred",
      "ebs_Object* egp_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      true};
  return ebs_createFromTable(classIdA, egp_factoryTable, egp_classIdArr, egp_classCount, messages);
}

void egp_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(egp_libType, egp_classIdArr, egp_classCount, &egp_create);
}

void egp_init() {
  if (initialized) return;
  initialized = true;
  ege_init();
  egp_register();
}
