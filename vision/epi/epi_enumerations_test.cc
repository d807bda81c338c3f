// The enumerations of the module pipeline: every id with its long and short
// names, the old ids and their conversions, the small enumerations, and
// their text and binary forms in records.

#include "vision/epi/epi_enumerations.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_test_streams.h"

namespace {

struct DcrName {
  uint32 id;
  const char* name;
  const char* shortName;
  const char* secondShortName;
};

const DcrName dcrNames[] = {
    {0xB000, "epi_UNUSED", "Unused", nullptr},
    {0xB001, "epi_MAIN_BYTE_IMAGE", "MainImage", "MainByteImage"},
    {0xB002, "epi_MAIN_UV_IMAGE", nullptr, nullptr},
    {0xB003, "epi_MAIN_IMAGE_INFO", "MainImageInfo", nullptr},
    {0xB004, "epi_MAIN_ROI_MAP", "MainROIMap", nullptr},
    {0xB005, "epi_MAIN_SPATIAL_GRAPH", "MainSpatialGraph", nullptr},
    {0xB006, "epi_MAIN_PLAIN_GRAPH", "MainPlainGraph", nullptr},
    {0xB007, "epi_MAIN_POI_CLUSTER", "MainPoiCluster", nullptr},
    {0xB008, "epi_USER_DATA", "UserData", nullptr},
    {0xB009, "epi_USER1", "User1", nullptr},
    {0xB00A, "epi_USER2", "User2", nullptr},
    {0xB00B, "epi_USER3", "User3", nullptr},
    {0xB00C, "epi_MAIN_CUE", "MainCue", nullptr},
    {0xB00D, "epi_AUDIO_BUFFER", "AudioBuffer", nullptr},
    {0xB00E, "epi_IMAGE_TAG", nullptr, nullptr},
    {0xB00F, "epi_MUG_SHOT", nullptr, nullptr},
    {0xB010, "epi_MAIN_VISUAL_CUE", nullptr, nullptr},
    {0xB011, "epi_IMAGE_ID", nullptr, nullptr},
    {0xB012, "epi_CONFIDENCE", nullptr, nullptr},
    {0xB013, "epi_ACQUISITION_TIME", nullptr, nullptr},
    {0xB014, "epi_GRAPH_LIST", nullptr, nullptr},
    {0xB015, "epi_POSE_INFO", nullptr, nullptr},
    {0xB016, "epi_CLASS_INFO", nullptr, nullptr},
    {0xB017, "epi_TRACK_ID", nullptr, nullptr},
    {0xB018, "epi_PRE_CUE", nullptr, nullptr},
    {0xB019, "epi_CLASS_TYPE", nullptr, nullptr},
    {0xB01A, "epi_CLASS_VALUE", nullptr, nullptr},
    {0xB01B, "epi_AGE", nullptr, nullptr},
    {0xB01C, "epi_LIGHT_INFO", nullptr, nullptr},
    {0xB01D, "epi_LM_ID", nullptr, nullptr},
    {0xB01E, "epi_ATTRIBUTES", nullptr, nullptr},
    {0xB01F, "epi_SURFACE_GRAPH", nullptr, nullptr},
    {0xB200, "epi_TEMPORARY_TYPES", nullptr, nullptr},
    {0xB201, "epi_TEMP_IMAGE", "TempImage", nullptr},
    {0xB202, "epi_ALPHA_MASK", "AlphaMask", nullptr},
    {0xB203, "epi_SEGM_IMAGE", "SegmImage", nullptr},
    {0xB204, "epi_TEMP_IMAGE_INFO", "TempImageInfo", nullptr},
    {0xB205, "epi_IMAGE_TRAFO_OBJ_LIST", "ImageTrafoObjList", nullptr},
    {0xB206, "epi_IMAGE_TRAFO_DCR_OBJ_LIST", "ImageTrafoDCRObjList", nullptr},
    {0xB207, "epi_SPATIAL_GRAPH_OBJ_LIST", "SpatialGraphObjList", nullptr},
    {0xB208, "epi_TEMP_SPATIAL_GRAPH", "TempSpatialGraph", nullptr},
    {0xB209, "epi_AUX1_PLAIN_GRAPH", "Aux1PlainGraph", nullptr},
    {0xB20A, "epi_AUX2_PLAIN_GRAPH", "Aux2PlainGraph", nullptr},
    {0xB20B, "epi_AUX1_SPATIAL_GRAPH", "Aux1SpatialGraph", nullptr},
    {0xB20C, "epi_AUX2_SPATIAL_GRAPH", "Aux2SpatialGraph", nullptr},
    {0xB20D, "epi_MAIN_JET_ARR", "MainJetArr", nullptr},
    {0xB20E, "epi_MAIN_COM_RESULT", "MainComResult", nullptr},
    {0xB20F, "epi_MODALITY_LIST", "ModalityList", nullptr},
    {0xB210, "epi_MAIN_ROI", "MainRoi", nullptr},
    {0xB211, "epi_TEMP_POI_CLUSTER", "TempPoiCluster", nullptr},
    {0xB212, "epi_MAIN_CONF_ARR", "MainConfArr", nullptr},
    {0xB213, "epi_TEMP_CONF_ARR", "TempConfArr", nullptr},
    {0xB214, "epi_MAIN_SIZE_ARR", "MainSizeArr", nullptr},
    {0xB215, "epi_TEMP_SIZE_ARR", "TempSizeArr", nullptr},
    {0xB216, "epi_MAIN_IMAGE_TRAFO_DCR", "MainImageTrafoDcr", nullptr},
    {0xB217, "epi_TEMP_ALT", "TempAlt", nullptr},
    {0xB218, "epi_SCALED_BYTE_IMAGE", nullptr, nullptr},
    {0xB219, "epi_SCALED_SPATIAL_GRAPH", nullptr, nullptr},
    {0xB21A, "epi_SCALED_POI_CLUSTER", nullptr, nullptr},
    {0xB21B, "epi_SCALE_ALT", nullptr, nullptr},
    {0xB21C, "epi_MAIN_CUE_TRAFO", nullptr, nullptr},
    {0xB21D, "epi_MAIN_CUE_IMAGE", nullptr, nullptr},
    {0xB21E, "epi_TOOLKIT_IMAGE", nullptr, nullptr},
    {0xB21F, "epi_TOOLKIT_GRAPH", nullptr, nullptr},
    {0xB220, "epi_TOOLKIT_BOUNDING_BOX", nullptr, nullptr},
    {0xB221, "epi_GABOR_CUE_DATA", nullptr, nullptr},
    {0xB222, "epi_MAIN_CUE_GRAPH", nullptr, nullptr},
    {0xB223, "epi_PROPERTY_LIST", nullptr, nullptr},
    {0xB224, "epi_DISP_COR_DATA", nullptr, nullptr},
};

struct OldName {
  uint32 id;
  const char* name;
  uint32 converted;  // 0: none
};

const OldName oldNames[] = {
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

TEST(EpiEnumerationsTest, EveryIdHasItsNamesAndParsesBack) {
  for (const DcrName& n : dcrNames) {
    SCOPED_TRACE(n.name);
    EXPECT_STREQ(epi_name(static_cast<epi_DCRID>(n.id)), n.name);
    EXPECT_EQ(epi_dcrId(n.name), n.id);
    for (const char* shortName : {n.shortName, n.secondShortName}) {
      if (shortName != nullptr) {
        EXPECT_EQ(epi_dcrId(shortName), n.id);
      }
    }
    EXPECT_EQ(epi_isTemporaryDcrId(n.id), n.id > 0xB200);
  }
  EXPECT_EQ(epi_dcrId("epi_FACE_POSE_INFO"), 0xB015u);
  EXPECT_STREQ(epi_name(epi_FACE_POSE_INFO), "epi_POSE_INFO");
}

TEST(EpiEnumerationsTest, UnknownIdsAndNamesAreRefused) {
  for (uint32 id : {0xB020u, 0xB225u, 0xAFFFu, 0u}) {
    EXPECT_EQ(ebs_errorText([&] { epi_name(static_cast<epi_DCRID>(id)); }),
              "ert_Error const char* epi_name( epi_DCRID dcrIdA ): unhandled type value '" +
                  std::to_string(id) + "'");
  }
  for (const char* name : {"MainUVImage", "mainImage", "", "epi_unused"}) {
    EXPECT_EQ(ebs_errorText([&] { epi_dcrId(name); }),
              std::string("ert_Error epi_DCRID epi_dcrId( const char* nameA ): could not parse '") +
                  name + "'");
  }
}

TEST(EpiEnumerationsTest, OldIdsConvertByTheTable) {
  for (const OldName& n : oldNames) {
    SCOPED_TRACE(n.name);
    const epi_OldDCRID old = static_cast<epi_OldDCRID>(n.id);
    EXPECT_STREQ(epi_name(old), n.name);
    if (n.converted != 0) {
      EXPECT_EQ(epi_dcrId(old), n.converted);
    } else {
      EXPECT_EQ(ebs_errorText([&] { epi_dcrId(old); }),
                "ert_Error epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id "
                "value '" +
                    std::to_string(n.id) + "' '" + n.name + "'");
    }
  }
  EXPECT_EQ(ebs_errorText([] { epi_dcrId(static_cast<epi_OldDCRID>(0x1A29)); }),
            "ert_Error const char* epi_name( epi_OldDCRID oldDcrIdA ): unhandled type value "
            "'6697'");
}

TEST(EpiEnumerationsTest, SmallEnumerationsByNameAndShortName) {
  struct Case {
    const char* name;
    const char* shortName;
    int32 value;
    int32 (*parse)(const char*);
    const char* (*print)(int32);
  };
  const Case cases[] = {
      {"epi_SEQUENTIAL_PROCESSING", "SequentialProcessing", 1,
       [](const char* nA) -> int32 { return epi_moduleListMode(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ModuleListMode>(vA)); }},
      {"epi_SELECT_HIGHEST_CONFIDENCE", "SelectHighestConfidence", 2,
       [](const char* nA) -> int32 { return epi_moduleListMode(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ModuleListMode>(vA)); }},
      {"epi_SELECT_FIRST_APPROVAL", "SelectFirstApproval", 3,
       [](const char* nA) -> int32 { return epi_moduleListMode(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ModuleListMode>(vA)); }},
      {"epi_SELECT_HIGHEST_CONFIDENCE_MEMORY_EFFICIENT", "SelectHighestConfidenceMemoryEfficient",
       4, [](const char* nA) -> int32 { return epi_moduleListMode(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ModuleListMode>(vA)); }},
      {"epi_WAIVE", "Waive", 1, [](const char* nA) -> int32 { return epi_actionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ActionType>(vA)); }},
      {"epi_ENFORCE", "Enforce", 2, [](const char* nA) -> int32 { return epi_actionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ActionType>(vA)); }},
      {"epi_FALLBACK", "Fallback", 3, [](const char* nA) -> int32 { return epi_actionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ActionType>(vA)); }},
      {"epi_SMOOTH_GRAPH_BOUNDING_BOX", "SmoothGraphBoundingBox", 1,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_GRAPH_BOUNDING_BOX", "GraphBoundingBox", 2,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_BOUNDING_BOX", "BoundingBox", 3,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_WHOLE_IMAGE", "WholeImage", 4,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_BOUNDING_POLYGON", "BoundingPolygon", 5,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_POI_BOUNDING_BOX", "PoiBoundingBox", 6,
       [](const char* nA) -> int32 { return epi_imageSectionType(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_ImageSectionType>(vA)); }},
      {"epi_STD_MOMENTUM", "StdMomentum", 1,
       [](const char* nA) -> int32 { return epi_motionCorMode(nA); }, nullptr},
      {"epi_FLX_MOMENTUM", "FlxMomentum", 2,
       [](const char* nA) -> int32 { return epi_motionCorMode(nA); }, nullptr},
      {"epi_LINEAR_RANSAC", "LinearRansac", 1,
       [](const char* nA) -> int32 { return epi_poseEstMode(nA); },
       [](int32 vA) { return epi_name(static_cast<epi_PoseEstMode>(vA)); }},
      {"epi_DATA_SOURCE", nullptr, 1, nullptr,
       [](int32 vA) { return epi_name(static_cast<epi_DataFlowType>(vA)); }},
      {"epi_DATA_SINK", nullptr, 2, nullptr,
       [](int32 vA) { return epi_name(static_cast<epi_DataFlowType>(vA)); }},
      {"epi_DATA_PROCESS", nullptr, 3, nullptr,
       [](int32 vA) { return epi_name(static_cast<epi_DataFlowType>(vA)); }},
      {"epi_DATA_CONTAINER", nullptr, 4, nullptr,
       [](int32 vA) { return epi_name(static_cast<epi_DataFlowType>(vA)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.print != nullptr) {
      EXPECT_STREQ(c.print(c.value), c.name);
    }
    if (c.parse != nullptr) {
      EXPECT_EQ(c.parse(c.name), c.value);
      EXPECT_EQ(c.parse(c.shortName), c.value);
    }
  }
}

TEST(EpiEnumerationsTest, SmallEnumerationErrorsNameTheValueOrText) {
  EXPECT_EQ(ebs_errorText([] { epi_name(static_cast<epi_ModuleListMode>(0)); }),
            "ert_Error const char* epi_name( epi_ModuleListMode moduleListModeA ): unhandled type "
            "value '0'");
  EXPECT_EQ(ebs_errorText([] { epi_name(static_cast<epi_ActionType>(4)); }),
            "ert_Error const char* epi_name( epi_ActionType actionTypeA ): unhandled type value "
            "'4'");
  EXPECT_EQ(ebs_errorText([] { epi_name(static_cast<epi_ImageSectionType>(7)); }),
            "ert_Error const char* epi_name( epi_ImageSectionType imageSectionTypeA ): unhandled "
            "type value '7'");
  EXPECT_EQ(ebs_errorText([] { epi_name(static_cast<epi_PoseEstMode>(2)); }),
            "ert_Error const char* epi_name( epi_PoseEstMode poseEstModeA ): unhandled type value "
            "'2'");
  EXPECT_EQ(ebs_errorText([] { epi_name(static_cast<epi_DataFlowType>(5)); }),
            "ert_Error const char* epi_name( epi_DataFlowType dataFlowTypeA ): unhandled type "
            "value '5'");
  EXPECT_EQ(ebs_errorText([] { epi_moduleListMode("sequentialProcessing"); }),
            "ert_Error epi_ModuleListMode epi_moduleListMode( const char* nameA ): could not parse "
            "'sequentialProcessing'");
  EXPECT_EQ(ebs_errorText([] { epi_actionType("waive"); }),
            "ert_Error epi_ActionType epi_actionType( const char* nameA ): could not parse "
            "'waive'");
  EXPECT_EQ(ebs_errorText([] { epi_imageSectionType("Box"); }),
            "ert_Error epi_ImageSectionType epi_imageSectionType( const char* nameA ): could not "
            "parse 'Box'");
  EXPECT_EQ(ebs_errorText([] { epi_motionCorMode("Std"); }),
            "ert_Error epi_MotionCorMode epi_motionCorMode( const char* nameA ): could not parse "
            "'Std'");
  EXPECT_EQ(ebs_errorText([] { epi_poseEstMode("Ransac"); }),
            "ert_Error epi_PoseEstMode epi_poseEstMode( const char* nameA ): could not parse "
            "'Ransac'");
}

TEST(EpiEnumerationsTest, RecordsHoldNamesInTextAndFourBytesInBinary) {
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { outA << epi_MAIN_SPATIAL_GRAPH; }),
            "epi_MAIN_SPATIAL_GRAPH");
  EXPECT_EQ(ebs_written(esm_IO_BINARY, [](esm_OutStream& outA) { outA << epi_TOOLKIT_GRAPH; }),
            le32(0xB21F));
  EXPECT_EQ(
      ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { outA << epi_SELECT_FIRST_APPROVAL; }),
      "epi_SELECT_FIRST_APPROVAL");
  EXPECT_EQ(
      ebs_written(esm_IO_BINARY, [](esm_OutStream& outA) { outA << epi_SELECT_FIRST_APPROVAL; }),
      le32(3));
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { outA << epi_FALLBACK; }),
            "epi_FALLBACK");
  EXPECT_EQ(ebs_written(esm_IO_ASCII, [](esm_OutStream& outA) { outA << epi_WHOLE_IMAGE; }),
            "epi_WHOLE_IMAGE");
  EXPECT_EQ(ebs_written(esm_IO_BINARY, [](esm_OutStream& outA) { outA << epi_LINEAR_RANSAC; }),
            le32(1));

  const std::string words =
      "  SelectFirstApproval\nMainImage TempAlt FlxMomentum epi_ENFORCE BoundingPolygon "
      "LinearRansac";
  esm_InMemStream text(words.data(), static_cast<int64>(words.size()), esm_IO_ASCII);
  epi_ModuleListMode mode;
  epi_DCRID id, temp;
  epi_MotionCorMode motion;
  epi_ActionType action;
  epi_ImageSectionType section;
  epi_PoseEstMode pose;
  text >> mode >> id >> temp >> motion >> action >> section >> pose;
  EXPECT_EQ(mode, epi_SELECT_FIRST_APPROVAL);
  EXPECT_EQ(id, epi_MAIN_BYTE_IMAGE);
  EXPECT_EQ(temp, epi_TEMP_ALT);
  EXPECT_EQ(motion, epi_FLX_MOMENTUM);
  EXPECT_EQ(action, epi_ENFORCE);
  EXPECT_EQ(section, epi_BOUNDING_POLYGON);
  EXPECT_EQ(pose, epi_LINEAR_RANSAC);

  const std::string bytes = le32(0xB005) + le32(2);
  esm_InMemStream binary(bytes.data(), static_cast<int64>(bytes.size()), esm_IO_BINARY);
  binary >> id >> mode;
  EXPECT_EQ(id, epi_MAIN_SPATIAL_GRAPH);
  EXPECT_EQ(mode, epi_SELECT_HIGHEST_CONFIDENCE);
  EXPECT_EQ(binary.tellg(), 8);
  EXPECT_NE(ebs_errorText([&] { binary >> id; }), "");
}

}  // namespace
