/*
 * Clusters the caller's cue array by similarity: creating clusters among entries without id,
 * attaching such entries to existing clusters, or merging clusters. Each public call copies the
 * entries it needs into a vcr_CueInfoBase, fills a vcr_SimCache with their similarities, runs the
 * threshold steps on both and writes ids and confidences back through sourceIndexE. Inside the
 * base, ids are small indices with -1 for none; in the caller's array 0 means none. A result of -1
 * says the cache covered too few rows, and the caller's array then keeps its input ids.
 */
#include "vision/vcr/vcr_clusterer.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vision/ert/ert_error.h"
#include "vision/evc/evc_library.h"
#include "vision/vcr/vcr_base_view.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"
#include "vision/vcr/vcr_sim_cache.h"
#include "vision/vcr/vcr_threshold_steps.h"

namespace {

// Positions in vcr_classIdArr: entry 6 is vcr_Clusterer, entry 5 vcr_SimCache. They have to follow
// any change in the order of that table.
constexpr int32 clustererIndex = 6;
constexpr int32 simCacheIndex = 5;
constexpr int32 recordVersion = 100;

const char* const createSignature =
    "int32 vcr_Clusterer::createClusters( float thrA, vcr_CueInfoBase& cueInfoBaseA ) const";
const char* const assignSignature =
    "int32 vcr_Clusterer::assignClusters( float thrA, vcr_CueInfoBase& cueInfoBaseA ) const";
const char* const mergeSignature =
    "int32 vcr_Clusterer::mergeClusters( float thrA, vcr_CueInfoBase& cueInfoBaseA ) const";

// The rows of a similarity cache as the clustering steps read them.
class SimCacheRows {
 public:
  // Only a reference is kept, so the cache has to outlive this adapter. The callers below pass a
  // temporary adapter over a local cache, which holds for the length of the step.
  explicit SimCacheRows(const vcr_SimCache& cacheA) : cacheE(cacheA) {}
  int32 cachedRows() const { return cacheE.cachedRowsE; }
  int32 rowSize(int32 iA) const { return cacheE.indexRowsE[iA].size(); }
  int32 rowIdx(int32 iA, int32 kA) const { return cacheE.indexRowsE[iA][kA]; }
  float rowSim(int32 iA, int32 kA) const { return cacheE.simRowsE[iA][kA]; }

 private:
  const vcr_SimCache& cacheE;
};

}  // namespace

// The output fields are set before anything can end the run early, so a caller who gets 0 or -1
// later still finds each entry with its input id, at confidence 1 if it had one and 0 otherwise.
// False means there is nothing to do.
bool vcr_prepareClustering(const evc_Relator& relatorA, evc_CueInfoArr& cueInfoArrA,
                           vcr_IdInclusionMode modeA, vcr_CueInfoBase& baseA) {
  for (int32 i = 0; i < cueInfoArrA.size(); ++i) {
    evc_CueInfo& info = cueInfoArrA[i];
    info.outClusterIdE = info.inClusterIdE;
    info.outConfidenceE = info.inClusterIdE != 0 ? 1.0f : 0.0f;
  }
  baseA.relatorPtrE = &relatorA;
  baseA.create(cueInfoArrA, modeA);
  // With all entries included, the element count says nothing about clusters being present, so
  // this mode is decided by srcIdFrqE instead.
  if (modeA == vcr_INCLUDE_ALL) return baseA.srcIdFrqE.size() != 0;
  return baseA.size() != 0;
}

// A negative threshold, or NaN, fails the comparison and selects the configured minimum; the
// outcome is then held within 0 to 1. With a minimum of 0.4, -1 gives 0.4, 0 stays 0 and 1.7 gives
// 1.
float vcr_clusteringThreshold(float thrA, float minSimThrA) {
  const float thr = thrA >= 0.0f ? thrA : minSimThrA;
  return std::min(std::max(thr, 0.0f), 1.0f);
}

void vcr_writeCreatedClusters(const vcr_CueInfoBase& baseA, evc_CueInfoArr& cueInfoArrA) {
  // New ids are counted up from an offset the base derives from its largest index, so index 2 with
  // offset 8 is written as 10. Elements that joined no cluster get 0.
  const int64 start = baseA.freeIdOffset(baseA.maxId());
  for (int32 i = 0; i < baseA.size(); ++i) {
    const vcr_CueInfo& e = baseA[i];
    evc_CueInfo& out = cueInfoArrA[e.sourceIndexE];
    out.outClusterIdE = e.idE == -1 ? 0 : start + e.idE;
    out.outConfidenceE = e.confidenceE;
  }
}

