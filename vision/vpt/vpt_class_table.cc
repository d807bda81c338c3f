#include "vision/vpt/vpt_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vpt_classIdArr[vpt_classCount] = {
    {0x42B000, "vpt_NoClass", "vpt_NoClass"},
    {0x42B001, "vpt_SclPreCue", "evc_PreCue"},
    {0x42B002, "vpt_SclPreCueCreator", "evc_PreCueCreator"},
    {0x42B003, "vpt_JpvParam", "ebs_Object"},
    {0x42B004, "vpt_Jpv", "ebs_Object"},
    {0x42B005, "vpt_JpvPreCue", "evc_PreCue"},
    {0x42B006, "vpt_JpvPreCueCreator", "evc_PreCueCreator"},
};
