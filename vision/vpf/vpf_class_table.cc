#include "vision/vpf/vpf_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vpf_classIdArr[vpf_classCount] = {
    {0x41C000, "vpf_NoClass", "vpf_NoClass"},
    {0x41C001, "vpf_Feature", "ebs_Object"},
    {0x41C002, "vpf_Sequence", "vpf_Feature"},
    {0x41C003, "vpf_LogisticFeature", "vpf_Feature"},
    {0x41C004, "vpf_Sample", "ebs_Object"},
    {0x41C005, "vpf_Scanner", "ebs_Object"},
    {0x41C006, "vpf_ScanDetector", "vde_Detector"},
    {0x41C007, "vpf_PixelFeature", "vpf_Feature"},
    {0x41C008, "vpf_NdpFeature", "vpf_Feature"},
    {0x41C009, "vpf_RectFeature", "vpf_Feature"},
    {0x41C00A, "vpf_FourierFeature", "vpf_Feature"},
    {0x41C00B, "vpf_GlpFeature", "vpf_Feature"},
    {0x41C00C, "vpf_SatScanner", "ebs_Object"},
    {0x41C00D, "vpf_SatDetector", "vde_Detector"},
    {0x41C00E, "vpf_SatFeature", "vpf_Feature"},
    {0x41C00F, "vpf_RollEstimator", "ebs_Object"},
    {0x41C010, "vpf_LocalScanner", "ebs_Object"},
    {0x41C011, "vpf_LocalDetector", "vde_LocalDetector"},
    {0x41C012, "vpf_CompactRectFeature", "vpf_Feature"},
    {0x41C013, "vpf_PyramidSatFeature", "vpf_Feature"},
    {0x41C014, "vpf_PoseFeature", "vpf_Feature"},
    {0x41C015, "vpf_PyramidSatDetector", "ebs_Object"},
    {0x41C016, "vpf_EigenShapeMap", "egp_SpatialMap"},
};