// Translates base indices back into caller ids, testing the map before the first entry is written.
// Assignment and merging share this; merging ignores the returned count.
int32 vcr_writeAssignedClusters(const vcr_CueInfoBase& baseA, evc_CueInfoArr& cueInfoArrA) {
  ebs_Int64Arr idMap;
  baseA.idMap(idMap);
  baseA.testIdMap(idMap);
  for (int32 i = 0; i < baseA.size(); ++i) {
    const vcr_CueInfo& e = baseA[i];
    evc_CueInfo& out = cueInfoArrA[e.sourceIndexE];
    out.outClusterIdE = e.idE < 0 ? 0 : idMap[e.idE];
    out.outConfidenceE = e.confidenceE;
  }
  int32 newly = 0;
  // Counts over the caller's array rather than the base: an entry is new if it came in with 0 and
  // leaves with an id.
  for (int32 i = 0; i < cueInfoArrA.size(); ++i) {
    if (cueInfoArrA[i].inClusterIdE == 0 && cueInfoArrA[i].outClusterIdE != 0) ++newly;
  }
  return newly;
}

const ebs_ClassId& vcr_Clusterer::classId() const { return vcr_classIdArr[clustererIndex]; }

// Copies the settings and the two referenced objects. The thread pool and memoryUsedE belong to
// the running object and are left as they are.
vcr_Clusterer& vcr_Clusterer::operator=(const vcr_Clusterer& clustererA) {
  if (this == &clustererA) return *this;
  evc_Clusterer::operator=(clustererA);
  minSimThrE = clustererA.minSimThrE;
  maxSimThrE = clustererA.maxSimThrE;
  threadsE = clustererA.threadsE;
  memoryLimitE = clustererA.memoryLimitE;
  minCacheCoverageE = clustererA.minCacheCoverageE;
  cacheE = clustererA.cacheE;
  fallbackClustererE = clustererA.fallbackClustererE;
  return *this;
}

// Releases the thread pool only; settings, cache template and fallback stay in place.
void vcr_Clusterer::free() { threadPoolE.free(); }

esm_OutStream& vcr_Clusterer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeValue(outA, "min sim thr =        ", minSimThrE);
  vcr_writeValue(outA, "max sim thr =        ", maxSimThrE);
  vcr_writeValue(outA, "threads =            ", threadsE);
  vcr_writeValue(outA, "memory limit =       ", memoryLimitE);
  vcr_writeValue(outA, "min cache coverage = ", minCacheCoverageE);
  vcr_writeKey(outA, "cache =              ");
  cacheE.write(outA);
  vcr_endLine(outA);
  vcr_writeKey(outA, "fallback clusterer = ");
  fallbackClustererE.write(outA);
  vcr_endLine(outA);
  ebs_closeBraces(outA);
  return outA;
}

// Text records are matched by key, binary ones by position, so the binary branch has to list the
// fields in the order write() emits them. A new field needs an entry in write() and in both
// branches.
esm_InStream& vcr_Clusterer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_Clusterer>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(inA, {vcr_valueField("min sim thr", minSimThrE),
                           vcr_valueField("max sim thr", maxSimThrE),
                           vcr_valueField("threads", threadsE),
                           vcr_valueField("memory limit", memoryLimitE),
                           vcr_valueField("min cache coverage", minCacheCoverageE),
                           {"cache", [this](esm_InStream& inA) { cacheE.read(inA); }},
                           {"fallback clusterer",
                            [this](esm_InStream& inA) { fallbackClustererE.read(inA); }}});
    } else {
      inA.read(minSimThrE);
      inA.read(maxSimThrE);
      inA.read(threadsE);
      inA.read(memoryLimitE);
      inA.read(minCacheCoverageE);
      cacheE.read(inA);
      fallbackClustererE.read(inA);
    }
    return inA;
  });
}

int32 vcr_Clusterer::createClusterSubSet(const evc_Relator& relatorA, float thrA,
                                         const ebs_IntArr& subSetA,
                                         evc_CueInfoArr& cueInfoArrA) const {
  static const char* const signature = "int32 vcr_Clusterer::createClusterSubSet( .... ) const";
  return vcr_fallbackClusterSubSet(fallbackClustererE, signature, relatorA, thrA, subSetA,
                                   cueInfoArrA);
}

