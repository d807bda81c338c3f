#ifndef VISION_EGE_EGE_LIBRARY_H_
#define VISION_EGE_EGE_LIBRARY_H_

// Library 3, "Geometry", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType ege_libType = 3;
constexpr int32 ege_classCount = 15;
extern ebs_ClassId ege_classIdArr[ege_classCount];

// The classes ege_create makes; each class joins when it is built.
extern const ebs_FactoryEntry ege_factoryTable[];

ebs_Object* ege_create(uint32 classIdA);

// Registers the class table and the factory, once.
void ege_register();

// Initialises the libraries ege builds on, then registers ege; later calls
// return at once.
void ege_init();

#endif  // VISION_EGE_EGE_LIBRARY_H_
