#include "vision/evc/evc_ext_cue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/evc/evc_compact_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/evc/evc_trafo.h"

namespace {

// Whether textA holds partA, showing textA when not.
testing::AssertionResult Holds(const std::string& textA, const std::string& partA) {
  if (textA.find(partA) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "'" << textA << "' lacks '" << partA << "'";
}

class EvcExtCue : public testing::Test {
 protected:
  static void SetUpTestSuite() { evc_init(); }
};

// The exported template of a compact cue of valuesA.
std::vector<uint32> compactTemplate(const std::vector<float>& valuesA, int32 bitsA) {
  evc_FloatCue floatCue;
  floatCue.vecE.size(static_cast<int32>(valuesA.size()));
  for (size_t i = 0; i < valuesA.size(); ++i) floatCue.vecE[static_cast<int32>(i)] = valuesA[i];
  evc_CompactCue cue;
  cue.create(floatCue, bitsA);
  std::vector<uint32> words(static_cast<size_t>(cue.exportSize()));
  cue.exportArr(words.data(), static_cast<int32>(words.size()));
  return words;
}

// A delegate whose answers show what it was asked.
class RecordingRelator : public evc_Relator {
 public:
  using evc_Relator::imageStamp;
  using evc_Relator::sim;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32*, int32 arr2SizeA) const override {
    seenArr1 = arr1A;
    return static_cast<float>(arr1SizeA * 1000 + arr2SizeA);
  }
  uint32 imageStamp(const uint32* arrA, int32 arrSizeA) const override {
    return arrA[1] + static_cast<uint32>(arrSizeA);
  }
  bool isConsistent(const void*, ebs_String* reportPtrA) const override {
    if (reportPtrA != nullptr) *reportPtrA = "delegate";
    return false;
  }
  bool query() const override { return true; }
  mutable const uint32* seenArr1 = nullptr;
};

struct CallbackContext {
  const uint32* first = nullptr;
  const uint32* second = nullptr;
};

float recordingCallback(void* contextPtrA, const uint32* template1A, const uint32* template2A) {
  auto* context = static_cast<CallbackContext*>(contextPtrA);
  context->first = template1A;
  context->second = template2A;
  return 0.25f;
}

TEST_F(EvcExtCue, CueComparesItsTemplatesThroughTheTemplateSimilarity) {
  const std::vector<uint32> a = compactTemplate({0.6f, 0.8f, 0.0f, 0.0f}, 8);
  const std::vector<uint32> b = compactTemplate({0.0f, 0.8f, 0.6f, 0.0f}, 8);
  evc_ExtCue cueA, cueB;
  cueA.dataPtrE = a.data();
  cueB.dataPtrE = b.data();
  EXPECT_EQ(cueA.sim(cueB), evc_sim(a.data(), static_cast<int32>(a.size()), b.data(),
                                    static_cast<int32>(b.size())));

  evc_FloatCue floatCue;
  EXPECT_TRUE(Holds(ebs_errorText([&] { cueA.sim(floatCue); }),
                    "float evc_ExtCue::sim( const evc_Cue& cueA ) const:\n cueA is "
                    "'evc_FloatCue' but must be evc_ExtCue"));
  evc_ExtCue empty;
  EXPECT_TRUE(Holds(ebs_errorText([&] { cueA.sim(empty); }), "evc_ExtCue::dataPtrE is NULL"));
  EXPECT_TRUE(Holds(ebs_errorText([&] { empty.sim(cueA); }), "evc_ExtCue::dataPtrE is NULL"));
}

TEST_F(EvcExtCue, RelatorPrefersTheCallbackThenTheDelegateThenTheCuesOwnSim) {
  const std::vector<uint32> a = compactTemplate({0.6f, 0.8f}, 16);
  const std::vector<uint32> b = compactTemplate({0.8f, 0.6f}, 16);
  evc_ExtCue cueA, cueB;
  cueA.dataPtrE = a.data();
  cueB.dataPtrE = b.data();
  RecordingRelator delegate;
  CallbackContext context;

  evc_ExtRelator relator;
  EXPECT_EQ(relator.sim(cueA, cueB), cueA.sim(cueB));
  evc_FloatCue float1, float2;
  float1.vecE.size(1);
  float1.vecE[0] = 1.0f;
  float2 = float1;
  EXPECT_EQ(relator.sim(float1, float2), float1.sim(float2));

  relator.relL.simRelatorPtrE = &delegate;
  EXPECT_EQ(relator.sim(cueA, cueB), static_cast<float>(a.size() * 1000 + b.size()));
  EXPECT_EQ(delegate.seenArr1, a.data());

  relator.relL.simFuncPtrE = &recordingCallback;
  relator.relL.contextPtrE = &context;
  EXPECT_EQ(relator.sim(cueA, cueB), 0.25f);
  EXPECT_EQ(context.first, a.data());
  EXPECT_EQ(context.second, b.data());

  // With a callback or a delegate both cues must carry templates.
  EXPECT_TRUE(Holds(ebs_errorText([&] { relator.sim(float1, cueB); }),
                    "cueA is 'evc_FloatCue' but must be evc_ExtCue"));
  evc_ExtCue empty;
  EXPECT_TRUE(
      Holds(ebs_errorText([&] { relator.sim(cueA, empty); }), "evc_ExtCue::dataPtrE is NULL"));
}

TEST_F(EvcExtCue, RelatorQueriesGoToTheDelegate) {
  const std::vector<uint32> a = compactTemplate({0.6f, 0.8f}, 16);
  evc_ExtCue cue;
  cue.dataPtrE = a.data();
  evc_FloatCue floatCue;
  ebs_String report;

  evc_ExtRelator relator;
  EXPECT_EQ(relator.imageStamp(cue), 0u);
  EXPECT_EQ(relator.imageStamp(floatCue), 0u);
  EXPECT_EQ(relator.imageStamp(a.data(), 11), 0u);
  EXPECT_FALSE(relator.query());
  EXPECT_TRUE(Holds(ebs_errorText([&] { relator.isConsistent(a.data(), &report); }),
                    "bool evc_ExtRelator::isConsistent( const void* templatePtrA, ebs_String* "
                    "reportPtrA ) const;\t\n:deep consistency check not supported"));

  RecordingRelator delegate;
  relator.relL.simRelatorPtrE = &delegate;
  EXPECT_EQ(relator.imageStamp(cue), 0x15010u + static_cast<uint32>(a.size()));
  EXPECT_EQ(relator.imageStamp(a.data(), 3), 0x15010u + 3u);
  EXPECT_TRUE(relator.query());
  EXPECT_FALSE(relator.isConsistent(a.data(), &report));
  EXPECT_STREQ(report.cStr(), "delegate");
  EXPECT_TRUE(Holds(ebs_errorText([&] { relator.imageStamp(floatCue); }),
                    "uint32 evc_ExtRelator::imageStamp( const evc_Cue& cueA ) const:\n cueA "
                    "is 'evc_FloatCue' but must be evc_ExtCue"));
}

TEST_F(EvcExtCue, AssignmentCopiesTheRelationButNoTemplate) {
  const std::vector<uint32> a = compactTemplate({1.0f}, 16);
  RecordingRelator delegate;
  CallbackContext context;
  evc_ExtRelator relator;
  relator.relL.simFuncPtrE = &recordingCallback;
  relator.relL.contextPtrE = &context;
  relator.relL.simRelatorPtrE = &delegate;

  evc_ExtRelator copy;
  static_cast<ebs_Object&>(copy) = relator;
  EXPECT_EQ(copy.relL.simFuncPtrE, &recordingCallback);
  EXPECT_EQ(copy.relL.contextPtrE, &context);
  EXPECT_EQ(copy.relL.simRelatorPtrE, &delegate);
  EXPECT_EQ(evc_ExtRelator(relator).relL.simRelatorPtrE, &delegate);

  evc_ExtCue cue, other;
  cue.dataPtrE = a.data();
  static_cast<ebs_Object&>(other) = cue;
  EXPECT_EQ(other.dataPtrE, nullptr);

  evc_FloatCue floatCue;
  EXPECT_TRUE(Holds(ebs_errorText([&] { static_cast<ebs_Object&>(cue) = floatCue; }),
                    "cannot convert class 'evc_FloatCue&' into 'evc_ExtCue&'"));
  EXPECT_TRUE(Holds(ebs_errorText([&] { static_cast<ebs_Object&>(relator) = evc_Relator(); }),
                    "cannot convert class 'evc_Relator&' into 'evc_ExtRelator&'"));
}

TEST_F(EvcExtCue, RecordsHoldOnlyTheVersion) {
  const std::vector<uint32> a = compactTemplate({1.0f}, 16);
  evc_ExtCue cue;
  cue.dataPtrE = a.data();
  evc_ExtRelator relator;
  RecordingRelator delegate;
  relator.relL.simRelatorPtrE = &delegate;

  struct Case {
    const ebs_Object* object;
    const char* text;
    uint32 number;
  };
  for (const Case& c : {Case{&cue, "evc_ExtCue 1.00\n", 0x15014u},
                        Case{&relator, "evc_ExtRelator 1.00\n", 0x15015u}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ebs_record(esm_IO_ASCII, *c.object), c.text);
    const std::string binary = binaryClassId(c.number) + le32(100);
    EXPECT_EQ(ebs_record(esm_IO_BINARY, *c.object), binary);

    ebs_ObjectPtr read;
    read.create(evc_classIdArr[c.number & 0xFFF]);
    EXPECT_EQ(ebs_readRecord(esm_IO_BINARY, binary, *read), static_cast<int64>(binary.size()));
    std::string newer = c.text;
    newer.replace(newer.find("1.00"), 4, "1.01");
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_ASCII, newer, *read); }), "");
  }
}

