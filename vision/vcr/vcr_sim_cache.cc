/*
 * Collects the template pairs whose similarity exceeds a threshold, in two forms. The one-call
 * cache compares each pair once, walking upwards from the lower index, and enters it in both rows
 * until a byte budget stops it. The shippable cache is filled as ranges of lower-triangle rows,
 * gathered by mergeFrom and completed by symmetrize, in that order. Those steps communicate
 * through rowsE, cachedOffsetE, cachedRowsE and dataE, where dataE[k] stands for row k +
 * cachedOffsetE.
 */
#include "vision/vcr/vcr_sim_cache.h"

#include <cmath>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/vcr/vcr_library.h"
#include "vision/vcr/vcr_records.h"

namespace {

// Positions in vcr_classIdArr; they agree with the low digits of the factory table's ids, for
// instance 5 with 0x431005.
constexpr int32 simCacheIndex = 5;
constexpr int32 clustererCacheIndex = 9;
constexpr int32 idxSimArrIndex = 8;
constexpr int32 recordVersion = 100;

constexpr const char* rawSignature =
    "void vcr_ClustererCache::createRawCache( const vcr_CueInfoBase& baseA, int32 rowOffsA, "
    "int32 rowsA )";
constexpr const char* partialSignature =
    "void vcr_ClustererCache::createPartialCache( float thrA, const vcr_CueInfoBase& baseA, "
    "int64 partIndexA, int64 partsA )";
constexpr const char* mergeSignature =
    "void vcr_ClustererCache::mergeFrom( vcr_ClustererCache& partialCacheA )";
constexpr const char* symmetrizeSignature = "void vcr_ClustererCache::symmetrize()";

const ebs_ClassId& cid(int32 indexA) { return vcr_classIdArr[indexA]; }

// Null means either an empty reference or an object of another class; checkData tests isEmpty()
// first to tell the two apart.
vcr_IdxSimArr* pairList(const ebs_ObjectRef& refA) {
  return dynamic_cast<vcr_IdxSimArr*>(refA.objectPtr.get());
}

// The order of the three flags is part of the record, since readFilters takes them by position.
// wideA changes only the padding, to line up with the longer keys of vcr_ClustererCache.
void writeFilters(esm_OutStream& outA, const vcr_PairFilters& filtersA, bool wideA) {
  ebs_writeLabelled(outA, wideA ? "skip both clustered =     " : "skip both clustered =   ",
                    filtersA.skipBothClusteredE);
  ebs_writeLabelled(outA, wideA ? "skip equal cluster id =   " : "skip equal cluster id = ",
                    filtersA.skipEqualClusterIdE);
  ebs_writeLabelled(outA, "skip unequal cluster id = ", filtersA.skipUnequalClusterIdE);
}

void readFilters(esm_InStream& inA, vcr_PairFilters& filtersA) {
  inA.read(filtersA.skipBothClusteredE);
  inA.read(filtersA.skipEqualClusterIdE);
  inA.read(filtersA.skipUnequalClusterIdE);
}

// The fields hold references into filtersA, which must therefore outlive the returned vector.
std::vector<ebs_BracedField> filterFields(vcr_PairFilters& filtersA) {
  return {vcr_valueField("skip both clustered", filtersA.skipBothClusteredE),
          vcr_valueField("skip equal cluster id", filtersA.skipEqualClusterIdE),
          vcr_valueField("skip unequal cluster id", filtersA.skipUnequalClusterIdE)};
}

}  // namespace

// ---------------------------------------------------------------- vcr_SimCache

ebs_Object& vcr_SimCache::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_SimCache>(objectA, cid(simCacheIndex), true);
}

// Compares the class only; budget, filters and rows play no part.
bool vcr_SimCache::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(simCacheIndex));
}

const ebs_ClassId& vcr_SimCache::classId() const { return cid(simCacheIndex); }

// The target's rows and counters stay as they are, so a copy-constructed cache starts with
// settings but without rows.
vcr_SimCache& vcr_SimCache::operator=(const vcr_SimCache& cacheA) {
  maxCacheBytesE = cacheA.maxCacheBytesE;
  filtersE = cacheA.filtersE;
  return *this;
}

void vcr_SimCache::free() {
  indexRowsE.free();
  simRowsE.free();
}

