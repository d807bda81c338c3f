/*
 * Connects class ids and image type codes to functions that make new objects, and makes the
 * library known to ebs. eim_init first brings up ets and egr, then calls eim_register, which hands
 * the class table and eim_create to ebs_registerLib. From then on eim_create looks a class id up
 * in eim_factoryTable. The image type codes have a table of their own, where the stereo codes are
 * sums of the stereo code and a component code. Two file-level flags make repeated calls return at
 * once.
 */
#include "vision/eim/eim_library.h"

#include "vision/ebs/ebs_library.h"
#include "vision/egr/egr_library.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_camera.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_filters.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_image_info.h"
#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_pyramidal_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_short_image.h"
#include "vision/eim/eim_stereo_image.h"
#include "vision/eim/eim_tone_down.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/ets/ets_library.h"

namespace {

// A new stereo image of the component type.
template <eim_ImageType Component>
ebs_Object* newStereoImage() {
  // The component is a template argument because a table entry holds a plain function without
  // parameters; each stereo code therefore gets its own instantiation.
  return new eim_StereoImage(Component);
}

}  // namespace

// Each code is 0x4000, for library 4, plus a class number; just 17 of the 33 classes have an
// entry. A new entry goes before the zero one, which marks the end because no length is passed
// along with the table.
const ebs_FactoryEntry eim_factoryTable[] = {
    {0x4001, &ebs_newObject<eim_AbsPhaseImage>},    {0x4005, &ebs_newObject<eim_ByteImage>},
    {0x4006, &ebs_newObject<eim_Camera>},           {0x4008, &ebs_newObject<eim_ComplexImage>},
    {0x4009, &ebs_newObject<eim_FloatImage>},       {0x400B, &ebs_newObject<eim_HistEqualization>},
    {0x400D, &ebs_newObject<eim_ImageInfo>},        {0x4010, &ebs_newObject<eim_IntImage>},
    {0x4012, &ebs_newObject<eim_PyramidalImage>},   {0x4013, &ebs_newObject<eim_RGBByteImage>},
    {0x4015, &ebs_newObject<eim_SegmLCByteImage>},  {0x4016, &ebs_newObject<eim_ShortImage>},
    {0x4017, &ebs_newObject<eim_StereoImage>},      {0x4019, &ebs_newObject<eim_ToneDownBckSpp>},
    {0x401A, &ebs_newObject<eim_UVByteImage>},      {0x401C, &ebs_newObject<eim_BoundaryExtractor>},
    {0x401D, &ebs_newObject<eim_Sep2DConvolution>}, {0, nullptr},  // end of table
};

// The codes an image pointer creates; the UV image (8) is made by class only,
// so its code is refused as unhandled like 5 and 7.
const eim_ImageTypeEntry eim_imageTypeTable[] = {
    {eim_BYTE_IMAGE, &ebs_newObject<eim_ByteImage>},
    {eim_FLOAT_IMAGE, &ebs_newObject<eim_FloatImage>},
    {eim_COMPLEX_IMAGE, &ebs_newObject<eim_ComplexImage>},
    {eim_ABS_PHASE_IMAGE, &ebs_newObject<eim_AbsPhaseImage>},
    {eim_INT_IMAGE, &ebs_newObject<eim_IntImage>},
    {eim_SHORT_IMAGE, &ebs_newObject<eim_ShortImage>},
    {eim_RGB_BYTE_IMAGE, &ebs_newObject<eim_RGBByteImage>},
    {eim_SEGM_LC_BYTE_IMAGE, &ebs_newObject<eim_SegmLCByteImage>},
    {eim_PYRAMIDAL_IMAGE, &ebs_newObject<eim_PyramidalImage>},
    {eim_PYRAMIDAL_BYTE_IMAGE, &ebs_newObject<eim_PyramidalImage>},
    {eim_STEREO_IMAGE, &newStereoImage<eim_STEREO_IMAGE>},
    {eim_STEREO_IMAGE + eim_BYTE_IMAGE, &newStereoImage<eim_BYTE_IMAGE>},
    {eim_STEREO_IMAGE + eim_RGB_BYTE_IMAGE, &newStereoImage<eim_RGB_BYTE_IMAGE>},
    {eim_STEREO_IMAGE + eim_UV_BYTE_IMAGE, &newStereoImage<eim_UV_BYTE_IMAGE>},
    {eim_STEREO_IMAGE + eim_SEGM_LC_BYTE_IMAGE, &newStereoImage<eim_SEGM_LC_BYTE_IMAGE>},
    {eim_STEREO_IMAGE + eim_PYRAMIDAL_BYTE_IMAGE, &newStereoImage<eim_PYRAMIDAL_BYTE_IMAGE>},
    {0, nullptr},  // end of table
};

namespace {

// Kept apart from initialized, so that eim_register can be called on its own and a later eim_init
// still brings up ets and egr without registering twice.
bool registered = false;
bool initialized = false;

}  // namespace

ebs_Object* eim_create(uint32 classIdA) {
  static constexpr ebs_FactoryMessages messages = {
      "ebs_Object* eim_create( uint32 classIdA ): cannot create class of type number '%u' class "
      "is not registred",
      "ebs_Object* eim_create( uint32 classIdA ): creation of class '%s' is disabled or not "
      "implemented",
      false};
  return ebs_createFromTable(classIdA, eim_factoryTable, eim_classIdArr, eim_classCount, messages);
}

void eim_register() {
  if (registered) return;
  // Set before the call, so a nested call during registration returns at once.
  registered = true;
  ebs_registerLib(eim_libType, eim_classIdArr, eim_classCount, &eim_create);
}

void eim_init() {
  if (initialized) return;
  // Set before the other libraries start: should one of them call eim_init in turn, the recursion
  // ends here.
  initialized = true;
  ets_init();
  egr_init();
  eim_register();
}
