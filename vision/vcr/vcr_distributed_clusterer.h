#ifndef VISION_VCR_VCR_DISTRIBUTED_CLUSTERER_H_
#define VISION_VCR_VCR_DISTRIBUTED_CLUSTERER_H_

// The distributed clusterer: before clustering it computes every similarity above the
// threshold into a complete, symmetric cache. That computation is a job whose parts can run
// anywhere and be merged again: with an attached processor the job goes to it, otherwise it
// runs at once on the calling thread as one part of one. Cluster formation then reads only the
// cache rows and never calls the relator again.
//
// A result handed back by a processor is matched to its job by the job id and the function
// name; these are consistency checks against mix-ups, not proof of where the result came from.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/vcr/vcr_cue_info.h"
#include "vision/vcr/vcr_sim_cache.h"
#include "vision/vcr/vcr_thread.h"

class vcr_DistributedClusterer : public ebs_ObjectFrame<vcr_DistributedClusterer, evc_Clusterer> {
 public:
  vcr_DistributedClusterer() = default;
  vcr_DistributedClusterer(const vcr_DistributedClusterer& clustererA)
      : ert_RefCounter(), ebs_ObjectFrame(clustererA) {
    *this = clustererA;
  }
  ~vcr_DistributedClusterer() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool supportsThreads() const override { return true; }
  int32 threads() const override { return threadsE; }
  int64 memoryUsage() const override { return memoryUsedE; }
  float minEfficiency() const override { return 1.0f; }
  float efficiency() const override { return 1.0f; }
  // Stored as given; the job passes it on and computes on the calling thread.
  void setThreads(int32 threadsA) override { threadsE = threadsA; }
  ebs_Processor* processor() const override { return processorPtrE; }
  // Not owned; null detaches.
  void setProcessor(ebs_Processor* processorPtrA) override { processorPtrE = processorPtrA; }

  using evc_Clusterer::assignClusters;
  using evc_Clusterer::createClusters;
  int32 createClusterSubSet(const evc_Relator& relatorA, float thrA, const ebs_IntArr& subSetA,
                            evc_CueInfoArr& cueInfoArrA) const override;
  // The number of clusters created, or -1 when the processor declined the cache job.
  int32 createClusters(const evc_Relator& relatorA, float thrA,
                       evc_CueInfoArr& cueInfoArrA) const override;
  // The number of entries that came without cluster and have one now, or -1.
  int32 assignClusters(const evc_Relator& relatorA, float thrA,
                       evc_CueInfoArr& cueInfoArrA) const override;
  // The number of clusters that disappeared, or -1.
  int32 mergeClusters(const evc_Relator& relatorA, float thrA,
                      evc_CueInfoArr& cueInfoArrA) const override;

  // Fills cacheA with the similarities above thrA that cacheFunctionA needs; false when the
  // processor declined the job.
  bool createCache(float thrA, const vcr_CueInfoBase& cueInfoBaseA,
                   const ebs_String& cacheFunctionA, vcr_ClustererCache& cacheA) const;

  // Settings, the processor pointer and both references deep; memory used and the pool stay.
  virtual vcr_DistributedClusterer& operator=(const vcr_DistributedClusterer& clustererA);

  float minSimThrE = 0.7f;
  float maxSimThrE = 0.98f;
  int32 threadsE = 0;
  // A vcr_ClustererCache whose settings the working cache takes.
  ebs_ObjectRef cacheE;
  ebs_ObjectRef fallbackClustererE;
  mutable vcr_ThreadPool threadPoolE;
  mutable int64 memoryUsedE = 0;
  ebs_Processor* processorPtrE = nullptr;

 private:
  // The cache-based steps on a base; mergeClusters answers -1 when the processor declined the
  // cache job of the representatives.
  int32 createClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                       const vcr_ClustererCache& cacheA) const;
  int32 assignClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                       const vcr_ClustererCache& cacheA) const;
  int32 mergeClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                      const vcr_ClustererCache& cacheA) const;
};

#endif  // VISION_VCR_VCR_DISTRIBUTED_CLUSTERER_H_
