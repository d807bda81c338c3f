#ifndef VISION_VLF_VLF_LIBRARY_H_
#define VISION_VLF_VLF_LIBRARY_H_

// Library 1061, "v_PolyFeature", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vlf_libType = 1061;
constexpr int32 vlf_classCount = 36;
extern ebs_ClassId vlf_classIdArr[vlf_classCount];

// The classes vlf_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vlf_factoryTable[];

ebs_Object* vlf_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vlf_register();

// Initialises the libraries vlf builds on, then registers vlf; later calls
// return at once.
void vlf_init();

#endif  // VISION_VLF_VLF_LIBRARY_H_