int32 vcr_fallbackClusterSubSet(const ebs_ObjectRef& fallbackA, const char* signatureA,
                                const evc_Relator& relatorA, float thrA, const ebs_IntArr& subSetA,
                                evc_CueInfoArr& cueInfoArrA) {
  if (fallbackA.isEmpty()) {
    throw ert_Error(
        "%s:\nNo fallback clusterer was defined. Function is not available with this clusterer "
        "module.",
        signatureA);
  }
  const ebs_Object& fallback = *fallbackA.objectPtr;
  // Any evc_Clusterer will do as fallback; an object of another kind is reported by its class
  // name.
  const auto* clusterer = dynamic_cast<const evc_Clusterer*>(&fallback);
  if (clusterer == nullptr) {
    throw ert_Error("%s:\nInvalid fallback clusterer (%s)", signatureA, fallback.classId().name);
  }
  clusterer->createClusterSubSet(relatorA, thrA, subSetA, cueInfoArrA);
  return 0;
}

// Sets up cacheA from the optional template and the clusterer's own settings, then fills it for
// baseA. False means the share of cached rows is below minCacheCoverageE, which the callers turn
// into -1.
bool vcr_Clusterer::fillCache(const char* signatureA, float thrA, const vcr_CueInfoBase& baseA,
                              vcr_PairFilter filterA, vcr_SimCache& cacheA) const {
  if (!cacheE.isEmpty()) {
    const ebs_Object& settings = *cacheE.objectPtr;
    // The class is checked before the assignment, which sees the template only as a plain
    // ebs_Object.
    if (!settings.isKindOf(vcr_classIdArr[simCacheIndex])) {
      throw ert_Error("%s:\ninvalid cache object (%s)", signatureA, settings.classId().name);
    }
    cacheA = settings;
  }
  // Replaces whatever limit the template brought along; this has to come after the template is
  // copied and before the cache is filled.
  cacheA.maxCacheBytesE = memoryLimitE;
  // Over the template's filters: assignment needs no pair of two clustered templates, merging
  // only pairs within one cluster.
  if (filterA == vcr_SKIP_BOTH_CLUSTERED) cacheA.filtersE.skipBothClusteredE = true;
  // Filters are only switched on here, so those already set in the template remain in force.
  if (filterA == vcr_SKIP_UNEQUAL_CLUSTER_ID) cacheA.filtersE.skipUnequalClusterIdE = true;
  if (threadsE != 0) {
    cacheA.create(threadPoolE, threadsE, baseA, thrA);
  } else {
    cacheA.create(baseA, thrA);
  }
  memoryUsedE = cacheA.cachedBytesE;
  const float coverage =
      static_cast<float>(cacheA.cachedRowsE) / static_cast<float>(std::max(baseA.size(), 1));
  // With 600 of 1000 rows cached the coverage is 0.6: a minimum of 0.75 fails, one of 0.6 passes.
  // The divisor is at least 1, so an empty base gives 0 instead of a division by zero.
  return !(coverage < minCacheCoverageE);
}

// Expects a threshold already brought into range and elements without id. mergeClusters runs it a
// second time on the representatives.
int32 vcr_Clusterer::createClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const {
  vcr_SimCache cache;
  if (!fillCache(createSignature, thrA, cueInfoBaseA, vcr_ALL_PAIRS, cache)) return -1;
  vcr_BaseView base(cueInfoBaseA);
  return vcr_thresholdCreateClusters(SimCacheRows(cache), base, thrA, maxSimThrE);
}

int32 vcr_Clusterer::assignClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const {
  vcr_SimCache cache;
  if (!fillCache(assignSignature, thrA, cueInfoBaseA, vcr_SKIP_BOTH_CLUSTERED, cache)) return -1;
  vcr_BaseView base(cueInfoBaseA);
  vcr_thresholdAssignClusters(SimCacheRows(cache), base, thrA);
  return 0;
}

