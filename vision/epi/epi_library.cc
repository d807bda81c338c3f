#include "vision/epi/epi_library.h"

#include "vision/egc/egc_library.h"
#include "vision/epi/epi_alt_cnv.h"
#include "vision/epi/epi_converters.h"
#include "vision/epi/epi_crp_rsz_cnv.h"
#include "vision/epi/epi_data_channel.h"
#include "vision/epi/epi_det_test_module.h"
#include "vision/epi/epi_graph_cnv.h"
#include "vision/epi/epi_module_list.h"
#include "vision/epi/epi_motion_cor.h"
#include "vision/epi/epi_pose_est.h"
#include "vision/epi/epi_shared_item.h"

const ebs_FactoryEntry epi_factoryTable[] = {
    {0xB001, &ebs_newObject<epi_BckSupCnv>},    {0xB002, &ebs_newObject<epi_CommonDCR>},
    {0xB003, &ebs_newObject<epi_CopyCnv>},      {0xB004, &ebs_newObject<epi_CrpRszCnv>},
    {0xB005, &ebs_newObject<epi_DataChannel>},  {0xB009, &ebs_newObject<epi_GeneralModule>},
    {0xB00A, &ebs_newObject<epi_VisualCueCnv>}, {0xB00B, &ebs_newObject<epi_HstEquCnv>},
    {0xB010, &ebs_newObject<epi_ModuleList>},   {0xB011, &ebs_newObject<epi_MotionCor>},
    {0xB013, &ebs_newObject<epi_PosCorCnv>},    {0xB014, &ebs_newObject<epi_PoseEst>},
    {0xB016, &ebs_newObject<epi_SpcGrpCnv>},    {0xB017, &ebs_newObject<epi_StatusCnv>},
    {0xB01D, &ebs_newObject<epi_AltCnv>},       {0xB021, &ebs_newObject<epi_MotionCorState>},
    {0xB022, &ebs_newObject<epi_SharedItem>},   {0xB023, &ebs_newObject<epi_SharedItemManager>},
    {0xB025, &ebs_newObject<epi_DetectorTest>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* epi_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* epi_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* epi_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, epi_factoryTable, epi_classIdArr, epi_classCount, messages);
}

void epi_register() {
  if (registered) return;
  registered = true;
  ebs_registerLib(epi_libType, epi_classIdArr, epi_classCount, &epi_create);
}

void epi_init() {
  if (initialized) return;
  initialized = true;
  egc_init();
  epi_register();
}
