#include "vision/egr/egr_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId egr_classIdArr[egr_classCount] = {
    {0x002000, "egr_NoClass", "egr_NoClass"},     {0x002001, "egr_Bitmap", "egr_NoClass"},
    {0x002002, "egr_Bmp", "egr_NoClass"},         {0x002003, "egr_Tiff", "egr_NoClass"},
    {0x002004, "egr_ImageGear", "egr_NoClass"},   {0x002005, "egr_Graphics", "ebs_Object"},
    {0x002006, "egr_LTRasterPro", "egr_NoClass"}, {0x002007, "egr_Pgm", "egr_NoClass"},
    {0x002008, "egr_GDIPlus", "egr_NoClass"},     {0x002009, "egr_Ppm", "egr_NoClass"},
    {0x00200A, "egr_BitmapObj", "ebs_Object"},
};
