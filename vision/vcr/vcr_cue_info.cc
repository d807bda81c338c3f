/*
 * Turns the caller's face entries into the compact working array that the clustering steps run on,
 * and supplies the list of index and similarity pairs they rank neighbours with. create counts the
 * caller's cluster ids, replaces cluster, repel and attract ids by small ranks and lays the
 * elements out by repel group; checkConsistency then confirms that layout, which repelRange and
 * isRepelled depend on. relatorPtrE has to be set before create, because that check throws without
 * it. After clustering, idMap and freeIdOffset lead back to the caller's numbering. Cues and
 * relator are held as plain pointers and are left out of the stream records, so whoever fills a
 * base must keep them alive.
 */
#include "vision/vcr/vcr_cue_info.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/ert/ert_error.h"
#include "vision/evc/evc_ext_cue.h"
#include "vision/evc/evc_library.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"
#include "vision/vcv/vcv_sdk_cue.h"
#include "vision/vcv/vcv_sdk_relators.h"

namespace {

// Positions in vcr_classIdArr; they have to follow the order of that table.
constexpr int32 cueInfoIndex = 3;
constexpr int32 cueInfoBaseIndex = 4;
constexpr int32 idxSimArrIndex = 8;
constexpr int32 recordVersion = 100;
// These two index evc_classIdArr, not the table of this library.
constexpr int32 extCueIndex = 0x14;
constexpr int32 extRelatorIndex = 0x15;

const ebs_ClassId& cid(int32 indexA) { return vcr_classIdArr[indexA]; }

// The keys of the id set in ascending order, whether or not its blocks are
// merged.
std::vector<int64> sortedKeys(const ebs_ObjectISet& setA) {
  // Sorts a copy, so the set keeps its own key order and can stay const.
  const ert_TmplArr<int64>& keys = setA.keyArr();
  std::vector<int64> sorted(keys.arrPtrE, keys.arrPtrE + keys.size());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The ids counted at least twice, ascending: an id's position is its rank.
std::vector<int64> sharedIds(const std::map<int64, int32>& countsA) {
  std::vector<int64> ids;
  for (const auto& [id, count] : countsA) {
    // A repel or attract group acts on pairs, so an id carried by a single entry has no effect and
    // gets no rank.
    if (count >= 2) ids.push_back(id);
  }
  return ids;
}

// The rank of idA among idsA, -1 when absent (also for 0).
int32 rankOf(const std::vector<int64>& idsA, int64 idA) {
  // 0 means that the entry has no group. The search below needs idsA ascending, as sharedIds
  // delivers it: among 5 and 7, id 7 has rank 1 and id 9 gives -1.
  if (idA == 0) return -1;
  const auto it = std::lower_bound(idsA.begin(), idsA.end(), idA);
  return it != idsA.end() && *it == idA ? static_cast<int32>(it - idsA.begin()) : -1;
}

}  // namespace

// ---------------------------------------------------------------- vcr_IdxSim

esm_OutStream& vcr_IdxSim::write(esm_OutStream& outA) const {
  // A pair is written without class id or version, unlike the objects below; the enclosing array's
  // record carries those.
  if (ebs_isAsciiStream(outA)) {
    outA.write("( ");
    outA.write(idxE);
    outA.write(", ");
    outA.write(simE);
    outA.write(") ");
  } else {
    outA.write(idxE);
    outA.write(simE);
  }
  return outA;
}

esm_InStream& vcr_IdxSim::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_IdxSim>(*this, [&]() -> esm_InStream& {
    if (ebs_isAsciiStream(inA)) {
      inA.read("(");
      inA.read(idxE);
      inA.read(",");
      inA.read(simE);
      inA.read(")");
    } else {
      inA.read(idxE);
      inA.read(simE);
    }
    return inA;
  });
}

// ---------------------------------------------------------------- vcr_IdxSimArr

ebs_Object& vcr_IdxSimArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_IdxSimArr>(objectA, cid(idxSimArrIndex), true);
}

