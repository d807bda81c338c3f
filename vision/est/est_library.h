#ifndef VISION_EST_EST_LIBRARY_H_
#define VISION_EST_EST_LIBRARY_H_

// Library 12, "Statistics", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType est_libType = 12;
constexpr int32 est_classCount = 20;
extern ebs_ClassId est_classIdArr[est_classCount];

// The classes est_create makes; each class joins when it is built.
extern const ebs_FactoryEntry est_factoryTable[];

ebs_Object* est_create(uint32 classIdA);

// Registers the class table and the factory, once.
void est_register();

// Initialises the libraries est builds on, then registers est; later calls
// return at once.
void est_init();

#endif  // VISION_EST_EST_LIBRARY_H_
