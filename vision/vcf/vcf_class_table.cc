#include "vision/vcf/vcf_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vcf_classIdArr[vcf_classCount] = {
    {0x427000, "vcf_NoClass", "vcf_NoClass"},
    {0x427001, "vcf_RectData", "vcf_NoClass"},
    {0x427002, "vcf_QuadData", "vcf_NoClass"},
    {0x427003, "vcf_WaveData", "vcf_NoClass"},
    {0x427004, "vcf_Patch", "ebs_Object"},
    {0x427005, "vcf_Opinion", "ebs_Object"},
    {0x427006, "vcf_Feature", "ebs_Object"},
    {0x427007, "vcf_Sequence", "vcf_Feature"},
    {0x427008, "vcf_Specs", "ebs_Object"},
    {0x427009, "vcf_RectFeature", "vcf_Feature"},
    {0x42700A, "vcf_QuadFeature", "vcf_Feature"},
    {0x42700B, "vcf_WaveFeature", "vcf_Feature"},
    {0x42700C, "vcf_PatchSize", "ebs_Object"},
    {0x42700D, "vcf_ChannelArr", "ebs_Object"},
    {0x42700E, "vcf_AngleMap", "ebs_Object"},
    {0x42700F, "vcf_PatchBuf", "ebs_Object"},
    {0x427010, "vcf_PrecisionDetector", "vde_Detector"},
    {0x427011, "vcf_Image3C", "ebs_Object"},
};
