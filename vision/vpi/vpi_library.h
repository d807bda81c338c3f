#ifndef VISION_VPI_VPI_LIBRARY_H_
#define VISION_VPI_VPI_LIBRARY_H_

// Library 1069, "v_PreImage", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vpi_libType = 1069;
constexpr int32 vpi_classCount = 8;
extern ebs_ClassId vpi_classIdArr[vpi_classCount];

// The classes vpi_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vpi_factoryTable[];

ebs_Object* vpi_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vpi_register();

// Initialises the libraries vpi builds on, then registers vpi; later calls
// return at once.
void vpi_init();

#endif  // VISION_VPI_VPI_LIBRARY_H_
