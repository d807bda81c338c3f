// The quantized template converter in a chain (its pre-template modes and
// commands, the inverse norm, refusals, records), the cue creator for both
// template classes and the built-in master graph.

#include "vision/vqc/vqc_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vfr/vfr_image_helpers.h"
#include "vision/vision_libraries.h"
#include "vision/vpt/vpt_scl_pre_cue.h"
#include "vision/vqc/vqc_master_graph.h"
#include "vision/vqc/vqc_relators.h"

namespace {

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// A creator answering n copies of one value and a fixed score.
class FixedFvc : public vcv_FeatureVectorCreator {
 public:
  FixedFvc(int32 nA, float valueA, float scoreA) : nE(nA), valueE(valueA), scoreE(scoreA) {}
  float process(const eim_Image&, const egp_SpatialGraph&, ets_FloatVec& vecA) const override {
    vecA.size(nE);
    for (int32 i = 0; i < nE; ++i) vecA[i] = valueE;
    return scoreE;
  }
  int32 nE;
  float valueE;
  float scoreE;
};

// nA values of bA bits from components 0 .. nA - 1, thresholds 1 .. 2^b - 1.
vqc_Quantizer rampQuantizer(int32 nA, int32 bA) {
  vqc_Quantizer q;
  q.qtmExpE = bA;
  q.idxArrE.size(nA);
  const int32 block = (1 << bA) - 1;
  q.thrArrE.size(nA * block);
  for (int32 k = 0; k < nA; ++k) {
    q.idxArrE[k] = k;
    for (int32 t = 0; t < block; ++t) q.thrArrE[k * block + t] = static_cast<float>(t + 1);
  }
  return q;
}

// A relator of nA 4-bit values with unit weights: all-15 templates give
// 56.25 per value as their raw self similarity.
template <class Relator>
Relator unitRelator(int32 nA) {
  ebs_ObjectSet set;
  ebs_FloatArr w;
  w.size(nA);
  for (int32 i = 0; i < nA; ++i) w[i] = 1.0f;
  set.set(0, w);
  set.set(1, ebs_IntObj(4));
  Relator r;
  r.dataE = set;
  r.simFactorE = 1.0f;
  r.init();
  return r;
}

eim_ByteImage rampImage(int32 widthA, int32 heightA) {
  eim_ByteImage image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(i * 7 + 3);
  return image;
}

// The master graph, eyes 60 pixels apart, centred in a 320 x 240 image.
egp_SpatialGraph faceGraph() {
  egp_SpatialGraph graph = vqc_masterGraph();
  for (int32 i = 0; i < graph.nodeCount(); ++i) {
    ets_Float3DVec& p = graph.node(i).pos;
    p = ets_Float3DVec(160 + 30 * p.x, 120 + 30 * p.y, 30 * p.z);
  }
  return graph;
}

epi_CommonDCR faceCarrier() {
  epi_CommonDCR carrier;
  carrier.put(epi_MAIN_BYTE_IMAGE, rampImage(320, 240));
  carrier.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
  carrier.setApproved(true);
  return carrier;
}

// A converter of 16 values of 4 bits, all 15 (the features are 20).
vqc_Converter converter(int32 formatIdA = 7) {
  vqc_Converter module;
  hold(module.fvcRefE, new FixedFvc(16, 20.0f, 0.625f));
  module.qtzRefE = rampQuantizer(16, 4);
  module.cueFormatIdE = formatIdA;
  return module;
}

const vqc_Cue& cueOf(const epi_CommonDCR& carrierA) {
  return dynamic_cast<const vqc_Cue&>(carrierA.object(epi_MAIN_VISUAL_CUE));
}

std::string errorOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  const size_t colon = text.rfind(":\n");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

class VqcConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vision_initAllLibraries();
    esa_init();
  }
};

