// The SDK cue relator and the relator plug-in: the plug-in's header checks
// and refusals of malformed word arrays, its connection to a C parent, the
// cue classes both accept, what the SDK cue relator passes to the relator
// it wraps, and the records.

#include "vision/vcv/vcv_sdk_relators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/ets/ets_maps.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/vcv/testing/vcv_test_parent.h"
#include "vision/vcv/vcv_converter_module.h"
#include "vision/vcv/vcv_sdk_cue.h"
#include "vision/vfr/vfr_group.h"
#include "vision/vfr/vfr_sow_grow_clusterer.h"
#include "vision/vision_libraries.h"
#include "vision/vop/vop_scalar_ops.h"

namespace {

template <class T>
T* hold(ebs_ObjectRef& refA, T* objectA) {
  objectA->unref();
  refA.objectPtr = ebs_ObjectPtr(objectA);
  return objectA;
}

// The template words of a body of nA bytes 1, 2, ... (the last one lastA).
std::vector<uint32> templateWords(bool compactA, int32 idA, int32 nA, uint8 lastA = 0) {
  ebs_ByteArr body;
  body.size(nA);
  for (int32 i = 0; i < nA; ++i) body[i] = static_cast<uint8>(i + 1);
  if (nA > 0 && lastA != 0) body[nA - 1] = lastA;
  vcv_ConverterPluginModule maker;
  maker.compactHeaderE = compactA;
  const vcv_SdkCue cue = maker.createCue(idA, body);
  return std::vector<uint32>(cue.templatePtr(), cue.templatePtr() + cue.exportSize());
}

std::vector<uint32> with(std::vector<uint32> wordsA, size_t indexA, uint32 valueA) {
  wordsA[indexA] = valueA;
  return wordsA;
}

class Halve : public ets_ScalarOperator {
 public:
  float map(float valA) const override { return valA / 2; }
};

class VcvSdkRelatorsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vision_initAllLibraries(); }
  void SetUp() override {
    vcv_initTestParent(&parent, 0, 0, 0.0f);
    relator.connectParent(&parent, &vcv_testParentSim, &vcv_testParentCapability);
  }
  vcv_TestParent parent;
  vcv_RelatorPluginRelator relator;
};

