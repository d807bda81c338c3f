#ifndef VISION_VFH_VFH_LIBRARY_H_
#define VISION_VFH_VFH_LIBRARY_H_

// Library 1045, "v_FRHighRes", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vfh_libType = 1045;
constexpr int32 vfh_classCount = 31;
extern ebs_ClassId vfh_classIdArr[vfh_classCount];

// The classes vfh_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vfh_factoryTable[];

ebs_Object* vfh_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vfh_register();

// Initialises the libraries vfh builds on, then registers vfh; later calls
// return at once.
void vfh_init();

#endif  // VISION_VFH_VFH_LIBRARY_H_