// Only the settings are recorded; after a read, create has to run again to obtain rows.
esm_OutStream& vcr_SimCache::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  vcr_writeValue(outA, "max cache bytes =       ", maxCacheBytesE);
  writeFilters(outA, filtersE, false);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vcr_SimCache::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_SimCache>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      std::vector<ebs_BracedField> fields = {vcr_valueField("max cache bytes", maxCacheBytesE)};
      for (ebs_BracedField& field : filterFields(filtersE)) fields.push_back(field);
      ebs_readBraced(inA, fields);
    } else {
      // Without keys the values are told apart by position alone, so these reads must keep the
      // order used in write.
      inA.read(maxCacheBytesE);
      readFilters(inA, filtersE);
    }
    return inA;
  });
}

void vcr_SimCache::clear() {
  cachedBytesE = 0;
  cachedRowsE = 0;
  free();
}

void vcr_SimCache::create(vcr_ThreadPool&, int32, const vcr_CueInfoBase& baseA, float thrA) {
  create(baseA, thrA);
}

// Works in two passes. The first compares row i with the templates after it, sizes the row and
// fills its back part; the second fills the front parts with the partners that come before each
// row. Both parts ascend, so a finished row is sorted by index.
void vcr_SimCache::create(const vcr_CueInfoBase& baseA, float thrA) {
  baseA.checkConsistency();
  clear();
  const int32 n = baseA.size();
  const evc_Relator& relator = *baseA.relatorPtrE;
  indexRowsE.size(n);
  simRowsE.size(n);
  // counts[j] is the number of rows before j that matched j. It is final once the outer loop
  // reaches j, which is why that loop has to run upwards.
  std::vector<int32> counts(static_cast<size_t>(n), 0);
  // The pairs each built row found with later templates.
  std::vector<std::vector<vcr_IdxSim>> noted;
  int64 bytes = 0;
  int32 rows = 0;
  for (int32 i = 0; i < n; ++i) {
    std::vector<vcr_IdxSim> later;
    for (int32 j = i + 1; j < n; ++j) {
      if (!filtersE.passes(baseA[i], baseA[j])) continue;
      const float s = baseA[i].sim(relator, baseA[j]);
      if (s > thrA) {
        later.push_back({j, s});
        ++counts[static_cast<size_t>(j)];
      }
    }
    const int32 earlier = counts[static_cast<size_t>(i)];
    // With three templates that all match, row 1 has one earlier and one later partner: its size
    // is 2, slot 1 takes template 2 now and slot 0 waits for template 0.
    const int32 size = earlier + static_cast<int32>(later.size());
    indexRowsE[i].size(size);
    simRowsE[i].size(size);
    for (size_t k = 0; k < later.size(); ++k) {
      indexRowsE[i][earlier + static_cast<int32>(k)] = later[k].idxE;
      simRowsE[i][earlier + static_cast<int32>(k)] = later[k].simE;
    }
    noted.push_back(std::move(later));
    // An int32 index and a float similarity take 4 bytes each.
    bytes += 8 * static_cast<int64>(size);
    ++rows;
    // Tested after the row is stored, so the row that passes the limit is kept. With rows of two
    // pairs and a limit of 16, row 0 reaches 16 and goes on, row 1 reaches 32 and ends the loop
    // with two rows.
    if (maxCacheBytesE != -1 && bytes > maxCacheBytesE) break;
  }
  // The earlier partners of every built row, copied from the rows before.
  std::vector<int32> fill(static_cast<size_t>(rows), 0);
  for (int32 r = 0; r < rows; ++r) {
    for (const vcr_IdxSim& pair : noted[static_cast<size_t>(r)]) {
      // The noted indices ascend, so the first one beyond the built rows ends the list. Rows from
      // there on were not sized and have no slots to write to.
      if (pair.idxE >= rows) break;
      int32& at = fill[static_cast<size_t>(pair.idxE)];
      indexRowsE[pair.idxE][at] = r;
      simRowsE[pair.idxE][at] = pair.simE;
      ++at;
    }
  }
  // The arrays have n entries even when the budget stopped the fill. An empty row below
  // cachedRowsE means no neighbours; from cachedRowsE on it means not computed.
  cachedRowsE = rows;
  cachedBytesE = bytes;
}

// ---------------------------------------------------------------- vcr_ClustererCache

ebs_Object& vcr_ClustererCache::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcr_ClustererCache>(objectA, cid(clustererCacheIndex), true);
}

bool vcr_ClustererCache::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(clustererCacheIndex));
}

const ebs_ClassId& vcr_ClustererCache::classId() const { return cid(clustererCacheIndex); }