// Every header check with its message, and the word arrays that reach the
// parent: ids compared under the mask, bodies and their sizes.
TEST_F(VcvSdkRelatorsTest, PluginChecksHeadersBeforeTheParentSeesThem) {
  const std::string head =
      "ert_Error virtual float vcv_RelatorPluginRelator::sim( const uint32* arr1A, int32 "
      "arr1SizeA, const uint32* arr2A, int32 arr2SizeA ) const:";
  const std::vector<uint32> normal7 = templateWords(false, 7, 10);
  const std::vector<uint32> compact7 = templateWords(true, 7, 8);
  const std::string sizeMismatch = head + "\nCorrupt cue data (size mismatch)";
  const struct {
    const char* what;
    bool compact;
    uint32 mask;
    std::vector<uint32> arr1, arr2;
    int32 size1, size2;  // -1: the array's own length
    std::string error;   // empty: compared, with the parent's answer
    float sim;
    uint32 id;
    int32 bodySize1, bodySize2;
  } cases[] = {
      {"normal, same id", false, 0xFFFFFFFF, normal7, templateWords(false, 7, 10, 99), -1, -1, "",
       0.9f, 7, 10, 10},
      {"normal, ids equal under the mask", false, 0xFFFFFFFE, normal7, templateWords(false, 6, 12),
       -1, -1, "", 10.0f / 12.0f, 7, 10, 12},
      {"normal, ids differ", false, 0xFFFFFFFF, normal7, templateWords(false, 6, 10), -1, -1,
       head + "\nCues are not comparable. Cue IDs differ (7 vs. 6)", 0, 0, 0, 0},
      {"compact", true, 0xFFFFFFFF, compact7, templateWords(true, 7, 4), -1, -1, "", 0.5f, 7, 8, 4},
      {"compact, ids differ", true, 0xFFFFFFFF, compact7, templateWords(true, 8, 8), -1, -1,
       head + "\nCues are not comparable. Cue IDs differ (7 vs. 8)", 0, 0, 0, 0},
      {"compact relator, normal templates", true, 0xFFFFFFFF, normal7, normal7, -1, -1,
       head + "\nTemplate id (4382728) appears to be incorrect.\nThis error can also occur when "
              "the relator module expects a compact header but the template actually has a "
              "normal header.\nIf you believe both modules used a compact header, please avoid "
              "using this template id value.",
       0, 0, 0, 0},
      {"normal relator, compact templates", false, 0xFFFFFFFF, compact7, templateWords(true, 7, 12),
       -1, -1,
       head + "\nCue relates to different object (class id mismatch)\nThis error can also occur "
              "when the relator module expects a normal header but the template actually has a "
              "compact header.\n",
       0, 0, 0, 0},
      // Compact templates of id 0x42E008 pass for normal ones; their first
      // body word then reads as the body size.
      {"compact templates of id 0x42E008", false, 0xFFFFFFFF, templateWords(true, 0x42E008, 8),
       templateWords(true, 0x42E008, 8), -1, -1, head + "cue 1 body size exceeds allocated size\n",
       0, 0, 0, 0},
      {"normal, body 1 beyond the array", false, 0xFFFFFFFF, with(normal7, 3, 13), normal7, -1, -1,
       head + "cue 1 body size exceeds allocated size\n", 0, 0, 0, 0},
      {"normal, body 2 beyond the array", false, 0xFFFFFFFF, normal7, with(normal7, 3, 0x80000000),
       -1, -1, head + "cue 2 body size exceeds allocated size\n", 0, 0, 0, 0},
      {"one word", false, 0xFFFFFFFF, normal7, normal7, 1, -1, head + "\nIncorrect cue formet", 0,
       0, 0, 0},
      {"array shorter than its size word", false, 0xFFFFFFFF, normal7, normal7, -1, 7, sizeMismatch,
       0, 0, 0, 0},
      {"size word below the normal header", false, 0xFFFFFFFF, with(normal7, 0, 16), normal7, -1,
       -1, sizeMismatch, 0, 0, 0, 0},
      {"array below the compact header", true, 0xFFFFFFFF, compact7, compact7, -1, 2, sizeMismatch,
       0, 0, 0, 0},
      // A body ending inside a word past the array would be read beyond it.
      {"compact size word past the array's last byte", true, 0xFFFFFFFF, with(compact7, 0, 22),
       compact7, -1, -1, sizeMismatch, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    relator.compactHeaderE = c.compact;
    relator.idMaskE = c.mask;
    parent.simCalls = 0;
    const int32 size1 = c.size1 >= 0 ? c.size1 : static_cast<int32>(c.arr1.size());
    const int32 size2 = c.size2 >= 0 ? c.size2 : static_cast<int32>(c.arr2.size());
    float s = -1;
    const std::string text =
        ebs_errorText([&] { s = relator.sim(c.arr1.data(), size1, c.arr2.data(), size2); });
    EXPECT_EQ(text, c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(parent.simCalls, 0);
      continue;
    }
    EXPECT_FLOAT_EQ(s, c.sim);
    EXPECT_EQ(parent.simCalls, 1);
    EXPECT_EQ(parent.lastId, c.id);
    EXPECT_EQ(parent.lastSize1, c.bodySize1);
    EXPECT_EQ(parent.lastSize2, c.bodySize2);
  }
}

TEST_F(VcvSdkRelatorsTest, PluginConnectsThroughSetParentAndAssignment) {
  vcv_RelatorPluginRelator unconnected;
  EXPECT_EQ(unconnected.zeroQuery(), 1);
  EXPECT_FALSE(unconnected.query());
  const std::vector<uint32> t = templateWords(false, 7, 10);
  const int32 n = static_cast<int32>(t.size());
  EXPECT_NE(ebs_errorText([&] {
              unconnected.sim(t.data(), n, t.data(), n);
            }).find("This plugin has no connection to a parent implementation."),
            std::string::npos);

  const std::string head =
      "ert_Error void vcv_RelatorPluginRelator::setParent( const ebs_Object* objectPtrA ):\n";
  EXPECT_EQ(ebs_errorText([&] { unconnected.setParent(nullptr); }), head + "objectPtrA == NULL");
  const vcv_SdkCueRelator other;
  EXPECT_EQ(ebs_errorText([&] { unconnected.setParent(&other); }),
            head + "object is 'vcv_SdkCueRelator' but must be 'vcv_RelatorPluginRelator'");
  EXPECT_EQ(unconnected.zeroQuery(), 1);

  unconnected.setParent(&relator);
  EXPECT_EQ(unconnected.zeroQuery(), 0);
  EXPECT_FLOAT_EQ(unconnected.sim(t.data(), n, t.data(), n), 1.0f);
  parent.capable = true;
  EXPECT_TRUE(unconnected.query());
  vcv_RelatorPluginRelator copy(relator);
  EXPECT_EQ(copy.zeroQuery(), 0);

  // The similarity goes through the sim map, and cues are compared through
  // their templates.
  hold(relator.simMapRefE, new Halve());
  vcv_SdkCue cue;
  cue.importArr(t.data(), n);
  EXPECT_FLOAT_EQ(relator.sim(cue, cue), 0.5f);
  vcv_ScoredCue scored;
  scored.cueRefE = cue;
  EXPECT_EQ(ebs_errorText([&] { relator.sim(scored, cue); }),
            "ert_Error float vcv_RelatorPluginRelator::sim( const evc_Cue& cue1A, const evc_Cue& "
            "cue2A ) const:\nincorrect cue (vcv_ScoredCue, vcv_SdkCue)");
  EXPECT_NE(ebs_errorText([&] { relator.sim(cue, vcv_SdkCue()); }).find("cue holds no template"),
            std::string::npos);
  EXPECT_TRUE(relator.isCue1Compatible(cue.classId()));
  EXPECT_FALSE(relator.isCue2Compatible(scored.classId()));
  EXPECT_EQ(relator.imageStamp(cue), 0u);
  EXPECT_EQ(relator.clusterer(), nullptr);
  const auto* clusterRelator = hold(relator.clusterRelatorRefE, new evc_CompactCueRelator());
  EXPECT_EQ(relator.clusterRelator(), clusterRelator);
}

// Records whose sim map is an object of another kind are refused.
TEST_F(VcvSdkRelatorsTest, PluginRecords) {
  relator.compactHeaderE = true;
  relator.idMaskE = 0xFFFE;
  relator.simMapRefE = vop_LinInterpSclOp();
  relator.clustererRefE = vfr_SowGrowClusterer();
  ebs_expectRecordRoundTrip(relator);
  const std::string ascii = ebs_record(esm_IO_ASCII, relator);
  for (const char* line : {"1.00\n{\n\tclusterer ref =       ebs_ObjectRef to ",
                           "\tcluster relator ref = ebs_ObjectRef to NULL \n",
                           "\tsim map ref =         ebs_ObjectRef to vop_LinInterpSclOp",
                           "\tcompact header =      true\n\tid mask =             65534\n}\n"}) {
    EXPECT_NE(ascii.find(line), std::string::npos) << line << "\n" << ascii;
  }
  const std::string classLine = ascii.substr(0, ascii.find("1.00\n{"));
  vcv_RelatorPluginRelator read;
  ebs_readRecord(esm_IO_ASCII, classLine + "1.00\n{ id mask = 3 }", read);
  EXPECT_EQ(read.idMaskE, 3u);
  EXPECT_FALSE(read.compactHeaderE);
  EXPECT_EQ(read.zeroQuery(), 1);
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             classLine +
                                 "1.00\n{ sim map ref = ebs_ObjectRef to ebs_IntArr size "
                                 "= 0 ( ) }",
                             read);
            }).find("sim map 'ebs_IntArr' is no scalar operator"),
            std::string::npos);
  EXPECT_TRUE(read.simMapRefE.isEmpty());
}

