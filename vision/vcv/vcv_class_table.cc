#include "vision/vcv/vcv_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vcv_classIdArr[vcv_classCount] = {
    {0x42E000, "vcv_NoClass", "vcv_NoClass"},
    {0x42E001, "vcv_CueCreator", "ebs_Object"},
    {0x42E002, "vcv_ConverterModule", "epi_Module"},
    {0x42E003, "vcv_FeatureVectorCreator", "ebs_Object"},
    {0x42E004, "vcv_FvcCatArr", "vcv_FeatureVectorCreator"},
    {0x42E005, "vcv_ModelManager", "ebs_Object"},
    {0x42E006, "vcv_ScoredCue", "evc_Cue"},
    {0x42E007, "vcv_Model", "evc_Cue"},
    {0x42E008, "vcv_SdkCue", "evc_Cue"},
    {0x42E009, "vcv_SdkCueRelator", "evc_Relator"},
    {0x42E00A, "vcv_ConverterPluginModule", "epi_Module"},
    {0x42E00B, "vcv_RelatorPluginRelator", "evc_Relator"},
};