class FlagTrafo : public evc_Trafo {
 public:
  explicit FlagTrafo(bool* deletedA) : deleted(deletedA) {}
  ~FlagTrafo() override { *deleted = true; }
  bool isSameTrafo(const evc_Trafo& trafoA) const override { return &trafoA == this; }
  const ebs_ClassId& cueImageClassId() const override { return evc_classIdArr[2]; }
  void transform(const eim_Image&, evc_CueImage&) const override {}
  bool* deleted;
};

class SumIntegrator : public evc_Integrator {
 public:
  float integrate(const ebs_FloatArr& simArrA) const override {
    float sum = 0;
    for (int32 i = 0; i < simArrA.size(); ++i) sum += simArrA[i];
    return sum;
  }
};

TEST_F(EvcExtCue, AbstractBasesAnswerTheirOwnClassesAndRefuseOthers) {
  bool deleted = false;
  FlagTrafo trafo(&deleted);
  SumIntegrator integrator;
  EXPECT_STREQ(trafo.classId().name, "evc_Trafo");
  EXPECT_STREQ(integrator.classId().name, "evc_Integrator");
  evc_FloatCue cue;
  EXPECT_TRUE(Holds(ebs_errorText([&] { static_cast<ebs_Object&>(trafo) = cue; }),
                    "cannot convert class 'evc_FloatCue&' into 'evc_Trafo&'"));
  EXPECT_TRUE(Holds(ebs_errorText([&] { static_cast<ebs_Object&>(integrator) = cue; }),
                    "cannot convert class 'evc_FloatCue&' into 'evc_Integrator&'"));
}