// Compares the class only: two arrays with different pairs are equal here. The two classes below
// follow the same rule.
bool vcr_IdxSimArr::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(idxSimArrIndex));
}

const ebs_ClassId& vcr_IdxSimArr::classId() const { return cid(idxSimArrIndex); }

vcr_IdxSimArr& vcr_IdxSimArr::operator=(const vcr_IdxSimArr& arrA) {
  if (&arrA == this) return *this;
  // Pairs already held are overwritten, so the old contents need not be kept while resizing.
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) arrPtrE[i] = arrA.arrPtrE[i];
  return *this;
}

esm_OutStream& vcr_IdxSimArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeKey(outA, "size = ");
  outA.write(sizeE);
  if (ebs_isAsciiStream(outA)) outA.write(" ");
  for (int32 i = 0; i < sizeE; ++i) arrPtrE[i].write(outA);
  vcr_endLine(outA);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_IdxSimArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_IdxSimArr>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vcr_IdxSimArr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = ebs_isAsciiStream(inA);
    if (ascii) {
      inA.read("{");
      inA.read("size");
      inA.read("=");
    }
    int32 count = 0;
    inA.read(count);
    // A pair takes at least "(0,0)" in ascii and 8 bytes in binary.
    ebs_checkCount(inA, count, ascii ? 5 : 8, signature);
    // The count comes from the stream, so it is checked before it decides how much is allocated.
    size(count);
    for (int32 i = 0; i < count; ++i) arrPtrE[i].read(inA);
    if (ascii) inA.read("}");
    return inA;
  });
}

// The array is ordered by similarity, not by index, hence the linear search. An absent index gives
// sizeE, which callers must test before using the result as a position.
int32 vcr_IdxSimArr::find(int32 idxA) const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].idxE == idxA) return i;
  }
  return sizeE;
}

// iA must be at least 1 and below sizeE, since the element before it is touched too.
void vcr_IdxSimArr::swapAdjacent(int32 iA) { std::swap(arrPtrE[iA - 1], arrPtrE[iA]); }

void vcr_IdxSimArr::append(const vcr_IdxSim& pairA) {
  // pairA may refer to an element of this very array, and resizing can move the elements; the copy
  // is taken first.
  const vcr_IdxSim pair = pairA;
  const int32 n = sizeE;
  if (allocatedSizeE == n) {
    exactAllocE = false;
    // A full array is first sized to twice its length and then back to what is in use, so 4 pairs
    // go to 8 and then to 5. An empty one starts with 1, as doubling 0 would not grow it.
    size(n > 0 ? 2 * n : 1, true);
  }
  size(n + 1, true);
  arrPtrE[n] = pair;
}

void vcr_IdxSimArr::reserve(int32 sizeA) {
  if (allocatedSizeE >= sizeA) return;
  const int32 n = sizeE;
  size(sizeA, true);
  size(n, true);
}

// The array must not be empty. With the ascending order insertTop keeps, the pair taken is the
// most similar one.
vcr_IdxSim vcr_IdxSimArr::popBack() {
  const vcr_IdxSim last = arrPtrE[sizeE - 1];
  size(sizeE - 1, true);
  return last;
}

// Keeps the maxSizeA most similar pairs in ascending order, the weakest at position 0, where one
// comparison decides whether a new pair gets in. While there is room the pair is appended and
// moved down to its place.
void vcr_IdxSimArr::insertTop(const vcr_IdxSim& pairA, int32 maxSizeA) {
  if (sizeE < maxSizeA) {
    append(pairA);
    for (int32 i = sizeE - 1; i > 0 && arrPtrE[i - 1].simE > arrPtrE[i].simE; --i) swapAdjacent(i);
    return;
  }
  // A tie with the weakest pair does not replace it. The test for an empty array covers maxSizeA
  // 0, where there is no element 0 to compare with.
  if (sizeE == 0 || !(pairA.simE > arrPtrE[0].simE)) return;
  // The weakest pair is dropped and the new one climbs from its slot. With a limit of 3 and
  // similarities 0.5, 0.7, 0.9, a pair at 0.8 gives 0.8, 0.7, 0.9 and after one swap 0.7, 0.8,
  // 0.9.
  arrPtrE[0] = pairA;
  for (int32 i = 1; i < sizeE && arrPtrE[i - 1].simE > arrPtrE[i].simE; ++i) swapAdjacent(i);
}

