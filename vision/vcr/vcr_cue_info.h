#ifndef VISION_VCR_VCR_CUE_INFO_H_
#define VISION_VCR_VCR_CUE_INFO_H_

// The working records of the vcr clusterers: one vcr_CueInfo per template
// taking part in a run (its cluster id, density, best neighbour, repel and
// attract groups and its position in the caller's array), the ordered base
// of them that keeps the relator and the caller's cluster ids, and the
// (index, similarity) pairs and lists that the similarity caches store.
//
// Ids inside a base are ranks: the id of an element is the position of the
// caller's cluster id among the sorted caller ids, so idMap() turns it back.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/evc/evc_clusterer.h"
#include "vision/evc/evc_cue.h"

// One step of every hash of this library: hA * 1664525 + vA + 1013904223,
// modulo 2^32.
inline uint32 vcr_hashStep(uint32 hA, uint32 vA) { return hA * 1664525u + vA + 1013904223u; }

struct vcr_IdxSim {
  int32 idxE = 0;
  float simE = 0.0f;

  // Text "( idx, sim) "; binary int32 idx, float sim.
  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);
};

class vcr_IdxSimArr : public ebs_Object, public ert_TmplArr<vcr_IdxSim> {
 public:
  vcr_IdxSimArr() = default;
  vcr_IdxSimArr(const vcr_IdxSimArr& arrA)
      : ert_RefCounter(), ebs_Object(arrA), ert_TmplArr<vcr_IdxSim>() {
    *this = arrA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<vcr_IdxSim>::free(); }
  // Resizes without keeping and copies every pair.
  virtual vcr_IdxSimArr& operator=(const vcr_IdxSimArr& arrA);

  using ert_TmplArr<vcr_IdxSim>::size;
  // Position of the first pair with idx idxA, or the size.
  int32 find(int32 idxA) const;
  // Exchanges the pairs at iA - 1 and iA.
  void swapAdjacent(int32 iA);
  // Appends, doubling a full allocation (to at least 1).
  void append(const vcr_IdxSim& pairA);
  // Grows the allocation to sizeA pairs when smaller, keeping the pairs.
  void reserve(int32 sizeA);
  // Removes and returns the last pair; the array must not be empty.
  vcr_IdxSim popBack();
  // Keep at most maxSizeA pairs in ascending order of sim, the smallest at
  // position 0: a pair enters a full list only above the smallest, and an
  // equal sim stays behind the pairs that have it already.
  void insertTop(const vcr_IdxSim& pairA, int32 maxSizeA);
  // As insertTop, but a pair whose idx is listed overwrites that entry.
  void updateTop(const vcr_IdxSim& pairA, int32 maxSizeA);
};

class vcr_CueInfo : public ebs_Object {
 public:
  vcr_CueInfo() = default;
  vcr_CueInfo(const vcr_CueInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) { *this = infoA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Every field, the cue pointer included.
  virtual vcr_CueInfo& operator=(const vcr_CueInfo& infoA);

  // The similarity every clusterer uses: relator similarity + 1.0 within a
  // shared attract group, else 0.0 within a shared repel group (the relator
  // is not called), else the relator similarity; this cue first.
  float sim(const evc_Relator& relatorA, const vcr_CueInfo& cueInfoA) const;
  // Clears density, pool similarity, best sim and best idx.
  void resetStats();
  uint32 idHash() const;
  // Folds the template's words; throws for an external cue without data.
  uint32 tmplHash() const;
  uint32 hash() const { return vcr_hashStep(idHash(), tmplHash()); }
  // A self-contained copy of the cue (an SDK cue for an external one), or
  // an empty reference.
  ebs_ObjectRef cueRef() const;
  // A pool similarity below -0.5 marks a placed template.
  bool placed() const { return poolToClusterSimE < -0.5f; }

  int32 idE = -1;
  float densityE = 0.0f;
  float poolToClusterSimE = 0.0f;
  float bestSimE = 0.0f;
  int32 bestIdxE = -1;
  int32 repelIdE = -1;
  int32 attractIdE = -1;
  int32 sourceIndexE = -1;
  float confidenceE = 0.0f;
  const evc_Cue* cuePtrE = nullptr;
};

enum vcr_IdInclusionMode {
  vcr_INCLUDE_ALL = 0,
  vcr_INCLUDE_WITHOUT_ID = 1,
  vcr_INCLUDE_WITH_ID = 2,
};

class vcr_CueInfoBase : public ebs_Object, public ert_TmplArr<vcr_CueInfo> {
 public:
  vcr_CueInfoBase() = default;
  vcr_CueInfoBase(const vcr_CueInfoBase& baseA)
      : ert_RefCounter(), ebs_Object(baseA), ert_TmplArr<vcr_CueInfo>() {
    *this = baseA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the array; the caller ids and the relator stay.
  void free() override { ert_TmplArr<vcr_CueInfo>::free(); }
  // The caller ids, every element and the relator pointer (shared).
  virtual vcr_CueInfoBase& operator=(const vcr_CueInfoBase& baseA);

  using ert_TmplArr<vcr_CueInfo>::size;
  // Rebuilds the base from the caller's array: the selected cues grouped by
  // repel group (ascending caller repel ids, then the cues without one),
  // each group in the caller's order; groups of a single cue dissolve.
  void create(const evc_CueInfoArr& cueInfoArrA, vcr_IdInclusionMode modeA);
  // A relator, a cue on every element, repel groups contiguous and rising,
  // the elements without repel group last.
  void checkConsistency() const;
  // Every id is -1 or a position of idMapA whose entry is not 0.
  void testIdMap(const ebs_Int64Arr& idMapA) const;
  int32 maxId() const;
  // The run of elements sharing element indexA's repel id.
  bool repelRange(int32 indexA, int32& startA, int32& countA) const;
  // Whether element indexA may not join cluster idA: a placed member of its
  // repel group is in that cluster and shares no attract group with it.
  bool isRepelled(int32 idA, int32 indexA) const;
  // The first caller id of a block of maxIdA + 1 new ids that collides with
  // no caller id.
  int64 freeIdOffset(int64 maxIdA) const;
  // idMapA[id] is the caller's cluster id of id.
  void idMap(ebs_Int64Arr& idMapA) const;
  bool hasRepelIds() const;
  uint32 hash() const;
  // The number of distinct ids of 0 or more.
  int32 clusters() const;
  // A self-contained copy of the relator (an SDK cue relator for an
  // external one), or an empty reference.
  ebs_ObjectRef relatorRef() const;

  // key: the caller's cluster id; value: an ebs_IntObj with its count.
  ebs_ObjectISet srcIdFrqE;
  const evc_Relator* relatorPtrE = nullptr;
};

#endif  // VISION_VCR_VCR_CUE_INFO_H_