TEST_F(VqcConverterTest, InverseNormCountsTinySelfSimilaritiesAsOne) {
  const struct {
    float x;
    double want;
  } cases[] = {
      {4.0f, 0.5},
      {900.0f, 1.0 / 30},
      {2e-20f, 1.0 / std::sqrt(static_cast<double>(2e-20f))},
      {1e-20f, 1.0},
      {0.0f, 1.0},
      {-9.0f, 1.0},
      {std::numeric_limits<float>::quiet_NaN(), 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_FLOAT_EQ(vqc_inverseNorm(c.x), static_cast<float>(c.want));
  }
}

TEST_F(VqcConverterTest, MasterGraphHoldsTheSixtyEightNodes) {
  const egp_SpatialGraph graph = vqc_masterGraph();
  ASSERT_EQ(graph.nodeCount(), 68);
  EXPECT_EQ(graph.edgeCount(), 0);
  for (int32 i = 0; i < graph.nodeCount(); ++i) EXPECT_EQ(graph.node(i).bf.bitsE, 0x80000000u);
  const struct {
    int32 id;
    float x, y, z;
  } nodes[] = {{0, -1.00067f, -0.970429f, -0.198377f},
               {1, 0.999333f, -0.970429f, -0.198377f},
               {8011, 9.58287e-005f, 0.740776f, -0.692191f},
               {8025, 0.945592f, 1.79654f, 0.045824f}};
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.id);
    const int32 index = graph.nodeIndex(n.id);
    ASSERT_GE(index, 0);
    EXPECT_EQ(graph.node(index).pos.x, n.x);
    EXPECT_EQ(graph.node(index).pos.y, n.y);
    EXPECT_EQ(graph.node(index).pos.z, n.z);
  }
  EXPECT_EQ(graph.nodeIndex(8025), 67);
  EXPECT_TRUE(graph.principalMat == egp_SpatialGraph().principalMat);
}

