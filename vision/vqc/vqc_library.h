#ifndef VISION_VQC_VQC_LIBRARY_H_
#define VISION_VQC_VQC_LIBRARY_H_

// Library 1059, "v_QuantumCue", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vqc_libType = 1059;
constexpr int32 vqc_classCount = 18;
extern ebs_ClassId vqc_classIdArr[vqc_classCount];

// The classes vqc_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vqc_factoryTable[];

ebs_Object* vqc_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vqc_register();

// Initialises the libraries vqc builds on, then registers vqc; later calls
// return at once.
void vqc_init();

#endif  // VISION_VQC_VQC_LIBRARY_H_
