/*
 * Clusters cues in two stages: createCache obtains a similarity cache by running a job, and
 * cluster formation then works from the rows of that cache. The public create, assign and merge
 * calls share runDistributed, which builds the base, settles the threshold, fetches the cache,
 * runs the private step and writes the ids back to the caller's array. The function name handed to
 * createCache decides which pairs the job leaves out, so it must fit the step that follows.
 * Merging needs a second cache, made from one representative per cluster.
 */
#include "vision/vcr/vcr_distributed_clusterer.h"

#include <algorithm>

#include "vision/ert/ert_error.h"
#include "vision/vcr/vcr_base_view.h"
#include "vision/vcr/vcr_cluster_formation.h"
#include "vision/vcr/vcr_clusterer.h"
#include "vision/vcr/vcr_job.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"

namespace {

constexpr int32 clustererIndex = 12;
constexpr int32 cacheIndex = 9;
// Appears as 1.00 in the header of a text record.
constexpr int32 recordVersion = 100;

// These texts open the error messages, and the tests compare them literally.
const char* const createCacheSignature =
    "bool vcr_DistributedClusterer::createCache( float thrA, const vcr_CueInfoBase& "
    "cueInfoBaseA, const ebs_String& cacheFunctionA, vcr_ClustererCache& cacheA ) const";
const char* const mergeSignature =
    "int32 vcr_DistributedClusterer::mergeClusters( float thrA, vcr_CueInfoBase& cueInfoBaseA, "
    "const vcr_ClustererCache& cacheA ) const";

// The rows of a complete, symmetric cache as cluster formation reads them.
class CacheRows {
 public:
  explicit CacheRows(const vcr_ClustererCache& cacheA) : cacheE(cacheA) {}
  // A null row counts as empty. rowIdx and rowSim dereference the row unchecked, so they may be
  // called only with kA below rowSize(iA).
  int32 rowSize(int32 iA) const {
    const vcr_IdxSimArr* row = cacheE.row(iA);
    return row == nullptr ? 0 : row->size();
  }
  int32 rowIdx(int32 iA, int32 kA) const { return (*cacheE.row(iA))[kA].idxE; }
  float rowSim(int32 iA, int32 kA) const { return (*cacheE.row(iA))[kA].simE; }

 private:
  // A reference, not a copy: the cache must outlive this view.
  const vcr_ClustererCache& cacheE;
};

}  // namespace

const ebs_ClassId& vcr_DistributedClusterer::classId() const {
  return vcr_classIdArr[clustererIndex];
}

vcr_DistributedClusterer& vcr_DistributedClusterer::operator=(
    const vcr_DistributedClusterer& clustererA) {
  if (this == &clustererA) return *this;
  evc_Clusterer::operator=(clustererA);
  minSimThrE = clustererA.minSimThrE;
  maxSimThrE = clustererA.maxSimThrE;
  threadsE = clustererA.threadsE;
  // Both clusterers now point at the same processor, which neither of them owns.
  processorPtrE = clustererA.processorPtrE;
  cacheE = clustererA.cacheE;
  fallbackClustererE = clustererA.fallbackClustererE;
  return *this;
}

// The binary branch of read takes the values in exactly this order, so a new field has to go to
// the same place in both methods.
esm_OutStream& vcr_DistributedClusterer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeValue(outA, "min sim thr =        ", minSimThrE);
  vcr_writeValue(outA, "max sim thr =        ", maxSimThrE);
  vcr_writeValue(outA, "threads =            ", threadsE);
  vcr_writeKey(outA, "cache =              ");
  cacheE.write(outA);
  vcr_endLine(outA);
  vcr_writeKey(outA, "fallback clusterer = ");
  fallbackClustererE.write(outA);
  vcr_endLine(outA);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_DistributedClusterer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_DistributedClusterer>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {vcr_valueField("min sim thr", minSimThrE),
                           vcr_valueField("max sim thr", maxSimThrE),
                           vcr_valueField("threads", threadsE),
                           {"cache", [this](esm_InStream& inA) { cacheE.read(inA); }},
                           {"fallback clusterer",
                            [this](esm_InStream& inA) { fallbackClustererE.read(inA); }}});
    } else {
      inA.read(minSimThrE);
      inA.read(maxSimThrE);
      inA.read(threadsE);
      cacheE.read(inA);
      fallbackClustererE.read(inA);
    }
    return inA;
  });
}

