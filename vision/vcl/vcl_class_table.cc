#include "vision/vcl/vcl_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vcl_classIdArr[vcl_classCount] = {
    {0x42A000, "vcl_NoClass", "vcl_NoClass"},
    {0x42A001, "vcl_BinClassifier", "ebs_Object"},
    {0x42A002, "vcl_BinClassifierModule", "epi_Module"},
    {0x42A003, "vcl_MultiClassifier", "ebs_Object"},
    {0x42A004, "vcl_MultiClassifierModule", "epi_Module"},
    {0x42A005, "vcl_Switch", "ebs_Object"},
    {0x42A006, "vcl_BinSwitch", "vcl_Switch"},
    {0x42A007, "vcl_ScorerModule", "epi_Module"},
    {0x42A008, "vcl_MultiBinClassifier", "vcl_BinClassifier"},
};
