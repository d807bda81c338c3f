#include "vision/ege/ege_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId ege_classIdArr[ege_classCount] = {
    {0x003000, "ege_NoClass", "ege_NoClass"},
    {0x003001, "ege_Object2D", "ebs_Object"},
    {0x003002, "ege_Cluster2D", "ege_Object2D"},
    {0x003003, "removed", "ege_NoClass"},
    {0x003004, "ege_BallCluster2D", "ege_Cluster2D"},
    {0x003005, "ege_Object3D", "ebs_Object"},
    {0x003006, "ege_Cluster3D", "ege_Object3D"},
    {0x003007, "removed", "ege_NoClass"},
    {0x003008, "removed", "ege_NoClass"},
    {0x003009, "removed", "ege_NoClass"},
    {0x00300A, "removed", "ege_NoClass"},
    {0x00300B, "ege_RBFMap3D", "ets_VectorMap3D"},
    {0x00300C, "ege_Cluster3DArr", "ebs_Object"},
    {0x00300D, "ege_Cluster2DArr", "ebs_Object"},
    {0x00300E, "ege_RBFMap2D", "ets_VectorMap2D"},
};
