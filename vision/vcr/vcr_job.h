#ifndef VISION_VCR_VCR_JOB_H_
#define VISION_VCR_VCR_JOB_H_

// The distributed clusterer's cache computation as a job: the cues, the
// relator, the threshold, the clustering function the cache serves and the
// part of the whole to compute. A job can be written as a record, cut into
// partial jobs, run part by part anywhere, and its partial results merged
// into one complete cache.
//
// Jobs and results are the exchange format with processors outside the
// program, so their readers take objects inline only (a file reference in
// such a record is refused) and a cache is checked before it is merged or
// used. The job id, a 32-bit hash of base, threshold and function name,
// tells a result of this job from a result of another one; it is a
// consistency check, not an authenticity check: anyone can compute it, so a
// result with the right id may still come from an untrusted processor.

#include "vision/ebs/ebs_carriers.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/vcr/vcr_cue_info.h"
#include "vision/vcr/vcr_sim_cache.h"
#include "vision/vcr/vcr_thread.h"

class vcr_DistributedClustererJobResult;

class vcr_DistributedClustererJob : public ebs_Job {
 public:
  vcr_DistributedClustererJob();
  // The clusterer's job over its base and pool, which must outlive the job.
  vcr_DistributedClustererJob(const vcr_CueInfoBase& baseA, const char* functionNameA,
                              vcr_ThreadPool* poolA, int32 threadsA, float thrA);
  vcr_DistributedClustererJob(const vcr_DistributedClustererJob& jobA);
  ~vcr_DistributedClustererJob() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // Job id, function name, the base, one cue record per element, the
  // relator, threshold, threads, job part and job parts.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Takes objects inline only; the job then owns its base, cues and
  // relator.
  esm_InStream& read(esm_InStream& inA) override;

  int64 jobId() const override { return jobIdE; }
  // n * n / job parts for n base elements; -1 without base.
  double cost() const override;
  ebs_ClassId resultClassId() const override;
  int64 spareQuery1() const override { return -1; }
  int64 spareQuery2() const override { return -1; }
  void createPartialJob(int64 partA, int64 partsA, ebs_Job& jobA) const override;
  // Computes part partA of partsA of this job into resultA.
  void run(int64 partA, int64 partsA, ebs_JobResult& resultA) const override;
  using ebs_Job::run;
  // Connects an own relator that still waits for its plug-in.
  void setPlugin(const ebs_Object* objectPtrA) override;
  // Copies the description and the base into an owned base; the pool
  // pointers stay.
  virtual vcr_DistributedClustererJob& operator=(const vcr_DistributedClustererJob& jobA);

  // The owned base; throws when there is none.
  vcr_CueInfoBase& cueInfoBase();
  // The base the job works on, or null.
  const vcr_CueInfoBase* base() const { return cueInfoBasePtrE; }

  // The hash of base, threshold and function name.
  static int64 computeJobId(const vcr_CueInfoBase& baseA, float thrA, const char* functionNameA);

  int64 jobIdE = 0;
  ebs_String functionNameE;
  float thrE = 0.0f;
  int32 threadsE = 0;
  int64 jobPartE = 0;
  int64 jobPartsE = 1;
  ebs_ObjectRef cueInfoBaseRefE;
  ebs_ObjectArr cueArrE;
  ebs_ObjectRef relatorRefE;
  ebs_ObjectRef ownThreadPoolE;
  vcr_ThreadPool* externalThreadPoolE = nullptr;

 private:
  // The own relator when its plug-in query says it still needs its
  // plug-in, else null.
  evc_Relator* waitingRelator() const;
  // Points the owned base's elements at the owned cues and relator.
  void attachOwned();

  const vcr_CueInfoBase* cueInfoBasePtrE = nullptr;
};

class vcr_DistributedClustererJobResult : public ebs_JobResult {
 public:
  // Owns a new, empty cache.
  vcr_DistributedClustererJobResult();
  // Writes into the caller's cache, which must outlive the result.
  explicit vcr_DistributedClustererJobResult(vcr_ClustererCache& cacheA);
  vcr_DistributedClustererJobResult(const vcr_DistributedClustererJobResult& resultA);
  ~vcr_DistributedClustererJobResult() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Takes objects inline only.
  esm_InStream& read(esm_InStream& inA) override;

  int64 jobId() const override { return jobIdE; }
  int64 spareQuery() const override { return 0; }
  // Empties the cache (its filters stay), job id 0, no function name.
  void clear() override;
  // Merges a copy of this result's cache into resultA's.
  void mergeTo(ebs_JobResult& resultA) const override;
  // Merges this result's cache itself into resultA's, then clears this.
  void moveTo(ebs_JobResult& resultA) override;
  // Job id and function name, and the other cache into this one's.
  virtual vcr_DistributedClustererJobResult& operator=(
      const vcr_DistributedClustererJobResult& resultA);

  vcr_ClustererCache& cache();
  const vcr_ClustererCache& cache() const;

  int64 jobIdE = 0;
  ebs_String functionNameE;
  ebs_ObjectRef cacheRefE;

 private:
  // resultA as a result of this class whose job matches, taking this id
  // and name when it is empty.
  vcr_DistributedClustererJobResult& matchingTarget(ebs_JobResult& resultA) const;
};

#endif  // VISION_VCR_VCR_JOB_H_
