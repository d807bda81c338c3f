/*
 * Ties the library's classes to their ids and brings the library up. vfr_init first initialises
 * the libraries underneath and then calls vfr_register, which hands the id array and vfr_create to
 * vbs; vfr_create in turn looks up the factory table. Two flags local to this file make both steps
 * run once.
 */
#include "vision/vfr/vfr_library.h"

#include "vision/epi/epi_library.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vfr/vfr_advanced_converter.h"
#include "vision/vfr/vfr_cluster_relators.h"
#include "vision/vfr/vfr_converter.h"
#include "vision/vfr/vfr_feature_vector_creator_arr.h"
#include "vision/vfr/vfr_fused.h"
#include "vision/vfr/vfr_gabor_creators.h"
#include "vision/vfr/vfr_group.h"
#include "vision/vfr/vfr_image_creators.h"
#include "vision/vfr/vfr_live_check_module.h"
#include "vision/vfr/vfr_multi_pose_face_detector.h"
#include "vision/vfr/vfr_quality_filter.h"
#include "vision/vfr/vfr_siv_cue.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vfr/vfr_sow_grow_relators.h"
#include "vision/vfr/vfr_sow_grow_stamp_clusterer.h"
#include "vision/vfr/vfr_toolkit_graph_creator.h"
#include "vision/vfr/vfr_vbf_modules.h"
#include "vision/vfr/vfr_vde_face_finder.h"
#include "vision/vfr/vfr_vde_landmarker.h"
#include "vision/vfr/vfr_wrapping_relators.h"
#include "vision/vfs/vfs_library.h"
#include "vision/vpf/vpf_library.h"

// Each row pairs a class id with the function that makes a new object of that class. The ids carry
// the library number 1025, which is 0x401, above the class's own number. The zero row ends the
// table and must stay last, as the table's length is not passed to the lookup.
const ebs_FactoryEntry vfr_factoryTable[] = {
    {0x401001, &ebs_newObject<vfr_VdeFaceFinder>},
    {0x401006, &ebs_newObject<vfr_SivCue>},
    {0x40100B, &ebs_newObject<vfr_ToolkitGraphCreator>},
    {0x40100C, &ebs_newObject<vfr_VbfLandmarker>},
    {0x40100D, &ebs_newObject<vfr_VdeLandmarker>},
    {0x401015, &ebs_newObject<vfr_Converter>},
    {0x401016, &ebs_newObject<vfr_LiveCheckModule>},
    {0x401017, &ebs_newObject<vfr_GroupCue>},
    {0x401018, &ebs_newObject<vfr_GroupRelator>},
    {0x40101D, &ebs_newObject<vfr_FusedConverter>},
    {0x40101E, &ebs_newObject<vfr_FusedCue>},
    {0x40101F, &ebs_newObject<vfr_FusedRelator>},
    {0x401020, &ebs_newObject<vfr_QualityFilter>},
    {0x401022, &ebs_newObject<vfr_GaborFeatureVectorCreator>},
    {0x401023, &ebs_newObject<vfr_DirectFeatureVectorCreator>},
    {0x401024, &ebs_newObject<vfr_FeatureVectorCreatorArr>},
    {0x401025, &ebs_newObject<vfr_HighResFeatureVectorCreator>},
    {0x401026, &ebs_newObject<vfr_AdvancedConverter>},
    {0x40102A, &ebs_newObject<vfr_ScalarMapRelator>},
    {0x40102E, &ebs_newObject<vfr_VbfFaceFinder>},
    {0x401031, &ebs_newObject<vfr_SowGrowClusterRelator>},
    {0x401032, &ebs_newObject<vfr_AdvancedSowGrowRelator>},
    {0x401033, &ebs_newObject<vfr_MultiPoseFaceDetector>},
    {0x401034, &ebs_newObject<vfr_SowGrowClusterer>},
    {0x401035, &ebs_newObject<vfr_StdClusterRelator>},
    {0x401036, &ebs_newObject<vfr_SdkRelator>},
    {0x401037, &ebs_newObject<vfr_GradPhaseFeatureVectorCreator>},
    {0x401038, &ebs_newObject<vfr_SowGrowStampClusterer>},
    {0x401039, &ebs_newObject<vfr_SimMapClusterRelator>},
    {0, nullptr},  // end of table
};

namespace {

// Both flags are plain bools without a lock, so the first calls belong on one thread. They are
// separate because vfr_register can also be called on its own, and a later vfr_init must then
// still initialise the other libraries.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vfr_create(uint32 classIdA) {
  // The first text is for an id that is not registered, the second for a class that cannot be
  // made. The id array has 58 places and the factory table fewer rows, so a class can have an id
  // without a maker.
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vfr_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vfr_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vfr_factoryTable, vfr_classIdArr, vfr_classCount, messages);
}

void vfr_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vfr_libType, vfr_classIdArr, vfr_classCount, &vfr_create);
}

void vfr_init() {
  if (initialized) return;
  // Set before the calls below, so that a nested vfr_init returns here instead of recursing.
  initialized = true;
  vbs_init();
  vfs_init();
  vde_init();
  epi_init();
  vbf_init();
  vpf_init();
  vcv_init();
  // Comes last, so that vfr's classes are announced only after the libraries they build on are
  // initialised.
  vfr_register();
}
