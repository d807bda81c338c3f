#ifndef VISION_VBS_VBS_LIBRARY_H_
#define VISION_VBS_VBS_LIBRARY_H_

// Library 1024, "v_Basic": the base of the DivoroDuvizuv branch. It holds the
// branch's library table and registers the branch's libraries; every library
// of the branch runs vbs_init first.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vbs_libType = 1024;
constexpr int32 vbs_classCount = 1;
extern ebs_ClassId vbs_classIdArr[vbs_classCount];

// The library records of the DivoroDuvizuv branch, in index order.
constexpr int32 vbs_branchLibCount = 51;
extern ebs_LibId vbs_libIdArr[vbs_branchLibCount];

// The classes vbs_create makes: none.
extern const ebs_FactoryEntry vbs_factoryTable[];

ebs_Object* vbs_create(uint32 classIdA);

// Registers a library of the DivoroDuvizuv branch (the branch first, once).
void vbs_registerLib(ebs_LibType libTypeA, ebs_ClassId* classIdArrA, int32 sizeA,
                     ebs_CreateFPtr createFPtrA);

// Runs ebs_init, then registers this library; later calls return at once.
void vbs_init();
void vbs_initLib();
// Registers the DivoroDuvizuv branch with its library table.
void vbs_initBranch();

#endif  // VISION_VBS_VBS_LIBRARY_H_
