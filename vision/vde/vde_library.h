#ifndef VISION_VDE_VDE_LIBRARY_H_
#define VISION_VDE_VDE_LIBRARY_H_

// Library 1055, "v_Detector", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vde_libType = 1055;
constexpr int32 vde_classCount = 25;
extern ebs_ClassId vde_classIdArr[vde_classCount];

// The classes vde_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vde_factoryTable[];

ebs_Object* vde_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vde_register();

// Initialises the libraries vde builds on, then registers vde; later calls
// return at once.
void vde_init();

#endif  // VISION_VDE_VDE_LIBRARY_H_
