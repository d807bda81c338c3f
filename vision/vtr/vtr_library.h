#ifndef VISION_VTR_VTR_LIBRARY_H_
#define VISION_VTR_VTR_LIBRARY_H_

// Library 1065, "v_Tracker", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vtr_libType = 1065;
constexpr int32 vtr_classCount = 16;
extern ebs_ClassId vtr_classIdArr[vtr_classCount];

// The classes vtr_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vtr_factoryTable[];

ebs_Object* vtr_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vtr_register();

// Initialises the libraries vtr builds on, then registers vtr; later calls
// return at once.
void vtr_init();

#endif  // VISION_VTR_VTR_LIBRARY_H_
