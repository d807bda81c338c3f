#include "vision/ege/ege_library.h"

#include "vision/ege/ege_cluster_arr.h"
#include "vision/ege/ege_rbf_map.h"
#include "vision/ets/ets_library.h"

const ebs_FactoryEntry ege_factoryTable[] = {
    {0x3002, &ebs_newObject<ege_Cluster2D>},    {0x3004, &ebs_newObject<ege_BallCluster2D>},
    {0x3006, &ebs_newObject<ege_Cluster3D>},    {0x300B, &ebs_newObject<ege_RBFMap3D>},
    {0x300C, &ebs_newObject<ege_Cluster3DArr>}, {0x300D, &ebs_newObject<ege_Cluster2DArr>},
    {0x300E, &ebs_newObject<ege_RBFMap2D>},     {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* ege_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* ege_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* ege_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, ege_factoryTable, ege_classIdArr, ege_classCount, messages);
}

void ege_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(ege_libType, ege_classIdArr, ege_classCount, &ege_create);
}

void ege_init() {
  if (initialized) return;
  initialized = true;
  ets_init();
  ege_register();
}
