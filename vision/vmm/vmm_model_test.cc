// The person-model interfaces, the weighted model and the model similarity
// maps: key checks and key generation, the model's key order and weight
// vector, the refusals of a manager that overrides nothing, the size
// correction of similarities and its inverse, and the records.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/esm/esm_mem_stream.h"
#include "vision/vcv/vcv_model.h"
#include "vision/vision_libraries.h"
#include "vision/vmm/vmm_sim_maps.h"
#include "vision/vmm/vmm_wgt_model.h"

namespace {

// The text of the error actionA throws, without the class name in front.
std::string errorOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  const std::string prefix = "ert_Error ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

evc_FloatCue floatCue(float valueA) {
  evc_FloatCue cue;
  cue.vecE.size(1);
  cue.vecE[0] = valueA;
  return cue;
}

void add(vmm_WgtModel& modelA, const char* keyA, float valueA, double weightA = 1.0) {
  modelA.store(keyA, vmm_WgtCue(floatCue(valueA), weightA));
}

// The minimal standard generator, written out here so that key generation
// is checked against a model of its own.
uint32 parkMiller(uint32 xA) {
  const uint64 x = xA == 0 ? 1 : std::min<uint64>(xA, 2147483646u);
  return static_cast<uint32>(x * 16807u % 2147483647u);
}

std::string expectedKey(const vmm_WgtModel& modelA) {
  static const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  uint32 s = parkMiller(1234);
  for (int32 i = 0; i < modelA.size(); ++i) {
    for (const char c : std::string(modelA.key(i).cStr())) {
      s = parkMiller(static_cast<uint32>(static_cast<unsigned char>(c)) * s);
    }
  }
  std::string key;
  s = parkMiller(s);
  key += alphabet[s % 62];
  do {
    s = parkMiller(s);
    key += alphabet[s % 62];
  } while (modelA.contains(key.c_str()));
  return key;
}

class VmmModelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { vision_initAllLibraries(); }
};

TEST_F(VmmModelTest, ValidateKeyNamesTheFirstBadByte) {
  const std::string prefix = "void vcv_Model::validateKey( const ebs_String& keyA ) const:\n";
  const struct {
    std::string key;
    std::string error;
  } cases[] = {
      {"", ""},
      {"abc_XYZ09!~", ""},
      {"a\"b", "key string contains quotes '\"'\n"},
      {"a\\b", "key string contains backslash '\\'\n"},
      {"a b", "key string contains space ' '\n"},
      {"a\tb", "key string contains an invalid character (value 9)\n"},
      {"a\x7f", "key string contains an invalid character (value 127)\n"},
      {"\xc3\xa9", "key string contains an invalid character (value 195)\n"},
      // The first offending byte decides.
      {"x \"", "key string contains space ' '\n"},
  };
  const vmm_WgtModel model;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string error = errorOf([&] { model.validateKey(c.key.c_str()); });
    EXPECT_EQ(error, c.error.empty() ? "" : prefix + c.error);
  }
}

TEST_F(VmmModelTest, CreateKeyFollowsTheMinimalStandardSequence) {
  // The generator model itself against the published value after 10000
  // steps from seed 1.
  uint32 x = 1;
  for (int32 i = 0; i < 10000; ++i) x = parkMiller(x);
  ASSERT_EQ(x, 1043618065u);

  vmm_WgtModel model;
  const ebs_String first = model.createKey();
  EXPECT_EQ(std::string(first.cStr()), expectedKey(model));
  EXPECT_EQ(first.length(), 2);
  EXPECT_EQ(std::string(model.createKey().cStr()), std::string(first.cStr()));

  add(model, first.cStr(), 0.5f);
  const ebs_String second = model.createKey();
  EXPECT_NE(std::string(second.cStr()), std::string(first.cStr()));
  EXPECT_EQ(std::string(second.cStr()), expectedKey(model));

  // Keys with bytes above 127 feed the seed as unsigned values.
  model.wgtCueSetE.set("\xe9t\xe9") = vmm_WgtCue(floatCue(0.1f), 1.0);
  model.wgtCueSetE.mergeBlocks();
  add(model, "zz", 0.2f);
  EXPECT_EQ(std::string(model.createKey().cStr()), expectedKey(model));
}

