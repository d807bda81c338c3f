#include "vision/vcs/vcs_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vcs_classIdArr[vcs_classCount] = {
    {0x426000, "vcs_NoClass", "vcs_NoClass"},
    {0x426001, "vcs_Exhaustive", "evc_Searcher"},
    {0x426002, "vcs_RandomFlatCluster", "evc_Searcher"},
};