TEST_F(VqcConverterTest, PretemplateModeCommand) {
  const struct {
    const char* arg;
    int32 mode;  // -1: refused
  } cases[] = {{"off", 0},      {"OUT", 1},      {"In", 2}, {"restore", 3},
               {"RESTORED", 3}, {"outside", -1}, {"", -1},  {"on", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    vqc_Converter module;
    module.preCueModeE = 2;
    const ebs_String command = "set pretemplate mode";
    if (c.mode < 0) {
      std::string lower = c.arg;
      for (char& ch : lower) ch = static_cast<char>(tolower(ch));
      EXPECT_EQ(errorOf([&] { module.execute(command, c.arg); }),
                "command = set pretemplate mode\nInvalid argument (" + lower.substr(0, 7) +
                    "), \"in\"|\"out\"|\"off\" expected.");
      EXPECT_EQ(module.preCueModeE, 2);
    } else {
      EXPECT_EQ(module.execute(command, c.arg), nullptr);
      EXPECT_EQ(module.preCueModeE, c.mode);
      EXPECT_EQ(module.preCueCreatorE.isEmpty(), c.mode != 1);
    }
  }

  // "out" makes the pre-template creator on the master graph, once.
  vqc_Converter module;
  module.execute("set pretemplate mode", "out");
  const auto& creator = dynamic_cast<const vpt_SclPreCueCreator&>(*module.preCueCreatorE.objectPtr);
  EXPECT_EQ(creator.refDistanceE, 60.0f);
  EXPECT_EQ(creator.refCenterE.x, 0.0f);
  EXPECT_EQ(creator.refCenterE.y, -24.0f);
  EXPECT_EQ(creator.refCenterE.z, 12.0f);
  EXPECT_EQ(creator.refWidthE, 200.0f);
  EXPECT_EQ(creator.refHeightE, 240.0f);
  EXPECT_EQ(creator.sclThrE, 1.2f);
  EXPECT_EQ(dynamic_cast<const egp_SpatialGraph&>(*creator.refGraphE.objectPtr).nodeCount(), 68);
  const ebs_Object* first = module.preCueCreatorE.objectPtr.get();
  module.execute("set pretemplate mode", "out");
  EXPECT_EQ(module.preCueCreatorE.objectPtr.get(), first);

  module.cueFormatIdE = 41;
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get template id", nullptr)), 41);
  EXPECT_TRUE(module.canExecute("get template id"));
  EXPECT_TRUE(module.canExecute("set pretemplate mode"));
  EXPECT_FALSE(module.canExecute("set range"));
  EXPECT_NE(ebs_errorText([&] {
              module.execute("set range", nullptr);
            }).find("no function matches command 'set range'"),
            std::string::npos);
}

TEST_F(VqcConverterTest, TemplateCarriesFormatIdStampAndInverseNorm) {
  for (const bool withRelator : {false, true}) {
    SCOPED_TRACE(withRelator);
    vqc_Converter module = converter();
    if (withRelator) module.normRelatorRefE = unitRelator<vqc_Relator>(16);
    module.setConfidenceE = withRelator;
    epi_CommonDCR carrier = faceCarrier();
    carrier.put(epi_PRE_CUE, vpt_SclPreCue());
    module.in(carrier);
    const epi_CommonDCR out = module.out();
    const vqc_Cue& cue = cueOf(out);
    EXPECT_EQ(cue.formatIdE, 7);
    EXPECT_EQ(cue.sizeE, 16);
    EXPECT_EQ(cue.value(0), 15u);
    EXPECT_EQ(cue.imageStampE, vfr_imageStamp(rampImage(320, 240), 32000));
    EXPECT_FLOAT_EQ(cue.invNormE, withRelator ? static_cast<float>(1 / std::sqrt(56.25 * 16)) : 1);
    EXPECT_FALSE(out.contains(epi_PRE_CUE));
    EXPECT_EQ(out.contains(epi_CONFIDENCE), withRelator);
    if (withRelator) {
      EXPECT_EQ(dynamic_cast<const ebs_FloatObj&>(out.object(epi_CONFIDENCE)).valueE, 0.625f);
    }
  }
}

TEST_F(VqcConverterTest, PretemplateOutInAndRestore) {
  vqc_Converter module = converter(9);
  module.execute("set pretemplate mode", "out");
  module.in(faceCarrier());
  const epi_CommonDCR stored = module.out();
  ASSERT_TRUE(stored.contains(epi_PRE_CUE));
  EXPECT_FALSE(stored.contains(epi_MAIN_VISUAL_CUE));
  const auto& preCue = dynamic_cast<const evc_PreCue&>(stored.object(epi_PRE_CUE));
  EXPECT_EQ(preCue.id(), 9);
  eim_ByteImage decoded;
  preCue.getByteImage(decoded);
  ASSERT_GT(decoded.size(), 0);

  // The module works on the carrier it is given, so every run gets its own.
  auto onlyPreCue = [&] {
    epi_CommonDCR carrier;
    carrier.setApproved(true);
    carrier.put(epi_PRE_CUE, preCue);
    return carrier;
  };
  // Mode 0 and mode 2 make the template from the pre-template.
  for (const char* mode : {"off", "in"}) {
    SCOPED_TRACE(mode);
    module.execute("set pretemplate mode", mode);
    module.in(onlyPreCue());
    const epi_CommonDCR out = module.out();
    EXPECT_EQ(cueOf(out).formatIdE, 9);
    EXPECT_EQ(cueOf(out).imageStampE, vfr_imageStamp(decoded, 32000));
    EXPECT_FALSE(out.contains(epi_PRE_CUE));
  }

  // Restore gives back the decoded face and drops template and pre-template.
  module.execute("set pretemplate mode", "restore");
  epi_CommonDCR both = onlyPreCue();
  both.put(epi_MAIN_VISUAL_CUE, vqc_Cue());
  module.in(both);
  const epi_CommonDCR restored = module.out();
  EXPECT_FALSE(restored.contains(epi_PRE_CUE));
  EXPECT_FALSE(restored.contains(epi_MAIN_VISUAL_CUE));
  const auto& image = dynamic_cast<const eim_ByteImage&>(restored.object(epi_MAIN_BYTE_IMAGE));
  EXPECT_EQ(image.width(), decoded.width());
  EXPECT_EQ(image.height(), decoded.height());
  EXPECT_EQ(
      dynamic_cast<const egp_SpatialGraph&>(restored.object(epi_MAIN_SPATIAL_GRAPH)).nodeCount(),
      68);
}

TEST_F(VqcConverterTest, LandmarkerRunsOnFacesAndOnForeignPretemplates) {
  vqc_Converter module = converter(9);
  module.execute("set pretemplate mode", "out");
  module.in(faceCarrier());
  const epi_CommonDCR stored = module.out();
  // At the landmarkers' default it takes approved carriers only: a face
  // rebuilt from a pre-template is one to work on.
  hold(module.lmRefE, new esa_ScriptedModule(0.4f, true, 7))->processApprovedOnlyE = true;
  const struct {
    const char* what;
    const char* mode;
    int32 formatId;
    bool fromPreCue;
    bool runs;
  } cases[] = {
      {"face", "off", 9, false, true},
      {"pre-template of this format", "in", 9, true, false},
      {"pre-template of another format", "in", 10, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    module.execute("set pretemplate mode", c.mode);
    module.cueFormatIdE = c.formatId;
    epi_CommonDCR carrier = faceCarrier();
    if (c.fromPreCue) {
      carrier = epi_CommonDCR();
      carrier.setApproved(true);
      carrier.put(epi_PRE_CUE, stored.object(epi_PRE_CUE));
    }
    esa_runLog().clear();
    module.in(carrier);
    EXPECT_EQ(esa_runLog(), c.runs ? std::vector<int32>{7} : std::vector<int32>{});
    EXPECT_EQ(cueOf(module.out()).formatIdE, c.formatId);
  }
}

TEST_F(VqcConverterTest, RefusalsNameTheirCause) {
  const struct {
    const char* message;
    int32 mode;
    bool image, graph, preCue;
    std::function<void(vqc_Converter&)> setUp;
  } cases[] = {
      {"data carrier contains no useful information for this module", 0, true, false, false,
       nullptr},
      {"data carrier contains no useful information for this module", 1, false, false, false,
       nullptr},
      {"pretemplate expected", 2, true, true, false, nullptr},
      {"pretemplate expected", 3, true, true, false, nullptr},
      {"pre cue creator missing", 1, true, true, false, nullptr},
      {"wrong or missing feature vector creator", 0, true, true, false,
       [](vqc_Converter& m) { m.fvcRefE.objectPtr = ebs_ObjectPtr(); }},
      {"wrong or missing feature vector creator", 0, true, true, false,
       [](vqc_Converter& m) { m.fvcRefE = rampQuantizer(2, 4); }},
      {"wrong or missing vector quantizer", 0, true, true, false,
       [](vqc_Converter& m) { m.qtzRefE = vqc_Cue(); }},
      {"normRelatorRefE must be NULL or vqc_Relator", 0, true, true, false,
       [](vqc_Converter& m) { m.normRelatorRefE = unitRelator<vqc_AdvancedRelator>(16); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    vqc_Converter module = converter();
    module.preCueModeE = c.mode;
    if (c.setUp) c.setUp(module);
    epi_CommonDCR carrier;
    carrier.setApproved(true);
    if (c.image) carrier.put(epi_MAIN_BYTE_IMAGE, rampImage(32, 32));
    if (c.graph) carrier.put(epi_MAIN_SPATIAL_GRAPH, faceGraph());
    EXPECT_EQ(errorOf([&] { module.in(carrier); }), c.message);
  }
}

TEST_F(VqcConverterTest, RecordsRoundTripAndOlderVersionsRead) {
  vqc_Converter module = converter(3);
  module.normRelatorRefE = unitRelator<vqc_Relator>(16);
  module.setConfidenceE = true;
  module.fvcRefE.objectPtr = ebs_ObjectPtr();
  module.execute("set pretemplate mode", "out");
  ebs_expectRecordRoundTrip(module);

  // A 1.00 record ends after the norm relator; 1.01 has no "set confidence".
  vqc_Converter plain;
  plain.cueFormatIdE = 5;
  plain.preCueModeE = 3;
  const std::string full = ebs_record(esm_IO_ASCII, plain);
  const size_t version = full.find("1.02");
  const size_t confidence = full.find("set confidence");
  const size_t mode = full.find("pre cue mode");
  ASSERT_NE(version, std::string::npos);
  ASSERT_NE(confidence, std::string::npos);
  const std::string v100 =
      full.substr(0, version) + "1.00" + full.substr(version + 4, confidence - version - 4);
  const std::string v101 = full.substr(0, version) + "1.01" +
                           full.substr(version + 4, confidence - version - 4) + full.substr(mode);
  vqc_Converter read;
  read.setConfidenceE = true;
  read.preCueModeE = 2;
  ebs_readRecord(esm_IO_ASCII, v100, read);
  EXPECT_EQ(read.cueFormatIdE, 5);
  EXPECT_FALSE(read.setConfidenceE);
  EXPECT_EQ(read.preCueModeE, 0);
  read.setConfidenceE = true;
  ebs_readRecord(esm_IO_ASCII, v101, read);
  EXPECT_FALSE(read.setConfidenceE);
  EXPECT_EQ(read.preCueModeE, 3);
  std::string badMode = full;
  badMode.replace(badMode.find("3", mode), 1, "4");
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, badMode, read);
            }).find("pre cue mode 4, 0 to 3 expected"),
            std::string::npos);

  vqc_CueCreator creator;
  creator.qtzE = rampQuantizer(8, 4);
  creator.relE = unitRelator<vqc_AdvancedRelator>(8);
  creator.cueFormatIdE = 12;
  creator.cuePidE = vqc_AdvancedCue().classId();
  ebs_expectRecordRoundTrip(creator);
  EXPECT_NE(ebs_record(esm_IO_ASCII, creator).find("cue pid = vqc_AdvancedCue"), std::string::npos);
}

