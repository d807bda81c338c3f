#ifndef VISION_VOP_VOP_LIBRARY_H_
#define VISION_VOP_VOP_LIBRARY_H_

// Library 1068, "v_Operator", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vop_libType = 1068;
constexpr int32 vop_classCount = 23;
extern ebs_ClassId vop_classIdArr[vop_classCount];

// The classes vop_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vop_factoryTable[];

ebs_Object* vop_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vop_register();

// Initialises the libraries vop builds on, then registers vop; later calls
// return at once.
void vop_init();

#endif  // VISION_VOP_VOP_LIBRARY_H_
