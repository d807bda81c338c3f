#include "vision/epi/epi_enumerations.h"

#include <cstring>

#include "vision/ebs/ebs_string.h"
#include "vision/ert/ert_error.h"

namespace {

const char* const regularNames[] = {
    "epi_UNUSED",
    "epi_MAIN_BYTE_IMAGE",
    "epi_MAIN_UV_IMAGE",
    "epi_MAIN_IMAGE_INFO",
    "epi_MAIN_ROI_MAP",
    "epi_MAIN_SPATIAL_GRAPH",
    "epi_MAIN_PLAIN_GRAPH",
    "epi_MAIN_POI_CLUSTER",
    "epi_USER_DATA",
    "epi_USER1",
    "epi_USER2",
    "epi_USER3",
    "epi_MAIN_CUE",
    "epi_AUDIO_BUFFER",
    "epi_IMAGE_TAG",
    "epi_MUG_SHOT",
    "epi_MAIN_VISUAL_CUE",
    "epi_IMAGE_ID",
    "epi_CONFIDENCE",
    "epi_ACQUISITION_TIME",
    "epi_GRAPH_LIST",
    "epi_POSE_INFO",
    "epi_CLASS_INFO",
    "epi_TRACK_ID",
    "epi_PRE_CUE",
    "epi_CLASS_TYPE",
    "epi_CLASS_VALUE",
    "epi_AGE",
    "epi_LIGHT_INFO",
    "epi_LM_ID",
    "epi_ATTRIBUTES",
    "epi_SURFACE_GRAPH",
};

const char* const temporaryNames[] = {
    "epi_TEMPORARY_TYPES",
    "epi_TEMP_IMAGE",
    "epi_ALPHA_MASK",
    "epi_SEGM_IMAGE",
    "epi_TEMP_IMAGE_INFO",
    "epi_IMAGE_TRAFO_OBJ_LIST",
    "epi_IMAGE_TRAFO_DCR_OBJ_LIST",
    "epi_SPATIAL_GRAPH_OBJ_LIST",
    "epi_TEMP_SPATIAL_GRAPH",
    "epi_AUX1_PLAIN_GRAPH",
    "epi_AUX2_PLAIN_GRAPH",
    "epi_AUX1_SPATIAL_GRAPH",
    "epi_AUX2_SPATIAL_GRAPH",
    "epi_MAIN_JET_ARR",
    "epi_MAIN_COM_RESULT",
    "epi_MODALITY_LIST",
    "epi_MAIN_ROI",
    "epi_TEMP_POI_CLUSTER",
    "epi_MAIN_CONF_ARR",
    "epi_TEMP_CONF_ARR",
    "epi_MAIN_SIZE_ARR",
    "epi_TEMP_SIZE_ARR",
    "epi_MAIN_IMAGE_TRAFO_DCR",
    "epi_TEMP_ALT",
    "epi_SCALED_BYTE_IMAGE",
    "epi_SCALED_SPATIAL_GRAPH",
    "epi_SCALED_POI_CLUSTER",
    "epi_SCALE_ALT",
    "epi_MAIN_CUE_TRAFO",
    "epi_MAIN_CUE_IMAGE",
    "epi_TOOLKIT_IMAGE",
    "epi_TOOLKIT_GRAPH",
    "epi_TOOLKIT_BOUNDING_BOX",
    "epi_GABOR_CUE_DATA",
    "epi_MAIN_CUE_GRAPH",
    "epi_PROPERTY_LIST",
    "epi_DISP_COR_DATA",
};

constexpr uint32 regularCount = sizeof(regularNames) / sizeof(regularNames[0]);
constexpr uint32 temporaryCount = sizeof(temporaryNames) / sizeof(temporaryNames[0]);

// Names the parser also takes, with their ids.
struct ShortName {
  const char* name;
  uint32 id;
};

const ShortName dcrShortNames[] = {
    {"Unused", 0xB000},
    {"MainImage", 0xB001},
    {"MainByteImage", 0xB001},
    {"MainROIMap", 0xB004},
    {"AudioBuffer", 0xB00D},
    {"MainSpatialGraph", 0xB005},
    {"MainPlainGraph", 0xB006},
    {"MainImageInfo", 0xB003},
    {"MainPoiCluster", 0xB007},
    {"UserData", 0xB008},
    {"User1", 0xB009},
    {"User2", 0xB00A},
    {"User3", 0xB00B},
    {"MainCue", 0xB00C},
    {"TempImage", 0xB201},
    {"AlphaMask", 0xB202},
    {"SegmImage", 0xB203},
    {"TempImageInfo", 0xB204},
    {"ImageTrafoObjList", 0xB205},
    {"ImageTrafoDCRObjList", 0xB206},
    {"SpatialGraphObjList", 0xB207},
    {"TempSpatialGraph", 0xB208},
    {"Aux1PlainGraph", 0xB209},
    {"Aux2PlainGraph", 0xB20A},
    {"Aux1SpatialGraph", 0xB20B},
    {"Aux2SpatialGraph", 0xB20C},
    {"MainJetArr", 0xB20D},
    {"MainComResult", 0xB20E},
    {"ModalityList", 0xB20F},
    {"MainRoi", 0xB210},
    {"TempPoiCluster", 0xB211},
    {"MainConfArr", 0xB212},
    {"TempConfArr", 0xB213},
    {"MainSizeArr", 0xB214},
    {"TempSizeArr", 0xB215},
    {"MainImageTrafoDcr", 0xB216},
    {"TempAlt", 0xB217},
};

// An old id, its name and the id it converts to (0: none).
struct OldId {
  uint32 value;
  const char* name;
  uint32 converted;
};

const OldId oldIds[] = {
    {0x0, "epi_OLD_UNUSED", 0xB000},
    {0x100, "epi_OLD_MAIN_IMAGE", 0xB001},
    {0x101, "epi_OLD_MAIN_BYTE_IMAGE", 0xB001},
    {0x102, "epi_OLD_BEGIN_REGULAR_IO_DATA", 0},
    {0x105, "epi_OLD_MAIN_ROI_MAP", 0xB004},
    {0x106, "epi_OLD_AUDIO_BUFFER", 0xB00D},
    {0x400, "epi_OLD_MAIN_SPATIAL_GRAPH", 0xB005},
    {0x402, "epi_OLD_MAIN_PLAIN_GRAPH", 0xB006},
    {0xB00, "epi_OLD_MAIN_IMAGE_INFO", 0xB003},
    {0x1A02, "epi_OLD_MAIN_POI_CLUSTER", 0xB007},
    {0x1A0A, "epi_OLD_USER_DATA", 0xB008},
    {0x1A0B, "epi_OLD_USER1", 0xB009},
    {0x1A0C, "epi_OLD_USER2", 0xB00A},
    {0x1A0D, "epi_OLD_USER3", 0xB00B},
    {0x1A0E, "epi_OLD_MAIN_CUE", 0xB00C},
    {0x1A0F, "epi_OLD_END_REGULAR_IO_DATA", 0},
    {0x1A10, "epi_OLD_MAIN_LEFT_BYTE_IMAGE", 0},
    {0x1A11, "epi_OLD_MAIN_RIGHT_BYTE_IMAGE", 0},
    {0x1A12, "epi_OLD_TEMP_IMAGE", 0xB201},
    {0x1A13, "epi_OLD_ALPHA_MASK", 0xB202},
    {0x1A14, "epi_OLD_SEGM_IMAGE", 0xB203},
    {0x1A15, "epi_OLD_TEMP_IMAGE_INFO", 0xB204},
    {0x1A16, "epi_OLD_IMAGE_TRAFO_OBJ_LIST", 0xB205},
    {0x1A17, "epi_OLD_IMAGE_TRAFO_DCR_OBJ_LIST", 0xB206},
    {0x1A18, "epi_OLD_SPATIAL_GRAPH_OBJ_LIST", 0xB207},
    {0x1A19, "epi_OLD_TEMP_SPATIAL_GRAPH", 0xB208},
    {0x1A1A, "epi_OLD_AUX1_PLAIN_GRAPH", 0xB209},
    {0x1A1B, "epi_OLD_AUX2_PLAIN_GRAPH", 0xB20A},
    {0x1A1C, "epi_OLD_AUX1_SPATIAL_GRAPH", 0xB20B},
    {0x1A1D, "epi_OLD_AUX2_SPATIAL_GRAPH", 0xB20C},
    {0x1A1E, "epi_OLD_MAIN_JET_ARR", 0xB20D},
    {0x1A1F, "epi_OLD_MAIN_COM_RESULT", 0xB20E},
    {0x1A20, "epi_OLD_MODALITY_LIST", 0xB20F},
    {0x1A21, "epi_OLD_MAIN_ROI", 0xB210},
    {0x1A22, "epi_OLD_TEMP_POI_CLUSTER", 0xB211},
    {0x1A23, "epi_OLD_MAIN_CONF_ARR", 0xB212},
    {0x1A24, "epi_OLD_TEMP_CONF_ARR", 0xB213},
    {0x1A25, "epi_OLD_MAIN_SIZE_ARR", 0xB214},
    {0x1A26, "epi_OLD_TEMP_SIZE_ARR", 0xB215},
    {0x1A27, "epi_OLD_MAIN_IMAGE_TRAFO_DCR", 0xB216},
    {0x1A28, "epi_OLD_TEMP_ALT", 0xB217},
};

// Long and short name of each value of a small enumeration, from 1.
struct Names {
  const char* name;
  const char* shortName;
};

const Names moduleListModes[] = {
    {"epi_SEQUENTIAL_PROCESSING", "SequentialProcessing"},
    {"epi_SELECT_HIGHEST_CONFIDENCE", "SelectHighestConfidence"},
    {"epi_SELECT_FIRST_APPROVAL", "SelectFirstApproval"},
    {"epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT", "SelectHighestConfidenceMemoryEfficient"},
};
const Names actionTypes[] = {
    {"epi_WAIVE", "Waive"}, {"epi_ENFORCE", "Enforce"}, {"epi_FALLBACK", "Fallback"}};
const Names imageSectionTypes[] = {
    {"epi_SMOOTH_GRAPH_BOUNDING_BOX", "SmoothGraphBoundingBox"},
    {"epi_GRAPH_BOUNDING_BOX", "GraphBoundingBox"},
    {"epi_BOUNDING_BOX", "BoundingBox"},
    {"epi_WHOLE_IMAGE", "WholeImage"},
    {"epi_BOUNDING_POLYGON", "BoundingPolygon"},
    {"epi_POI_BOUNDING_BOX", "PoiBoundingBox"},
};
const Names motionCorModes[] = {{"epi_STD_MOMENTUM", "StdMomentum"},
                                {"epi_FLX_MOMENTUM", "FlxMomentum"}};
const Names poseEstModes[] = {{"epi_LINEAR_RANSAC", "LinearRansac"}};
const Names dataFlowTypes[] = {{"epi_DATA_SOURCE", nullptr},
                               {"epi_DATA_SINK", nullptr},
                               {"epi_DATA_PROCESS", nullptr},
                               {"epi_DATA_CONTAINER", nullptr}};

bool same(const char* aA, const char* bA) {
  return aA != nullptr && bA != nullptr && strcmp(aA, bA) == 0;
}

template <int32 N>
const char* nameOf(const Names (&namesA)[N], int32 valueA, const char* messageA) {
  if (valueA < 1 || valueA > N) throw ert_Error(messageA, static_cast<unsigned long>(valueA));
  return namesA[valueA - 1].name;
}

// The value of nameA: long names first, then short names.
template <int32 N>
int32 valueOf(const Names (&namesA)[N], const char* nameA, const char* messageA) {
  for (int32 i = 0; i < N; ++i) {
    if (same(namesA[i].name, nameA)) return i + 1;
  }
  for (int32 i = 0; i < N; ++i) {
    if (same(namesA[i].shortName, nameA)) return i + 1;
  }
  throw ert_Error(messageA, nameA != nullptr ? nameA : "");
}

const OldId* findOld(uint32 valueA) {
  for (const OldId& old : oldIds) {
    if (old.value == valueA) return &old;
  }
  return nullptr;
}

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

esm_OutStream& writeValue(esm_OutStream& outA, uint32 valueA, const char* nameA) {
  if (isAscii(outA)) return outA.write(nameA);
  outA.writeBlock(&valueA, 4);
  return outA;
}

// The next word in text, 4 raw bytes otherwise.
template <class Parse>
uint32 readValue(esm_InStream& inA, Parse parseA) {
  if (isAscii(inA)) {
    ebs_String word;
    word.readWord(inA);
    return static_cast<uint32>(parseA(word.cStr()));
  }
  uint32 value = 0;
  if (inA.readBlock(&value, 4) != 4) inA.parseError("4 bytes of an enumeration value expected");
  return value;
}

}  // namespace

