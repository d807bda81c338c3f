#ifndef VISION_EBS_EBS_LIBRARY_H_
#define VISION_EBS_EBS_LIBRARY_H_

// Library 0, "Basic", of the Kernel branch: its class table, factory and
// one-shot initialisations. ebs_init brings up the object system (streams,
// the Kernel branch, this library, the phase tables); every other library's
// initialisation runs it first.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType ebs_libType = 0;
constexpr int32 ebs_classCount = 48;
extern ebs_ClassId ebs_classIdArr[ebs_classCount];

// The library records of the Kernel branch, in index order.
constexpr int32 ebs_kernelLibCount = 32;
extern ebs_LibId ebs_kernelLibIdArr[ebs_kernelLibCount];

// The classes ebs_create makes; each class joins when it is built.
extern const ebs_FactoryEntry ebs_factoryTable[];

ebs_Object* ebs_create(uint32 classIdA);

void ebs_init();
void ebs_initLib();
// Registers the Kernel branch with its library table.
void ebs_initBranch();
// One-shot set-up of the phase tables of the value types.
void ebs_initPhaseTables();

#endif  // VISION_EBS_EBS_LIBRARY_H_