vcr_ClustererCache& vcr_ClustererCache::operator=(const vcr_ClustererCache& cacheA) {
  if (&cacheA == this) return *this;
  filtersE = cacheA.filtersE;
  rowsE = cacheA.rowsE;
  cachedOffsetE = cacheA.cachedOffsetE;
  cachedRowsE = cacheA.cachedRowsE;
  cachedValuesE = cacheA.cachedValuesE;
  mergingE = cacheA.mergingE;
  symmetricE = cacheA.symmetricE;
  dataE = cacheA.dataE;
  return *this;
}

void vcr_ClustererCache::free() {
  clear();
  filtersE = vcr_PairFilters();
}

void vcr_ClustererCache::clear() {
  dataE.free();
  rowsE = 0;
  cachedOffsetE = 0;
  cachedRowsE = 0;
  cachedValuesE = 0;
  mergingE = false;
  symmetricE = false;
}

// A row is missing when its reference is empty; a list with no pairs counts as present. A cache of
// zero rows is complete.
bool vcr_ClustererCache::isComplete() const {
  if (cachedOffsetE != 0 || cachedRowsE != rowsE || dataE.size() != rowsE) return false;
  for (int32 k = 0; k < rowsE; ++k) {
    if (dataE[k].isEmpty()) return false;
  }
  return true;
}

esm_OutStream& vcr_ClustererCache::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  writeFilters(outA, filtersE, true);
  ebs_writeLabelled(outA, "rows =                    ", rowsE);
  ebs_writeLabelled(outA, "cached offset =           ", cachedOffsetE);
  ebs_writeLabelled(outA, "cached rows =             ", cachedRowsE);
  vcr_writeValue(outA, "cached values =           ", cachedValuesE);
  ebs_writeLabelled(outA, "merging =                 ", mergingE);
  ebs_writeLabelled(outA, "symmetric =               ", symmetricE);
  vcr_writeKey(outA, "data =                    ");
  dataE.write(outA);
  vcr_endLine(outA);
  ebs_closeBraces(outA);
  return outA;
}

// The counters and the rows are taken as read; mergeFrom, symmetrize and checkRows compare them
// with each other before using the pairs.
esm_InStream& vcr_ClustererCache::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcr_ClustererCache>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    if (ebs_isAsciiStream(inA)) {
      std::vector<ebs_BracedField> fields = filterFields(filtersE);
      fields.push_back(vcr_valueField("rows", rowsE));
      fields.push_back(vcr_valueField("cached offset", cachedOffsetE));
      fields.push_back(vcr_valueField("cached rows", cachedRowsE));
      fields.push_back(vcr_valueField("cached values", cachedValuesE));
      fields.push_back(vcr_valueField("merging", mergingE));
      fields.push_back(vcr_valueField("symmetric", symmetricE));
      fields.push_back({"data", [this](esm_InStream& streamA) { dataE.read(streamA); }});
      ebs_readBraced(inA, fields);
    } else {
      readFilters(inA, filtersE);
      inA.read(rowsE);
      inA.read(cachedOffsetE);
      inA.read(cachedRowsE);
      inA.read(cachedValuesE);
      inA.read(mergingE);
      inA.read(symmetricE);
      dataE.read(inA);
    }
    return inA;
  });
}

const vcr_IdxSimArr* vcr_ClustererCache::row(int32 kA) const {
  // Turns the absolute row into a position: with offset 5, row 6 is dataE[1], while row 4 gives -1
  // and so null.
  const int32 at = kA - cachedOffsetE;
  if (at < 0 || at >= dataE.size()) return nullptr;
  return pairList(dataE[at]);
}

// Takes a position in dataE, not an absolute row. symmetrize may use row numbers here because a
// complete cache has offset 0, and may dereference the result because checkData has run.
vcr_IdxSimArr* vcr_ClustererCache::rowAt(int32 positionA) { return pairList(dataE[positionA]); }

