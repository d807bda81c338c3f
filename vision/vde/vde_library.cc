#include "vision/vde/vde_library.h"

#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/epi/epi_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vde/vde_landmarker_module.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vde/vde_tracker.h"

const ebs_FactoryEntry vde_factoryTable[] = {
    {0x41F002, &ebs_newObject<vde_DetInfo>},
    {0x41F003, &ebs_newObject<vde_DetInfoArr>},
    {0x41F006, &ebs_newObject<vde_LocalDetectorSequence>},
    {0x41F007, &ebs_newObject<vde_LocalDetectorPrlArr>},
    {0x41F008, &ebs_newObject<vde_LocalPoseDetector>},
    {0x41F00A, &ebs_newObject<vde_LinearPoseEstimator>},
    {0x41F00B, &ebs_newObject<vde_DetectorModule>},
    {0x41F00C, &ebs_newObject<vde_BoxParam>},
    {0x41F00E, &ebs_newObject<vde_TrackerModule>},
    {0x41F010, &ebs_newObject<vde_TrackInfoArr>},
    {0x41F012, &ebs_newObject<vde_RefDistance>},
    {0x41F013, &ebs_newObject<vde_StdGraphMerger>},
    {0x41F014, &ebs_newObject<vde_LandmarkerModule>},
    {0x41F016, &ebs_newObject<vde_DownscaleImageTrafo>},
    {0x41F018, &ebs_newObject<vde_StdSurfaceEstimator>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vde_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vde_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vde_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vde_factoryTable, vde_classIdArr, vde_classCount, messages);
}

void vde_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vde_libType, vde_classIdArr, vde_classCount, &vde_create);
}

void vde_init() {
  if (initialized) return;
  initialized = true;
  egp_init();
  eim_init();
  epi_init();
  vbs_init();
  vde_register();
}
