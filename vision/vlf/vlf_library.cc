/*
 * Connects the classes of this library to the object system, so that an object can be created from
 * the numeric class id. vlf_init() brings up the libraries this one builds on and ends in
 * vlf_register(), which hands over the class table together with vlf_create(). vlf_create() looks
 * the id up in vlf_factoryTable. Two flags make both steps run once.
 */
#include "vision/vlf/vlf_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vcl/vcl_library.h"
#include "vision/vde/vde_library.h"
#include "vision/vlf/vlf_advanced_detector.h"
#include "vision/vlf/vlf_bin_classifier.h"
#include "vision/vlf/vlf_channel_arr.h"
#include "vision/vlf/vlf_channel_detector.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_graph_estimators.h"
#include "vision/vlf/vlf_hit.h"
#include "vision/vlf/vlf_local_detector.h"
#include "vision/vlf/vlf_local_topology_layer.h"
#include "vision/vlf/vlf_multi_classifier.h"
#include "vision/vlf/vlf_patch_image_trafo.h"
#include "vision/vlf/vlf_quad_feature.h"
#include "vision/vlf/vlf_rect_feature.h"
#include "vision/vlf/vlf_sequence.h"
#include "vision/vlf/vlf_single_local_detector.h"
#include "vision/vlf/vlf_tiled_detector.h"
#include "vision/vlf/vlf_tracer.h"
#include "vision/vop/vop_library.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtr/vtr_library.h"

// The high digits of an id are the library type and the low ones the class index: 0x42501E is
// 0x425 (1061) followed by 0x01E (30), the index vlf_hit.cc uses for vlf_Hit. Rows are not in
// numeric order. The zero row must stay last, because the table is passed on without a length.
const ebs_FactoryEntry vlf_factoryTable[] = {
    {0x425002, &ebs_newObject<vlf_Patch>},
    {0x425003, &ebs_newObject<vlf_Opinion>},
    {0x425005, &ebs_newObject<vlf_PatchSize>},
    {0x42500C, &ebs_newObject<vlf_Specs>},
    {0x425007, &ebs_newObject<vlf_CompactRectFeature>},
    {0x425009, &ebs_newObject<vlf_CompactQuadFeature>},
    {0x42500B, &ebs_newObject<vlf_CompactWaveFeature>},
    {0x425004, &ebs_newObject<vlf_Sequence>},
    {0x425018, &ebs_newObject<vlf_Branch>},
    {0x425019, &ebs_newObject<vlf_Tree>},
    {0x42500E, &ebs_newObject<vlf_AngleMap>},
    {0x42500D, &ebs_newObject<vlf_ChannelDetector>},
    {0x42500F, &ebs_newObject<vlf_LocalDetector>},
    {0x425010, &ebs_newObject<vlf_ChannelArr>},
    {0x425011, &ebs_newObject<vlf_AdvancedDetector>},
    {0x425012, &ebs_newObject<vlf_BinClassifier>},
    {0x425013, &ebs_newObject<vlf_BinSymClassifier>},
    {0x425014, &ebs_newObject<vlf_MclRegSclMap>},
    {0x425015, &ebs_newObject<vlf_PatchImageTrafo>},
    {0x425016, &ebs_newObject<vlf_MultiClassifier>},
    {0x425017, &ebs_newObject<vlf_SingleLocalDetector>},
    {0x42501A, &ebs_newObject<vlf_SelectiveGraphMerger>},
    {0x42501B, &ebs_newObject<vlf_TwoPointPoseEstimator>},
    {0x42501C, &ebs_newObject<vlf_LocalTopologyLayer>},
    {0x42501D, &ebs_newObject<vlf_LocalTopologyLayerDetector>},
    {0x42501E, &ebs_newObject<vlf_Hit>},
    {0x42501F, &ebs_newObject<vlf_HitLogger>},
    {0x425020, &ebs_newObject<vlf_WayPoint>},
    {0x425022, &ebs_newObject<vlf_TiledDetector>},
    {0x425023, &ebs_newObject<vlf_TracerRevisor>},
    {0, nullptr},  // end of table
};

namespace {

// Separate flags, so that vlf_register() can be called on its own first and vlf_init() later does
// not register a second time.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vlf_create(uint32 classIdA) {
  // The first text reports a number with no known class, the second a class known by name that
  // cannot be made. The placeholders %u and %s must keep matching those arguments.
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vlf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vlf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vlf_factoryTable, vlf_classIdArr, vlf_classCount, messages);
}

void vlf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vlf_libType, vlf_classIdArr, vlf_classCount, &vlf_create);
}

void vlf_init() {
  if (initialized) return;
  // Set before the calls below, so that a library whose own initialisation leads back here returns
  // at once instead of recursing.
  initialized = true;
  vde_init();
  vcl_init();
  // The oldest classifier records become logistic operators of vop.
  vop_init();
  vtp_init();
  vtr_init();
  vlf_register();
}
