#ifndef VISION_ETS_ETS_LIBRARY_H_
#define VISION_ETS_ETS_LIBRARY_H_

// Library 1, "Tensor", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType ets_libType = 1;
constexpr int32 ets_classCount = 52;
extern ebs_ClassId ets_classIdArr[ets_classCount];

// The classes ets_create makes; each class joins when it is built.
extern const ebs_FactoryEntry ets_factoryTable[];

// The class record at indexA of the table.
inline const ebs_ClassId& ets_cid(int32 indexA) { return ets_classIdArr[indexA]; }

ebs_Object* ets_create(uint32 classIdA);

// Registers the class table and the factory, once.
void ets_register();

// Initialises the libraries ets builds on, then registers ets; later calls
// return at once.
void ets_init();

#endif  // VISION_ETS_ETS_LIBRARY_H_
