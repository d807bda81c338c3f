#include "vision/vtr/vtr_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vtr_classIdArr[vtr_classCount] = {
    {0x429000, "vtr_NoClass", "vtr_NoClass"},
    {0x429001, "vtr_Flow", "ebs_Object"},
    {0x429002, "vtr_Filter", "ebs_Object"},
    {0x429003, "vtr_StdTracker", "vde_Tracker"},
    {0x429004, "vtr_ScalarFilter", "ebs_Object"},
    {0x429005, "vtr_KalmanScalarFilter", "vtr_ScalarFilter"},
    {0x429006, "vtr_RigidFilter", "vtr_Filter"},
    {0x429007, "vtr_GaborFlow", "vtr_Flow"},
    {0x429008, "vtr_Corrector", "ebs_Object"},
    {0x429009, "vtr_Revisor", "ebs_Object"},
    {0x42900A, "vtr_ScanRevisor", "vtr_Revisor"},
    {0x42900B, "vtr_Range", "ebs_Object"},
    {0x42900C, "vtr_Track", "ebs_Object"},
    {0x42900D, "vtr_MultiTracker", "vde_Tracker"},
    {0x42900E, "vtr_StdTrack", "vtr_Track"},
    {0x42900F, "vtr_RigidPlanarFilter", "vtr_Filter"},
};
