#ifndef VISION_VMM_VMM_LIBRARY_H_
#define VISION_VMM_VMM_LIBRARY_H_

// Library 1072, "v_ModelManager", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vmm_libType = 1072;
constexpr int32 vmm_classCount = 6;
extern ebs_ClassId vmm_classIdArr[vmm_classCount];

// The classes vmm_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vmm_factoryTable[];

ebs_Object* vmm_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vmm_register();

// Initialises the libraries vmm builds on, then registers vmm; later calls
// return at once.
void vmm_init();

#endif  // VISION_VMM_VMM_LIBRARY_H_
