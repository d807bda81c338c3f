// The converter module and the converter plug-in in a chain: where the
// score comes from, the pretemplate modes and their commands, refusals,
// records; the plug-in's hand-off to a C parent, its image transform, the
// pending count and the template words it builds, decoded by an
// independent script.

#include "vision/vcv/vcv_converter_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"
#include "vision/vcv/testing/vcv_test_parent.h"
#include "vision/vcv/vcv_cue_creator.h"
#include "vision/vcv/vcv_library.h"
#include "vision/vde/testing/vde_scripted_module.h"
#include "vision/vde/vde_image_trafo.h"
#include "vision/vision_libraries.h"
#include "vision/vpt/vpt_jpv_pre_cue.h"
#include "vision/vpt/vpt_jpv_pre_cue_creator.h"

namespace {

template <class T>
const ebs_ClassId& classOf() {
  static const T object;
  return object.classId();
}

// Puts a new object into refA, which becomes its only owner.
template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// A cue creator whose float cue records what reached it: the image's
// width and height, the graph's node count and the score.
class RecordingCueCreator : public vcv_CueCreator {
 public:
  RecordingCueCreator(int32 formatIdA, bool segmentedA = false)
      : formatIdE(formatIdA), segmentedE(segmentedA) {}
  const ebs_ClassId& cueClassId() const override { return classOf<evc_FloatCue>(); }
  const ebs_ClassId& imageClassId() const override {
    return segmentedE ? classOf<eim_SegmLCByteImage>() : classOf<eim_ByteImage>();
  }
  int32 cueFormatId() const override { return formatIdE; }
  float process(const eim_Image& imageA, const egp_SpatialGraph& graphA, float scoreA,
                evc_Cue& cueA) const override {
    auto& cue = dynamic_cast<evc_FloatCue&>(cueA);
    cue.formatIdE = formatIdE;
    cue.vecE.size(0);
    cue.vecE.append(static_cast<float>(imageA.width()));
    cue.vecE.append(static_cast<float>(imageA.height()));
    cue.vecE.append(static_cast<float>(graphA.nodeCount()));
    cue.vecE.append(scoreA);
    imageClassE = imageA.classId().name;
    return scoreA;
  }
  int32 formatIdE;
  bool segmentedE;
  mutable std::string imageClassE;
};

const float refNodes[4][3] = {{-30, 0, 0}, {30, 0, 0}, {0, 40, 10}, {4, -36, 6}};

egp_SpatialGraph graphAt(float scaleA, float xA, float yA) {
  egp_SpatialGraph graph;
  graph.setNodeCount(4);
  for (int32 i = 0; i < 4; ++i) {
    graph.node(i).id = i;
    graph.node(i).pos = ets_Float3DVec(scaleA * refNodes[i][0] + xA, scaleA * refNodes[i][1] + yA,
                                       scaleA * refNodes[i][2]);
  }
  return graph;
}

eim_ByteImage rampImage(int32 widthA, int32 heightA) {
  eim_ByteImage image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(i * 7 + 3);
  return image;
}

// An approved carrier holding a 640 x 480 face image and its graph.
epi_CommonDCR faceCarrier() {
  epi_CommonDCR carrier;
  carrier.put(epi_MAIN_BYTE_IMAGE, rampImage(640, 480));
  carrier.put(epi_MAIN_SPATIAL_GRAPH, graphAt(2.0f, 320, 240));
  carrier.setApproved(true);
  return carrier;
}

vpt_JpvPreCueCreator* preCueCreator() {
  auto* creator = new vpt_JpvPreCueCreator();
  creator->refGraphE = graphAt(1.0f, 0, 0);
  return creator;
}

const evc_FloatCue& cueOf(const epi_CommonDCR& carrierA) {
  return dynamic_cast<const evc_FloatCue&>(carrierA.object(epi_MAIN_VISUAL_CUE));
}

float confidenceOf(const epi_CommonDCR& carrierA) {
  return dynamic_cast<const ebs_FloatObj&>(carrierA.object(epi_CONFIDENCE)).valueE;
}

class VcvConverterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    vision_initAllLibraries();
    esa_init();
  }
};