const char* epi_name(epi_DCRID dcrIdA) {
  const uint32 id = dcrIdA;
  if (id >= 0xB000 && id < 0xB000 + regularCount) return regularNames[id - 0xB000];
  if (id >= 0xB200 && id < 0xB200 + temporaryCount) return temporaryNames[id - 0xB200];
  throw ert_Error("const char* epi_name( epi_DCRID dcrIdA ): unhandled type value '%lu'",
                  static_cast<unsigned long>(id));
}

const char* epi_name(epi_OldDCRID oldDcrIdA) {
  const OldId* old = findOld(oldDcrIdA);
  if (old == nullptr) {
    throw ert_Error("const char* epi_name( epi_OldDCRID oldDcrIdA ): unhandled type value '%lu'",
                    static_cast<unsigned long>(oldDcrIdA));
  }
  return old->name;
}

const char* epi_name(epi_ModuleListMode moduleListModeA) {
  return nameOf(moduleListModes, moduleListModeA,
                "const char* epi_name( epi_ModuleListMode moduleListModeA ): unhandled type value "
                "'%lu'");
}

const char* epi_name(epi_ActionType actionTypeA) {
  return nameOf(actionTypes, actionTypeA,
                "const char* epi_name( epi_ActionType actionTypeA ): unhandled type value '%lu'");
}

