#include "vision/vgc/vgc_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vgc_classIdArr[vgc_classCount] = {
    {0x424000, "vgc_NoClass", "vgc_NoClass"},
    {0x424001, "vgc_Classifier", "epi_Module"},
    {0x424002, "vgc_RectGenderFeature", "ebs_Object"},
    {0x424003, "vgc_GaborGenderFeature", "ebs_Object"},
    {0x424004, "vgc_LogLossGaborFeature", "ebs_Object"},
    {0x424005, "vgc_VclClassifier", "epi_Module"},
};
