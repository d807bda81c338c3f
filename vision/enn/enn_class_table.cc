#include "vision/enn/enn_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId enn_classIdArr[enn_classCount] = {
    {0x00D000, "enn_NoClass", "enn_NoClass"},
    {0x00D001, "enn_Node", "enn_Net"},
    {0x00D002, "enn_Layer", "ebs_Object"},
    {0x00D003, "enn_Net", "ebs_Object"},
    {0x00D004, "enn_LearnParam", "ebs_Object"},
    {0x00D005, "enn_MlpNode", "enn_Node"},
    {0x00D006, "enn_MlpLayer", "enn_Layer"},
    {0x00D007, "enn_MlpNet", "enn_Net"},
    {0x00D008, "enn_MlpLearnParam", "enn_LearnParam"},
    {0x00D009, "enn_FastMlpNet", "enn_Net"},
    {0x00D00A, "enn_TrainParam", "ebs_Object"},
    {0x00D00B, "enn_ActivityScheme", "ebs_Object"},
    {0x00D00C, "enn_BoostedClassifier", "enn_Net"},
    {0x00D00D, "enn_AdaBoostParam", "ebs_Object"},
};