// In merging state dataE spans all rows from 0 and gaps are allowed; otherwise it starts at
// cachedOffsetE and a gap is an error.
void vcr_ClustererCache::checkData(const char* signatureA) const {
  // A received offset may be any int32: the rows are counted in 64 bits.
  const int64 offset = mergingE ? 0 : cachedOffsetE;
  for (int32 k = 0; k < dataE.size(); ++k) {
    const long long row = k + offset;
    if (dataE[k].isEmpty()) {
      if (mergingE) continue;
      throw ert_Error("%s:\nrow %lli is missing\n", signatureA, row);
    }
    const vcr_IdxSimArr* pairs = pairList(dataE[k]);
    if (pairs == nullptr) {
      throw ert_Error("%s:\nrow %lli is not a pair list (%s)\n", signatureA, row,
                      dataE[k].objectPtr->classId().name);
    }
    for (int32 p = 0; p < pairs->size(); ++p) {
      const int32 idx = (*pairs)[p].idxE;
      // Indices above the row are accepted, as a symmetric cache contains them. A pair naming its
      // own row is refused because symmetrize would mirror it into the same list as a duplicate.
      if (idx < 0 || idx >= rowsE || idx == row) {
        throw ert_Error("%s:\nindex %i in row %lli out of range [0, %i] or its own row\n",
                        signatureA, idx, row, rowsE - 1);
      }
    }
  }
}

void vcr_ClustererCache::checkRows(int32 baseRowsA) const {
  static constexpr const char* signature =
      "void vcr_ClustererCache::checkRows( int32 baseRowsA ) const";
  if (rowsE != baseRowsA) {
    throw ert_Error("%s:\nrows (%i) differ from the base's elements (%i)\n", signature, rowsE,
                    baseRowsA);
  }
  // Comes before isComplete(), which would report the same mismatch without the two sizes.
  if (dataE.size() != rowsE) {
    throw ert_Error("%s:\ndata holds %i rows instead of %i\n", signature, dataE.size(), rowsE);
  }
  if (!isComplete()) throw ert_Error("%s:\ncache is incomplete\n", signature);
  checkData(signature);
}

void vcr_ClustererCache::createRawCache(float thrA, const vcr_CueInfoBase& baseA, int32 rowOffsA,
                                        int32 rowsA) {
  // Summed in 64 bits so that a large offset plus count cannot wrap and slip under the size test.
  const int64 end = static_cast<int64>(rowOffsA) + rowsA;
  if (rowOffsA < 0 || rowsA < 0 || end > baseA.size()) {
    throw ert_Error("%s:\nrow range outside source data range\n", rawSignature);
  }
  // The range must lie inside the rows this cache already holds, by its counter and by the real
  // length of dataE, because r - cachedOffsetE indexes dataE below.
  if (static_cast<int64>(rowOffsA) - cachedOffsetE < 0 || end - cachedOffsetE > cachedRowsE ||
      end - cachedOffsetE > dataE.size()) {
    throw ert_Error("%s:\nrow range outside target data range\n", rawSignature);
  }
  // Refilling a row with lower neighbours only would drop its mirrored pairs and break the
  // symmetry.
  if (symmetricE) throw ert_Error("%s:\nsymmetricE == true\n", rawSignature);
  if (rowsA == 0) return;
  baseA.checkConsistency();
  const evc_Relator& relator = *baseA.relatorPtrE;
  vcr_IdxSimArr scratch;
  const float share = static_cast<float>(baseA.size()) * 0.001f;
  // Starting capacity of a thousandth of the templates, rounded to nearest: 2600 templates reserve
  // 3 pairs.
  scratch.reserve(static_cast<int32>(std::floor(static_cast<double>(share) + 0.5)));
  // Rows do not depend on each other, so going from the longest to the shortest gives the same
  // lists as going up. r must stay signed: with rowOffsA 0 the loop ends at -1.
  for (int32 r = rowOffsA + rowsA - 1; r >= rowOffsA; --r) {
    scratch.size(0);
    // Stopping below r puts each pair in the row of its higher index only, so separate row ranges
    // never compare the same pair twice.
    for (int32 j = 0; j < r; ++j) {
      if (!filtersE.passes(baseA[r], baseA[j])) continue;
      const float s = baseA[r].sim(relator, baseA[j]);
      if (s > thrA) scratch.append({j, s});
    }
    ebs_ObjectRef& target = dataE[r - cachedOffsetE];
    target.objectPtr.create(cid(idxSimArrIndex));
    *pairList(target) = scratch;
  }
}

void vcr_ClustererCache::createPartialCache(vcr_ThreadPool*, int32, float thrA,
                                            const vcr_CueInfoBase& baseA, int64 partIndexA,
                                            int64 partsA) {
  createPartialCache(thrA, baseA, partIndexA, partsA);
}

