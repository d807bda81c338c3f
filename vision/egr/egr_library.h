#ifndef VISION_EGR_EGR_LIBRARY_H_
#define VISION_EGR_EGR_LIBRARY_H_

// Library 2, "Graphics", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType egr_libType = 2;
constexpr int32 egr_classCount = 11;
extern ebs_ClassId egr_classIdArr[egr_classCount];

// The classes egr_create makes; each class joins when it is built.
extern const ebs_FactoryEntry egr_factoryTable[];

ebs_Object* egr_create(uint32 classIdA);

// Registers the class table and the factory, once.
void egr_register();

// Initialises the libraries egr builds on, then registers egr; later calls
// return at once.
void egr_init();

#endif  // VISION_EGR_EGR_LIBRARY_H_
