#include "vision/vmm/vmm_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vmm_classIdArr[vmm_classCount] = {
    {0x430000, "vmm_NoClass", "vmm_NoClass"},
    {0x430001, "vmm_ModelSimMap", "ebs_Object"},
    {0x430002, "vmm_LogSizeSimMap", "vmm_ModelSimMap"},
    {0x430003, "vmm_WgtCue", "ebs_Object"},
    {0x430004, "vmm_WgtModel", "vcv_Model"},
    {0x430005, "vmm_WgtModelManager", "vcv_ModelManager"},
};
