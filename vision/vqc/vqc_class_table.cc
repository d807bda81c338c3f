#include "vision/vqc/vqc_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vqc_classIdArr[vqc_classCount] = {
    {0x423000, "vqc_NoClass", "vqc_NoClass"},
    {0x423001, "vqc_Converter", "epi_Module"},
    {0x423002, "vqc_Cue", "evc_Cue"},
    {0x423003, "vqc_Relator", "evc_Relator"},
    {0x423004, "vqc_Quantizer", "ebs_Object"},
    {0x423005, "vqc_VecMapArrChnVecMap", "ets_VectorMap"},
    {0x423006, "vqc_VecMapPrlArrVecMap", "ets_VectorMap"},
    {0x423007, "vqc_SubVecMap", "ets_VectorMap"},
    {0x423008, "vqc_PrjVecMap", "ets_VectorMap"},
    {0x423009, "vqc_L2NormVecMap", "ets_VectorMap"},
    {0x42300A, "vqc_PairAvgVecMap", "ets_VectorMap"},
    {0x42300B, "vqc_AddVecMap", "ets_VectorMap"},
    {0x42300C, "vqc_ScaleVecMap", "ets_VectorMap"},
    {0x42300D, "vqc_IdentityVecMap", "ets_VectorMap"},
    {0x42300E, "vqc_Fd2AbsVecMap", "ets_VectorMap"},
    {0x42300F, "vqc_CueCreator", "vcv_CueCreator"},
    {0x423010, "vqc_AdvancedCue", "evc_Cue"},
    {0x423011, "vqc_AdvancedRelator", "evc_Relator"},
};
