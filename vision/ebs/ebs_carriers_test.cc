#include "vision/ebs/ebs_carriers.h"

#include <gtest/gtest.h>

#include <string>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_test_streams.h"

namespace {

bool contains(const std::string& textA, const std::string& partA) {
  return textA.find(partA) != std::string::npos;
}

// A result counting the parts that ran.
class CountResult : public ebs_JobResult {
 public:
  const ebs_ClassId& classId() const override { return ebs_classId("ebs_JobResult"); }
  void clear() override { partsE = 0; }
  void mergeTo(ebs_JobResult& resultA) const override {
    static_cast<CountResult&>(resultA).partsE += partsE;
  }
  int32 partsE = 0;
};

class CountJob : public ebs_Job {
 public:
  const ebs_ClassId& classId() const override { return ebs_classId("ebs_Job"); }
  ebs_ClassId resultClassId() const override { return ebs_classId("ebs_JobResult"); }
  void run(int64 partA, int64 partsA, ebs_JobResult& resultA) const override {
    lastPartE = partA;
    lastPartsE = partsA;
    ++static_cast<CountResult&>(resultA).partsE;
  }
  mutable int64 lastPartE = -1, lastPartsE = -1;
};

class PrintTest : public ebs_Test {
 public:
  void run() const override {}
};

using EbsCarriersTest = EbsTest;

TEST_F(EbsCarriersTest, DataCarrierStatus) {
  ebs_DataCarrier carrier;
  EXPECT_EQ(carrier.status().bitsE, 0x40000000u);
  EXPECT_FALSE(carrier.approved());
  carrier.statusE.bitsE = 0xc0000005u;
  EXPECT_EQ(carrier.status().bitsE, 0x80000005u);
  EXPECT_TRUE(carrier.approved());
  EXPECT_EQ(ebs_record(esm_IO_ASCII, carrier), "ebs_DataCarrier status = 0XC0000005\n");
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_DataCarrier read;
    ebs_readRecord(io, ebs_record(io, carrier), read);
    EXPECT_TRUE(read.approved()) << io;
    EXPECT_EQ(read.statusE.bitsE, 0xc0000005u) << io;
  }
  carrier.clearStatus();
  EXPECT_EQ(carrier.statusE.bitsE, 0u);
  EXPECT_EQ(ebs_errorText([&] { carrier = static_cast<const ebs_Object&>(ebs_FloatArr()); }),
            "ert_Error ebs_Object& ebs_DataCarrier::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_FloatArr&' into 'ebs_DataCarrier&'");
}

TEST_F(EbsCarriersTest, ReadContentInlineOrByName) {
  const struct {
    const char* text;
    bool loaded;
    const char* name;
  } cases[] = {
      {"file = models/a.bin\nrest", false, "models/a.bin"},
      {"data: ebs_FloatArr size = 1 ( 2 )", true, ""},
      {"ebs_FloatArr size = 1 ( 2 )", true, ""},
  };
  for (const auto& c : cases) {
    ebs_ObjectFRPtr ptr;
    esm_InMemStream in(c.text, static_cast<int64>(strlen(c.text)), esm_IO_ASCII);
    ebs_DataCarrier::readContent(in, ptr);
    EXPECT_EQ(ptr.isLoaded(), c.loaded) << c.text;
    EXPECT_STREQ(ptr.fileNameE, c.name) << c.text;
  }
  const std::string binary = std::string("\1") + binaryClassId(7) + le32(0);
  ebs_ObjectFRPtr ptr;
  esm_InMemStream in(binary.data(), static_cast<int64>(binary.size()), esm_IO_BINARY);
  ebs_DataCarrier::readContent(in, ptr);
  EXPECT_STREQ(ptr.get()->classId().name, "ebs_FloatArr");
}

TEST_F(EbsCarriersTest, ProcessorsRunJobs) {
  const CountJob job;
  CountResult result;
  ebs_Processor processor;
  EXPECT_TRUE(processor.process(job, result));
  EXPECT_EQ(result.partsE, 1);
  EXPECT_EQ(job.lastPartE, 0);
  EXPECT_EQ(job.lastPartsE, 1);
  CountResult total;
  result.moveTo(total);
  EXPECT_EQ(total.partsE, 1);
  EXPECT_EQ(result.partsE, 0);
  CountJob part;
  EXPECT_EQ(ebs_errorText([&] { job.createPartialJob(0, 2, part); }),
            "ert_Error void ebs_Job::createPartialJob( int64 partA, int64 partsA, ebs_Job& jobA ) "
            "const:\nThis function is not available in 'ebs_Job'");

  ebs_CallbackProcessor callback;
  EXPECT_EQ(ebs_errorText([&] { callback.process(job, result); }),
            "ert_Error void ebs_CallbackProcessor::process( const ebs_Job& jobA, ebs_JobResult& "
            "resultA ) const:\nNo callback defined.");
  int calls = 0;
  callback.userDataE = &calls;
  callback.callbackE = [](void* userDataA, const ebs_Job&, ebs_JobResult&) {
    ++*static_cast<int*>(userDataA);
    return false;
  };
  EXPECT_FALSE(callback.process(job, result));
  EXPECT_EQ(calls, 1);
  ebs_ObjectPtr clone = callback.clone();
  EXPECT_EQ(static_cast<ebs_CallbackProcessor&>(*clone).callbackE, nullptr);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, callback), "ebs_CallbackProcessor 1.00\n{\n}\n");
  ebs_CallbackProcessor read;
  EXPECT_EQ(ebs_errorText(
                [&] { ebs_readRecord(esm_IO_ASCII, ebs_record(esm_IO_ASCII, callback), read); }),
            "");
  EXPECT_TRUE(contains(ebs_errorText([&] {
                         ebs_readRecord(esm_IO_ASCII, "ebs_CallbackProcessor 1.00 { x }", read);
                       }),
                       "'}' expected"));
  EXPECT_TRUE(processor == callback);
  EXPECT_FALSE(processor == ebs_FloatArr());
}

TEST_F(EbsCarriersTest, TestPrintWritesLongTextsWhole) {
  PrintTest test;
  esm_OutMemStream out(esm_IO_ASCII);
  test.outStreamE = &out;
  const std::string text(3000, 'x');
  test.print("%s-%i", text.c_str(), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), text + "-7");
  test.outStreamE = nullptr;
  test.print("ignored");
  EXPECT_EQ(ebs_record(esm_IO_ASCII, test), "ebs_Test 1.00\n");
}

}  // namespace