// Merges in two passes: densities within each cluster pick its densest element as representative,
// then the representatives are clustered like new elements. Clusters whose representatives end up
// together become one.
int32 vcr_Clusterer::mergeClusters(float thrA, vcr_CueInfoBase& cueInfoBaseA) const {
  int64 bytes = 0;
  ebs_IntArr reps;
  {
    vcr_SimCache cache;
    if (!fillCache(mergeSignature, thrA, cueInfoBaseA, vcr_SKIP_UNEQUAL_CLUSTER_ID, cache)) {
      return -1;
    }
    // Saved because the second fillCache overwrites memoryUsedE; the larger of the two is reported
    // at the end.
    bytes = memoryUsedE;
    vcr_BaseView base(cueInfoBaseA);
    vcr_thresholdClusterDensity(SimCacheRows(cache), base, thrA, maxSimThrE);
  }
  vcr_BaseView base(cueInfoBaseA);
  const int32 maxId = cueInfoBaseA.maxId();
  // Needs at least one element for every index from 0 to maxId; a gap in the numbering ends in the
  // exception.
  if (!vcr_formRepresentatives(base, maxId, reps)) {
    throw ert_Error("%s:\nindexing failure", mergeSignature);
  }
  vcr_CueInfoBase second;
  second.relatorPtrE = cueInfoBaseA.relatorPtrE;
  second.size(reps.size());
  for (int32 r = 0; r < reps.size(); ++r) {
    // The copy carries over the state of the first pass, so id, density and best-neighbour fields
    // are reset. A density left over would add to the one of the second pass, and an old bestIdxE
    // would point into the wrong base.
    second[r] = cueInfoBaseA[reps[r]];
    second[r].idE = -1;
    second[r].densityE = 0.0f;
    second[r].poolToClusterSimE = 0.0f;
    second[r].bestSimE = 0.0f;
    second[r].bestIdxE = -1;
  }
  if (createClusters(thrA, second) == -1) return -1;
  memoryUsedE = std::max(memoryUsedE, bytes);
  ebs_IntArr newIds;
  newIds.size(second.size());
  for (int32 r = 0; r < second.size(); ++r) newIds[r] = second[r].idE;
  // Representatives of clusters 0, 1 and 2 with new ids -1, 0, 0 leave cluster 0 alone and turn 2
  // into 1. As the smallest old index survives, the id map still leads to an existing caller id.
  vcr_formMergeIds(base, reps, newIds, maxId);
  return 0;
}

namespace {

// The evc frame around the step stepA of the clusterer on the base of the entries of modeA.
template <class Step, class Write>
int32 runClustering(const vcr_Clusterer& clustererA, const evc_Relator& relatorA, float thrA,
                    evc_CueInfoArr& cueInfoArrA, vcr_IdInclusionMode modeA, Step stepA,
                    Write writeA) {
  // The base lives for one call. stepA works on it alone, and writeA touches the caller's array
  // only after the step has succeeded.
  vcr_CueInfoBase base;
  if (!vcr_prepareClustering(relatorA, cueInfoArrA, modeA, base)) return 0;
  const float thr = vcr_clusteringThreshold(thrA, clustererA.minSimThrE);
  // Taken before the step, since merging changes the ids that clusters() counts.
  const int32 before = base.clusters();
  const int32 result = stepA(thr, base);
  if (result < 0) return -1;
  return writeA(base, result, before);
}

}  // namespace

int32 vcr_Clusterer::createClusters(const evc_Relator& relatorA, float thrA,
                                    evc_CueInfoArr& cueInfoArrA) const {
  // Only entries without id enter the base, so existing clusters keep their members. The lambda's
  // thrA is the adjusted threshold, not the caller's argument it hides.
  return runClustering(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_WITHOUT_ID,
      [this](float thrA, vcr_CueInfoBase& baseA) { return createClusters(thrA, baseA); },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32 createdA, int32) {
        vcr_writeCreatedClusters(baseA, cueInfoArrA);
        return createdA;
      });
}

int32 vcr_Clusterer::assignClusters(const evc_Relator& relatorA, float thrA,
                                    evc_CueInfoArr& cueInfoArrA) const {
  // All entries take part, as the clustered ones are what the others attach to. The result is the
  // number of entries that gained an id.
  return runClustering(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_ALL,
      [this](float thrA, vcr_CueInfoBase& baseA) { return assignClusters(thrA, baseA); },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32, int32) {
        return vcr_writeAssignedClusters(baseA, cueInfoArrA);
      });
}

int32 vcr_Clusterer::mergeClusters(const evc_Relator& relatorA, float thrA,
                                   evc_CueInfoArr& cueInfoArrA) const {
  // Entries without id stay out and keep 0. The result is the number of clusters that disappeared:
  // 5 before and 3 after give 2.
  return runClustering(
      *this, relatorA, thrA, cueInfoArrA, vcr_INCLUDE_WITH_ID,
      [this](float thrA, vcr_CueInfoBase& baseA) { return mergeClusters(thrA, baseA); },
      [&cueInfoArrA](const vcr_CueInfoBase& baseA, int32, int32 beforeA) {
        vcr_writeAssignedClusters(baseA, cueInfoArrA);
        return beforeA - baseA.clusters();
      });
}
