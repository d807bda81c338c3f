/*
 * Makes objects of this library's concrete classes from numeric ids and announces the classes to
 * the shared registry. vin_init runs the initialisers of the libraries underneath and ends in
 * vin_register, which passes the id array, its count and vin_create to vbs_registerLib. vin_create
 * answers a request for an id by way of vin_factoryTable. Two file-local flags make vin_init and
 * vin_register one-shot.
 */
#include "vision/vin/vin_library.h"

#include "vision/eim/eim_library.h"
#include "vision/enn/enn_library.h"
#include "vision/ets/ets_library.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vin/vin_activation_layers.h"
#include "vision/vin/vin_conv_layers.h"
#include "vision/vin/vin_feature.h"
#include "vision/vin/vin_full_layers.h"
#include "vision/vin/vin_image.h"
#include "vision/vin/vin_int8_image.h"
#include "vision/vin/vin_net.h"
#include "vision/vin/vin_net_detector.h"
#include "vision/vin/vin_net_tracer.h"
#include "vision/vin/vin_norm_layers.h"
#include "vision/vin/vin_pool_layers.h"
#include "vision/vin/vin_tile_merge_tracer.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vtp/vtp_library.h"

// vin_Net and vin_Int8Net have no row because they are abstract and cannot be constructed. The
// table is passed on without its length, so the zero row must stay last and new rows belong above
// it.
const ebs_FactoryEntry vin_factoryTable[] = {
    {0x432001, &ebs_newObject<vin_ImageSize>},
    {0x432002, &ebs_newObject<vin_Region>},
    {0x432003, &ebs_newObject<vin_Image>},
    {0x432004, &ebs_newObject<vin_ImageArr>},
    {0x432006, &ebs_newObject<vin_NetStack>},
    {0x432007, &ebs_newObject<vin_BiasedFermiLayer>},
    {0x432008, &ebs_newObject<vin_BiasedTanhLayer>},
    {0x432009, &ebs_newObject<vin_BundledConvLayer>},
    {0x43200A, &ebs_newObject<vin_BundledConvPoolFwdLayer>},
    {0x43200B, &ebs_newObject<vin_BundledMaxPoolLayer>},
    {0x43200C, &ebs_newObject<vin_BundledNormLayer>},
    {0x43200D, &ebs_newObject<vin_ClinActLayer>},
    {0x43200E, &ebs_newObject<vin_FullLayer>},
    {0x43200F, &ebs_newObject<vin_RlinActLayer>},
    {0x432010, &ebs_newObject<vin_TanhLayer>},
    {0x432011, &ebs_newObject<vin_Feature>},
    {0x432012, &ebs_newObject<vin_Int8Image>},
    {0x432013, &ebs_newObject<vin_Int8ImageArr>},
    {0x432015, &ebs_newObject<vin_Int8NetStack>},
    {0x432016, &ebs_newObject<vin_BiasedTanhInt8Layer>},
    {0x432017, &ebs_newObject<vin_BundledConvInt8Layer>},
    {0x432018, &ebs_newObject<vin_BundledConvPoolInt8Layer>},
    {0x432019, &ebs_newObject<vin_BundledMaxPoolInt8Layer>},
    {0x43201A, &ebs_newObject<vin_BundledNormInt8Layer>},
    {0x43201B, &ebs_newObject<vin_ClinActInt8Layer>},
    {0x43201C, &ebs_newObject<vin_FullInt8Layer>},
    {0x43201D, &ebs_newObject<vin_Int8Feature>},
    {0x43201E, &ebs_newObject<vin_RlinActInt8Layer>},
    {0x43201F, &ebs_newObject<vin_TanhInt8Layer>},
    {0x432020, &ebs_newObject<vin_NetTracer>},
    {0x432021, &ebs_newObject<vin_TracerSequence>},
    {0x432022, &ebs_newObject<vin_TileMergeScanTracer>},
    {0x432023, &ebs_newObject<vin_TileMergeScanInt8Tracer>},
    {0x432024, &ebs_newObject<vin_Int8NetDetector>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
// Separate from registered because vin_register may be called on its own. A later vin_init then
// still initialises the lower libraries, and its closing vin_register call returns at once.
bool initialized = false;

}  // namespace

ebs_Object* vin_create(uint32 classIdA) {
  // The first text formats the numeric id with %u and the second a class name with %s, so the two
  // must not trade places.
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vin_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vin_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vin_factoryTable, vin_classIdArr, vin_classCount, messages);
}

void vin_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vin_libType, vin_classIdArr, vin_classCount, &vin_create);
}

void vin_init() {
  if (initialized) return;
  // Set before the calls below, so that an initialiser leading back here returns instead of
  // recursing.
  initialized = true;
  eim_init();
  enn_init();
  ets_init();
  vbs_init();
  vlf_init();
  // A library registers after those holding its bases: vtp_Detector is one.
  vtp_init();
  vin_register();
}
