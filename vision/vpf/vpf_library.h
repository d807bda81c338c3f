#ifndef VISION_VPF_VPF_LIBRARY_H_
#define VISION_VPF_VPF_LIBRARY_H_

// Library 1052, "v_PatchFeature", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vpf_libType = 1052;
constexpr int32 vpf_classCount = 23;
extern ebs_ClassId vpf_classIdArr[vpf_classCount];

// The classes vpf_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vpf_factoryTable[];

ebs_Object* vpf_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vpf_register();

// Initialises the libraries vpf builds on, then registers vpf; later calls
// return at once.
void vpf_init();

#endif  // VISION_VPF_VPF_LIBRARY_H_
