// The Gabor converter module on a small synthetic face: the cue kind its
// flags pick, the cue mapper's reshaping and its refusals, the projector
// values behind the magnitudes, the template id, and the record with its
// version-gated keys.

#include "vision/vfr/vfr_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/vfr/vfr_converter_test_fixture.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfs/vfs_image_projector.h"
#include "vision/vfs/vfs_maps.h"

namespace {

using vfr_testing::convert;
using vfr_testing::converterOf;
using vfr_testing::jetSize;
using vfr_testing::nodeCount;

class VfrConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vfr_init(); }
};

double squaredNorm(const ets_FloatVec& vecA) {
  double sum = 0;
  for (int32 i = 0; i < vecA.size(); ++i) sum += double(vecA[i]) * vecA[i];
  return sum;
}

// A copy of the cue moduleA leaves, as a T.
template <class T>
T cueOf(const epi_Module& moduleA) {
  return dynamic_cast<const T&>(convert(moduleA).cue());
}

ebs_ObjectSet mapperOf(float centerA, float factorA, int32 formatBitsA) {
  ebs_ObjectSet mapper;
  mapper.set(2, ebs_FloatObj(centerA));
  mapper.set(3, ebs_FloatObj(factorA));
  mapper.set(4, ebs_IntObj(formatBitsA));
  return mapper;
}

TEST_F(VfrConverterTest, FlagsPickTheCueKind) {
  const int32 n = nodeCount * jetSize;

  vfr_Converter jets = converterOf();
  const evc_IdCue jetCue = convert(jets);
  EXPECT_EQ(jetCue.idE, vfr_testing::imageId);
  const auto& arr = dynamic_cast<const egc_APhHomCueArr&>(jetCue.cue());
  ASSERT_EQ(arr.size(), nodeCount);
  ASSERT_EQ(arr.cueSize(), jetSize);

  vfr_Converter abs = converterOf();
  abs.createAbsFloatCueE = true;
  const evc_FloatCue absCue = cueOf<evc_FloatCue>(abs);
  ASSERT_EQ(absCue.vecE.size(), n);
  EXPECT_NEAR(squaredNorm(absCue.vecE), 1.0, 1e-5);

  // The complex form holds the same magnitudes, up to the common scale.
  vfr_Converter cpl = converterOf();
  cpl.createCplFloatCueE = true;
  const evc_FloatCue cplCue = cueOf<evc_FloatCue>(cpl);
  ASSERT_EQ(cplCue.vecE.size(), 2 * n);
  EXPECT_NEAR(squaredNorm(cplCue.vecE), 1.0, 1e-5);
  bool imaginarySeen = false;
  for (int32 i = 0; i < n; ++i) {
    const float re = cplCue.vecE[2 * i];
    const float im = cplCue.vecE[2 * i + 1];
    EXPECT_NEAR(std::sqrt(re * re + im * im), absCue.vecE[i], 1e-4) << i;
    imaginarySeen = imaginarySeen || im != 0.0f;
  }
  EXPECT_TRUE(imaginarySeen);

  // Both flags: the magnitude cue wins.
  vfr_Converter both = abs;
  both.createCplFloatCueE = true;
  EXPECT_EQ(cueOf<evc_FloatCue>(both).vecE.size(), n);
}

