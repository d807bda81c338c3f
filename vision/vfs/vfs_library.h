#ifndef VISION_VFS_VFS_LIBRARY_H_
#define VISION_VFS_VFS_LIBRARY_H_

// Library 1043, "v_FRStatistics", of the DivoroDuvizuv branch: its class table, factory and
// one-shot initialisation.

#include "vision/ebs/ebs_class_id.h"
#include "vision/ebs/ebs_factory.h"

constexpr ebs_LibType vfs_libType = 1043;
constexpr int32 vfs_classCount = 27;
extern ebs_ClassId vfs_classIdArr[vfs_classCount];

// The classes vfs_create makes; each class joins when it is built.
extern const ebs_FactoryEntry vfs_factoryTable[];

ebs_Object* vfs_create(uint32 classIdA);

// Registers the class table and the factory, once.
void vfs_register();

// Initialises the libraries vfs builds on, then registers vfs; later calls
// return at once.
void vfs_init();

#endif  // VISION_VFS_VFS_LIBRARY_H_