TEST_F(VmmModelTest, EntriesStandInKeyOrderWithTheirWeights) {
  vmm_WgtModel model;
  add(model, "b", 0.2f, 2.0);
  add(model, "a", 0.1f, 1.0);
  add(model, "c", 0.3f, 3.0);
  ASSERT_EQ(model.size(), 3);
  EXPECT_STREQ(model.key(0).cStr(), "a");
  EXPECT_STREQ(model.key(2).cStr(), "c");
  EXPECT_EQ(model.index("b"), 1);
  EXPECT_EQ(model.index("x"), -1);
  EXPECT_FLOAT_EQ(dynamic_cast<const evc_FloatCue&>(model.cue(0)).vecE[0], 0.1f);
  EXPECT_FLOAT_EQ(dynamic_cast<const evc_FloatCue&>(model.cue("c")).vecE[0], 0.3f);
  EXPECT_NE(errorOf([&] { model.cue("x"); }).find("'x' is not contained"), std::string::npos);

  const ets_DoubleVec weights = model.wgtVec();
  EXPECT_EQ(weights[0], 1.0);
  EXPECT_EQ(weights[1], 2.0);

  // set keeps the weight; an absent key is refused.
  model.set("b", floatCue(0.9f));
  EXPECT_FLOAT_EQ(dynamic_cast<const evc_FloatCue&>(model.cue("b")).vecE[0], 0.9f);
  EXPECT_EQ(model.wgtVec()[1], 2.0);
  EXPECT_NE(errorOf([&] { model.set("x", floatCue(0.0f)); }).find("'x' is not contained"),
            std::string::npos);

  // A vector of the wrong size changes nothing.
  ets_DoubleVec shorter;
  shorter.size(2);
  shorter[0] = shorter[1] = 7.0;
  EXPECT_EQ(errorOf([&] { model.wgtVec(shorter); }),
            "void vmm_WgtModel::wgtVec( const ets_DoubleVec& vecA ):\nsize mismatch");
  EXPECT_EQ(model.wgtVec()[2], 3.0);

  model.remove(5);
  model.remove(-1);
  model.remove("x");
  EXPECT_EQ(model.size(), 3);
  model.remove(0);
  model.remove("c");
  ASSERT_EQ(model.size(), 1);
  EXPECT_STREQ(model.key(0).cStr(), "b");
  EXPECT_TRUE(model.contains("b"));
  EXPECT_FALSE(model.contains("a"));

  ebs_expectRecordRoundTrip(model);
  vmm_WgtModel copy;
  copy = static_cast<const ebs_Object&>(model);
  EXPECT_EQ(copy.wgtVec()[0], 2.0);
  EXPECT_EQ(errorOf([&] { copy = static_cast<const ebs_Object&>(vmm_WgtCue()); }),
            "ebs_Object& vmm_WgtModel::operator=( const ebs_Object& objectA ) : cannot convert "
            "class 'vmm_WgtCue&' into 'vmm_WgtModel&'");
}

TEST_F(VmmModelTest, WeightedTemplateRecords) {
  vmm_WgtCue cue;
  ebs_readRecord(esm_IO_ASCII, "vmm_WgtCue\n1.00\n{\n  cue ref = NULL\n}\n", cue);
  EXPECT_EQ(cue.weightE, 1.0);
  EXPECT_TRUE(cue.cueRefE.isEmpty());
  EXPECT_NE(errorOf([&] {
              ebs_readRecord(esm_IO_ASCII, "vmm_WgtCue\n1.00\n{\n  x\n}\n", cue);
            }).find("'}' expected"),
            std::string::npos);
  ebs_expectRecordRoundTrip(vmm_WgtCue(floatCue(0.25f), 0.375));

  // A model whose set holds anything but weighted templates is refused.
  vmm_WgtModel model;
  model.wgtCueSetE.set("k") = floatCue(0.5f);
  vmm_WgtModel loaded;
  EXPECT_NE(errorOf([&] {
              ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, model), loaded);
            }).find("is no vmm_WgtCue"),
            std::string::npos);
  EXPECT_EQ(loaded.size(), 0);
}

class Unfinished : public vcv_ModelManager {
 public:
  const ebs_ClassId& modelClassId() const override { return classId(); }
  using vcv_ModelManager::accept;
  bool accept(const ebs_String& keyA, const evc_Cue&, vcv_Model&) const override {
    offered.push_back(keyA.cStr());
    return false;
  }
  mutable std::vector<std::string> offered;
};

TEST_F(VmmModelTest, ManagerInterfaceRefusesWhatIsNotOverridden) {
  Unfinished manager;
  vmm_WgtModel model;
  add(model, "a", 0.1f);
  EXPECT_EQ(errorOf([&] { manager.compare(floatCue(0.1f), model); }),
            "float vcv_ModelManager::compare( const evc_Cue& cueA, const vcv_Model& modelA ) "
            "const:\nFunction is not available in vcv_ModelManager.\n");
  EXPECT_NE(errorOf([&] { manager.shrink(1, model); }).find("Function is not available"),
            std::string::npos);
  // A refused template leaves the model alone and yields the empty key.
  vmm_WgtModel target;
  EXPECT_EQ(manager.accept(floatCue(0.3f), target).length(), 0);
  EXPECT_EQ(target.size(), 0);
  // Every template of a source is offered under its own key.
  add(model, "b", 0.2f);
  EXPECT_FALSE(manager.accept(static_cast<const vcv_Model&>(model), target));
  EXPECT_EQ(manager.offered, (std::vector<std::string>{expectedKey(target), "a", "b"}));
}