TEST_F(VqcConverterTest, CueCreatorFillsBothTemplateClasses) {
  vqc_CueCreator creator;
  hold(creator.fvcE, new FixedFvc(16, 20.0f, 0.1f));
  creator.qtzE = rampQuantizer(16, 4);
  creator.relE = unitRelator<vqc_Relator>(16);
  creator.cueFormatIdE = 4;
  const eim_ByteImage image = rampImage(64, 48);
  const egp_SpatialGraph graph = faceGraph();

  vqc_Cue cue;
  EXPECT_EQ(creator.process(image, graph, 0.75f, cue), 0.75f);
  EXPECT_EQ(cue.formatIdE, 4);
  EXPECT_EQ(cue.imageStampE, vfr_imageStamp(image, 32000));
  EXPECT_FLOAT_EQ(cue.invNormE, static_cast<float>(1 / std::sqrt(56.25 * 16)));
  EXPECT_EQ(creator.cueClassId().number, cue.classId().number);
  EXPECT_STREQ(creator.imageClassId().name, "eim_ByteImage");

  creator.cuePidE = vqc_AdvancedCue().classId();
  creator.relE = unitRelator<vqc_AdvancedRelator>(16);
  vqc_AdvancedCue advanced;
  EXPECT_EQ(creator.process(image, graph, 0.75f, advanced), 0.75f);
  ASSERT_EQ(advanced.size(), 13);
  const uint32* w = advanced.words();
  EXPECT_EQ(w[3], 4u);
  EXPECT_EQ(static_cast<int32>(w[6]), 201326592);  // 0.75 x 2^28
  float invNorm = 0;
  memcpy(&invNorm, &w[8], sizeof(invNorm));
  EXPECT_FLOAT_EQ(invNorm, static_cast<float>(1 / std::sqrt(56.25 * 16)));
  EXPECT_EQ(w[12], 0xFFFFFFFFu);
  advanced.checkConsistency();
  EXPECT_EQ(vqc_hammingTest(w, advanced.size(), 4, 5), 0);
  uint32 sum = 0;
  for (int32 i = 0; i < advanced.size(); ++i) sum += w[i];
  EXPECT_EQ(sum, 0xFFFFFFFFu);
  // The convenience form makes a new template of the creator's class.
  const ebs_ObjectRef made = creator.createCue(image, graph, 0.5f);
  EXPECT_STREQ(made.objectPtr->classId().name, "vqc_AdvancedCue");
  EXPECT_EQ(dynamic_cast<const evc_Cue&>(*made.objectPtr).score(), 0.5f);
}