// Like insertTop, but an index already in the list is replaced instead of listed twice. An empty
// list stays empty, and a pair no better than the weakest is ignored even when there is room.
void vcr_IdxSimArr::updateTop(const vcr_IdxSim& pairA, int32 maxSizeA) {
  if (sizeE == 0 || !(pairA.simE > arrPtrE[0].simE)) return;
  const int32 at = find(pairA.idxE);
  if (at == sizeE) {
    insertTop(pairA, maxSizeA);
    return;
  }
  arrPtrE[at] = pairA;
  // The pair only moves up from its old position, so the ascending order relies on the new
  // similarity being no lower than the one it replaces.
  for (int32 i = at + 1; i < sizeE && arrPtrE[i - 1].simE > arrPtrE[i].simE; ++i) swapAdjacent(i);
}

// ---------------------------------------------------------------- vcr_CueInfo

ebs_Object& vcr_CueInfo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_CueInfo>(objectA, cid(cueInfoIndex), true);
}

bool vcr_CueInfo::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(cueInfoIndex));
}

const ebs_ClassId& vcr_CueInfo::classId() const { return cid(cueInfoIndex); }

vcr_CueInfo& vcr_CueInfo::operator=(const vcr_CueInfo& infoA) {
  idE = infoA.idE;
  densityE = infoA.densityE;
  poolToClusterSimE = infoA.poolToClusterSimE;
  bestSimE = infoA.bestSimE;
  bestIdxE = infoA.bestIdxE;
  repelIdE = infoA.repelIdE;
  attractIdE = infoA.attractIdE;
  sourceIndexE = infoA.sourceIndexE;
  confidenceE = infoA.confidenceE;
  // Copies the pointer, not the cue: both elements refer to the same template, which has to
  // outlive them.
  cuePtrE = infoA.cuePtrE;
  return *this;
}

esm_OutStream& vcr_CueInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "id =                  ", idE);
  ebs_writeLabelled(outA, "density =             ", densityE);
  ebs_writeLabelled(outA, "pool to cluster sim = ", poolToClusterSimE);
  ebs_writeLabelled(outA, "best sim =            ", bestSimE);
  ebs_writeLabelled(outA, "best idx =            ", bestIdxE);
  ebs_writeLabelled(outA, "repel id =            ", repelIdE);
  ebs_writeLabelled(outA, "attract id =          ", attractIdE);
  ebs_writeLabelled(outA, "source index =        ", sourceIndexE);
  ebs_writeLabelled(outA, "confidence =          ", confidenceE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_CueInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_CueInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      ebs_readBraced(
          inA, {vcr_valueField("id", idE), vcr_valueField("density", densityE),
                vcr_valueField("pool to cluster sim", poolToClusterSimE),
                vcr_valueField("best sim", bestSimE), vcr_valueField("best idx", bestIdxE),
                vcr_valueField("repel id", repelIdE), vcr_valueField("attract id", attractIdE),
                vcr_valueField("source index", sourceIndexE),
                vcr_valueField("confidence", confidenceE)});
    } else {
      // The binary form has no keys, so this order must match the one in write. cuePtrE is not
      // part of the record and is left as it was.
      inA.read(idE);
      inA.read(densityE);
      inA.read(poolToClusterSimE);
      inA.read(bestSimE);
      inA.read(bestIdxE);
      inA.read(repelIdE);
      inA.read(attractIdE);
      inA.read(sourceIndexE);
      inA.read(confidenceE);
    }
    return inA;
  });
}