TEST_F(VfrConverterTest, CueMapperReshapesAndQuantises) {
  const int32 n = nodeCount * jetSize;
  vfr_Converter plain = converterOf();
  plain.createAbsFloatCueE = true;
  const ets_FloatVec magnitudes = cueOf<evc_FloatCue>(plain).vecE;

  // Two sub-vector maps in order, then the leading sub space.
  vfr_Converter mapped = plain;
  ebs_ObjectSet mapper = mapperOf(0.25f, 7.5f, 3);
  ebs_ObjectArr maps;
  maps.size(2);
  vfs_SubVecMap first;
  first.offsetE = 10;
  first.sizeE = 40;
  vfs_SubVecMap second;
  second.offsetE = 5;
  maps[0] = first;
  maps[1] = second;
  mapper.set(1, maps);
  mapped.cueMapperRefE = mapper;
  mapped.subSpaceDimE = 20;
  mapped.cueFormatIdOverlayE = 0x100;
  const evc_FloatCue cue = cueOf<evc_FloatCue>(mapped);
  EXPECT_EQ(cue.formatIdE, 0x103);
  EXPECT_EQ(cue.fermiCenterE, 0.25f);
  EXPECT_EQ(cue.fermiFactorE, 7.5f);
  ASSERT_EQ(cue.vecE.size(), 20);
  double norm = 0;
  for (int32 i = 0; i < 20; ++i) norm += double(magnitudes[15 + i]) * magnitudes[15 + i];
  for (int32 i = 0; i < 20; ++i) {
    EXPECT_NEAR(cue.vecE[i], magnitudes[15 + i] / std::sqrt(norm), 1e-5) << i;
  }

  vfr_Converter compact = plain;
  compact.cueMapperRefE = mapperOf(0.0f, 4.0f, 1);
  compact.cueBitsE = 8;
  const evc_CompactCue compactCue = cueOf<evc_CompactCue>(compact);
  EXPECT_EQ(compactCue.bitsE, 8);
  EXPECT_EQ(compactCue.sizeE, n);
  EXPECT_EQ(compactCue.formatIdE, 1);
  EXPECT_EQ(compactCue.fermiFactorE, 4.0f);
}

