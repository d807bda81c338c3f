#ifndef VISION_VIN_VIN_LIBRARY_H_
#define VISION_VIN_VIN_LIBRARY_H_

// Library 1074, "v_ImageNeuralNet", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vin_libType = 1074;
constexpr int32 vin_classCount = 37;
extern ebs_ClassId vin_classIdArr[vin_classCount];

// The classes vin_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vin_factoryTable[];

ebs_Object* vin_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vin_register();

// Initialises the libraries vin builds on, then registers vin; later calls
// return at once.
void vin_init();

#endif  // VISION_VIN_VIN_LIBRARY_H_
