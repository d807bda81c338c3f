#ifndef VISION_EPI_EPI_ENUMERATIONS_H_
#define VISION_EPI_EPI_ENUMERATIONS_H_

// The ids under which data carriers hold their entries (epi_DCRID), the ids
// of older records (epi_OldDCRID) and the small enumerations that configure
// modules. Records store them by name in text streams (the parsers also take
// a short spelling) and as 4 raw bytes in binary streams.

#include "vision/ert/ert_types.h"
#include "vision/esm/esm_stream.h"

// Regular ids from 0xB000, temporary ones from 0xB200; an id whose low 12
// bits exceed 0x200 is temporary.
enum epi_DCRID : uint32 {
  epi_UNUSED = 0xB000,
  epi_MAIN_BYTE_IMAGE,
  epi_MAIN_UV_IMAGE,
  epi_MAIN_IMAGE_INFO,
  epi_MAIN_ROI_MAP,
  epi_MAIN_SPATIAL_GRAPH,
  epi_MAIN_PLAIN_GRAPH,
  epi_MAIN_POI_CLUSTER,
  epi_USER_DATA,
  epi_USER1,
  epi_USER2,
  epi_USER3,
  epi_MAIN_CUE,
  epi_AUDIO_BUFFER,
  epi_IMAGE_TAG,
  epi_MUG_SHOT,
  epi_MAIN_VISUAL_CUE,
  epi_IMAGE_ID,
  epi_CONFIDENCE,
  epi_ACQUISITION_TIME,
  epi_GRAPH_LIST,
  epi_POSE_INFO,
  epi_CLASS_INFO,
  epi_TRACK_ID,
  epi_PRE_CUE,
  epi_CLASS_TYPE,
  epi_CLASS_VALUE,
  epi_AGE,
  epi_LIGHT_INFO,
  epi_LM_ID,
  epi_ATTRIBUTES,
  epi_SURFACE_GRAPH,
  epi_FACE_POSE_INFO = epi_POSE_INFO,

  epi_TEMPORARY_TYPES = 0xB200,
  epi_TEMP_IMAGE,
  epi_ALPHA_MASK,
  epi_SEGM_IMAGE,
  epi_TEMP_IMAGE_INFO,
  epi_IMAGE_TRAFO_OBJ_LIST,
  epi_IMAGE_TRAFO_DCR_OBJ_LIST,
  epi_SPATIAL_GRAPH_OBJ_LIST,
  epi_TEMP_SPATIAL_GRAPH,
  epi_AUX1_PLAIN_GRAPH,
  epi_AUX2_PLAIN_GRAPH,
  epi_AUX1_SPATIAL_GRAPH,
  epi_AUX2_SPATIAL_GRAPH,
  epi_MAIN_JET_ARR,
  epi_MAIN_COM_RESULT,
  epi_MODALITY_LIST,
  epi_MAIN_ROI,
  epi_TEMP_POI_CLUSTER,
  epi_MAIN_CONF_ARR,
  epi_TEMP_CONF_ARR,
  epi_MAIN_SIZE_ARR,
  epi_TEMP_SIZE_ARR,
  epi_MAIN_IMAGE_TRAFO_DCR,
  epi_TEMP_ALT,
  epi_SCALED_BYTE_IMAGE,
  epi_SCALED_SPATIAL_GRAPH,
  epi_SCALED_POI_CLUSTER,
  epi_SCALE_ALT,
  epi_MAIN_CUE_TRAFO,
  epi_MAIN_CUE_IMAGE,
  epi_TOOLKIT_IMAGE,
  epi_TOOLKIT_GRAPH,
  epi_TOOLKIT_BOUNDING_BOX,
  epi_GABOR_CUE_DATA,
  epi_MAIN_CUE_GRAPH,
  epi_PROPERTY_LIST,
  epi_DISP_COR_DATA,
};