TEST_F(VcvConverterTest, ScoreComesFromScorerTagLandmarkerOrPreset) {
  const struct {
    const char* what;
    bool landmarker, scorer;
    const char* tag;
    bool attributes, tagged;
    float score;
  } cases[] = {
      {"preset", false, false, "", false, false, 0.7f},
      {"landmarker", true, false, "", false, false, 0.4f},
      {"scorer after landmarker", true, true, "", false, false, 0.6f},
      {"tag", true, false, "quality", true, true, 0.55f},
      {"tag absent from the attributes", true, false, "quality", true, false, 0.7f},
      {"tag without attributes", true, false, "quality", false, false, 0.4f},
      {"scorer before tag", false, true, "quality", true, true, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vcv_ConverterModule module;
    hold(module.cueCreatorE, new RecordingCueCreator(5));
    if (c.landmarker) hold(module.lmRefE, new esa_ScriptedModule(0.4f, true, 1));
    if (c.scorer) hold(module.scorerRefE, new esa_ScriptedModule(0.6f, true, 2));
    module.scoreTagE = c.tag;
    epi_CommonDCR carrier = faceCarrier();
    if (c.attributes) {
      ebs_ObjectSSet attributes;
      if (c.tagged) attributes.setObject("quality", ebs_FloatObj(0.55f));
      attributes.setObject("other", ebs_FloatObj(0.1f));
      carrier.put(epi_ATTRIBUTES, attributes);
    }
    carrier.put(epi_PRE_CUE, vpt_JpvPreCue());
    module.in(carrier);
    const epi_CommonDCR out = module.out();
    const evc_FloatCue& cue = cueOf(out);
    EXPECT_EQ(cue.formatIdE, 5);
    ASSERT_EQ(cue.vecE.size(), 4);
    EXPECT_EQ(cue.vecE[0], 640.0f);
    EXPECT_EQ(cue.vecE[2], 4.0f);
    EXPECT_FLOAT_EQ(cue.vecE[3], c.score);
    EXPECT_FLOAT_EQ(confidenceOf(out), c.score);
    EXPECT_FALSE(out.contains(epi_PRE_CUE));
  }
}

TEST_F(VcvConverterTest, SegmentedImageOnlyForCreatorsThatAskForIt) {
  for (const bool segmented : {false, true}) {
    vcv_ConverterModule module;
    auto* creator = hold(module.cueCreatorE, new RecordingCueCreator(5, segmented));
    epi_CommonDCR carrier = faceCarrier();
    eim_UVByteImage uv;
    uv.size(320, 240);
    carrier.put(epi_MAIN_UV_IMAGE, uv);
    module.in(carrier);
    EXPECT_EQ(creator->imageClassE, segmented ? "eim_SegmLCByteImage" : "eim_ByteImage");
  }
}

TEST_F(VcvConverterTest, RefusalsNameTheirCause) {
  auto withCreator = [](vcv_ConverterModule& m) {
    hold(m.cueCreatorE, new RecordingCueCreator(5));
  };
  const struct {
    const char* message;
    int32 mode;
    bool image, graph, preCue;
    std::function<void(vcv_ConverterModule&)> setUp;
  } cases[] = {
      {"cue creator missing", 0, true, true, false, nullptr},
      {"data carrier contains no useful information for this module", 0, false, false, false,
       withCreator},
      {"data carrier contains no useful information for this module", 0, true, false, true,
       withCreator},
      {"pretemplate expected", 2, true, true, false, withCreator},
      {"pretemplate expected", 3, true, true, false, withCreator},
      {"pre cue creator missing", 1, true, true, false, withCreator},
      {"incorrect cue creator 'ebs_IntArr'", 0, true, true, false,
       [](vcv_ConverterModule& m) { m.cueCreatorE = ebs_IntArr(); }},
      {"incorrect precue creator 'ebs_IntArr'", 0, true, true, false,
       [&](vcv_ConverterModule& m) {
         withCreator(m);
         m.preCueCreatorE = ebs_IntArr();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    vcv_ConverterModule module;
    module.processModeE = c.mode;
    if (c.setUp) c.setUp(module);
    epi_CommonDCR carrier = faceCarrier();
    if (!c.image) carrier.objectSet().remove(static_cast<int32>(epi_MAIN_BYTE_IMAGE));
    if (!c.graph) carrier.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));
    if (c.preCue) carrier.put(epi_PRE_CUE, vpt_JpvPreCue());
    const std::string text = ebs_errorText([&] { module.in(carrier); });
    EXPECT_NE(text.find("In module 'vcv_ConverterModule':\n-> ert_Error void "
                        "vcv_ConverterModule::inProcess() const:\n" +
                        std::string(c.message)),
              std::string::npos)
        << text;
  }
}

// "out" stores a pre-template; a carrier holding only that rebuilds the
// face from it, with the landmarker only when the format ids differ;
// "restore" gives back the face alone.
TEST_F(VcvConverterTest, PretemplatesStoreRebuildAndRestoreTheFace) {
  vcv_ConverterModule module;
  hold(module.cueCreatorE, new RecordingCueCreator(5));
  hold(module.preCueCreatorE, preCueCreator());
  auto* landmarker = hold(module.lmRefE, new esa_ScriptedModule(0.4f, true, 1));
  module.execute("set pretemplate mode", "out");
  epi_CommonDCR carrier = faceCarrier();
  carrier.put(epi_MAIN_VISUAL_CUE, evc_FloatCue());
  module.in(carrier);
  EXPECT_FALSE(carrier.contains(epi_MAIN_VISUAL_CUE));
  const auto& preCue = dynamic_cast<const vpt_JpvPreCue&>(carrier.object(epi_PRE_CUE));
  EXPECT_EQ(preCue.id(), 5);
  EXPECT_EQ(preCue.width(), 200);
  EXPECT_EQ(preCue.height(), 240);

  const struct {
    const char* mode;
    int32 creatorFormat;
    int32 landmarkerRuns;
    float score;
  } cases[] = {
      {"off", 5, 0, 0.7f},
      {"in", 5, 0, 0.7f},
      {"in", 6, 1, 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.creatorFormat);
    module.execute("set pretemplate mode", c.mode);
    dynamic_cast<RecordingCueCreator&>(*module.cueCreatorE.objectPtr).formatIdE = c.creatorFormat;
    landmarker->runsE = 0;
    epi_CommonDCR stored;
    stored.put(epi_PRE_CUE, preCue);
    stored.setApproved(true);
    if (std::string(c.mode) == "in") {
      // The pre-template path even when a face is present.
      stored.put(epi_MAIN_BYTE_IMAGE, rampImage(8, 8));
      stored.put(epi_MAIN_SPATIAL_GRAPH, graphAt(1.0f, 4, 4));
    }
    module.in(stored);
    EXPECT_EQ(landmarker->runsE, c.landmarkerRuns);
    const evc_FloatCue& cue = cueOf(stored);
    EXPECT_EQ(cue.vecE[0], 200.0f);
    EXPECT_EQ(cue.vecE[1], 240.0f);
    EXPECT_FLOAT_EQ(cue.vecE[3], c.score);
    EXPECT_FALSE(stored.contains(epi_PRE_CUE));
  }

  module.execute("set pretemplate mode", "restore");
  epi_CommonDCR restored;
  restored.put(epi_PRE_CUE, preCue);
  restored.put(epi_MAIN_VISUAL_CUE, evc_FloatCue());
  restored.setApproved(true);
  module.in(restored);
  EXPECT_EQ(restored.image(epi_MAIN_BYTE_IMAGE).width(), 200);
  EXPECT_EQ(restored.spatialGraph(epi_MAIN_SPATIAL_GRAPH).nodeCount(), 4);
  EXPECT_FALSE(restored.contains(epi_MAIN_VISUAL_CUE));
  EXPECT_FALSE(restored.contains(epi_PRE_CUE));
}

// A face rebuilt from a pre-template is a face to work on: the landmarker
// and the scorer run on it even when they take approved carriers only.
TEST_F(VcvConverterTest, DecodedFaceReachesModulesThatTakeApprovedCarriersOnly) {
  vcv_ConverterModule maker;
  hold(maker.cueCreatorE, new RecordingCueCreator(12));
  hold(maker.preCueCreatorE, preCueCreator());
  maker.execute("set pretemplate mode", "out");
  epi_CommonDCR face = faceCarrier();
  maker.in(face);
  const evc_PreCue& preCue = dynamic_cast<const evc_PreCue&>(face.object(epi_PRE_CUE));
  ASSERT_EQ(preCue.id(), 12);

  const struct {
    const char* mode;
    bool landmarker, scorer;
    int32 landmarkerRuns, scorerRuns;
    float score;
  } cases[] = {
      {"in", true, false, 1, 0, 0.4f},  {"in", false, true, 0, 1, 0.6f},
      {"in", true, true, 1, 1, 0.6f},   {"off", true, false, 1, 0, 0.4f},
      {"out", false, true, 0, 1, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.landmarker << c.scorer);
    vcv_ConverterModule module;
    hold(module.cueCreatorE, new RecordingCueCreator(77));
    hold(module.preCueCreatorE, preCueCreator());
    esa_ScriptedModule* landmarker = nullptr;
    esa_ScriptedModule* scorer = nullptr;
    if (c.landmarker) landmarker = hold(module.lmRefE, new esa_ScriptedModule(0.4f, true, 1));
    if (c.scorer) scorer = hold(module.scorerRefE, new esa_ScriptedModule(0.6f, true, 2));
    for (auto* m : {landmarker, scorer}) {
      if (m != nullptr) m->processApprovedOnlyE = true;
    }
    module.execute("set pretemplate mode", c.mode);
    epi_CommonDCR stored;
    stored.put(epi_PRE_CUE, preCue);
    stored.setApproved(true);
    module.in(stored);
    if (landmarker != nullptr) {
      EXPECT_EQ(landmarker->runsE, c.landmarkerRuns);
    }
    if (scorer != nullptr) {
      EXPECT_EQ(scorer->runsE, c.scorerRuns);
    }
    if (std::string(c.mode) == "out") {
      EXPECT_TRUE(stored.contains(epi_PRE_CUE));
      continue;
    }
    const evc_FloatCue& cue = cueOf(stored);
    EXPECT_EQ(cue.formatIdE, 77);
    EXPECT_EQ(cue.vecE[0], 200.0f);
    EXPECT_EQ(cue.vecE[1], 240.0f);
    EXPECT_EQ(cue.vecE[2], 4.0f);
    EXPECT_FLOAT_EQ(cue.vecE[3], c.score);
    EXPECT_FLOAT_EQ(confidenceOf(stored), c.score);
  }
}

TEST_F(VcvConverterTest, PretemplateModeCommand) {
  const std::string signature =
      "ert_Error const void* vcv_ConverterModule::execute( const ebs_String& commandA, const void* "
      "argPtrA ):\n";
  const struct {
    const char* argument;
    bool preCueCreator;
    int32 mode;  // after the command, from mode 2
    const char* error;
  } cases[] = {
      {"off", false, 0, nullptr},
      {"In", false, 2, nullptr},
      {"RESTORE", false, 3, nullptr},
      // Only seven characters count.
      {"restoreX", false, 3, nullptr},
      {"out", true, 1, nullptr},
      // The mode is kept although the module cannot serve it.
      {"OUT", false, 1, "command = out\nThis mode is not supported by this converter module."},
      {"outside", false, 2,
       "command = set pretemplate mode\nInvalid argument (outside), "
       "\"in\"|\"out\"|\"off\"|\"restore\" expected."},
      {"", false, 2,
       "command = set pretemplate mode\nInvalid argument (), \"in\"|\"out\"|\"off\"|\"restore\" "
       "expected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    vcv_ConverterModule module;
    module.processModeE = 2;
    if (c.preCueCreator) hold(module.preCueCreatorE, preCueCreator());
    const std::string text =
        ebs_errorText([&] { module.execute("set pretemplate mode", c.argument); });
    EXPECT_EQ(text, c.error == nullptr ? "" : signature + c.error);
    EXPECT_EQ(module.processModeE, c.mode);
  }

  vcv_ConverterModule module;
  EXPECT_TRUE(module.canExecute("set pretemplate mode"));
  EXPECT_TRUE(module.canExecute("get template id"));
  EXPECT_FALSE(module.canExecute("get class tag"));
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get template id", nullptr)), -1);
  hold(module.cueCreatorE, new RecordingCueCreator(0x103));
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get template id", nullptr)), 0x103);
  module.preCueCreatorE = ebs_IntArr();
  EXPECT_NE(ebs_errorText([&] {
              module.execute("get template id", nullptr);
            }).find("incorrect precue creator 'ebs_IntArr'"),
            std::string::npos);
  EXPECT_NE(ebs_errorText([&] {
              module.execute("get class tag", nullptr);
            }).find("no function matches command 'get class tag'"),
            std::string::npos);
}

TEST_F(VcvConverterTest, ConverterRecords) {
  vcv_ConverterModule module;
  module.presetScoreE = 0.25f;
  hold(module.lmRefE, new esa_ScriptedModule(0.4f, true, 3));
  module.scoreTagE = "quality";
  hold(module.preCueCreatorE, preCueCreator());
  module.processModeE = 3;
  ebs_expectRecordRoundTrip(module);
  const std::string ascii = ebs_record(esm_IO_ASCII, module);
  for (const char* line : {"1.01\npreset score =    0.25\nlm ref =          ebs_ObjectRef to ",
                           "\nscorer ref =      ebs_ObjectRef to NULL \nscore tag = ",
                           "\ncue creator =     ebs_ObjectRef to NULL \npre cue creator = ",
                           "\nprocess mode =    3\n"}) {
    EXPECT_NE(ascii.find(line), std::string::npos) << line << "\n" << ascii;
  }

  // A version 100 record has no preset score, scorer or tag: those keep
  // their values.
  const std::string head = ascii.substr(0, ascii.find("1.01\n"));
  vcv_ConverterModule old;
  old.presetScoreE = 0.9f;
  old.scoreTagE = "kept";
  ebs_readRecord(esm_IO_ASCII,
                 head +
                     "1.00\nlm ref = ebs_ObjectRef to NULL\ncue creator = ebs_ObjectRef to NULL\n"
                     "pre cue creator = ebs_ObjectRef to NULL\nprocess mode = 2\n",
                 old);
  EXPECT_EQ(old.presetScoreE, 0.9f);
  EXPECT_EQ(std::string(old.scoreTagE.cStr()), "kept");
  EXPECT_EQ(old.processModeE, 2);
  EXPECT_TRUE(old.lmRefE.isEmpty());
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "1.02\n", old);
            }).find("is newer than"),
            std::string::npos);

  vcv_ConverterModule copy(module);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, copy), ascii);
}