// Attract goes before repel: two elements that share both groups are treated as attracted. The
// added 1 lifts a relator result of 0.25 to 1.25, above any threshold in [0, 1]. A shared repel
// group gives 0 without asking the relator. The -1 tests keep two elements without a group from
// counting as members of the same one.
float vcr_CueInfo::sim(const evc_Relator& relatorA, const vcr_CueInfo& cueInfoA) const {
  if (attractIdE != -1 && attractIdE == cueInfoA.attractIdE) {
    return relatorA.sim(*cuePtrE, *cueInfoA.cuePtrE) + 1.0f;
  }
  if (repelIdE != -1 && repelIdE == cueInfoA.repelIdE) return 0.0f;
  return relatorA.sim(*cuePtrE, *cueInfoA.cuePtrE);
}

// bestIdxE becomes -1 because 0 is a valid index. Ids, cue and confidence stay.
void vcr_CueInfo::resetStats() {
  densityE = 0.0f;
  poolToClusterSimE = 0.0f;
  bestSimE = 0.0f;
  bestIdxE = -1;
}

// Covers the ids and the source position but not the statistics or the confidence, so the value
// does not change while densities and best similarities are being worked out. An id of -1 enters
// as the largest uint32.
uint32 vcr_CueInfo::idHash() const {
  uint32 h = 1234;
  h = vcr_hashStep(h, static_cast<uint32>(idE));
  h = vcr_hashStep(h, static_cast<uint32>(repelIdE));
  h = vcr_hashStep(h, static_cast<uint32>(attractIdE));
  return vcr_hashStep(h, static_cast<uint32>(sourceIndexE));
}

uint32 vcr_CueInfo::tmplHash() const {
  uint32 h = 5678;
  if (cuePtrE == nullptr) return h;
  if (cuePtrE->isKindOf(evc_classIdArr[extCueIndex])) {
    const uint32* data = static_cast<const evc_ExtCue*>(cuePtrE)->dataPtrE;
    if (data == nullptr) {
      throw ert_Error("%s:\nevc_ExtCue::dataPtrE is NULL", "uint32 vcr_CueInfo::tmplHash() const");
    }
    // The first word is taken as a length in bytes and includes itself: 16 gives 4 words, data[0]
    // to data[3]. Bytes beyond the last full word do not enter the hash.
    const uint32 words = data[0] >> 2;
    for (uint32 i = 0; i < words; ++i) h = vcr_hashStep(h, data[i]);
    return h;
  }
  const int32 n = cuePtrE->exportSize();
  // A cue that exports nothing hashes like a missing one, to the start value.
  if (n <= 0) return h;
  std::vector<uint32> words(static_cast<size_t>(n));
  cuePtrE->exportArr(words.data(), n);
  for (uint32 w : words) h = vcr_hashStep(h, w);
  return h;
}

ebs_ObjectRef vcr_CueInfo::cueRef() const {
  ebs_ObjectRef ref;
  if (cuePtrE == nullptr) return ref;
  if (cuePtrE->isKindOf(evc_classIdArr[extCueIndex])) {
    vcv_SdkCue sdkCue;
    // The cast picks the assignment from a general ebs_Object, which converts the external cue
    // into the vcv_SdkCue that the reference then holds.
    sdkCue = *static_cast<const ebs_Object*>(cuePtrE);
    ref = sdkCue;
  } else {
    ref = *cuePtrE;
  }
  return ref;
}

// ---------------------------------------------------------------- vcr_CueInfoBase

ebs_Object& vcr_CueInfoBase::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_CueInfoBase>(objectA, cid(cueInfoBaseIndex), true);
}

bool vcr_CueInfoBase::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(cueInfoBaseIndex));
}

const ebs_ClassId& vcr_CueInfoBase::classId() const { return cid(cueInfoBaseIndex); }

vcr_CueInfoBase& vcr_CueInfoBase::operator=(const vcr_CueInfoBase& baseA) {
  if (&baseA == this) return *this;
  srcIdFrqE = baseA.srcIdFrqE;
  size(baseA.size());
  for (int32 i = 0; i < baseA.size(); ++i) arrPtrE[i] = baseA.arrPtrE[i];
  // The relator is shared with baseA, not copied, and must outlive both bases.
  relatorPtrE = baseA.relatorPtrE;
  return *this;
}

