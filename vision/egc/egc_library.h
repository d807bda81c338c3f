#ifndef VISION_EGC_EGC_LIBRARY_H_
#define VISION_EGC_EGC_LIBRARY_H_

// Library 22, "GaborCue", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType egc_libType = 22;
constexpr int32 egc_classCount = 35;
extern ebs_ClassId egc_classIdArr[egc_classCount];

// The classes egc_create makes; each class joins when it is built.
extern const ebs_FactoryEntry egc_factoryTable[];

ebs_Object* egc_create(uint32 classIdA);

// Registers the class table and the factory, once.
void egc_register();

// Initialises the libraries egc builds on, then registers egc; later calls
// return at once.
void egc_init();

#endif  // VISION_EGC_EGC_LIBRARY_H_
