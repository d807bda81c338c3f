#ifndef VISION_VCR_VCR_LIBRARY_H_
#define VISION_VCR_VCR_LIBRARY_H_

// Library 1073, "v_Clusterer", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vcr_libType = 1073;
constexpr int32 vcr_classCount = 13;
extern ebs_ClassId vcr_classIdArr[vcr_classCount];

// The classes vcr_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vcr_factoryTable[];

ebs_Object* vcr_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vcr_register();

// Initialises the libraries vcr builds on, then registers vcr; later calls
// return at once.
void vcr_init();

#endif  // VISION_VCR_VCR_LIBRARY_H_
