/*
 * Links the library's classes to the framework by numeric class id. vbf_init brings up the two
 * libraries underneath and then hands the class ids together with vbf_create to vbs; after that an
 * object can be made from its number alone, by a lookup in one constant table. Two flags in the
 * anonymous namespace make the registration and the initialisation run once per process.
 */
#include "vision/vbf/vbf_library.h"

#include "vision/eim/eim_library.h"
#include "vision/vbf/vbf_advanced_local_detector.h"
#include "vision/vbf/vbf_dense_feature.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_local_detector.h"
#include "vision/vbf/vbf_local_scanner.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vbf/vbf_scanner.h"
#include "vision/vbf/vbf_template_feature.h"
#include "vision/vbf/vbf_tiled_feature.h"
#include "vision/vbs/vbs_library.h"
#include "vision/vde/vde_library.h"

// Pairs a class id with a function that makes a new object of that class. The entry with id 0 ends
// the table, so a new class has to go above it. There are 36 classes here against a vbf_classCount
// of 40, so some ids have no maker; vbf_LocalDetector, whose process is pure virtual, could not
// have one.
const ebs_FactoryEntry vbf_factoryTable[] = {
    {0x416001, &ebs_newObject<vbf_Scanner>},
    {0x416003, &ebs_newObject<vbf_Cascade>},
    {0x416004, &ebs_newObject<vbf_BitParam>},
    {0x416006, &ebs_newObject<vbf_ScanDetector>},
    {0x416008, &ebs_newObject<vbf_Sequence>},
    {0x416016, &ebs_newObject<vbf_L04Dns2x2Ftr>},
    {0x416018, &ebs_newObject<vbf_I04Dns2x2Ftr>},
    {0x416019, &ebs_newObject<vbf_I04Tld2x4Ftr>},
    {0x41601A, &ebs_newObject<vbf_I04Dns2x4Ftr>},
    {0x41601C, &ebs_newObject<vbf_L01Dns2x4Ftr>},
    {0x41601D, &ebs_newObject<vbf_L04Dns2x4Ftr>},
    {0x41601E, &ebs_newObject<vbf_W16Dns3x3Ftr>},
    {0x41601F, &ebs_newObject<vbf_L04Dns3x3Ftr>},
    {0x416020, &ebs_newObject<vbf_L06Dns3x3Ftr>},
    {0x416021, &ebs_newObject<vbf_W16Dns4x4Ftr>},
    {0x416022, &ebs_newObject<vbf_L06Dns4x4Ftr>},
    {0x416023, &ebs_newObject<vbf_L06DnsNx4x4Ftr>},
    {0x416007, &ebs_newObject<vbf_FullFeature>},
    {0x416014, &ebs_newObject<vbf_Loose1x8Feature>},
    {0x416015, &ebs_newObject<vbf_Loose2x4Feature>},
    {0x416017, &ebs_newObject<vbf_CoverFeature>},
    {0x416009, &ebs_newObject<vbf_L04Cpt6x6Ftr>},
    {0x41600A, &ebs_newObject<vbf_L04Cpt4x4Ftr>},
    {0x41600B, &ebs_newObject<vbf_L01Cpt4x4Ftr>},
    {0x41600C, &ebs_newObject<vbf_L01Sum2x2Ftr>},
    {0x41600D, &ebs_newObject<vbf_L01Raa2x2Ftr>},
    {0x41600E, &ebs_newObject<vbf_L01Roo2x2Ftr>},
    {0x41600F, &ebs_newObject<vbf_L01Rao2x2Ftr>},
    {0x416010, &ebs_newObject<vbf_L00Tld1x1Ftr>},
    {0x416011, &ebs_newObject<vbf_L01Tld1x1Ftr>},
    {0x41601B, &ebs_newObject<vbf_L01Tld2x4Ftr>},
    {0x416027, &ebs_newObject<vbf_L04Tld2x4Ftr>},
    {0x416012, &ebs_newObject<vbf_AdvancedLocalScanDetector>},
    {0x416013, &ebs_newObject<vbf_LocalScanner>},
    {0x416025, &ebs_newObject<vbf_LocalScanDetector>},
    {0x416026, &ebs_newObject<vbf_LocalScanInfo>},
    {0, nullptr},  // end of table
};

namespace {

// Plain flags without a lock, so the first calls belong in one thread.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vbf_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vbf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vbf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vbf_factoryTable, vbf_classIdArr, vbf_classCount, messages);
}

void vbf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vbf_libType, vbf_classIdArr, vbf_classCount, &vbf_create);
}

void vbf_init() {
  if (initialized) return;
  // Set before the calls below, so a call that comes back here while they run returns at once
  // instead of recursing.
  initialized = true;
  eim_init();
  vde_init();
  vbf_register();
}
