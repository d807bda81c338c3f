#include "vision/vcl/vcl_classifier_modules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/vcl/vcl_test_fixtures.h"
#include "vision/vision_libraries.h"

namespace {

class VclClassifierModulesTest : public testing::Test {
 protected:
  void SetUp() override { vision_initAllLibraries(); }
};

vcl_BinClassifierModule binModule(float scoreA, const char* tagA) {
  vcl_BinClassifierModule module;
  module.classifierE = vcl_constClassifier(scoreA, tagA);
  return module;
}

ebs_IntAssoc assoc(std::initializer_list<std::pair<const char*, int32>> entriesA) {
  ebs_IntAssoc result;
  for (const auto& e : entriesA) result.add(e.first, e.second);
  return result;
}

vcl_MultiClassifierModule multiModule(const ScriptedMultiClassifier& classifierA) {
  vcl_MultiClassifierModule module;
  module.classifierE.objectPtr = vcl_cloneOf(classifierA);
  return module;
}

const ebs_ObjectSSet& attributesOf(const epi_CommonDCR& carrierA) {
  return dynamic_cast<const ebs_ObjectSSet&>(carrierA.object(epi_ATTRIBUTES));
}

TEST_F(VclClassifierModulesTest, BinaryModulesPublishScoresUnderTheirTags) {
  epi_CommonDCR carrier = vcl_faceCarrier();
  binModule(0.75f, "joy").in(carrier);
  binModule(-0.25f, "sorrow").in(carrier);
  EXPECT_EQ(carrier.confidence(), -0.25f);
  const ebs_ObjectSSet& attributes = attributesOf(carrier);
  EXPECT_EQ(attributes.size(), 2);
  EXPECT_EQ(attributes.toFloat("joy"), 0.75f);
  EXPECT_EQ(attributes.toFloat("sorrow"), -0.25f);

  // Without a tag only the confidence is set.
  epi_CommonDCR plain = vcl_faceCarrier();
  binModule(0.5f, "").in(plain);
  EXPECT_EQ(plain.confidence(), 0.5f);
  EXPECT_FALSE(plain.contains(epi_ATTRIBUTES));
}

TEST_F(VclClassifierModulesTest, BinaryModuleRefusesMissingOrForeignClassifiers) {
  const std::string head = "void vcl_BinClassifierModule::inProcess() const:\n";
  epi_CommonDCR carrier = vcl_faceCarrier();
  vcl_BinClassifierModule module;
  EXPECT_NE(ebs_errorText([&] { module.in(carrier); }).find(head + "classifier is missing"),
            std::string::npos);
  module.classifierE = vcl_BinSwitch();
  EXPECT_NE(ebs_errorText([&] { module.in(carrier); })
                .find(head + "incorrect classifier attached (vcl_BinSwitch); must be "
                             "vcl_BinClassifier"),
            std::string::npos);
  EXPECT_FALSE(carrier.contains(epi_ATTRIBUTES));
}

// What a multi-class module leaves in a carrier that held stale class
// results, including the retired id 526.
struct MultiCase {
  const char* name;
  ebs_IntAssoc assoc;
  bool decide;
  int32 classValueDcrId;
  bool value;
  int32 type;
  std::map<int32, float> info;
};

TEST_F(VclClassifierModulesTest, MultiClassModuleCarriers) {
  const MultiCase cases[] = {
      {"no association",
       ebs_IntAssoc(),
       true,
       -1,
       true,
       32769,
       {{32768, 0.1f}, {32769, 0.9f}, {32770, 0.3f}}},
      {"association of the winner",
       assoc({{"b", 7}, {"c", 9}}),
       true,
       -1,
       true,
       7,
       {{32768, 0.1f}, {7, 0.9f}, {9, 0.3f}}},
      {"association without the winner",
       assoc({{"a", 5}}),
       true,
       -1,
       true,
       32769,
       {{5, 0.1f}, {32769, 0.9f}, {32770, 0.3f}}},
      {"undecided",
       ebs_IntAssoc(),
       false,
       -1,
       false,
       0,
       {{32768, 0.1f}, {32769, 0.9f}, {32770, 0.3f}}},
      {"further value id",
       ebs_IntAssoc(),
       true,
       static_cast<int32>(epi_AGE),
       true,
       32769,
       {{32768, 0.1f}, {32769, 0.9f}, {32770, 0.3f}}},
  };
  for (const MultiCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMultiClassifier classifier({"a", "b", "c"}, {0.1f, 0.9f, 0.3f});
    classifier.decideE = c.decide;
    vcl_MultiClassifierModule module = multiModule(classifier);
    if (c.assoc.size() > 0) module.classTypeAssocE = c.assoc;
    module.classValueDcrIdE = c.classValueDcrId;

    epi_CommonDCR carrier = vcl_faceCarrier();
    carrier.put(epi_CLASS_VALUE, ebs_FloatObj(-5.0f));
    carrier.put(epi_CLASS_TYPE, ebs_IntObj(-5));
    carrier.put(526, ebs_FloatObj(-5.0f));
    module.in(carrier);

    EXPECT_FALSE(carrier.contains(526));
    ASSERT_EQ(carrier.contains(epi_CLASS_VALUE), c.value);
    ASSERT_EQ(carrier.contains(epi_CLASS_TYPE), c.value);
    if (c.value) {
      EXPECT_EQ(dynamic_cast<const ebs_FloatObj&>(carrier.object(epi_CLASS_VALUE)).valueE, 0.9f);
      EXPECT_EQ(dynamic_cast<const ebs_IntObj&>(carrier.object(epi_CLASS_TYPE)).valueE, c.type);
    }
    EXPECT_EQ(carrier.contains(epi_AGE), c.classValueDcrId == static_cast<int32>(epi_AGE));
    if (carrier.contains(epi_AGE)) {
      EXPECT_EQ(dynamic_cast<const ebs_FloatObj&>(carrier.object(epi_AGE)).valueE, 0.9f);
    }
    const auto& info = dynamic_cast<const ebs_ObjectSet&>(carrier.object(epi_CLASS_INFO));
    EXPECT_EQ(info.size(), static_cast<int32>(c.info.size()));
    for (const auto& [id, value] : c.info) {
      ASSERT_TRUE(info.contains(id)) << id;
      EXPECT_EQ(dynamic_cast<const ebs_FloatObj&>(info.elementObject(id)).valueE, value);
    }
    EXPECT_EQ(carrier.confidence(), 0.25f);
  }
}

TEST_F(VclClassifierModulesTest, BinaryModuleCommands) {
  vcl_BinClassifierModule module = binModule(0.5f, "joy");
  const int32 zero = 0;
  const int32 one = 1;
  EXPECT_STREQ(static_cast<const char*>(module.execute("get class tag", nullptr)), "joy");
  EXPECT_STREQ(static_cast<const char*>(module.execute("get class tag", &zero)), "joy");
  EXPECT_EQ(ebs_errorText([&] { module.execute("get class tag", &one); }),
            "ert_Error const void* vcl_BinClassifierModule::execute( const ebs_String& commandA, "
            "const void* argPtrA ):\nindex out of range");
  EXPECT_STREQ(
      static_cast<const char*>(vcl_BinClassifierModule().execute("get class tag", nullptr)), "");
  EXPECT_TRUE(module.canExecute("get class tag"));
  EXPECT_FALSE(module.canExecute("get class type"));
  EXPECT_NE(ebs_errorText([&] {
              module.execute("get class type", &zero);
            }).find("no function matches command 'get class type'"),
            std::string::npos);
}

TEST_F(VclClassifierModulesTest, MultiClassModuleCommands) {
  const std::string head =
      "ert_Error const void* vcl_MultiClassifierModule::execute( const ebs_String& commandA, "
      "const void* argPtrA ):\n";
  vcl_MultiClassifierModule module =
      multiModule(ScriptedMultiClassifier({"a", "b", "c"}, {0.1f, 0.9f, 0.3f}));
  const int32 indices[] = {-1, 0, 1, 2, 3};
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get number of classes", nullptr)), 3);
  EXPECT_STREQ(static_cast<const char*>(module.execute("get class tag", &indices[2])), "b");
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get class type", &indices[3])), 32770);
  // The tag's index is checked before the classifier reads its tags.
  EXPECT_EQ(ebs_errorText([&] { module.execute("get class tag", &indices[4]); }),
            head + "index (3) out of range [0,2]");
  EXPECT_EQ(ebs_errorText([&] { module.execute("get class tag", &indices[0]); }),
            head + "index (-1) out of range [0,2]");

  module.classTypeAssocE = assoc({{"b", 7}});
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get class type", &indices[2])), 7);
  EXPECT_EQ(*static_cast<const int32*>(module.execute("get class type", &indices[1])), 32768);
  EXPECT_EQ(ebs_errorText([&] { module.execute("get class type", &indices[4]); }),
            "ert_Error int32 vcl_MultiClassifierModule::classType( int32 classIdxA ) "
            "const:\nindex (3) out of range [0,2]");

  for (const char* command : {"get number of classes", "get class tag", "get class type"}) {
    EXPECT_TRUE(module.canExecute(command)) << command;
  }
  EXPECT_FALSE(module.canExecute("set range"));

  EXPECT_EQ(vcl_MultiClassifierModule().execute("get number of classes", nullptr), nullptr);
  EXPECT_STREQ(
      static_cast<const char*>(vcl_MultiClassifierModule().execute("get class tag", &indices[1])),
      "");
  module.classifierE = vcl_constClassifier(0.5f, "joy");
  EXPECT_EQ(ebs_errorText([&] { module.execute("get number of classes", nullptr); }),
            head +
                "incorrect classifier attached (vcl_MultiBinClassifier); must be "
                "vcl_MultiClassifier");
}

TEST_F(VclClassifierModulesTest, RecordsRoundTripAndReadOptionalFields) {
  vcl_BinClassifierModule bin = binModule(0.5f, "joy");
  bin.passColorImageE = true;
  bin.moduleIdE = 12;
  ebs_expectRecordRoundTrip(bin);
  vcl_MultiClassifierModule multi;
  multi.classTypeAssocE = assoc({{"b", 7}});
  multi.passColorImageE = true;
  multi.classValueDcrIdE = 0xB01B;
  ebs_expectRecordRoundTrip(multi);

  // The multi-class module's further id may be a quoted carrier-id name,
  // and is optional.
  const std::string ascii = ebs_record(esm_IO_ASCII, multi);
  const std::string numbered = "class value dcr id = 45083\n";
  const size_t at = ascii.find(numbered);
  ASSERT_NE(at, std::string::npos) << ascii;
  vcl_MultiClassifierModule read;
  ebs_readRecord(esm_IO_ASCII, ascii.substr(0, at) + "class value dcr id = \"epi_CLASS_VALUE\"\n",
                 read);
  EXPECT_EQ(read.classValueDcrIdE, 0xB01A);
  read.classValueDcrIdE = 3;
  ebs_readRecord(esm_IO_ASCII, ascii.substr(0, at), read);
  EXPECT_EQ(read.classValueDcrIdE, 3);
  EXPECT_TRUE(read.passColorImageE);

  const std::string binAscii = ebs_record(esm_IO_ASCII, bin);
  const size_t flag = binAscii.find("pass color image = ");
  ASSERT_NE(flag, std::string::npos) << binAscii;
  vcl_BinClassifierModule binRead;
  binRead.passColorImageE = true;
  ebs_readRecord(esm_IO_ASCII, binAscii.substr(0, flag), binRead);
  EXPECT_TRUE(binRead.passColorImageE);
  EXPECT_STREQ(dynamic_cast<const vcl_BinClassifier&>(*binRead.classifierE.objectPtr).classTag(),
               "joy");
}

TEST_F(VclClassifierModulesTest, AssignmentCopiesDeeplyAndRefusesOtherClasses) {
  vcl_BinClassifierModule module = binModule(0.5f, "joy");
  vcl_BinClassifierModule copy;
  copy = static_cast<const ebs_Object&>(module);
  EXPECT_NE(copy.classifierE.objectPtr.get(), module.classifierE.objectPtr.get());
  EXPECT_EQ(
      ebs_errorText([&] { copy = static_cast<const ebs_Object&>(vcl_MultiClassifierModule()); }),
      "ert_Error ebs_Object& vcl_BinClassifierModule::operator=( const ebs_Object& objectA ) "
      ": cannot convert class 'vcl_MultiClassifierModule&' into 'vcl_BinClassifierModule&'");
}

}  // namespace
