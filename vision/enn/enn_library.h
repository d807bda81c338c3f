#ifndef VISION_ENN_ENN_LIBRARY_H_
#define VISION_ENN_ENN_LIBRARY_H_

// Library 13, "NeuralNet", of the Kernel branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType enn_libType = 13;
constexpr int32 enn_classCount = 14;
extern ebs_ClassId enn_classIdArr[enn_classCount];

// The class record at indexA of the table.
inline const ebs_ClassId& enn_cid(int32 indexA) { return enn_classIdArr[indexA]; }

// The classes enn_create makes; each class joins when it is built.
extern const ebs_FactoryEntry enn_factoryTable[];

ebs_Object* enn_create(uint32 classIdA);

// Registers the class table and the factory, once.
void enn_register();

// Initialises the libraries enn builds on, then registers enn; later calls
// return at once.
void enn_init();

#endif  // VISION_ENN_ENN_LIBRARY_H_
