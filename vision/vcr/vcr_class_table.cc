#include "vision/vcr/vcr_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vcr_classIdArr[vcr_classCount] = {
    {0x431000, "vcr_NoClass", "vcr_NoClass"},
    {0x431001, "vcr_Thread", "ebs_Object"},
    {0x431002, "vcr_ThreadPool", "ebs_Object"},
    {0x431003, "vcr_CueInfo", "ebs_Object"},
    {0x431004, "vcr_CueInfoBase", "ebs_Object"},
    {0x431005, "vcr_SimCache", "ebs_Object"},
    {0x431006, "vcr_Clusterer", "evc_Clusterer"},
    {0x431007, "vcr_IdxSim", "dcr_NoClass"},
    {0x431008, "vcr_IdxSimArr", "ebs_Object"},
    {0x431009, "vcr_ClustererCache", "ebs_Object"},
    {0x43100A, "vcr_DistributedClustererJobResult", "ebs_JobResult"},
    {0x43100B, "vcr_DistributedClustererJob", "ebs_Job"},
    {0x43100C, "vcr_DistributedClusterer", "evc_Clusterer"},
};