// ---------------------------------------------------------------- plug-in

std::vector<uint32> wordsOf(const vcv_SdkCue& cueA) {
  const uint32* w = cueA.templatePtr();
  return std::vector<uint32>(w, w + cueA.exportSize());
}

ebs_ByteArr bytes(int32 nA) {
  ebs_ByteArr arr;
  arr.size(nA);
  for (int32 i = 0; i < nA; ++i) arr[i] = static_cast<uint8>(i + 1);
  return arr;
}

std::string hexOf(int32 nA) {
  std::string hex;
  char byte[3];
  for (int32 i = 0; i < nA; ++i) {
    snprintf(byte, sizeof byte, "%02x", i + 1);
    hex += byte;
  }
  return hex;
}

// The lines the independent decoder prints for the given FORM:words.
std::vector<std::string> decoded(
    const std::vector<std::pair<std::string, std::vector<uint32>>>& templatesA) {
  std::string command = std::string("/usr/bin/python3 ") + VCV_SDK_TEMPLATE_SCRIPT;
  const char* tmp = getenv("TMPDIR");
  std::vector<std::string> names;
  for (size_t i = 0; i < templatesA.size(); ++i) {
    const std::string name = std::string(tmp != nullptr ? tmp : P_tmpdir) + "/vcv_template_" +
                             std::to_string(getpid()) + "_" + std::to_string(i);
    FILE* f = fopen(name.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(templatesA[i].second.data(), 4, templatesA[i].second.size(), f);
    fclose(f);
    command += " " + templatesA[i].first + ":" + name;
    names.push_back(name);
  }
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  char line[512];
  while (p != nullptr && fgets(line, sizeof line, p) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.push_back(text);
  }
  if (p != nullptr) {
    EXPECT_EQ(pclose(p), 0);
  }
  for (const std::string& name : names) unlink(name.c_str());
  return lines;
}

TEST_F(VcvConverterTest, PluginTemplateWordsDecodeIndependently) {
  vcv_ConverterPluginModule normal;
  vcv_ConverterPluginModule compact;
  compact.compactHeaderE = true;
  const vcv_SdkCue ten = normal.createCue(7, bytes(10));
  EXPECT_EQ(ten.exportSize(), 8);
  EXPECT_EQ(ten.formatId(), 10);
  EXPECT_EQ(wordsOf(ten)[0], 32u);
  EXPECT_EQ(ebs_errorText([&] { compact.createCue(7, bytes(10)); }),
            "ert_Error vcv_SdkCue vcv_ConverterPluginModule::createCue( int32 idA, const "
            "ebs_ByteArr& dataA ) const:\nFor a compact header, the template body size "
            "(currently 10 bytes) must be a multiple of 4 bytes.");

  const std::vector<std::string> lines = decoded({
      {"normal", wordsOf(ten)},
      {"normal", wordsOf(normal.createCue(0, bytes(0)))},
      {"normal", wordsOf(normal.createCue(-1, bytes(8)))},
      {"compact", wordsOf(compact.createCue(9, bytes(8)))},
      {"compact", wordsOf(compact.createCue(0x42E008, bytes(0)))},
  });
  const std::vector<std::string> expected = {
      "normal words=8 id=7 body=" + hexOf(10) + " sum=ok padding=0000",
      "normal words=5 id=0 body= sum=ok",
      "normal words=7 id=4294967295 body=" + hexOf(8) + " sum=ok",
      "compact words=5 id=9 body=" + hexOf(8) + " sum=ok",
      "compact words=3 id=4382728 body= sum=ok",
  };
  EXPECT_EQ(lines, expected);
}

class VcvPluginTest : public VcvConverterTest {
 protected:
  void SetUp() override { vcv_initTestParent(&parent, 6, 0x55, 0.8f); }
  void connect(vcv_ConverterPluginModule& moduleA) {
    moduleA.connectParent(&parent, &vcv_testParentInput, &vcv_testParentCue);
  }
  vcv_TestParent parent;
};

// Faces whose first pixels tell them apart.
epi_CommonDCR numberedFace(uint8 firstA) {
  epi_CommonDCR carrier = faceCarrier();
  dynamic_cast<eim_ByteImage&>(carrier.image(epi_MAIN_BYTE_IMAGE)).pixels()[0] = firstA;
  return carrier;
}

TEST_F(VcvPluginTest, PendingFacesAreCollectedOneByOne) {
  vcv_ConverterPluginModule module;
  connect(module);
  module.in(numberedFace(201));
  module.in(numberedFace(202));
  EXPECT_EQ(module.pending(), 2);
  EXPECT_EQ(parent.received, 2);
  EXPECT_EQ(parent.lastWidth, 640);

  // More than one pending: the output holds the template and the
  // confidence only.
  epi_CommonDCR first = module.out();
  EXPECT_EQ(module.pending(), 1);
  EXPECT_TRUE(first.approved());
  EXPECT_EQ(first.objectSet().size(), 2);
  const auto& cue = dynamic_cast<const vcv_SdkCue&>(first.object(epi_MAIN_VISUAL_CUE));
  std::vector<uint32> words = wordsOf(cue);
  ASSERT_EQ(words.size(), 7u);
  EXPECT_EQ(words[2], 0x55u);
  EXPECT_EQ(words[3], 6u);
  EXPECT_EQ(words[5] & 0xFF, 201u);
  EXPECT_FLOAT_EQ(confidenceOf(first), 0.8f);

  // The last pending face comes with the module's own carrier.
  epi_CommonDCR second = module.out();
  EXPECT_EQ(module.pending(), 0);
  EXPECT_TRUE(second.approved());
  EXPECT_TRUE(second.contains(epi_MAIN_BYTE_IMAGE));
  words = wordsOf(dynamic_cast<const vcv_SdkCue&>(second.object(epi_MAIN_VISUAL_CUE)));
  EXPECT_EQ(words[5] & 0xFF, 202u);
  EXPECT_EQ(parent.collected, 2);

  epi_CommonDCR none = module.out();
  EXPECT_FALSE(none.approved());
  EXPECT_EQ(none.objectSet().size(), 0);
  EXPECT_EQ(parent.collected, 2);
}

// Halves the size of any image (leaving its pixels at 0) and the graph's
// positions; the graph form notes the graph it received.
class HalvingTrafo : public vde_ImageTrafo {
 public:
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA,
               eim_Image& outImageA) const override {
    outImageA.size(inImageA.width() / 2, inImageA.height() / 2);
    uvGraphNode0E = inGraphA.node(0).pos.x;
  }
  void process(const eim_Image& inImageA, const egp_SpatialGraph& inGraphA, eim_Image& outImageA,
               egp_SpatialGraph& outGraphA) const override {
    outImageA.size(inImageA.width() / 2, inImageA.height() / 2);
    outGraphA = inGraphA;
    for (int32 i = 0; i < outGraphA.nodeCount(); ++i) {
      ets_Float3DVec& p = outGraphA.node(i).pos;
      p = ets_Float3DVec(p.x / 2, p.y / 2, p.z / 2);
    }
  }
  mutable float uvGraphNode0E = 0.0f;
};

