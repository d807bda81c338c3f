#include "vision/vpi/vpi_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vpi_classIdArr[vpi_classCount] = {
    {0x42D000, "vpi_NoClass", "vpi_NoClass"},
    {0x42D001, "vpi_SclPreImage", "eim_PreImage"},
    {0x42D002, "vpi_SclPreImageCreator", "eim_PreImageCreator"},
    {0x42D003, "vpi_JpvParam", "ebs_Object"},
    {0x42D004, "vpi_Jpv", "ebs_Object"},
    {0x42D005, "vpi_JpvPreImage", "eim_PreImage"},
    {0x42D006, "vpi_JpvPreImageCreator", "eim_PreImageCreator"},
    {0x42D007, "vpi_PreImageTest", "ebs_Test"},
};
