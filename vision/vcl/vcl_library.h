#ifndef VISION_VCL_VCL_LIBRARY_H_
#define VISION_VCL_VCL_LIBRARY_H_

// Library 1066, "v_Classifier", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vcl_libType = 1066;
constexpr int32 vcl_classCount = 9;
extern ebs_ClassId vcl_classIdArr[vcl_classCount];

// The classes vcl_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vcl_factoryTable[];

ebs_Object* vcl_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vcl_register();

// Initialises the libraries vcl builds on, then registers vcl; later calls
// return at once.
void vcl_init();

#endif  // VISION_VCL_VCL_LIBRARY_H_