esm_OutStream& vcr_CueInfoBase::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeKey(outA, "src id frq = ");
  srcIdFrqE.write(outA);
  vcr_endLine(outA);
  vcr_writeKey(outA, "size = ");
  outA.write(sizeE);
  vcr_endLine(outA);
  for (int32 i = 0; i < sizeE; ++i) {
    arrPtrE[i].write(outA);
    vcr_endLine(outA);
  }
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_CueInfoBase::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_CueInfoBase>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vcr_CueInfoBase::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = ebs_isAsciiStream(inA);
    int32 count = 0;
    if (ascii) {
      inA.read("{");
      // The id set is optional in ascii, while the binary form must contain it.
      if (ebs_testKey(inA, "src id frq")) {
        inA.read("=");
        srcIdFrqE.read(inA);
      }
      inA.read("size");
      inA.read("=");
      inA.read(count);
    } else {
      srcIdFrqE.read(inA);
      inA.read(count);
    }
    // An element's record takes at least its class id and nine values.
    ebs_checkCount(inA, count, 40, signature);
    size(count);
    for (int32 i = 0; i < count; ++i) {
      // size may hand back elements that were in use before. Resetting each one first means that
      // keys absent from its ascii record take default values instead of leftovers.
      arrPtrE[i] = vcr_CueInfo();
      arrPtrE[i].read(inA);
    }
    if (ascii) inA.read("}");
    return inA;
  });
}

void vcr_CueInfoBase::create(const evc_CueInfoArr& cueInfoArrA, vcr_IdInclusionMode modeA) {
  srcIdFrqE.free();
  const ebs_ClassId& intObjId = ebs_IntObj().classId();
  const int32 n = cueInfoArrA.size();
  // Counts every entry, also those modeA leaves out. freeIdOffset needs them: when only entries
  // without cluster are selected, the ids 1, 2, 3 of the others must still be known, so that a new
  // cluster gets 4.
  for (int32 s = 0; s < n; ++s) {
    const int64 id = cueInfoArrA[s].inClusterIdE;
    if (id == 0) continue;
    auto& count = static_cast<ebs_IntObj&>(srcIdFrqE.object(id, intObjId));
    ++count.valueE;
  }
  // Has to come before the index calls below, whose results are stored as cluster ids and must
  // stay valid for idMap.
  srcIdFrqE.mergeBlocks();

  // The selection below would treat an unknown mode like vcr_INCLUDE_WITHOUT_ID, so it is rejected
  // here.
  if (modeA != vcr_INCLUDE_ALL && modeA != vcr_INCLUDE_WITHOUT_ID && modeA != vcr_INCLUDE_WITH_ID) {
    throw ert_Error("%s:\ninvalid modeA",
                    "void vcr_CueInfoBase::create( const evc_CueInfoArr& cueInfoArrA, "
                    "vcr_IdInclusionMode modeA )");
  }
  std::vector<int32> selected;
  for (int32 s = 0; s < n; ++s) {
    const bool withId = cueInfoArrA[s].inClusterIdE != 0;
    if (modeA == vcr_INCLUDE_ALL || (modeA == vcr_INCLUDE_WITH_ID) == withId) selected.push_back(s);
  }

  // Only selected entries count: a group with a single member left in the base is dropped, and
  // that member gets -1.
  std::map<int64, int32> repelCounts;
  std::map<int64, int32> attractCounts;
  for (int32 s : selected) {
    if (cueInfoArrA[s].inRepelIdE != 0) ++repelCounts[cueInfoArrA[s].inRepelIdE];
    if (cueInfoArrA[s].inAttractIdE != 0) ++attractCounts[cueInfoArrA[s].inAttractIdE];
  }
  const std::vector<int64> repelIds = sharedIds(repelCounts);
  const std::vector<int64> attractIds = sharedIds(attractCounts);

  size(static_cast<int32>(selected.size()));
  const size_t groups = repelIds.size();
  std::vector<int32> start(groups + 1, 0);
  // Each repel group gets a run of its own, and the extra last slot starts after them for entries
  // without a group. Repel ids 7, 0, 5, 7, 5, 9 give the ranks 5 and 7 and the starts 0, 2, 4; 9
  // occurs once and has no rank.
  for (size_t k = 0; k < groups; ++k) start[k + 1] = start[k] + repelCounts[repelIds[k]];

  for (int32 s : selected) {
    const evc_CueInfo& e = cueInfoArrA[s];
    const int32 rank = rankOf(repelIds, e.inRepelIdE);
    const size_t slot = rank >= 0 ? static_cast<size_t>(rank) : groups;
    // Moving the slot's start on keeps source order within a run. In the example above the source
    // entries end up as 2, 4, 0, 3, 1, 5 with the repel ranks 0, 0, 1, 1, -1, -1.
    vcr_CueInfo& info = arrPtrE[start[slot]++];
    info.resetStats();
    info.cuePtrE = e.cuePtrE;
    info.sourceIndexE = s;
    // -1 marks an entry without cluster. Other entries get the position of their id in the set, a
    // small number that idMap translates back.
    info.idE = e.inClusterIdE == 0 ? -1 : srcIdFrqE.index(e.inClusterIdE);
    info.attractIdE = rankOf(attractIds, e.inAttractIdE);
    info.repelIdE = rank;
    info.confidenceE = e.outConfidenceE;
  }
  checkConsistency();
}