// A relator that notes the word arrays it is given and answers a clusterer.
class NotingRelator : public evc_Relator {
 public:
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32*, int32 arr2SizeA) const override {
    size1E = arr1SizeA;
    size2E = arr2SizeA;
    return static_cast<float>(arr1A[2]);
  }
  uint32 imageStamp(const uint32* arrA, int32) const override { return arrA[2] + 1000; }
  const ebs_Object* clusterer() const override { return &clustererE; }
  evc_CompactCueRelator clustererE;
  mutable int32 size1E = 0;
  mutable int32 size2E = 0;
};

TEST_F(VcvSdkRelatorsTest, SdkCueRelatorPassesTemplatesToTheWrappedRelator) {
  vcv_SdkCueRelator sdk;
  auto* inner = hold(sdk.relatorRefE, new NotingRelator());
  EXPECT_EQ(sdk.clusterer(), &inner->clustererE);
  const std::vector<uint32> t = templateWords(false, 7, 10);
  vcv_SdkCue a;
  a.importArr(t.data(), static_cast<int32>(t.size()));
  EXPECT_EQ(sdk.sim(a, a), 7.0f);
  EXPECT_EQ(inner->size1E, 8);
  EXPECT_EQ(inner->size2E, 8);
  EXPECT_EQ(sdk.imageStamp(a), 1007u);
  vcv_ScoredCue scored;
  EXPECT_EQ(ebs_errorText([&] { sdk.sim(a, scored); }),
            "ert_Error float vcv_SdkCueRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) "
            "const:\nincorrect cue (vcv_SdkCue, vcv_ScoredCue)");
  EXPECT_EQ(ebs_errorText([&] { sdk.imageStamp(scored); }),
            "ert_Error uint32 vcv_SdkCueRelator::imageStamp( const evc_Cue& cueA ) "
            "const:\nincorrect cue (vcv_ScoredCue)");

  // The plug-in query and setParent reach the wrapped relator.
  vcv_SdkCueRelator wrapper;
  hold(wrapper.relatorRefE, new vcv_RelatorPluginRelator());
  EXPECT_EQ(wrapper.zeroQuery(), 1);
  wrapper.setParent(&relator);
  EXPECT_EQ(wrapper.zeroQuery(), 0);
  EXPECT_EQ(wrapper.sim(a, a), 1.0f);

  // Conversions: any relator is cloned and wrapped, an external relator's
  // similarity relator too.
  const vfr_GroupRelator plain;
  vcv_SdkCueRelator converted(plain);
  ASSERT_FALSE(converted.relatorRefE.isEmpty());
  EXPECT_STREQ(converted.relatorRefE.objectPtr->classId().name, "vfr_GroupRelator");
  EXPECT_NE(converted.relatorRefE.objectPtr.get(), &plain);
  evc_ExtRelator ext;
  const std::string assign =
      "ert_Error ebs_Object& vcv_SdkCueRelator::operator=( const ebs_Object& objectA ):\n";
  EXPECT_EQ(ebs_errorText([&] { converted = static_cast<const ebs_Object&>(ext); }),
            assign +
                ":converting const 'evc_ExtRelator' into "
                "'vcv_SdkCueRelator':evc_ExtRelator::relL.simRelatorPtrE == NULL\n");
  const evc_CompactCueRelator compact;
  ext.relL.simRelatorPtrE = &compact;
  converted = static_cast<const ebs_Object&>(ext);
  EXPECT_STREQ(converted.relatorRefE.objectPtr->classId().name, "evc_CompactCueRelator");
  converted = static_cast<const ebs_Object&>(plain);
  EXPECT_EQ(ebs_errorText([&] { converted = static_cast<const ebs_Object&>(ebs_IntArr()); }),
            assign + ":cannot convert class 'ebs_IntArr&' into 'vcv_SdkCueRelator&'");

  // Without a wrapped relator the queries answer none; comparing refuses.
  vcv_SdkCueRelator empty;
  EXPECT_EQ(empty.clusterer(), nullptr);
  EXPECT_FALSE(empty.query());
  EXPECT_EQ(empty.zeroQuery(), 0);
  empty.setParent(&relator);
  EXPECT_NE(ebs_errorText([&] { empty.sim(a, a); }).find("no relator attached"), std::string::npos);
  EXPECT_TRUE(empty.isCue1Compatible(a.classId()));
  EXPECT_FALSE(empty.isCue2Compatible(scored.classId()));

  ebs_expectRecordRoundTrip(converted);
  const std::string ascii = ebs_record(esm_IO_ASCII, converted);
  EXPECT_NE(ascii.find("1.00\n{\n\trelator ref = ebs_ObjectRef to vfr_GroupRelator"),
            std::string::npos)
      << ascii;
  EXPECT_NE(ebs_errorText([&] {
              ebs_readRecord(esm_IO_ASCII,
                             ascii.substr(0, ascii.find("1.00\n{")) +
                                 "1.00\n{ relator ref = ebs_ObjectRef to ebs_IntArr size = 0 ( ) }",
                             empty);
            }).find("'ebs_IntArr' is no relator"),
            std::string::npos);
}

}  // namespace