// Subsets bypass the cache and go to the fallback clusterer; without one the call throws.
int32 vcr_DistributedClusterer::createClusterSubSet(const evc_Relator& relatorA, float thrA,
                                                    const ebs_IntArr& subSetA,
                                                    evc_CueInfoArr& cueInfoArrA) const {
  static const char* const signature =
      "int32 vcr_DistributedClusterer::createClusterSubSet( .... ) const";
  return vcr_fallbackClusterSubSet(fallbackClustererE, signature, relatorA, thrA, subSetA,
                                   cueInfoArrA);
}

bool vcr_DistributedClusterer::createCache(float thrA, const vcr_CueInfoBase& cueInfoBaseA,
                                           const ebs_String& cacheFunctionA,
                                           vcr_ClustererCache& cacheA) const {
  // An empty reference is the default and leaves cacheA with the settings it came with.
  if (!cacheE.isEmpty()) {
    const ebs_Object& settings = *cacheE.objectPtr;
    if (!settings.isKindOf(vcr_classIdArr[cacheIndex])) {
      throw ert_Error("%s:\ninvalid cache object (%s)", createCacheSignature,
                      settings.classId().name);
    }
    cacheA = settings;
  }
  // The job keeps the addresses of the base and the pool, so it is valid just as long as they are.
  const vcr_DistributedClustererJob job(cueInfoBaseA, cacheFunctionA.cStr(), &threadPoolE, threadsE,
                                        thrA);
  // The result works directly on cacheA, so whatever is run or merged into it is already in the
  // caller's cache.
  vcr_DistributedClustererJobResult result(cacheA);
  if (processorPtrE != nullptr) {
    // Declining is an answer, not an error. It has to return before the checks below, because an
    // untouched result still has job id 0. memoryUsedE keeps its earlier value.
    if (!processorPtrE->process(job, result)) return false;
  } else {
    job.run(0, 1, result);
  }
  // The id is a hash of base, threshold and function name, so a result computed from other input
  // is normally noticed here.
  if (result.jobId() != job.jobId()) {
    throw ert_Error("%s:\njob ids differ (%lli vs. %lli)\n", createCacheSignature,
                    static_cast<long long>(result.jobId()), static_cast<long long>(job.jobId()));
  }
  if (!(result.functionNameE == cacheFunctionA.cStr())) {
    throw ert_Error("%s:\nfunction names differ (%s vs. %s)\n", createCacheSignature,
                    result.functionNameE.cStr(), cacheFunctionA.cStr());
  }
  if (!cacheA.isComplete()) throw ert_Error("%s:\ncache is incomplete", createCacheSignature);
  // Formation looks up neighbours by row, so a pair must stand in both rows. This comes before the
  // memory count: three pairs make six values, or 48 bytes.
  if (!cacheA.symmetricE) cacheA.symmetrize();
  memoryUsedE = cacheA.cachedValuesE * 8;
  return true;
}

int32 vcr_DistributedClusterer::createClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                                               const vcr_ClustererCache& cacheA) const {
  vcr_BaseView base(cueInfoBaseA);
  return vcr_formCreateClusters<vcr_IdxSimTop>(CacheRows(cacheA), base, thrA, maxSimThrE);
}

// The constant 0 just signals success to runDistributed; the number of assigned entries is counted
// when the results are written.
int32 vcr_DistributedClusterer::assignClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                                               const vcr_ClustererCache& cacheA) const {
  vcr_BaseView base(cueInfoBaseA);
  vcr_formAssignClusters<vcr_IdxSimTop>(CacheRows(cacheA), base, thrA);
  return 0;
}