const char* epi_name(epi_ImageSectionType imageSectionTypeA) {
  return nameOf(imageSectionTypes, imageSectionTypeA,
                "const char* epi_name( epi_ImageSectionType imageSectionTypeA ): unhandled type "
                "value '%lu'");
}

const char* epi_name(epi_PoseEstMode poseEstModeA) {
  return nameOf(poseEstModes, poseEstModeA,
                "const char* epi_name( epi_PoseEstMode poseEstModeA ): unhandled type value '%lu'");
}

const char* epi_name(epi_DataFlowType dataFlowTypeA) {
  return nameOf(dataFlowTypes, dataFlowTypeA,
                "const char* epi_name( epi_DataFlowType dataFlowTypeA ): unhandled type value "
                "'%lu'");
}

epi_DCRID epi_dcrId(const char* nameA) {
  for (uint32 i = 0; i < regularCount; ++i) {
    if (same(regularNames[i], nameA)) return static_cast<epi_DCRID>(0xB000 + i);
  }
  for (uint32 i = 0; i < temporaryCount; ++i) {
    if (same(temporaryNames[i], nameA)) return static_cast<epi_DCRID>(0xB200 + i);
  }
  if (same("epi_FACE_POSE_INFO", nameA)) return epi_FACE_POSE_INFO;
  for (const ShortName& s : dcrShortNames) {
    if (same(s.name, nameA)) return static_cast<epi_DCRID>(s.id);
  }
  throw ert_Error("epi_DCRID epi_dcrId( const char* nameA ): could not parse '%s'",
                  nameA != nullptr ? nameA : "");
}