// Checks that repel ids ascend in unbroken runs and that elements without one come last: 0, 0, 1,
// -1 passes, while 0, 1, 0 and -1, 0 throw. An empty base still needs its relator.
void vcr_CueInfoBase::checkConsistency() const {
  static constexpr const char* signature = "void vcr_CueInfoBase::checkConsistency() const";
  if (relatorPtrE == nullptr) throw ert_Error("%s:\nrelator not defined\n", signature);
  int32 previous = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].cuePtrE == nullptr) {
      throw ert_Error("%s:\ncue pointer is NULL at index position %i", signature, i);
    }
    const int32 r = arrPtrE[i].repelIdE;
    if (r != previous) {
      if (previous == -1 || (r != -1 && r <= previous)) {
        throw ert_Error("%s:\nincorrect repel id (%i) at position %i", signature, r, i);
      }
    }
    previous = r;
  }
}

// Meant for use before ids are translated: each id must be -1 or have an entry in the map, and
// that entry must not be 0, which in the caller's numbering stands for no cluster.
void vcr_CueInfoBase::testIdMap(const ebs_Int64Arr& idMapA) const {
  static constexpr const char* signature =
      "void vcr_CueInfoBase::testIdMap( const ebs_Int64Arr& idMapA ) const";
  for (int32 i = 0; i < sizeE; ++i) {
    const int32 id = arrPtrE[i].idE;
    if (id < -1 || id >= idMapA.size())
      throw ert_Error("%s:\nid %i is out of range\n", signature, id);
    if (id != -1 && idMapA[id] == 0)
      throw ert_Error("%s:\nid %i is mapped to zero\n", signature, id);
  }
}

int32 vcr_CueInfoBase::maxId() const {
  int32 result = -1;
  for (int32 i = 0; i < sizeE; ++i) result = std::max(result, arrPtrE[i].idE);
  return result;
}

// Widens from indexA in both directions while the repel id stays the same, which finds the whole
// group only because groups are contiguous. For the ids 0, 0, 1, 1, -1, index 3 gives start 2 and
// count 2. Without a repel group the outputs are left untouched.
bool vcr_CueInfoBase::repelRange(int32 indexA, int32& startA, int32& countA) const {
  const int32 r = arrPtrE[indexA].repelIdE;
  if (r == -1) return false;
  int32 first = indexA;
  while (first > 0 && arrPtrE[first - 1].repelIdE == r) --first;
  int32 end = indexA + 1;
  while (end < sizeE && arrPtrE[end].repelIdE == r) ++end;
  startA = first;
  countA = end - first;
  return true;
}

