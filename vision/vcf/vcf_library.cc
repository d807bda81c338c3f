/*
 * Makes the classes of this library known to the shared class registry and creates them by number.
 * vcf_init brings up the underlying libraries and then calls vcf_register, which hands over the
 * class ids together with vcf_create as factory; vcf_create looks the number up in the table
 * below. Two flags make repeated calls return at once.
 */
#include "vision/vcf/vcf_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vcf/vcf_channel_arr.h"
#include "vision/vcf/vcf_feature.h"
#include "vision/vcf/vcf_image3c.h"
#include "vision/vcf/vcf_precision_detector.h"
#include "vision/vcf/vcf_quad_feature.h"
#include "vision/vcf/vcf_records.h"
#include "vision/vcf/vcf_rect_feature.h"
#include "vision/vcf/vcf_wave_feature.h"
#include "vision/vde/vde_library.h"

// The table is passed on without a length, so the zero entry has to stay last and a new class goes
// before it.
const ebs_FactoryEntry vcf_factoryTable[] = {
    {0x427004, &ebs_newObject<vcf_Patch>},       {0x427005, &ebs_newObject<vcf_Opinion>},
    {0x427007, &ebs_newObject<vcf_Sequence>},    {0x427008, &ebs_newObject<vcf_Specs>},
    {0x427009, &ebs_newObject<vcf_RectFeature>}, {0x42700C, &ebs_newObject<vcf_PatchSize>},
    {0x42700D, &ebs_newObject<vcf_ChannelArr>},  {0x42700E, &ebs_newObject<vcf_AngleMap>},
    {0x42700F, &ebs_newObject<vcf_PatchBuf>},    {0x427010, &ebs_newObject<vcf_PrecisionDetector>},
    {0x427011, &ebs_newObject<vcf_Image3C>},     {0x42700A, &ebs_newObject<vcf_QuadFeature>},
    {0x42700B, &ebs_newObject<vcf_WaveFeature>}, {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vcf_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vcf_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vcf_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vcf_factoryTable, vcf_classIdArr, vcf_classCount, messages);
}

void vcf_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vcf_libType, vcf_classIdArr, vcf_classCount, &vcf_create);
}

// The flag is set before the calls, so a nested vcf_init returns instead of recursing.
void vcf_init() {
  if (initialized) return;
  initialized = true;
  vbs_init();
  vde_init();
  vcf_register();
}