TEST_F(VcvPluginTest, ImageTrafoNormalisesTheHandedFace) {
  vcv_ConverterPluginModule module;
  connect(module);
  const auto* trafo = hold(module.imageTrafoRefE, new HalvingTrafo());
  epi_CommonDCR carrier = faceCarrier();
  eim_UVByteImage uv;
  uv.size(640, 480);
  carrier.put(epi_MAIN_UV_IMAGE, uv);
  module.in(carrier);
  EXPECT_EQ(parent.lastWidth, 320);
  EXPECT_EQ(parent.lastHeight, 240);
  EXPECT_EQ(parent.lastNodes, 4);
  // Node 0 of the face sits at (260, 240), halved by the transform.
  EXPECT_FLOAT_EQ(parent.lastNode0[0], 130.0f);
  EXPECT_FLOAT_EQ(parent.lastNode0[1], 120.0f);
  // The hand-off carrier shares the module's entries.
  EXPECT_EQ(carrier.image(epi_MAIN_UV_IMAGE).width(), 320);
  // The chrominance goes with the graph as it was.
  EXPECT_FLOAT_EQ(trafo->uvGraphNode0E, 260.0f);
  EXPECT_FLOAT_EQ(carrier.spatialGraph(epi_TOOLKIT_GRAPH).node(0).pos.x, 130.0f);
}