// The retired compound cues and a cue mapper of the wrong class fail after
// the carrier received its id cue, which then holds no cue.
TEST_F(VfrConverterTest, RefusedMappersLeaveAnEmptyIdCue) {
  struct Case {
    const char* name;
    bool compound;
    int32 kind;  // key 9; 0 leaves it out
    std::string message;
  };
  const std::vector<Case> cases = {
      {"csc", true, 2,
       "ebs_ObjectRef vfr_Converter::createCscCue( const ebs_ObjectCollection& mapArrA, const "
       "ets_FloatVec& vecA ) const:\nfunction is no longer supported"},
      {"cps", true, 5,
       "ebs_ObjectRef vfr_Converter::createCpsCue( const ebs_ObjectCollection& mapArrA, const "
       "ets_FloatVec& vecA ) const:\nfunction is no longer supported"},
      {"cps without kind", true, 0,
       "ebs_ObjectRef vfr_Converter::createCpsCue( const ebs_ObjectCollection& mapArrA, const "
       "ets_FloatVec& vecA ) const:\nfunction is no longer supported"},
      {"not a set", false, 0, "void vfr_Converter::inProcess() const:\nWrong cue mapper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vfr_Converter converter = converterOf();
    converter.createAbsFloatCueE = true;
    if (c.compound) {
      ebs_ObjectSet mapper;
      mapper.set(8, ebs_IntObj(1));
      if (c.kind != 0) mapper.set(9, ebs_IntObj(c.kind));
      converter.cueMapperRefE = mapper;
    } else {
      converter.cueMapperRefE = ebs_ObjectList();
    }
    epi_CommonDCR carrier = vfr_testing::faceCarrier();
    EXPECT_NE(ebs_errorText([&] { converter.in(carrier); }).find(c.message), std::string::npos);
    const auto& idCue = dynamic_cast<const evc_IdCue&>(carrier.object(epi_MAIN_VISUAL_CUE));
    EXPECT_TRUE(idCue.cueCollectionRefE.isEmpty());
  }

  // Only the magnitude path looks at the mapper.
  vfr_Converter cpl = converterOf();
  cpl.createCplFloatCueE = true;
  cpl.cueMapperRefE = ebs_ObjectList();
  EXPECT_EQ(cueOf<evc_FloatCue>(cpl).vecE.size(), 2 * nodeCount * jetSize);
}

// A work width from a record is bounded before the work image is made.
TEST_F(VfrConverterTest, WorkWidthIsBounded) {
  for (const int32 width : {0, -4, 1025, 1 << 30}) {
    vfr_Converter converter = converterOf();
    converter.workWidthE = width;
    epi_CommonDCR carrier = vfr_testing::faceCarrier();
    EXPECT_NE(ebs_errorText([&] {
                converter.in(carrier);
              }).find("work width " + std::to_string(width) + " outside 1 .. 1024"),
              std::string::npos);
  }
}

// A reference node in no group is scaled, centred, bent onto the face and
// boxed like any other: an extra node the face lacks gives the cue of the
// same node in group 1 (the fits pair the same landmarks either way).
TEST_F(VfrConverterTest, AReferenceNodeInNoGroupIsPlacedLikeAnyOther) {
  std::vector<ets_FloatVec> cues;
  for (const uint32 bits : {1u, 0u}) {
    egp_SpatialGraph ref = vfr_testing::refGraph();
    auto& extra = dynamic_cast<egp_SpatialNode&>(ref.insertNode());
    extra.id = 9;
    extra.bf = ebs_BitField(bits);
    extra.pos = ets_Float3DVec(30, 56, 0);
    vfr_Converter converter = converterOf();
    converter.refGraphE = ref;
    converter.scaleFactorE = 1.25f;
    converter.createAbsFloatCueE = true;
    cues.push_back(cueOf<evc_FloatCue>(converter).vecE);
  }
  ASSERT_EQ(cues[1].size(), (nodeCount + 1) * jetSize);
  ASSERT_EQ(cues[0].size(), cues[1].size());
  for (int32 i = 0; i < cues[0].size(); ++i) EXPECT_NEAR(cues[1][i], cues[0][i], 1e-5) << i;
}

TEST_F(VfrConverterTest, ProjectorValuesFollowTheMagnitudes) {
  const int32 n = nodeCount * jetSize;
  vfs_ImageProjector projector;
  projector.vectorMapE = vfs_IdentityMap();
  projector.widthE = 10;
  projector.heightE = 10;
  projector.graphE = vfr_testing::refGraph();

  struct Case {
    const char* name;
    bool collection;
    int32 subDim;
    int32 expected;
  };
  for (const Case& c : std::vector<Case>{{"one projector", false, -1, n + 100},
                                         {"sub dim 60", false, 60, n + 60},
                                         {"two projectors", true, -1, n + 200},
                                         {"sub dim beyond", true, 500, n + 200}}) {
    SCOPED_TRACE(c.name);
    vfr_Converter converter = converterOf();
    converter.createAbsFloatCueE = true;
    converter.ipjSubDimE = c.subDim;
    if (c.collection) {
      ebs_ObjectArr projectors;
      projectors.size(2);
      projectors[0] = projector;
      projectors[1] = projector;
      converter.imageProjectorRefE = projectors;
    } else {
      converter.imageProjectorRefE = projector;
    }
    const evc_FloatCue cue = cueOf<evc_FloatCue>(converter);
    ASSERT_EQ(cue.vecE.size(), c.expected);
    EXPECT_NEAR(squaredNorm(cue.vecE), 1.0, 1e-5);
  }
}

TEST_F(VfrConverterTest, TemplateIdJoinsOverlayAndMapper) {
  vfr_Converter converter = converterOf();
  converter.cueFormatIdOverlayE = 0x100;
  converter.cueMapperRefE = mapperOf(0, 4, 3);
  EXPECT_TRUE(converter.canExecute("get template id"));
  EXPECT_FALSE(converter.canExecute("get template"));
  const ebs_ObjectPtr answer = converter.execute("get template id", ebs_ObjectList());
  EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(*answer).valueE, 0x103);
  EXPECT_EQ(*static_cast<const int32*>(converter.execute("get template id", nullptr)), 0x103);
  // A mapper that is no set adds nothing.
  converter.cueMapperRefE = ebs_ObjectList();
  EXPECT_EQ(*static_cast<const int32*>(converter.execute("get template id", nullptr)), 0x100);
  EXPECT_NE(ebs_errorText([&] { converter.execute("set roll", nullptr); }).find("no function"),
            std::string::npos);
}