// Row r costs r comparisons, so the rows below x cost about x * x / 2, and cutting at rows *
// sqrt(part / parts) shares the work evenly. Ten rows in four parts are cut at 0, 5, 7, 8 and 10:
// the first part takes five short rows, the third a single long one.
void vcr_ClustererCache::createPartialCache(float thrA, const vcr_CueInfoBase& baseA,
                                            int64 partIndexA, int64 partsA) {
  rowsE = baseA.size();
  dataE.free();
  // Together with the test for a negative index this also forces partsA to be at least 1, so the
  // divisions below never meet zero.
  if (partIndexA >= partsA) {
    throw ert_Error("%s:\npartIndexA (%lli) >= partsA (%lli)\n", partialSignature,
                    static_cast<long long>(partIndexA), static_cast<long long>(partsA));
  }
  // A negative index or count would take the square root of a negative
  // share.
  if (partIndexA < 0) {
    throw ert_Error("%s:\npartIndexA (%lli) < 0\n", partialSignature,
                    static_cast<long long>(partIndexA));
  }
  const double rows = static_cast<double>(rowsE);
  const double parts = static_cast<double>(partsA);
  cachedOffsetE =
      static_cast<int32>(std::floor(rows * std::sqrt(static_cast<double>(partIndexA) / parts)));
  // The same formula as the start of the next part, so neighbouring parts meet without gap or
  // overlap, and the last part ends exactly at rowsE. With many parts a range may be empty;
  // createRawCache then returns without work.
  const int32 end =
      static_cast<int32>(std::floor(rows * std::sqrt(static_cast<double>(partIndexA + 1) / parts)));
  cachedRowsE = end - cachedOffsetE;
  // The flag, the offset, the row count and the size of dataE must be set before createRawCache,
  // which tests its range against them and refuses a symmetric cache.
  symmetricE = false;
  dataE.size(cachedRowsE);
  for (int32 k = 0; k < cachedRowsE; ++k) {
    dataE[k] = ebs_ObjectRef();
    dataE[k].objectPtr.create(cid(idxSimArrIndex));
  }
  createRawCache(thrA, baseA, cachedOffsetE, cachedRowsE);
}

// The first merge brings this cache into merging state: dataE gets a slot for every row,
// cachedOffsetE becomes 0 and cachedRowsE counts the filled slots. Parts may then arrive in any
// order, and isComplete() turns true once the last gap is filled. A source with zero rows is
// ignored.
void vcr_ClustererCache::mergeFrom(vcr_ClustererCache& partialCacheA) {
  vcr_ClustererCache& p = partialCacheA;
  if (p.rowsE == 0) return;
  // The closing p.clear() would otherwise empty the target itself.
  if (&p == this) throw ert_Error("%s:\npartialCacheA is this cache\n", mergeSignature);
  // A part from outside is checked before anything of it is used.
  if (p.rowsE < 0) throw ert_Error("%s:\nRows size mismatch\n", mergeSignature);
  // A source in merging state is walked by absolute row below, so its dataE must have exactly one
  // slot per row.
  if (p.mergingE && p.dataE.size() != p.rowsE) {
    throw ert_Error("%s:\ndata size mismatch\n", mergeSignature);
  }
  p.checkData(mergeSignature);
  if (p.symmetricE) {
    if (!p.isComplete()) {
      throw ert_Error("%s:\npartialCacheA is symmetric but not complete", mergeSignature);
    }
    // symmetrize returns at once on a symmetric cache and would not count the values later, so the
    // source's count is taken over.
    cachedValuesE = p.cachedValuesE;
  }
  if (!mergingE) {
    // A target without rows takes its row count from the source; one that holds rows keeps its
    // own, and the source must match it.
    if (cachedRowsE < 1) {
      cachedOffsetE = 0;
      rowsE = p.rowsE;
      dataE.free();
      dataE.size(rowsE);
      for (int32 k = 0; k < rowsE; ++k) dataE[k] = ebs_ObjectRef();
    } else if (dataE.size() != cachedRowsE) {
      throw ert_Error("%s:\ndata size mismatch\n", mergeSignature);
    } else {
      if (static_cast<int64>(cachedOffsetE) + cachedRowsE > rowsE || cachedOffsetE < 0) {
        throw ert_Error("%s:\ndata size mismatch\n", mergeSignature);
      }
      // Keeps the rows aside while dataE grows from the held range to all rows. Held rows at
      // offset 5 move from positions 0 and 1 to 5 and 6.
      ebs_ObjectArr held;
      held.size(cachedRowsE);
      for (int32 k = 0; k < cachedRowsE; ++k) held[k].objectPtr = dataE[k].objectPtr;
      dataE.free();
      dataE.size(rowsE);
      for (int32 k = 0; k < rowsE; ++k) dataE[k] = ebs_ObjectRef();
      for (int32 k = 0; k < cachedRowsE; ++k)
        dataE[k + cachedOffsetE].objectPtr = held[k].objectPtr;
      cachedOffsetE = 0;
    }
    mergingE = true;
    symmetricE = p.symmetricE;
  }
  if (rowsE != p.rowsE) {
    throw ert_Error("%s:\nRows size mismatch (rowsE = %i, partialCacheA.rows() = %i)\n",
                    mergeSignature, rowsE, p.rowsE);
  }
  if (p.mergingE) {
    for (int32 k = 0; k < p.dataE.size(); ++k) {
      if (p.dataE[k].isEmpty()) continue;
      // Only a slot that was empty raises the count. A row delivered twice replaces the earlier
      // one and is counted once, so cachedRowsE equals rowsE only when no gap is left.
      if (dataE[k].isEmpty()) ++cachedRowsE;
      dataE[k].objectPtr = p.dataE[k].objectPtr;
    }
  } else {
    for (int32 k = 0; k < p.dataE.size(); ++k) {
      // A plain part stores its rows relative to its own offset: entry 1 of a part at offset 5
      // goes to row 6.
      const int64 target = static_cast<int64>(k) + p.cachedOffsetE;
      if (target < 0 || target >= rowsE) {
        throw ert_Error("%s:\nRow index (%lli) out of range [0, %i]\n", mergeSignature,
                        static_cast<long long>(target), rowsE - 1);
      }
      ebs_ObjectRef& row = dataE[static_cast<int32>(target)];
      if (row.isEmpty()) ++cachedRowsE;
      row.objectPtr = p.dataE[k].objectPtr;
    }
  }
  p.clear();
}

