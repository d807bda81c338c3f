#ifndef VISION_VCV_VCV_LIBRARY_H_
#define VISION_VCV_VCV_LIBRARY_H_

// Library 1070, "v_Converter", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vcv_libType = 1070;
constexpr int32 vcv_classCount = 12;
extern ebs_ClassId vcv_classIdArr[vcv_classCount];

// The classes vcv_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vcv_factoryTable[];

ebs_Object* vcv_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vcv_register();

// Initialises the libraries vcv builds on, then registers vcv; later calls
// return at once.
void vcv_init();

#endif  // VISION_VCV_VCV_LIBRARY_H_
