/*
 * Sets the library up and makes its objects from class ids. vtr_init() initialises epi, egc and
 * vde, then calls vtr_register(), which hands the class ids and vtr_create() to vbs. vtr_create()
 * looks an id up in vtr_factoryTable. Two flags make sure that each of the two set-up steps runs
 * once.
 */
#include "vision/vtr/vtr_library.h"

#include "vision/egc/egc_library.h"
#include "vision/epi/epi_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vtr/vtr_filter.h"
#include "vision/vtr/vtr_gabor_flow.h"
#include "vision/vtr/vtr_multi_tracker.h"
#include "vision/vtr/vtr_revisor.h"
#include "vision/vtr/vtr_std_tracker.h"
#include "vision/vtr/vtr_track.h"

// One class per line.
// clang-format off
const ebs_FactoryEntry vtr_factoryTable[] = {
    {0x429003, &ebs_newObject<vtr_StdTracker>},
    {0x429005, &ebs_newObject<vtr_KalmanScalarFilter>},
    {0x429006, &ebs_newObject<vtr_RigidFilter>},
    {0x429007, &ebs_newObject<vtr_GaborFlow>},
    {0x42900A, &ebs_newObject<vtr_ScanRevisor>},
    {0x42900B, &ebs_newObject<vtr_Range>},
    {0x42900D, &ebs_newObject<vtr_MultiTracker>},
    {0x42900E, &ebs_newObject<vtr_StdTrack>},
    {0x42900F, &ebs_newObject<vtr_RigidPlanarFilter>},
    {0, nullptr},  // end of table
};
// clang-format on

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vtr_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vtr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vtr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false, true};
  // vtr_classIdArr has 16 ids but the table only nine makers, so a known id can lack a maker; the
  // second message is worded for that case.
  return ebs_createFromTable(classIdA, vtr_factoryTable, vtr_classIdArr, vtr_classCount, messages);
}

void vtr_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vtr_libType, vtr_classIdArr, vtr_classCount, &vtr_create);
}

void vtr_init() {
  if (initialized) return;
  // Set before the calls below, so a call that comes back here while they run returns at once.
  initialized = true;
  epi_init();
  egc_init();
  vde_init();
  vtr_register();
}