TEST_F(VcvPluginTest, RefusalsAndRecords) {
  const std::string in = "void vcv_ConverterPluginModule::inProcess() const:\n";
  const struct {
    const char* what;
    std::string message;
    bool connected, image, graph;
    std::function<void(vcv_ConverterPluginModule&)> setUp;
  } cases[] = {
      {"unconnected", in + "This plugin has no connection to a parent implementation.", false, true,
       true, nullptr},
      {"wrong trafo", in + "wrong image trafo object attached (ebs_IntArr)", true, true, true,
       [](vcv_ConverterPluginModule& m) { m.imageTrafoRefE = ebs_IntArr(); }},
      {"no graph", in + "data carrier has no graph", true, true, false,
       [](vcv_ConverterPluginModule& m) {
         hold(m.imageTrafoRefE, new vde_DownscaleImageTrafo(ets_IntRect(), 2));
       }},
      {"no image", in + "data carrier has no image", true, false, true,
       [](vcv_ConverterPluginModule& m) {
         hold(m.imageTrafoRefE, new vde_DownscaleImageTrafo(ets_IntRect(), 2));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vcv_ConverterPluginModule module;
    if (c.connected) connect(module);
    if (c.setUp) c.setUp(module);
    epi_CommonDCR carrier = faceCarrier();
    if (!c.image) carrier.objectSet().remove(static_cast<int32>(epi_MAIN_BYTE_IMAGE));
    if (!c.graph) carrier.objectSet().remove(static_cast<int32>(epi_MAIN_SPATIAL_GRAPH));
    EXPECT_NE(ebs_errorText([&] { module.in(carrier); }).find(c.message), std::string::npos);
    EXPECT_EQ(module.pending(), 0);
  }
  vcv_ConverterPluginModule noCue;
  noCue.connectParent(&parent, &vcv_testParentInput, nullptr);
  EXPECT_NE(ebs_errorText([&] {
              noCue.out();
            }).find("void vcv_ConverterPluginModule::outProcess() const:\ncue callback not set"),
            std::string::npos);

  vcv_ConverterPluginModule module;
  module.compactHeaderE = true;
  hold(module.imageTrafoRefE, new vde_DownscaleImageTrafo(ets_IntRect(0, 0, 8, 8), 2));
  ebs_expectRecordRoundTrip(module);
  const std::string ascii = ebs_record(esm_IO_ASCII, module);
  EXPECT_NE(ascii.find("1.00\n{\n\timage trafo ref = ebs_ObjectRef to vde_DownscaleImageTrafo"),
            std::string::npos)
      << ascii;
  EXPECT_NE(ascii.find("\tcompact header = true\n}\n"), std::string::npos) << ascii;
  vcv_ConverterPluginModule read;
  const std::string head = ascii.substr(0, ascii.find("1.00\n{"));
  ebs_readRecord(esm_IO_ASCII, head + "1.00\n{ compact header = true }", read);
  EXPECT_TRUE(read.compactHeaderE);
  EXPECT_TRUE(read.imageTrafoRefE.isEmpty());
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII, head + "1.00\n{ compact = true }", read);
            }).find("'}' expected"),
            std::string::npos);

  // A copy keeps the parent connection, not the pending faces.
  connect(module);
  module.imageTrafoRefE = ebs_ObjectRef();
  module.in(faceCarrier());
  vcv_ConverterPluginModule copy(module);
  EXPECT_TRUE(copy.connected());
  EXPECT_EQ(copy.pending(), 0);
  EXPECT_FALSE(vcv_ConverterPluginModule().connected());
}

}  // namespace
