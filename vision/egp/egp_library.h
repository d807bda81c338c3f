#ifndef VISION_EGP_EGP_LIBRARY_H_
#define VISION_EGP_EGP_LIBRARY_H_

// Library 7, "Graph", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType egp_libType = 7;
constexpr int32 egp_classCount = 26;
extern ebs_ClassId egp_classIdArr[egp_classCount];

// The classes egp_create makes; each class joins when it is built.
extern const ebs_FactoryEntry egp_factoryTable[];

ebs_Object* egp_create(uint32 classIdA);

// Registers the class table and the factory, once.
void egp_register();

// Initialises the libraries egp builds on, then registers egp; later calls
// return at once.
void egp_init();

#endif  // VISION_EGP_EGP_LIBRARY_H_