// Tells whether element indexA is barred from cluster idA because a member of its repel group is
// already there. Both loops stop at the end of the run, so the cost depends on the size of the
// group and not of the base.
bool vcr_CueInfoBase::isRepelled(int32 idA, int32 indexA) const {
  const vcr_CueInfo& self = arrPtrE[indexA];
  const int32 r = self.repelIdE;
  if (r == -1) return false;
  // The first placed member of the run in cluster idA decides, unless it
  // shares the attract group.
  const auto decides = [&](const vcr_CueInfo& otherA, bool& answerA) {
    if (!otherA.placed() || otherA.idE != idA) return false;
    if (otherA.attractIdE != -1 && otherA.attractIdE == self.attractIdE) return false;
    answerA = true;
    return true;
  };
  bool answer = false;
  for (int32 i = indexA + 1; i < sizeE && arrPtrE[i].repelIdE == r; ++i) {
    if (decides(arrPtrE[i], answer)) return answer;
  }
  for (int32 i = indexA - 1; i >= 0 && arrPtrE[i].repelIdE == r; --i) {
    if (decides(arrPtrE[i], answer)) return answer;
  }
  return false;
}

// Looks for the first gap between the caller's ids that can take the new clusters 0 to maxIdA as
// one block. With the keys 1, 2, 10 and maxIdA 3, start moves to 2 and then 3; 10 lies above 3 + 3
// + 1 = 7, so the result is 3 and the block is 3 to 6.
int64 vcr_CueInfoBase::freeIdOffset(int64 maxIdA) const {
  int64 start = 1;
  for (int64 key : sortedKeys(srcIdFrqE)) {
    // The extra 1 asks for an unused id between block and key: in the example a key of 7 would not
    // end the search but move start to 8.
    if (key > start + maxIdA + 1) break;
    start = key + 1;
  }
  return start;
}

// Position i receives the i-th smallest caller id, so the map is indexed directly by the idE
// values that create assigned.
void vcr_CueInfoBase::idMap(ebs_Int64Arr& idMapA) const {
  const std::vector<int64> keys = sortedKeys(srcIdFrqE);
  idMapA.size(static_cast<int32>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) idMapA[static_cast<int32>(i)] = keys[i];
}

// create puts grouped elements first, so after it the first element already decides a true result;
// the full scan happens when there is no group.
bool vcr_CueInfoBase::hasRepelIds() const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].repelIdE != -1) return true;
  }
  return false;
}

// Chains the element hashes in array order; an empty base gives the start value.
uint32 vcr_CueInfoBase::hash() const {
  uint32 h = 1234;
  for (int32 i = 0; i < sizeE; ++i) h = vcr_hashStep(h, arrPtrE[i].hash());
  return h;
}

int32 vcr_CueInfoBase::clusters() const {
  const int32 top = maxId();
  int32 count = 0;
  // Ids no larger than the array size are marked in a flag vector, with top + 1 = 0 flags when no
  // element has a cluster. A larger top, say 1000000 among 5 elements, goes to the set below,
  // whose memory follows the number of clusters and not the highest id.
  if (top <= sizeE) {
    std::vector<bool> seen(static_cast<size_t>(top + 1), false);
    for (int32 i = 0; i < sizeE; ++i) {
      const int32 id = arrPtrE[i].idE;
      if (id >= 0 && !seen[static_cast<size_t>(id)]) {
        seen[static_cast<size_t>(id)] = true;
        ++count;
      }
    }
    return count;
  }
  std::set<int32> seen;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].idE >= 0) seen.insert(arrPtrE[i].idE);
  }
  return static_cast<int32>(seen.size());
}

ebs_ObjectRef vcr_CueInfoBase::relatorRef() const {
  ebs_ObjectRef ref;
  if (relatorPtrE == nullptr) return ref;
  if (relatorPtrE->isKindOf(evc_classIdArr[extRelatorIndex])) {
    // As in cueRef, the external form is converted and the reference holds a vcv_SdkCueRelator;
    // other relators are assigned as they are.
    vcv_SdkCueRelator sdkRelator(*static_cast<const ebs_Object*>(relatorPtrE));
    ref = sdkRelator;
  } else {
    ref = *relatorPtrE;
  }
  return ref;
}