// Counts the mirrors each row will receive, enlarges the rows, then writes the mirrors behind the
// original pairs. For the lists {}, {0} and {0, 1} the counts are 2, 1 and 0, so all three rows
// end with two pairs.
void vcr_ClustererCache::symmetrize() {
  // A second pass would add every mirror again.
  if (symmetricE) return;
  if (!isComplete()) throw ert_Error("%s:\ncache is incomplete", symmetrizeSignature);
  // The loops below dereference each row and use the pair indices as subscripts without further
  // tests.
  checkData(symmetrizeSignature);
  std::vector<int32> counts(static_cast<size_t>(rowsE), 0);
  for (int32 r = 0; r < rowsE; ++r) {
    const vcr_IdxSimArr& pairs = *rowAt(r);
    for (int32 p = 0; p < pairs.size(); ++p) ++counts[static_cast<size_t>(pairs[p].idxE)];
  }
  cachedValuesE = 0;
  std::vector<int32> old(static_cast<size_t>(rowsE), 0);
  std::vector<int32> next(static_cast<size_t>(rowsE), 0);
  for (int32 r = 0; r < rowsE; ++r) {
    vcr_IdxSimArr& pairs = *rowAt(r);
    // old keeps where the original pairs end; next is the free slot for the row's next mirror and
    // moves on as mirrors arrive.
    old[static_cast<size_t>(r)] = next[static_cast<size_t>(r)] = pairs.size();
    // The original pairs must survive the resize, since the last loop still reads them. All rows
    // are enlarged before that loop because a mirror may go to a row other than the current one.
    pairs.size(pairs.size() + counts[static_cast<size_t>(r)], true);
    // Counts both directions: three pairs give six values.
    cachedValuesE += pairs.size();
  }
  for (int32 r = 0; r < rowsE; ++r) {
    const vcr_IdxSimArr& pairs = *rowAt(r);
    // Stops at the old size: the entries behind it are mirrors, and reflecting them again would
    // write past the slots counted for the other rows.
    for (int32 p = 0; p < old[static_cast<size_t>(r)]; ++p) {
      const vcr_IdxSim pair = pairs[p];
      vcr_IdxSimArr& mirror = *rowAt(pair.idxE);
      // r ascends, so mirrors arrive in index order. Rows built by createRawCache hold lower
      // indices first and thus end up sorted throughout.
      mirror[next[static_cast<size_t>(pair.idxE)]++] = {r, pair.simE};
    }
  }
  symmetricE = true;
}
