#ifndef VISION_EPI_EPI_LIBRARY_H_
#define VISION_EPI_EPI_LIBRARY_H_

// Library 11, "API", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType epi_libType = 11;
constexpr int32 epi_classCount = 38;
extern ebs_ClassId epi_classIdArr[epi_classCount];

// The classes epi_create makes; each class joins when it is built.
extern const ebs_FactoryEntry epi_factoryTable[];

ebs_Object* epi_create(uint32 classIdA);

// Registers the class table and the factory, once.
void epi_register();

// Initialises the libraries epi builds on, then registers epi; later calls
// return at once.
void epi_init();

#endif  // VISION_EPI_EPI_LIBRARY_H_