epi_ModuleListMode epi_moduleListMode(const char* nameA) {
  return static_cast<epi_ModuleListMode>(
      valueOf(moduleListModes, nameA,
              "epi_ModuleListMode epi_moduleListMode( const char* nameA ): could not parse '%s'"));
}

epi_ActionType epi_actionType(const char* nameA) {
  return static_cast<epi_ActionType>(
      valueOf(actionTypes, nameA,
              "epi_ActionType epi_actionType( const char* nameA ): could not parse '%s'"));
}

epi_ImageSectionType epi_imageSectionType(const char* nameA) {
  return static_cast<epi_ImageSectionType>(valueOf(
      imageSectionTypes, nameA,
      "epi_ImageSectionType epi_imageSectionType( const char* nameA ): could not parse '%s'"));
}

epi_MotionCorMode epi_motionCorMode(const char* nameA) {
  return static_cast<epi_MotionCorMode>(
      valueOf(motionCorModes, nameA,
              "epi_MotionCorMode epi_motionCorMode( const char* nameA ): could not parse '%s'"));
}

epi_PoseEstMode epi_poseEstMode(const char* nameA) {
  return static_cast<epi_PoseEstMode>(
      valueOf(poseEstModes, nameA,
              "epi_PoseEstMode epi_poseEstMode( const char* nameA ): could not parse '%s'"));
}