TEST_F(VqcConverterTest, CueCreatorRefusals) {
  const eim_ByteImage image = rampImage(16, 16);
  const egp_SpatialGraph graph;
  auto base = [] {
    vqc_CueCreator c;
    hold(c.fvcE, new FixedFvc(16, 3.0f, 0.1f));
    c.qtzE = rampQuantizer(16, 4);
    return c;
  };
  const vqc_AdvancedCue advancedClass;
  const struct {
    const char* message;
    std::function<void(vqc_CueCreator&)> setUp;
    bool advancedCue;
  } cases[] = {
      {"missing or incorrect fvcE", [](vqc_CueCreator& c) { c.fvcE = vqc_Cue(); }, false},
      {"missing or incorrect qtzE", [](vqc_CueCreator& c) { c.qtzE.objectPtr = ebs_ObjectPtr(); },
       false},
      {"cueA (vqc_AdvancedCue) must be vqc_Cue", nullptr, true},
      {"cueA (vqc_Cue) must be vqc_AdvancedCue",
       [&](vqc_CueCreator& c) { c.cuePidE = advancedClass.classId(); }, false},
      {"relE must be NULL or vqc_Relator",
       [](vqc_CueCreator& c) { c.relE = unitRelator<vqc_AdvancedRelator>(16); }, false},
      {"relE must be NULL or vqc_AdvancedRelator",
       [&](vqc_CueCreator& c) {
         c.cuePidE = advancedClass.classId();
         c.relE = unitRelator<vqc_Relator>(16);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    vqc_CueCreator creator = base();
    if (c.setUp) c.setUp(creator);
    vqc_Cue cue;
    vqc_AdvancedCue advanced;
    EXPECT_EQ(errorOf([&] {
                creator.process(image, graph, 0.5f,
                                c.advancedCue ? static_cast<evc_Cue&>(advanced) : cue);
              }),
              c.message);
  }
  // The protected template takes 4 bits and a multiple of 8 values only.
  for (const auto& shape : {std::pair<int32, int32>{16, 3}, {100, 4}}) {
    vqc_CueCreator creator = base();
    creator.cuePidE = advancedClass.classId();
    hold(creator.fvcE, new FixedFvc(shape.first, 3.0f, 0.1f));
    creator.qtzE = rampQuantizer(shape.first, shape.second);
    vqc_AdvancedCue advanced;
    EXPECT_NE(ebs_errorText([&] { creator.process(image, graph, 0.5f, advanced); }), "");
  }
}

TEST_F(VqcConverterTest, CopiesAreDeep) {
  vqc_Converter module = converter(5);
  module.fvcRefE.objectPtr = ebs_ObjectPtr();  // the test creator has no factory
  module.execute("set pretemplate mode", "out");
  const vqc_Converter copy = module;
  EXPECT_EQ(copy.cueFormatIdE, 5);
  EXPECT_EQ(copy.preCueModeE, 1);
  EXPECT_NE(copy.preCueCreatorE.objectPtr.get(), module.preCueCreatorE.objectPtr.get());
  EXPECT_NE(ebs_errorText([&] {
              module = static_cast<const ebs_Object&>(vqc_Cue());
            }).find("cannot convert class"),
            std::string::npos);
}

}  // namespace