enum epi_OldDCRID : uint32 {
  epi_OLD_UNUSED = 0x0,
  epi_OLD_MAIN_IMAGE = 0x100,
  epi_OLD_MAIN_BYTE_IMAGE = 0x101,
  epi_OLD_BEGIN_REGULAR_IO_DATA = 0x102,
  epi_OLD_MAIN_ROI_MAP = 0x105,
  epi_OLD_AUDIO_BUFFER = 0x106,
  epi_OLD_MAIN_SPATIAL_GRAPH = 0x400,
  epi_OLD_MAIN_PLAIN_GRAPH = 0x402,
  epi_OLD_MAIN_IMAGE_INFO = 0xB00,
  epi_OLD_MAIN_POI_CLUSTER = 0x1A02,
  epi_OLD_USER_DATA = 0x1A0A,
  epi_OLD_USER1 = 0x1A0B,
  epi_OLD_USER2 = 0x1A0C,
  epi_OLD_USER3 = 0x1A0D,
  epi_OLD_MAIN_CUE = 0x1A0E,
  epi_OLD_END_REGULAR_IO_DATA = 0x1A0F,
  epi_OLD_MAIN_LEFT_BYTE_IMAGE = 0x1A10,
  epi_OLD_MAIN_RIGHT_BYTE_IMAGE = 0x1A11,
  epi_OLD_TEMP_IMAGE = 0x1A12,
  epi_OLD_ALPHA_MASK,
  epi_OLD_SEGM_IMAGE,
  epi_OLD_TEMP_IMAGE_INFO,
  epi_OLD_IMAGE_TRAFO_OBJ_LIST,
  epi_OLD_IMAGE_TRAFO_DCR_OBJ_LIST,
  epi_OLD_SPATIAL_GRAPH_OBJ_LIST,
  epi_OLD_TEMP_SPATIAL_GRAPH,
  epi_OLD_AUX1_PLAIN_GRAPH,
  epi_OLD_AUX2_PLAIN_GRAPH,
  epi_OLD_AUX1_SPATIAL_GRAPH,
  epi_OLD_AUX2_SPATIAL_GRAPH,
  epi_OLD_MAIN_JET_ARR,
  epi_OLD_MAIN_COM_RESULT,
  epi_OLD_MODALITY_LIST,
  epi_OLD_MAIN_ROI,
  epi_OLD_TEMP_POI_CLUSTER,
  epi_OLD_MAIN_CONF_ARR,
  epi_OLD_TEMP_CONF_ARR,
  epi_OLD_MAIN_SIZE_ARR,
  epi_OLD_TEMP_SIZE_ARR,
  epi_OLD_MAIN_IMAGE_TRAFO_DCR,
  epi_OLD_TEMP_ALT = 0x1A28,
};

enum epi_ModuleListMode : int32 {
  epi_SEQUENTIAL_PROCESSING = 1,
  epi_SELECT_HIGHEST_CONFIDENCE = 2,
  epi_SELECT_FIRST_APPROVAL = 3,
  epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT = 4,
};

enum epi_ActionType : int32 {
  epi_WAIVE = 1,
  epi_ENFORCE = 2,
  epi_FALLBACK = 3,
};

enum epi_ImageSectionType : int32 {
  epi_SMOOTH_GRAPH_BOUNDING_BOX = 1,
  epi_GRAPH_BOUNDING_BOX = 2,
  epi_BOUNDING_BOX = 3,
  epi_WHOLE_IMAGE = 4,
  epi_BOUNDING_POLYGON = 5,
  epi_POI_BOUNDING_BOX = 6,
};

enum epi_MotionCorMode : int32 {
  epi_STD_MOMENTUM = 1,
  epi_FLX_MOMENTUM = 2,
};

enum epi_PoseEstMode : int32 {
  epi_LINEAR_RANSAC = 1,
};

enum epi_DataFlowType : int32 {
  epi_DATA_SOURCE = 1,
  epi_DATA_SINK = 2,
  epi_DATA_PROCESS = 3,
  epi_DATA_CONTAINER = 4,
};

// The long names; a value outside the enumeration throws.
const char* epi_name(epi_DCRID dcrIdA);
const char* epi_name(epi_OldDCRID oldDcrIdA);
const char* epi_name(epi_ModuleListMode moduleListModeA);
const char* epi_name(epi_ActionType actionTypeA);
const char* epi_name(epi_ImageSectionType imageSectionTypeA);
const char* epi_name(epi_PoseEstMode poseEstModeA);
const char* epi_name(epi_DataFlowType dataFlowTypeA);

// The value of a long or short name (exact, case-sensitive); anything else
// throws.
epi_DCRID epi_dcrId(const char* nameA);
epi_ModuleListMode epi_moduleListMode(const char* nameA);
epi_ActionType epi_actionType(const char* nameA);
epi_ImageSectionType epi_imageSectionType(const char* nameA);
epi_MotionCorMode epi_motionCorMode(const char* nameA);
epi_PoseEstMode epi_poseEstMode(const char* nameA);

// The current id of an old one; an old id without one throws.
epi_DCRID epi_dcrId(epi_OldDCRID idA);

// (id & 0xFFF) > 0x200.
inline bool epi_isTemporaryDcrId(uint32 idA) { return (idA & 0xFFF) > 0x200; }

esm_OutStream& operator<<(esm_OutStream& outA, epi_DCRID valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_ModuleListMode valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_ActionType valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_ImageSectionType valueA);
esm_OutStream& operator<<(esm_OutStream& outA, epi_PoseEstMode valueA);

esm_InStream& operator>>(esm_InStream& inA, epi_DCRID& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ModuleListMode& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ActionType& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_ImageSectionType& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_PoseEstMode& valueA);
esm_InStream& operator>>(esm_InStream& inA, epi_MotionCorMode& valueA);

#endif  // VISION_EPI_EPI_ENUMERATIONS_H_