epi_DCRID epi_dcrId(epi_OldDCRID idA) {
  const char* name = epi_name(idA);
  const uint32 converted = findOld(idA)->converted;
  if (converted == 0) {
    throw ert_Error(
        "epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id value '%i' '%s'",
        static_cast<int32>(idA), name);
  }
  return static_cast<epi_DCRID>(converted);
}

esm_OutStream& operator<<(esm_OutStream& outA, epi_DCRID valueA) {
  return writeValue(outA, valueA, isAscii(outA) ? epi_name(valueA) : nullptr);
}

esm_OutStream& operator<<(esm_OutStream& outA, epi_ModuleListMode valueA) {
  return writeValue(outA, static_cast<uint32>(valueA), isAscii(outA) ? epi_name(valueA) : nullptr);
}

esm_OutStream& operator<<(esm_OutStream& outA, epi_ActionType valueA) {
  return writeValue(outA, static_cast<uint32>(valueA), isAscii(outA) ? epi_name(valueA) : nullptr);
}

esm_OutStream& operator<<(esm_OutStream& outA, epi_ImageSectionType valueA) {
  return writeValue(outA, static_cast<uint32>(valueA), isAscii(outA) ? epi_name(valueA) : nullptr);
}

esm_OutStream& operator<<(esm_OutStream& outA, epi_PoseEstMode valueA) {
  return writeValue(outA, static_cast<uint32>(valueA), isAscii(outA) ? epi_name(valueA) : nullptr);
}

esm_InStream& operator>>(esm_InStream& inA, epi_DCRID& valueA) {
  valueA = static_cast<epi_DCRID>(readValue(inA, [](const char* nA) { return epi_dcrId(nA); }));
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, epi_ModuleListMode& valueA) {
  valueA = static_cast<epi_ModuleListMode>(
      readValue(inA, [](const char* nA) { return epi_moduleListMode(nA); }));
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, epi_ActionType& valueA) {
  valueA = static_cast<epi_ActionType>(
      readValue(inA, [](const char* nA) { return epi_actionType(nA); }));
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, epi_ImageSectionType& valueA) {
  valueA = static_cast<epi_ImageSectionType>(
      readValue(inA, [](const char* nA) { return epi_imageSectionType(nA); }));
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, epi_PoseEstMode& valueA) {
  valueA = static_cast<epi_PoseEstMode>(
      readValue(inA, [](const char* nA) { return epi_poseEstMode(nA); }));
  return inA;
}

esm_InStream& operator>>(esm_InStream& inA, epi_MotionCorMode& valueA) {
  valueA = static_cast<epi_MotionCorMode>(
      readValue(inA, [](const char* nA) { return epi_motionCorMode(nA); }));
  return inA;
}