TEST_F(VmmModelTest, NeutralMapKeepsEverySimilarity) {
  const vmm_ModelSimMap map;
  for (const double s : {-0.5, 0.0, 0.3, 1.0, 2.0}) {
    for (const double size : {0.0, 1.0, 1e6}) {
      EXPECT_EQ(map.map(s, size), s);
      EXPECT_EQ(map.inverseMap(s, size), s);
    }
  }
}

vmm_LogSizeSimMap consistentMap() {
  vmm_LogSizeSimMap map;
  map.aE = 0.1f;
  map.bE = 0.05f;
  map.tMinE = 0.2f;
  map.tMaxE = 0.8f;
  return map;
}

TEST_F(VmmModelTest, LogSizeMapShiftsTheMiddleAndInvertsEverywhere) {
  const vmm_LogSizeSimMap map = consistentMap();
  EXPECT_NEAR(map.map(0.1, 1), 0.15, 1e-6);
  EXPECT_NEAR(map.map(0.5, 1), 0.6, 1e-6);
  EXPECT_NEAR(map.map(0.9, 1), 0.95, 1e-6);
  // Sizes above the cap count as the cap: off = 0.1 - 0.05 * 3.
  EXPECT_NEAR(map.map(0.5, 1000), 0.45, 1e-6);
  EXPECT_EQ(map.map(0.5, 5000), map.map(0.5, 1000));
  EXPECT_EQ(map.map(0.5, 0), map.map(0.5, 1));
  for (const double size : {1.0, 7.0, 100.0, 1000.0, 5000.0}) {
    EXPECT_EQ(map.map(0.0, size), 0.0);
    EXPECT_NEAR(map.map(1.0, size), 1.0, 1e-7);
    for (int32 i = 0; i <= 100; ++i) {
      const double s = i / 100.0;
      SCOPED_TRACE(testing::Message() << "s " << s << " size " << size);
      EXPECT_NEAR(map.inverseMap(map.map(s, size), size), s, 1e-6);
    }
  }
}

TEST_F(VmmModelTest, LogSizeMapChecksItsFieldsAfterWritingTheRecord) {
  const std::string prefix = "void vmm_LogSizeSimMap::checkConsistency() const:\n";
  vmm_LogSizeSimMap capped = consistentMap();
  capped.clusterSizeCapE = 0;
  vmm_LogSizeSimMap negative = consistentMap();
  negative.bE = -0.1f;
  vmm_LogSizeSimMap low = consistentMap();
  low.tMinE = 0.0f;
  low.bE = 0.1f;
  const struct {
    vmm_LogSizeSimMap map;
    std::string error;
  } cases[] = {
      {consistentMap(), ""},
      {capped, "clusterSizeCapE < 1"},
      {negative, "bE < 0"},
      {vmm_LogSizeSimMap(), "tMaxE + aE > 1.0"},
      {low, "tMinE + aE - bE * log10( double( clusterSizeCapE ) ) < 0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf([&] { c.map.checkConsistency(); }), c.error.empty() ? "" : prefix + c.error);
    for (const esm_IOType type : {esm_IO_ASCII, esm_IO_BINARY}) {
      esm_OutMemStream out(type);
      EXPECT_EQ(errorOf([&] { c.map.write(out); }), c.error.empty() ? "" : prefix + c.error);
      // The whole record is out before the check throws.
      const std::string bytes(reinterpret_cast<const char*>(out.data()),
                              static_cast<size_t>(out.size()));
      vmm_LogSizeSimMap back;
      ebs_readRecord(type, bytes, back);
      EXPECT_EQ(back.clusterSizeCapE, c.map.clusterSizeCapE);
      EXPECT_EQ(back.bE, c.map.bE);
      EXPECT_EQ(back.tMaxE, c.map.tMaxE);
    }
  }
  ebs_expectRecordRoundTrip(consistentMap());
  // Keys in any order; missing ones keep their values.
  vmm_LogSizeSimMap read;
  ebs_readRecord(esm_IO_ASCII, "vmm_LogSizeSimMap\n1.00\n{\n  t max = 0.5\n  a = 0.25\n}\n", read);
  EXPECT_EQ(read.tMaxE, 0.5f);
  EXPECT_EQ(read.aE, 0.25f);
  EXPECT_EQ(read.clusterSizeCapE, 1000);
}

}  // namespace
