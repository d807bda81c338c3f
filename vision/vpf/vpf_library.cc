/*
 * Makes vpf objects from class numbers and brings the library up once, after the libraries it
 * builds on. vpf_create looks a number up in the factory table, and vpf_register hands that
 * function to vbs together with the class table. Registration can also run alone, without
 * initialising the other libraries.
 */
#include "vision/vpf/vpf_library.h"

#include "vision/egp/egp_library.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vpf/vpf_eigen_shape_map.h"
#include "vision/vpf/vpf_feature.h"
#include "vision/vpf/vpf_local_detector.h"
#include "vision/vpf/vpf_patch_feature.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_pyramid_sat_detector.h"
#include "vision/vpf/vpf_rect_feature.h"
#include "vision/vpf/vpf_roll_estimator.h"
#include "vision/vpf/vpf_sat_detector.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_sat_scanner.h"
#include "vision/vpf/vpf_scan_detector.h"

// The entry with number 0 must stay last, as loops over the table stop there. A registered class
// without an entry, such as 0x41C001, is reported as disabled.
const ebs_FactoryEntry vpf_factoryTable[] = {
    {0x41C002, &ebs_newObject<vpf_Sequence>},
    {0x41C003, &ebs_newObject<vpf_LogisticFeature>},
    {0x41C004, &ebs_newObject<vpf_Sample>},
    {0x41C005, &ebs_newObject<vpf_Scanner>},
    {0x41C006, &ebs_newObject<vpf_ScanDetector>},
    {0x41C007, &ebs_newObject<vpf_PixelFeature>},
    {0x41C008, &ebs_newObject<vpf_NdpFeature>},
    {0x41C009, &ebs_newObject<vpf_RectFeature>},
    {0x41C00A, &ebs_newObject<vpf_FourierFeature>},
    {0x41C00B, &ebs_newObject<vpf_GlpFeature>},
    {0x41C00C, &ebs_newObject<vpf_SatScanner>},
    {0x41C00D, &ebs_newObject<vpf_SatDetector>},
    {0x41C00E, &ebs_newObject<vpf_SatFeature>},
    {0x41C00F, &ebs_newObject<vpf_RollEstimator>},
    {0x41C010, &ebs_newObject<vpf_LocalScanner>},
    {0x41C011, &ebs_newObject<vpf_LocalDetector>},
    {0x41C012, &ebs_newObject<vpf_CompactRectFeature>},
    {0x41C013, &ebs_newObject<vpf_PyramidSatFeature>},
    {0x41C014, &ebs_newObject<vpf_PoseFeature>},
    {0x41C015, &ebs_newObject<vpf_PyramidSatDetector>},
    {0x41C016, &ebs_newObject<vpf_EigenShapeMap>},
    {0, nullptr},  // end of table
};

namespace {

// Kept apart from the other flag, so vpf_init() after a direct vpf_register() still initialises
// the other libraries.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vpf_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vpf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vpf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vpf_factoryTable, vpf_classIdArr, vpf_classCount, messages);
}

void vpf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vpf_libType, vpf_classIdArr, vpf_classCount, &vpf_create);
}

void vpf_init() {
  if (initialized) return;
  // Set before the calls below, so a nested call returns at once; after a throw, a later call does
  // not try again.
  initialized = true;
  vbf_init();
  vbs_init();
  egp_init();
  vde_init();
  vpf_register();
}
