#ifndef VISION_EBS_EBS_CARRIERS_H_
#define VISION_EBS_EBS_CARRIERS_H_

// Base classes of the vision modules: data records with an approval status,
// jobs that can run in parts and the results they merge, processors that run
// jobs, and self tests with formatted output.

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_value_types.h"

// Bit 31 of the status word marks an approved record.
class ebs_DataCarrier : public ebs_Object {
 public:
  static constexpr uint32 approvedBit = 0x80000000u;
  static constexpr uint32 notApprovedBit = 0x40000000u;

  ebs_DataCarrier() = default;
  ebs_DataCarrier(const ebs_DataCarrier& carrierA) = default;
  virtual ebs_DataCarrier& operator=(const ebs_DataCarrier& carrierA) {
    statusE = carrierA.statusE;
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  virtual bool approved() const { return (statusE.bitsE & approvedBit) != 0; }
  // The stored word with bit 30 set exactly when bit 31 is clear.
  ebs_BitField status() const;
  void clearStatus() { statusE.bitsE = 0; }

  // One content item given inline ("data:" or a bare record) or as a
  // file reference ("file =" and the rest of the line).
  static void readContent(esm_InStream& inA, ebs_ObjectFRPtr& objectFRPtrA);

  ebs_BitField statusE;
};

class ebs_JobResult;

class ebs_Job : public ebs_Object {
 public:
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  esm_OutStream& write(esm_OutStream& outA) const override { return ebs_Object::write(outA); }
  esm_InStream& read(esm_InStream& inA) override { return ebs_Object::read(inA); }

  virtual int64 jobId() const { return 0; }
  // An estimate of the work of the whole job; -1 for none.
  virtual double cost() const { return -1.0; }
  virtual ebs_ClassId resultClassId() const = 0;
  // Two spare queries of the interface; no caller reads them yet.
  virtual int64 spareQuery1() const { return 0; }
  virtual int64 spareQuery2() const { return 0; }
  // Makes jobA the job of part partA of partsA.
  virtual void createPartialJob(int64 partA, int64 partsA, ebs_Job& jobA) const;
  virtual void run(int64 partA, int64 partsA, ebs_JobResult& resultA) const = 0;
  virtual void run(ebs_JobResult& resultA) const { run(0, 1, resultA); }
  // Hands a job read from elsewhere the object its plug-ins connect to.
  virtual void setPlugin(const ebs_Object*) {}
};

class ebs_JobResult : public ebs_Object {
 public:
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  esm_OutStream& write(esm_OutStream& outA) const override { return ebs_Object::write(outA); }
  esm_InStream& read(esm_InStream& inA) override { return ebs_Object::read(inA); }

  virtual int64 jobId() const { return 0; }
  // A spare query of the interface; no caller reads it yet.
  virtual int64 spareQuery() const { return 0; }
  virtual void clear() = 0;
  virtual void mergeTo(ebs_JobResult& resultA) const = 0;
  virtual void moveTo(ebs_JobResult& resultA) {
    mergeTo(resultA);
    clear();
  }
};

// Runs a job at once in the calling thread.
class ebs_Processor : public ebs_Object {
 public:
  virtual ebs_Processor& operator=(const ebs_Processor&) { return *this; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual bool process(const ebs_Job& jobA, ebs_JobResult& resultA) const;
};

// Hands jobs to a callback that its user installs; the callback is neither
// stored nor copied.
class ebs_CallbackProcessor : public ebs_Processor {
 public:
  typedef bool (*Callback)(void* userDataA, const ebs_Job& jobA, ebs_JobResult& resultA);

  ebs_CallbackProcessor() = default;
  ebs_CallbackProcessor(const ebs_CallbackProcessor&) : ert_RefCounter(), ebs_Processor() {}
  ebs_Processor& operator=(const ebs_Processor& processorA) override;
  virtual ebs_CallbackProcessor& operator=(const ebs_CallbackProcessor&) { return *this; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool process(const ebs_Job& jobA, ebs_JobResult& resultA) const override;

  Callback callbackE = nullptr;
  void* userDataE = nullptr;
};

// A self test writing to the standard output of the library by default.
class ebs_Test : public ebs_Object {
 public:
  ebs_Test();
  ebs_Test(const ebs_Test& testA)
      : ert_RefCounter(), ebs_Object(testA), outStreamE(testA.outStreamE) {}
  virtual ebs_Test& operator=(const ebs_Test&) { return *this; }
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The whole formatted text to the output stream, then a flush.
  void print(const char* formatA, ...) const ERT_PRINTF(2, 3);
  virtual void run() const = 0;

  esm_OutStream* outStreamE;
};

#endif  // VISION_EBS_EBS_CARRIERS_H_
