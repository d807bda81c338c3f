#ifndef VISION_EVC_EVC_LIBRARY_H_
#define VISION_EVC_EVC_LIBRARY_H_

// Library 21, "VisualCue", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType evc_libType = 21;
constexpr int32 evc_classCount = 29;
extern ebs_ClassId evc_classIdArr[evc_classCount];

// The classes evc_create makes; each class joins when it is built.
extern const ebs_FactoryEntry evc_factoryTable[];

ebs_Object* evc_create(uint32 classIdA);

// Registers the class table and the factory, once.
void evc_register();

// Initialises the libraries evc builds on, then registers evc; later calls
// return at once.
void evc_init();

#endif  // VISION_EVC_EVC_LIBRARY_H_
