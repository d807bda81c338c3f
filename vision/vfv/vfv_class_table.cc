#include "vision/vfv/vfv_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vfv_classIdArr[vfv_classCount] = {
    {0x428000, "vfv_NoClass", "vfv_NoClass"},
    {0x428001, "vfv_CueInfo", "ebs_Object"},
    {0x428002, "vfv_CueModel", "ebs_Object"},
    {0x428003, "vfv_CueInfoList", "vfv_CueModel"},
    {0x428004, "vfv_CueModelFvc", "vfr_FeatureVectorCreator"},
    {0x428005, "vfv_SymCueModel", "vfv_CueModel"},
    {0x428006, "vfv_CompactFvc", "vfv_CueModelFvc"},
    {0x428007, "vfv_Gabor", "ebs_Object"},
    {0x428008, "vfv_AdvancedFvc", "vfv_CueModelFvc"},
    {0x428009, "vfv_PatchFvc", "vfv_CueModelFvc"},
    {0x42800A, "vfv_ImageTrafoFixedPatchFvc", "vfv_CueModelFvc"},
    {0x42800B, "vfv_ImageTrafoFixedGaborFvc", "vfv_CueModelFvc"},
    {0x42800C, "vfv_ImageTrafoMappedPatchFvc", "vfv_CueModelFvc"},
    {0x42800D, "vfv_ImageTrafoMappedGaborFvc", "vfv_CueModelFvc"},
    {0x42800E, "vfv_ImageTrafoCueModelFvc", "vfv_CueModelFvc"},
};
