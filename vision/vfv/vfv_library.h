#ifndef VISION_VFV_VFV_LIBRARY_H_
#define VISION_VFV_VFV_LIBRARY_H_

// Library 1064, "v_FeatureVectorCreator", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vfv_libType = 1064;
constexpr int32 vfv_classCount = 15;
extern ebs_ClassId vfv_classIdArr[vfv_classCount];

// The classes vfv_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vfv_factoryTable[];

ebs_Object* vfv_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vfv_register();

// Initialises the libraries vfv builds on, then registers vfv; later calls
// return at once.
void vfv_init();

#endif  // VISION_VFV_VFV_LIBRARY_H_
