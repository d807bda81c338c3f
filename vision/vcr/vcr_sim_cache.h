#ifndef VISION_VCR_VCR_SIM_CACHE_H_
#define VISION_VCR_VCR_SIM_CACHE_H_

// Sparse similarity caches of the clusterers: per template only the
// neighbours whose similarity lies above the clustering threshold. The
// relator is the expensive step, so every pair is compared once.
//
// vcr_SimCache serves one clustering call: complete neighbour rows for as
// many leading templates as a byte budget allows. vcr_ClustererCache can be
// computed in parts of equal work (row ranges cut by square roots of the
// pair triangle), shipped as a record, merged into one cache and then made
// symmetric. Rows of a partial cache hold the pairs (j, sim) with j below
// the row only.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/vcr/vcr_cue_info.h"
#include "vision/vcr/vcr_thread.h"

// The hook both caches offer to a caller that follows their progress.
class vcr_Callback {
 public:
  virtual ~vcr_Callback() = default;
  virtual void progress() = 0;
};

// The three pair filters over the ids of two cue infos.
struct vcr_PairFilters {
  bool skipBothClusteredE = false;
  bool skipEqualClusterIdE = false;
  bool skipUnequalClusterIdE = false;

  bool passes(const vcr_CueInfo& aA, const vcr_CueInfo& bA) const {
    if (skipEqualClusterIdE && aA.idE == bA.idE) return false;
    if (skipUnequalClusterIdE && aA.idE != bA.idE) return false;
    if (skipBothClusteredE && aA.idE != -1 && bA.idE != -1) return false;
    return true;
  }
};

class vcr_SimCache : public ebs_Object, public vcr_Callback {
 public:
  vcr_SimCache() = default;
  vcr_SimCache(const vcr_SimCache& cacheA) : ert_RefCounter(), ebs_Object(cacheA), vcr_Callback() {
    *this = cacheA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties both row arrays; the next fill resets the counters.
  void free() override;
  void progress() override {}
  // The settings only: byte budget and filters.
  virtual vcr_SimCache& operator=(const vcr_SimCache& cacheA);

  // Fills complete rows 0 .. cachedRowsE - 1 with the neighbours above
  // thrA, by the base's relator, until the byte budget is passed.
  void create(const vcr_CueInfoBase& baseA, float thrA);
  // The same on the calling thread; pool and thread count are ignored.
  void create(vcr_ThreadPool& poolA, int32 threadsA, const vcr_CueInfoBase& baseA, float thrA);
  void clear();

  // 8 bytes per stored pair; -1 for no limit.
  int64 maxCacheBytesE = -1;
  vcr_PairFilters filtersE;
  int64 cachedBytesE = 0;
  int32 cachedRowsE = 0;
  ert_TmplArr<ebs_IntArr> indexRowsE;
  ert_TmplArr<ebs_FloatArr> simRowsE;
};

class vcr_ClustererCache : public ebs_Object, public vcr_Callback {
 public:
  vcr_ClustererCache() = default;
  vcr_ClustererCache(const vcr_ClustererCache& cacheA)
      : ert_RefCounter(), ebs_Object(cacheA), vcr_Callback() {
    *this = cacheA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties data and resets every field, the filters too.
  void free() override;
  void progress() override {}
  // Every field, the rows copied deeply.
  virtual vcr_ClustererCache& operator=(const vcr_ClustererCache& cacheA);
  // Empties data and the counters; the filters stay.
  virtual void clear();
  // Offset 0, every one of rows rows present.
  virtual bool isComplete() const;

  // Fills rows rowOffsA .. rowOffsA + rowsA - 1 (already held) with the
  // pairs above thrA.
  void createRawCache(float thrA, const vcr_CueInfoBase& baseA, int32 rowOffsA, int32 rowsA);
  // Makes this cache part partIndexA of partsA of the cache of baseA.
  void createPartialCache(float thrA, const vcr_CueInfoBase& baseA, int64 partIndexA, int64 partsA);
  // The same on the calling thread; pool and thread count are ignored.
  void createPartialCache(vcr_ThreadPool* poolA, int32 threadsA, float thrA,
                          const vcr_CueInfoBase& baseA, int64 partIndexA, int64 partsA);
  // Moves the rows of a partial or merged cache into this one and clears
  // it. The rows are checked first, so that a damaged cache from outside
  // cannot make later steps index out of range.
  void mergeFrom(vcr_ClustererCache& partialCacheA);
  // Adds the mirror of every pair; the cache must be complete.
  void symmetrize();
  // Throws unless the cache covers baseRowsA templates completely, with
  // every pair's index in range and none pointing at its own row.
  void checkRows(int32 baseRowsA) const;
  int32 rows() const { return rowsE; }

  // Row k (absolute) or null when it is missing.
  const vcr_IdxSimArr* row(int32 kA) const;

  vcr_PairFilters filtersE;
  int32 rowsE = 0;
  int32 cachedOffsetE = 0;
  int32 cachedRowsE = 0;
  int64 cachedValuesE = 0;
  bool mergingE = false;
  bool symmetricE = false;
  ebs_ObjectArr dataE;

 private:
  // Throws unless every present row of data is a pair list whose indices
  // lie in [0, rowsE) and differ from its own row.
  void checkData(const char* signatureA) const;
  vcr_IdxSimArr* rowAt(int32 positionA);
};

#endif  // VISION_VCR_VCR_SIM_CACHE_H_
