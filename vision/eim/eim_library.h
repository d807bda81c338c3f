#ifndef VISION_EIM_EIM_LIBRARY_H_
#define VISION_EIM_EIM_LIBRARY_H_

// Library 4, "Image", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType eim_libType = 4;
constexpr int32 eim_classCount = 33;
extern ebs_ClassId eim_classIdArr[eim_classCount];

// The classes eim_create makes; each class joins when it is built.
extern const ebs_FactoryEntry eim_factoryTable[];

ebs_Object* eim_create(uint32 classIdA);

// Registers the class table and the factory, once.
void eim_register();

// Initialises the libraries eim builds on, then registers eim; later calls
// return at once.
void eim_init();

#endif  // VISION_EIM_EIM_LIBRARY_H_