TEST_F(EvcExtCue, CountedPointersShareAndReleaseTheirTargets) {
  bool deleted = false;
  {
    evc_TrafoPtr first(new FlagTrafo(&deleted));
    first->unref();
    evc_TrafoPtr second = first;
    EXPECT_EQ(first->refCount(), 2);
    first.release();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(second->refCount(), 1);
  }
  EXPECT_TRUE(deleted);

  evc_CuePtr cue;
  cue.create(evc_classIdArr[20]);
  ASSERT_TRUE(cue);
  EXPECT_STREQ(cue->classId().name, "evc_ExtCue");
  EXPECT_EQ(cue->refCount(), 1);
  evc_CuePtr shared = cue;
  EXPECT_EQ(cue->refCount(), 2);

  EXPECT_TRUE(Holds(ebs_errorText([&] { cue.create(evc_classIdArr[4]); }),
                    "evc_CuePtr& evc_CuePtr::create( const ebs_ClassId& classIdA ): classIdA "
                    "'evc_Relator' is not a cue"));
  EXPECT_TRUE(Holds(ebs_errorText([&] { cue.create(evc_classIdArr[1]); }),
                    "creation of class 'evc_Cue' is disabled or not implemented"));
  EXPECT_EQ(cue.get(), shared.get());
}

}  // namespace
