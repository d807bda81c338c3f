/*
 * Ties the class table to a factory and registers both, after bringing up the libraries beneath.
 * The two entry points vtp_init and vtp_register each run once, guarded by file-wide flags, and
 * vtp_create is handed over as the callback that turns a class number into an object.
 */
#include "vision/vtp/vtp_library.h"

#include "vision/egp/egp_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vtp/vtp_light_estimator.h"
#include "vision/vtp/vtp_local_topology_detector.h"
#include "vision/vtp/vtp_mesh.h"
#include "vision/vtp/vtp_model.h"
#include "vision/vtp/vtp_render_image_trafo.h"
#include "vision/vtp/vtp_renderer.h"
#include "vision/vtp/vtp_topology.h"
#include "vision/vtp/vtp_topology_fit.h"

// Numbers 0x42F000 and 0x42F009 have class records but no row here, so they can be named in a
// message but not made. The null row ends the table and must stay last.
const ebs_FactoryEntry vtp_factoryTable[] = {
    {0x42F001, &ebs_newObject<vtp_Topology>},
    {0x42F002, &ebs_newObject<vtp_Detection>},
    {0x42F003, &ebs_newObject<vtp_TopologyFit>},
    {0x42F004, &ebs_newObject<vtp_Mesh>},
    {0x42F005, &ebs_newObject<vtp_Model>},
    {0x42F006, &ebs_newObject<vtp_Renderer>},
    {0x42F007, &ebs_newObject<vtp_RenderImageTrafo>},
    {0x42F008, &ebs_newObject<vtp_LightEstimator>},
    {0x42F00A, &ebs_newObject<vtp_LocalTopologyDetector>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vtp_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vtp_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vtp_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vtp_factoryTable, vtp_classIdArr, vtp_classCount, messages);
}

void vtp_register() {
  if (registered) return;
  // Set before the work, so a nested call returns at once.
  registered = true;
  vbs_registerLib(vtp_libType, vtp_classIdArr, vtp_classCount, &vtp_create);
}

void vtp_init() {
  if (initialized) return;
  initialized = true;
  // The libraries below come first, so their set-up has run before vtp's table is registered.
  egp_init();
  vbs_init();
  vde_init();
  vtp_register();
}
