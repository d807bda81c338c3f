#ifndef VISION_VPT_VPT_LIBRARY_H_
#define VISION_VPT_VPT_LIBRARY_H_

// Library 1067, "v_PreCue", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vpt_libType = 1067;
constexpr int32 vpt_classCount = 7;
extern ebs_ClassId vpt_classIdArr[vpt_classCount];

// The classes vpt_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vpt_factoryTable[];

ebs_Object* vpt_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vpt_register();

// Initialises the libraries vpt builds on, then registers vpt; later calls
// return at once.
void vpt_init();

#endif  // VISION_VPT_VPT_LIBRARY_H_
