#ifndef VISION_VFR_VFR_LIBRARY_H_
#define VISION_VFR_VFR_LIBRARY_H_

// Library 1025, "v_FaceRec", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vfr_libType = 1025;
constexpr int32 vfr_classCount = 58;
extern ebs_ClassId vfr_classIdArr[vfr_classCount];

// The classes vfr_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vfr_factoryTable[];

ebs_Object* vfr_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vfr_register();

// Initialises the libraries vfr builds on, then registers vfr; later calls
// return at once.
void vfr_init();

#endif  // VISION_VFR_VFR_LIBRARY_H_
