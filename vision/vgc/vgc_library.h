#ifndef VISION_VGC_VGC_LIBRARY_H_
#define VISION_VGC_VGC_LIBRARY_H_

// Library 1060, "v_GenderClassifier", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vgc_libType = 1060;
constexpr int32 vgc_classCount = 6;
extern ebs_ClassId vgc_classIdArr[vgc_classCount];

// The classes vgc_create makes.
extern const ebs_FactoryEntry vgc_factoryTable[];

ebs_Object* vgc_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vgc_register();

// Initialises the libraries vgc builds on, then registers vgc; later calls
// return at once.
void vgc_init();

#endif  // VISION_VGC_VGC_LIBRARY_H_
