#ifndef VISION_VFH_VFH_MODULE_STEPS_H_
#define VISION_VFH_VFH_MODULE_STEPS_H_

// Steps the pixel-vector and bit-image converters share: running the
// landmarker a converter names before it converts, and reading a vector
// map out of a reference.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/epi/epi_common_dcr.h"
#include "vision/ets/ets_maps.h"

// Runs the module in landmarkerA (in, then out) on carrierA when it is
// set; anything else in it throws "<signatureA>:\nlmRefE holds '<class>',
// not a module".
void vfh_runLandmarker(const ebs_ObjectRef& landmarkerA, epi_CommonDCR& carrierA,
                       const char* signatureA);

// The vector map in refA; another class throws "<signatureA>:\n<whatA>
// holds '<class>', not a vector map".
const ets_VectorMap& vfh_vectorMap(const ebs_ObjectRef& refA, const char* whatA,
                                   const char* signatureA);

#endif  // VISION_VFH_VFH_MODULE_STEPS_H_