// Clusters are merged by clustering their representatives. With ids 5, 5, 9, 9, 12 the
// representatives are entries 0, 2 and 4; if 0 and 2 are similar enough, cluster 9 takes id 5 and
// 12 stays alone.
int32 vcr_DistributedClusterer::mergeClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA,
                                              const vcr_ClustererCache& cacheA) const {
  // The second createCache overwrites memoryUsedE; the larger of the two values is restored
  // afterwards.
  const int64 before = memoryUsedE;
  vcr_BaseView base(cueInfoBaseA);
  vcr_formClusterDensity(CacheRows(cacheA), base, thrA, maxSimThrE);
  const int32 maxId = cueInfoBaseA.maxId();
  ebs_IntArr reps;
  if (!vcr_formRepresentatives(base, maxId, reps)) {
    throw ert_Error("%s:\nindexing failure", mergeSignature);
  }
  vcr_CueInfoBase second;
  second.relatorPtrE = cueInfoBaseA.relatorPtrE;
  second.size(reps.size());
  for (int32 r = 0; r < reps.size(); ++r) {
    second[r] = cueInfoBaseA[reps[r]];
    // The copies drop the cluster id and scores of the first stage, so that the representatives
    // are clustered afresh.
    second[r].idE = -1;
    second[r].bestIdxE = -1;
    second[r].densityE = 0.0f;
    second[r].poolToClusterSimE = 0.0f;
    second[r].bestSimE = 0.0f;
  }
  vcr_ClustererCache secondCache;
  // Asks for "createClusters" because the merge filter leaves out pairs with unequal cluster ids,
  // and representatives come from different clusters.
  if (!createCache(thrA, second, ebs_String("createClusters"), secondCache)) return -1;
  createClusters(thrA, second, secondCache);
  memoryUsedE = std::max(memoryUsedE, before);
  ebs_IntArr newIds;
  newIds.size(second.size());
  // newIds[r] belongs to the cluster represented by reps[r]; the two arrays must stay parallel.
  for (int32 r = 0; r < second.size(); ++r) newIds[r] = second[r].idE;
  vcr_formMergeIds(base, reps, newIds, maxId);
  return 0;
}

namespace {

// The frame around one cache-based step: outputs and base, threshold, the cache, the step.
template <class Step, class Write>
int32 runDistributed(const vcr_DistributedClusterer& clustererA, const evc_Relator& relatorA,
                     float thrA, evc_CueInfoArr& cueInfoArrA, vcr_IdInclusionMode modeA,
                     const char* functionA, Step stepA, Write writeA) {
  vcr_CueInfoBase base;
  // False means there is nothing to do, for example creating when all entries already have a
  // cluster; that is a result of 0, not a failure.
  if (!vcr_prepareClustering(relatorA, cueInfoArrA, modeA, base)) return 0;
  // A threshold that is not a number is replaced by minSimThrE.
  const float thr = vcr_clusteringThreshold(thrA, clustererA.minSimThrE);
  // Taken before the step, because merging lowers the count.
  const int32 before = base.clusters();
  vcr_ClustererCache cache;
  // Returning here skips writeA, so no result of the step reaches the caller's array.
  if (!clustererA.createCache(thr, base, ebs_String(functionA), cache)) return -1;
  const int32 result = stepA(thr, base, cache);
  if (result < 0) return -1;
  return writeA(base, result, before);
}

}  // namespace

int32 vcr_DistributedClusterer::createClusters(const evc_Relator& relatorA, float thrA,
                                               evc_CueInfoArr& cueInfoArrA) const {
  return runDistributed(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_WITHOUT_ID, "createClusters",
      [this](float thrA, vcr_CueInfoBase& baseA, const vcr_ClustererCache& cacheA) {
        // This thrA is the lambda's own parameter, the threshold already settled by
        // runDistributed, and hides the caller's raw value.
        return createClusters(thrA, baseA, cacheA);
      },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32 createdA, int32) {
        vcr_writeCreatedClusters(baseA, cueInfoArrA);
        return createdA;
      });
}

int32 vcr_DistributedClusterer::assignClusters(const evc_Relator& relatorA, float thrA,
                                               evc_CueInfoArr& cueInfoArrA) const {
  return runDistributed(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_ALL, "assignClusters",
      [this](float thrA, vcr_CueInfoBase& baseA, const vcr_ClustererCache& cacheA) {
        return assignClusters(thrA, baseA, cacheA);
      },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32, int32) {
        return vcr_writeAssignedClusters(baseA, cueInfoArrA);
      });
}

int32 vcr_DistributedClusterer::mergeClusters(const evc_Relator& relatorA, float thrA,
                                              evc_CueInfoArr& cueInfoArrA) const {
  return runDistributed(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_WITH_ID, "mergeClusters",
      [this](float thrA, vcr_CueInfoBase& baseA, const vcr_ClustererCache& cacheA) {
        return mergeClusters(thrA, baseA, cacheA);
      },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32, int32 beforeA) {
        vcr_writeAssignedClusters(baseA, cueInfoArrA);
        // Three clusters that become two give 3 - 2 = 1; the count returned by the writer is not
        // used.
        return beforeA - baseA.clusters();
      });
}
