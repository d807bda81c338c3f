#ifndef VISION_VCS_VCS_LIBRARY_H_
#define VISION_VCS_VCS_LIBRARY_H_

// Library 1062, "v_CueSearcher", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vcs_libType = 1062;
constexpr int32 vcs_classCount = 3;
extern ebs_ClassId vcs_classIdArr[vcs_classCount];

// The classes vcs_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vcs_factoryTable[];

ebs_Object* vcs_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vcs_register();

// Initialises the libraries vcs builds on, then registers vcs; later calls
// return at once.
void vcs_init();

#endif  // VISION_VCS_VCS_LIBRARY_H_
