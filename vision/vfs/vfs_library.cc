#include "vision/vfs/vfs_library.h"

#include "vision/epi/epi_library.h"
#include "vision/est/est_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vfs/vfs_image_projector.h"
#include "vision/vfs/vfs_map_trees.h"
#include "vision/vfs/vfs_maps.h"
#include "vision/vfs/vfs_scalar_maps.h"
#include "vision/vfs/vfs_sim_normers.h"

const ebs_FactoryEntry vfs_factoryTable[] = {
    {0x413001, &ebs_newObject<vfs_Projector>},
    {0x413002, &ebs_newObject<vfs_ImageProjector>},
    {0x413003, &ebs_newObject<vfs_PolarMap>},
    {0x413004, &ebs_newObject<vfs_KernelMap>},
    {0x413005, &ebs_newObject<vfs_LdpMap>},
    {0x413006, &ebs_newObject<vfs_LocalMapArr>},
    {0x413007, &ebs_newObject<vfs_IdentityMap>},
    {0x413008, &ebs_newObject<vfs_SplitMap>},
    {0x413009, &ebs_newObject<vfs_BiMap>},
    {0x41300A, &ebs_newObject<vfs_KernelScalarMap>},
    {0x41300B, &ebs_newObject<vfs_SubVecMap>},
    {0x41300C, &ebs_newObject<vfs_TransVecMap>},
    {0x41300D, &ebs_newObject<vfs_CascadeMap>},
    {0x41300E, &ebs_newObject<vfs_ScalarMapRelator>},
    {0x413010, &ebs_newObject<vfs_Hist2DScalarMap>},
    {0x413012, &ebs_newObject<vfs_AvgSimNormer>},
    {0x413013, &ebs_newObject<vfs_L1SimNormer>},
    {0x413014, &ebs_newObject<vfs_L2SimNormer>},
    {0x413015, &ebs_newObject<vfs_DummySimNormer>},
    {0x413016, &ebs_newObject<vfs_MaxQSimNormer>},
    {0x413017, &ebs_newObject<vfs_StdDevSimNormer>},
    {0x413018, &ebs_newObject<vfs_SimNormerArr>},
    {0x413019, &ebs_newObject<vfs_WindowSimNormer>},
    {0x41301A, &ebs_newObject<vfs_RelatorSimNormerArrRelator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfs_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfs_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfs_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfs_factoryTable, vfs_classIdArr, vfs_classCount, messages);
}

void vfs_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfs_libType, vfs_classIdArr, vfs_classCount, &vfs_create);
}

void vfs_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  epi_init();
  // The kernels of the kernel maps.
  est_init();
  vfs_register();
}
