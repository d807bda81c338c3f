#ifndef VISION_VCR_VCR_THREAD_H_
#define VISION_VCR_VCR_THREAD_H_

// The records of a worker-thread pool. They only carry data: the library
// starts no thread, a pool holds no threads, and a thread count handed on
// with a pool changes nothing in what is computed.

#include "vision/ebs/ebs_object.h"
#include "vision/ert/ert_tmpl_arr.h"

class vcr_Thread : public ebs_Object {
 public:
  vcr_Thread() = default;
  vcr_Thread(const vcr_Thread& threadA) : ert_RefCounter(), ebs_Object(threadA) { *this = threadA; }

  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // Text "{", "id = ", "pool size = ", "}"; binary the two int32.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The work of a running thread; nothing runs here.
  virtual void work() {}
  // Copies id and pool size.
  virtual vcr_Thread& operator=(const vcr_Thread& threadA);

  int32 idE = 0;
  int32 poolSizeE = 0;
  void* userPtrE = nullptr;
  bool runningE = false;
  bool stopE = false;
};

class vcr_ThreadPool : public ebs_Object {
 public:
  vcr_ThreadPool() = default;
  vcr_ThreadPool(const vcr_ThreadPool&) : ert_RefCounter(), ebs_Object() {}

  bool operator==(const ebs_Object& objectA) const override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // No fields: text "{" and "}".
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { threadArrE.free(); }
  // A pool is never copied.
  virtual vcr_ThreadPool& operator=(const vcr_ThreadPool&) { return *this; }

  ert_TmplArr<vcr_Thread> threadArrE;
};

#endif  // VISION_VCR_VCR_THREAD_H_