// Whether reading textA into objectA leaves nothing but the last line end.
template <class T>
bool readsWhole(const std::string& textA, T& objectA) {
  const int64 at = ebs_readRecord(esm_IO_ASCII, textA, objectA);
  return textA.find_first_not_of(" \n", static_cast<size_t>(at)) == std::string::npos;
}

TEST_F(VfrConverterTest, RecordsKeepTheirVersionGates) {
  vfr_Converter converter = converterOf();
  converter.lmRefE = vfr_Converter();
  converter.scaleFactorE = 1.5f;
  converter.createAbsFloatCueE = true;
  converter.subSpaceDimE = 30;
  converter.cueBitsE = 6;
  converter.cueFormatIdOverlayE = 0x40;
  converter.cueMapperRefE = mapperOf(0.5f, 2, 1);
  converter.centerGraphE = true;
  converter.ipjSubDimE = 12;
  ebs_expectRecordRoundTrip(converter);

  converter.lmRefE = ebs_ObjectRef();
  const std::string text = ebs_record(esm_IO_ASCII, converter);
  EXPECT_NE(text.find("1.09\nlm ref =            ebs_ObjectRef to NULL"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nhist equalization = true\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncue format id overlay = 64\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nipj sub dim = 12\n"), std::string::npos) << text;

  // An older record: the version, without the lines that came later.
  auto older = [&](const char* versionA, const std::vector<const char*>& dropA) {
    std::string t = text;
    t.replace(t.find("1.09"), 4, versionA);
    for (const char* key : dropA) {
      const size_t at = t.find(key);
      EXPECT_NE(at, std::string::npos) << key;
      // The cue mapper spans several lines: drop up to the next key.
      size_t end = t.find('\n', at) + 1;
      if (std::string(key) == "cue mapper ref =") end = t.find("center graph =", at);
      t.erase(at, end - at);
    }
    return t;
  };
  const std::string v102 =
      older("1.02", {"lm ref =", "cue bits =", "cue format id overlay =", "cue mapper ref =",
                     "center graph =", "image projector ref =", "ipj sub dim ="});
  vfr_Converter read102;
  EXPECT_TRUE(readsWhole(v102, read102));
  EXPECT_EQ(read102.subSpaceDimE, 30);
  EXPECT_EQ(read102.cueBitsE, 32);
  EXPECT_TRUE(read102.cueMapperRefE.isEmpty());

  const std::string v104 = older("1.04", {"lm ref =", "cue format id overlay =", "center graph =",
                                          "image projector ref =", "ipj sub dim ="});
  vfr_Converter read104;
  EXPECT_TRUE(readsWhole(v104, read104));
  EXPECT_EQ(read104.cueBitsE, 6);
  EXPECT_EQ(read104.cueFormatIdOverlayE, 0);
  EXPECT_FALSE(read104.centerGraphE);
  EXPECT_FALSE(read104.cueMapperRefE.isEmpty());

  std::string v110 = text;
  v110.replace(v110.find("1.09"), 4, "1.10");
  vfr_Converter newer;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, v110, newer); }).find("newer"),
            std::string::npos);
}

TEST_F(VfrConverterTest, LandmarkerRunsFirst) {
  // A converter as the landmarker: its cue is replaced by this one's.
  vfr_Converter converter = converterOf();
  vfr_Converter inner = converterOf();
  inner.createCplFloatCueE = true;
  converter.lmRefE = inner;
  converter.createAbsFloatCueE = true;
  EXPECT_EQ(cueOf<evc_FloatCue>(converter).vecE.size(), nodeCount * jetSize);
  converter.lmRefE = ebs_FloatObj(1);
  epi_CommonDCR carrier = vfr_testing::faceCarrier();
  EXPECT_NE(ebs_errorText([&] { converter.in(carrier); }).find("lm ref"), std::string::npos);
}

}  // namespace
