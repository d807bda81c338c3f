#ifndef VISION_EGC_EGC_TRAFO_FACTORY_H_
#define VISION_EGC_EGC_TRAFO_FACTORY_H_

// The transform for cues of a class at a precision code.

#include "vision/egc/egc_gabor_param.h"

ebs_ObjectPtr egc_createTrafo(const ebs_ClassId& cueCidA, const egc_GaborParam& gaborParamA,
                              int32 precisionA);

#endif  // VISION_EGC_EGC_TRAFO_FACTORY_H_
