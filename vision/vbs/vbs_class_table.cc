#include "vision/vbs/vbs_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vbs_classIdArr[vbs_classCount] = {
    {0x400000, "vbs_NoClass", "vbs_NoClass"},
};
