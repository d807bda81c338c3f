#include "vision/vtp/vtp_library.h"

// Class records in index order: number, name, base name as registered.
ebs_ClassId vtp_classIdArr[vtp_classCount] = {
    {0x42F000, "vtp_NoClass", "vtp_NoClass"},
    {0x42F001, "vtp_Topology", "ebs_Object"},
    {0x42F002, "vtp_Detection", "ebs_Object"},
    {0x42F003, "vtp_TopologyFit", "vde_PoseEstimator"},
    {0x42F004, "vtp_Mesh", "ebs_Object"},
    {0x42F005, "vtp_Model", "vtp_Mesh"},
    {0x42F006, "vtp_Renderer", "ebs_Object"},
    {0x42F007, "vtp_RenderImageTrafo", "vde_ImageTrafo"},
    {0x42F008, "vtp_LightEstimator", "vde_LightEstimator"},
    {0x42F009, "vtp_Detector", "ebs_Object"},
    {0x42F00A, "vtp_LocalTopologyDetector", "vde_LocalDetector"},
};
