#ifndef VISION_VTP_VTP_LIBRARY_H_
#define VISION_VTP_VTP_LIBRARY_H_

// Library 1071, "v_Topology", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vtp_libType = 1071;
constexpr int32 vtp_classCount = 11;
extern ebs_ClassId vtp_classIdArr[vtp_classCount];

// The classes vtp_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vtp_factoryTable[];

ebs_Object* vtp_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vtp_register();

// Initialises the libraries vtp builds on, then registers vtp; later calls
// return at once.
void vtp_init();

#endif  // VISION_VTP_VTP_LIBRARY_H_
