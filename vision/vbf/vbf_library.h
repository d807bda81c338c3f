#ifndef VISION_VBF_VBF_LIBRARY_H_
#define VISION_VBF_VBF_LIBRARY_H_

// Library 1046, "v_BitFeature", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vbf_libType = 1046;
constexpr int32 vbf_classCount = 40;
extern ebs_ClassId vbf_classIdArr[vbf_classCount];

// The classes vbf_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vbf_factoryTable[];

ebs_Object* vbf_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vbf_register();

// Initialises the libraries vbf builds on, then registers vbf; later calls
// return at once.
void vbf_init();

#endif  // VISION_VBF_VBF_LIBRARY_H_
