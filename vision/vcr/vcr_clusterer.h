#ifndef VISION_VCR_VCR_CLUSTERER_H_
#define VISION_VCR_VCR_CLUSTERER_H_

// The threshold clusterer: creates, assigns and merges clusters of face templates by comparing
// them with a relator against a similarity threshold. Every call copies the templates taking
// part into a cue-info base, caches the similarities above the threshold for as many templates
// as the memory limit allows (the others are compared again when needed) and runs a
// density-seeded, best-first growth that keeps repel groups apart.
//
// The thread count is stored and selects the cache fill that receives the worker pool; that
// fill runs on the calling thread, nothing starts a thread.

#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/vcr/vcr_cue_info.h"
#include "vision/vcr/vcr_thread.h"

// The steps the clusterers of this library share around their own clustering step.

// Out ids = in ids, out confidences 1 for entries with an id, else 0; then the base of the
// entries selected by modeA. False when there is nothing to do.
bool vcr_prepareClustering(const evc_Relator& relatorA, evc_CueInfoArr& cueInfoArrA,
                           vcr_IdInclusionMode modeA, vcr_CueInfoBase& baseA);
// thrA when it is 0 or more, else minSimThrA (also for NaN); then limited to [0, 1].
float vcr_clusteringThreshold(float thrA, float minSimThrA);
// New clusters of baseA take a block of ids that collides with no caller id.
void vcr_writeCreatedClusters(const vcr_CueInfoBase& baseA, evc_CueInfoArr& cueInfoArrA);
// The base's ids in the caller's numbering; returns the entries that came without cluster and
// have one now.
int32 vcr_writeAssignedClusters(const vcr_CueInfoBase& baseA, evc_CueInfoArr& cueInfoArrA);
// The subset clustering of a clusterer that has none of its own: handed to the fallback
// clusterer in fallbackA; returns 0. signatureA names the caller's operation in errors: no
// fallback, or a fallback that is no clusterer.
int32 vcr_fallbackClusterSubSet(const ebs_ObjectRef& fallbackA, const char* signatureA,
                                const evc_Relator& relatorA, float thrA, const ebs_IntArr& subSetA,
                                evc_CueInfoArr& cueInfoArrA);

// The pair filter a clustering step adds to its cache.
enum vcr_PairFilter {
  vcr_ALL_PAIRS,
  vcr_SKIP_BOTH_CLUSTERED,
  vcr_SKIP_UNEQUAL_CLUSTER_ID,
};

class vcr_SimCache;

class vcr_Clusterer : public ebs_ObjectFrame<vcr_Clusterer, evc_Clusterer> {
 public:
  vcr_Clusterer() = default;
  vcr_Clusterer(const vcr_Clusterer& clustererA) : ert_RefCounter(), ebs_ObjectFrame(clustererA) {
    *this = clustererA;
  }
  ~vcr_Clusterer() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Releases the pool's workers; the settings stay.
  void free() override;

  bool supportsThreads() const override { return true; }
  int32 threads() const override { return threadsE; }
  int64 memoryLimit() const override { return memoryLimitE; }
  int64 memoryUsage() const override { return memoryUsedE; }
  float minEfficiency() const override { return minCacheCoverageE; }
  float efficiency() const override { return efficiencyE; }
  void setThreads(int32 threadsA) override { threadsE = threadsA; }
  void setMemoryLimit(int64 bytesA) override { memoryLimitE = bytesA; }
  void setMinEfficiency(float efficiencyA) override { minCacheCoverageE = efficiencyA; }

  using evc_Clusterer::assignClusters;
  using evc_Clusterer::createClusters;
  // Forwarded to the fallback clusterer.
  int32 createClusterSubSet(const evc_Relator& relatorA, float thrA, const ebs_IntArr& subSetA,
                            evc_CueInfoArr& cueInfoArrA) const override;
  // The number of clusters created, or -1 when the cache covers too few templates.
  int32 createClusters(const evc_Relator& relatorA, float thrA,
                       evc_CueInfoArr& cueInfoArrA) const override;
  // The number of entries that came without cluster and have one now, or -1.
  int32 assignClusters(const evc_Relator& relatorA, float thrA,
                       evc_CueInfoArr& cueInfoArrA) const override;
  // The number of clusters that disappeared, or -1.
  int32 mergeClusters(const evc_Relator& relatorA, float thrA,
                      evc_CueInfoArr& cueInfoArrA) const override;

  // The steps on a base: the number of clusters (or 0) and -1 below the minimum coverage.
  int32 createClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const;
  int32 assignClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const;
  int32 mergeClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const;

  // Settings and both references deep; memory used, efficiency and the pool stay.
  virtual vcr_Clusterer& operator=(const vcr_Clusterer& clustererA);

  float minSimThrE = 0.7f;
  float maxSimThrE = 0.98f;
  int32 threadsE = 0;
  int64 memoryLimitE = -1;
  float minCacheCoverageE = 0.0f;
  // A vcr_SimCache whose byte budget and pair filters each call's cache takes.
  ebs_ObjectRef cacheE;
  ebs_ObjectRef fallbackClustererE;
  mutable vcr_ThreadPool threadPoolE;
  mutable int64 memoryUsedE = 0;
  float efficiencyE = 0.0f;

 private:
  // Fills cacheA for baseA and checks the coverage; false below the minimum.
  bool fillCache(const char* signatureA, float thrA, const vcr_CueInfoBase& baseA,
                 vcr_PairFilter filterA, vcr_SimCache& cacheA) const;
};

#endif  // VISION_VCR_VCR_CLUSTERER_H_
