/*
 * Creates the gender classes by type number and makes them known to the vbs registry. vgc_init()
 * brings up vbs and vfr first, then vgc_register() hands over the class-id array together with
 * vgc_create(), which looks each number up in the table below.
 */
#include "vision/vgc/vgc_library.h"

#include "vision/vbs/vbs_library.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vgc/vgc_classifiers.h"
#include "vision/vgc/vgc_gabor_features.h"
#include "vision/vgc/vgc_rect_feature.h"

const ebs_FactoryEntry vgc_factoryTable[] = {
    {0x424001, &ebs_newObject<vgc_Classifier>},
    {0x424002, &ebs_newObject<vgc_RectGenderFeature>},
    {0x424003, &ebs_newObject<vgc_GaborGenderFeature>},
    {0x424004, &ebs_newObject<vgc_LogLossGaborFeature>},
    {0x424005, &ebs_newObject<vgc_VclClassifier>},
    {0, nullptr},  // end of table
};

namespace {

bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* vgc_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* vgc_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* vgc_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, vgc_factoryTable, vgc_classIdArr, vgc_classCount, messages);
}

void vgc_register() {
  if (registered) return;
  registered = true;
  vbs_registerLib(vgc_libType, vgc_classIdArr, vgc_classCount, &vgc_create);
}

void vgc_init() {
  if (initialized) return;
  // Set before the calls below, so a call that comes back here during them returns at once instead
  // of recursing.
  initialized = true;
  vbs_init();
  vfr_init();
  vgc_register();
}
