#include "vision/vde/vde_det_info.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vision/ebs/ebs_sort.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vde/vde_library.h"

namespace {

constexpr int32 detInfoIndex = 2;
constexpr int32 detInfoArrIndex = 3;
constexpr int32 trackInfoIndex = 15;
constexpr int32 trackInfoArrIndex = 16;
constexpr int32 recordVersion = 100;
// The fewest bytes an element record takes in binary: its class-id record.
constexpr int64 minElementBytes = 6;

const ebs_ClassId& cid(int32 indexA) { return vde_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

struct Box {
  float x1, y1, x2, y2;
  float area() const { return (x2 - x1) * (y2 - y1); }
};

Box box(const ets_Float3DVec& ulsA, int32 widthA, int32 heightA) {
  return {ulsA.x, ulsA.y, ert_fma(static_cast<float>(widthA), ulsA.z, ulsA.x),
          ert_fma(static_cast<float>(heightA), ulsA.z, ulsA.y)};
}

bool overlap(const Box& aA, const Box& bA, float thresholdA) {
  const float w = std::min(aA.x2, bA.x2) - std::max(aA.x1, bA.x1);
  const float h = std::min(aA.y2, bA.y2) - std::max(aA.y1, bA.y1);
  const float intersection = w > 0 && h > 0 ? w * h : 0.0f;
  return intersection > thresholdA * std::min(aA.area(), bA.area());
}

// Finds the first position from a start up to the end whose record has the
// greatest activity, as a scan from the start that replaces its pick only by
// a strictly greater activity would: a NaN activity at the start keeps the
// start, NaN activities further on are passed over. A tree over the positions
// answers in log n steps, so that grouping or suppressing records that
// overlap little does not scan all remaining records once per kept one.
class StrongestSearch {
 public:
  // actsA holds the activity of each record, permA the record at each of
  // countA positions; the caller reports every change of permA by moved.
  StrongestSearch(const float* actsA, const int32* permA, int32 countA)
      : actsE(actsA), permE(permA), countE(countA) {
    while (leavesE < countE) leavesE *= 2;
    treeE.assign(2 * static_cast<size_t>(leavesE), none);
    for (int32 p = 0; p < countE; ++p) treeE[leavesE + p] = leaf(p);
    for (int32 node = leavesE - 1; node > 0; --node) {
      treeE[node] = better(treeE[2 * node], treeE[2 * node + 1]);
    }
  }

  // The record at position posA changed.
  void moved(int32 posA) {
    int32 node = leavesE + posA;
    treeE[node] = leaf(posA);
    for (node /= 2; node > 0; node /= 2) {
      treeE[node] = better(treeE[2 * node], treeE[2 * node + 1]);
    }
  }

  // The pick among the positions fromA to endA - 1.
  int32 first(int32 fromA, int32 endA) const {
    if (std::isnan(act(fromA))) return fromA;
    int32 left = none, right = none;
    for (int32 lo = fromA + leavesE, hi = endA + leavesE; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) left = better(left, treeE[lo++]);
      if (hi & 1) right = better(treeE[--hi], right);
    }
    return better(left, right);
  }

 private:
  static constexpr int32 none = -1;

  float act(int32 posA) const { return actsE[permE[posA]]; }
  int32 leaf(int32 posA) const { return std::isnan(act(posA)) ? none : posA; }
  // Of two picks, the left one covering the earlier positions, the one a
  // scan would keep.
  int32 better(int32 leftA, int32 rightA) const {
    if (leftA == none) return rightA;
    if (rightA == none) return leftA;
    return act(rightA) > act(leftA) ? rightA : leftA;
  }

  const float* actsE;
  const int32* permE;
  int32 countE;
  int32 leavesE = 1;
  std::vector<int32> treeE;
};

// The records not yet grouped, filed by the binary order of magnitude of
// their box width and, within that, by a grid over their upper-left corners,
// so that the records that may overlap a group's head are found without
// looking at every remaining record. The filing applies a necessary
// condition only, the overlap rule itself decides: when the smaller of two
// boxes (by area) is s, their overlap at threshold t needs an intersection
// wider than t times the width of s and higher than t times its height. The
// condition is relaxed by far more than single-precision rounding can move
// it, and the filing serves only thresholds from 0 below 1 over boxes whose
// sizes and corners stay well inside the normal single-precision range.
class OverlapCandidates {
 public:
  OverlapCandidates(const std::vector<Box>& boxesA, float thresholdA)
      : boxesE(boxesA), recordsE(boxesA.size()) {
    usableE = thresholdA >= 0 && thresholdA < 1;
    // Tiny thresholds leave only the need for the boxes to meet.
    tauE = thresholdA < 1e-6f ? 0.0 : thresholdA * (1 - 1e-4);
    for (size_t r = 0; usableE && r < boxesA.size(); ++r) {
      const Box& b = boxesA[r];
      const double w = double(b.x2) - b.x1, h = double(b.y2) - b.y1;
      usableE = w >= 1e-15 && h >= 1e-15 && w * h < 1e30 && std::fabs(b.x1) < 1e30 &&
                std::fabs(b.y1) < 1e30 && std::fabs(b.x2) < 1e30 && std::fabs(b.y2) < 1e30;
      if (!usableE) break;
      Band& band = bandsE[std::ilogb(w) + bandOffset];
      band.wLo = std::min(band.wLo, w);
      band.wHi = std::max(band.wHi, w);
      band.hLo = std::min(band.hLo, h);
      band.hHi = std::max(band.hHi, h);
      recordsE[r].band = std::ilogb(w) + bandOffset;
    }
    for (size_t r = 0; usableE && r < boxesA.size(); ++r) {
      Band& band = bandsE[recordsE[r].band];
      const double gx = std::floor(boxesA[r].x1 / band.wLo),
                   gy = std::floor(boxesA[r].y1 / band.hLo);
      usableE = std::fabs(gx) < cellLimit && std::fabs(gy) < cellLimit;
      if (!usableE) break;
      Slot& slot = recordsE[r];
      slot.cell = key(int64(gx), int64(gy));
      slot.inBand = int32(band.members.size());
      band.members.push_back(int32(r));
      std::vector<int32>& cell = band.cells[slot.cell];
      slot.inCell = int32(cell.size());
      cell.push_back(int32(r));
    }
  }

  bool usable() const { return usableE; }

  void remove(int32 recordA) {
    const Slot& slot = recordsE[recordA];
    Band& band = bandsE[slot.band];
    takeOut(band.members, slot.inBand, &Slot::inBand);
    auto cell = band.cells.find(slot.cell);
    takeOut(cell->second, slot.inCell, &Slot::inCell);
    if (cell->second.empty()) band.cells.erase(cell);
  }

  // Appends every filed record whose box may overlap boxA.
  void collect(const Box& boxA, std::vector<int32>& outA) const {
    const double w = double(boxA.x2) - boxA.x1, h = double(boxA.y2) - boxA.y1;
    for (const auto& entry : bandsE) {
      const Band& band = entry.second;
      if (band.members.empty()) continue;
      double xLo, xHi, yLo, yHi;
      cornerRange(boxA.x1, boxA.x2, w, band.wLo, band.wHi, xLo, xHi);
      cornerRange(boxA.y1, boxA.y2, h, band.hLo, band.hHi, yLo, yHi);
      if (xLo > xHi || yLo > yHi) continue;
      auto take = [&](int32 rA) {
        const Box& b = boxesE[rA];
        if (b.x1 >= xLo && b.x1 <= xHi && b.y1 >= yLo && b.y1 <= yHi) outA.push_back(rA);
      };
      // A corner in the range lies in a cell of these, the division being
      // the one that filed it.
      const double gx1 = std::max(std::floor(xLo / band.wLo), -cellLimit);
      const double gx2 = std::min(std::floor(xHi / band.wLo), cellLimit);
      const double gy1 = std::max(std::floor(yLo / band.hLo), -cellLimit);
      const double gy2 = std::min(std::floor(yHi / band.hLo), cellLimit);
      if (gx1 > gx2 || gy1 > gy2) continue;
      if ((gx2 - gx1 + 1) * (gy2 - gy1 + 1) > double(band.members.size())) {
        for (int32 r : band.members) take(r);
        continue;
      }
      for (int64 gx = int64(gx1); gx <= int64(gx2); ++gx) {
        for (int64 gy = int64(gy1); gy <= int64(gy2); ++gy) {
          const auto cell = band.cells.find(key(gx, gy));
          if (cell == band.cells.end()) continue;
          for (int32 r : cell->second) take(r);
        }
      }
    }
  }

 private:
  static constexpr int32 bandOffset = 200;
  static constexpr double cellLimit = 1e9;

  struct Slot {
    int32 band = 0;
    int64 cell = 0;
    int32 inBand = 0;
    int32 inCell = 0;
  };
  struct Band {
    double wLo = HUGE_VAL, wHi = 0, hLo = HUGE_VAL, hHi = 0;
    std::vector<int32> members;
    std::unordered_map<int64, std::vector<int32>> cells;
  };

  static int64 key(int64 gxA, int64 gyA) { return gxA * (int64(1) << 31) + gyA; }

  // Removes the element at atA, moving the last one into its place.
  void takeOut(std::vector<int32>& listA, int32 atA, int32 Slot::*slotA) {
    const int32 last = listA.back();
    listA[atA] = last;
    recordsE[last].*slotA = atA;
    listA.pop_back();
  }

  // Along one axis: the head spans [lo, hi] with length len, a candidate of
  // the band has length c in [cLo, cHi]. With the smaller box's length s,
  // the intersection must exceed tau s, so the candidate's start lies above
  // min(lo - (1 - tau) cHi, lo + tau len - cHi) and below
  // max(hi - tau cLo, hi - tau len); both widened by a margin for rounding.
  void cornerRange(double loA, double hiA, double lenA, double cLoA, double cHiA, double& fromA,
                   double& toA) const {
    const double margin = 1e-9 * (std::fabs(loA) + std::fabs(hiA) + cHiA);
    fromA = std::min(loA - (1 - tauE) * cHiA, loA + tauE * lenA - cHiA) - margin;
    toA = std::max(hiA - tauE * cLoA, hiA - tauE * lenA) + margin;
  }

  const std::vector<Box>& boxesE;
  std::vector<Slot> recordsE;
  std::map<int32, Band> bandsE;
  double tauE = 0;
  bool usableE = false;
};

// The suppression steps over a permutation of the records: the strongest
// live record moves to the front of the live ones, then each later live
// record that overlaps it and passes mayRemoveA (head, record) is removed,
// from the last position down, the last live record taking its place, and
// reported to onRemoveA (head, record). Returns the kept count; permA then
// lists the kept records first, in their final order.
template <class MayRemove, class OnRemove>
int32 suppressionOrder(const std::vector<Box>& boxesA, const std::vector<float>& actsA,
                       float thresholdA, std::vector<int32>& permA, MayRemove mayRemoveA,
                       OnRemove onRemoveA) {
  int32 n = static_cast<int32>(boxesA.size());
  permA.resize(static_cast<size_t>(n));
  std::vector<int32> position(static_cast<size_t>(n));
  for (int32 r = 0; r < n; ++r) permA[r] = position[r] = r;
  StrongestSearch strongest(actsA.data(), permA.data(), n);
  OverlapCandidates candidates(boxesA, thresholdA);
  auto place = [&](int32 posA, int32 recordA) {
    permA[posA] = recordA;
    position[recordA] = posA;
    strongest.moved(posA);
  };
  std::vector<int32> found, doomed;
  for (int32 i = 0; n - i >= 2; ++i) {
    const int32 best = strongest.first(i, n);
    if (best != i) {
      const int32 previous = permA[i];
      place(i, permA[best]);
      place(best, previous);
    }
    const int32 head = permA[i];
    auto doomedRecord = [&](int32 rA) {
      return overlap(boxesA[rA], boxesA[head], thresholdA) && mayRemoveA(head, rA);
    };
    doomed.clear();
    if (candidates.usable()) {
      candidates.remove(head);
      found.clear();
      candidates.collect(boxesA[head], found);
      for (int32 r : found) {
        if (doomedRecord(r)) doomed.push_back(position[r]);
      }
      std::sort(doomed.begin(), doomed.end(), std::greater<int32>());
    } else {
      for (int32 j = n - 1; j > i; --j) {
        if (doomedRecord(permA[j])) doomed.push_back(j);
      }
    }
    for (int32 p : doomed) {
      const int32 record = permA[p];
      --n;
      onRemoveA(head, record);
      if (candidates.usable()) candidates.remove(record);
      if (p != n) place(p, permA[n]);
    }
  }
  return n;
}

// The record part shared by both arrays: the count, then each element's
// whole record.
template <class Arr>
esm_OutStream& writeElements(esm_OutStream& outA, const Arr& arrA) {
  ebs_version(outA, arrA.classId(), recordVersion, true);
  if (!isAscii(outA)) {
    outA.write(arrA.size());
    for (int32 i = 0; i < arrA.size(); ++i) arrA[i].write(outA);
    return outA;
  }
  outA.write("size = ");
  outA.write(arrA.size());
  outA.put('\n');
  for (int32 i = 0; i < arrA.size(); ++i) {
    arrA[i].write(outA);
    outA.put('\n');
  }
  return outA;
}

template <class Arr>
esm_InStream& readElements(esm_InStream& inA, Arr& arrA) {
  ebs_version(inA, arrA.classId(), recordVersion, true);
  const ebs_String signature =
      ebs_format("esm_InStream& %s::read( esm_InStream& inA )", arrA.classId().name);
  int32 n = 0;
  if (isAscii(inA)) {
    inA.read("size =");
    inA.read(n);
    ebs_checkCount(inA, n, minElementBytes, signature);
  } else {
    n = ebs_readCount(inA, minElementBytes, signature);
  }
  arrA.size(n);
  for (int32 i = 0; i < n; ++i) arrA[i].read(inA);
  return inA;
}

}  // namespace

// ---------------------------------------------------------------- vde_DetInfo

vde_DetInfo& vde_DetInfo::operator=(const vde_DetInfo& infoA) {
  if (&infoA == this) return *this;
  uls = infoA.uls;
  tilt = infoA.tilt;
  pan = infoA.pan;
  roll = infoA.roll;
  act = infoA.act;
  gdx = infoA.gdx;
  hit = infoA.hit;
  return *this;
}

ebs_Object& vde_DetInfo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_DetInfo>(objectA, cid(detInfoIndex), true);
}

const ebs_ClassId& vde_DetInfo::classId() const { return cid(detInfoIndex); }

esm_OutStream& vde_DetInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    uls.write(outA);
    outA.write(tilt);
    outA.write(pan);
    outA.write(roll);
    outA.write(act);
    outA.write(gdx);
    return outA.write(hit);
  }
  outA.write("uls =  ");
  uls.write(outA);
  outA.put('\n');
  const std::pair<const char*, float> floats[] = {
      {"tilt = ", tilt}, {"pan =  ", pan}, {"roll = ", roll}, {"act =  ", act}};
  for (const auto& field : floats) {
    outA.write(field.first);
    outA.write(field.second);
    outA.put('\n');
  }
  outA.write("gdx =  ");
  outA.write(gdx);
  outA.put('\n');
  outA.write("hit =  ");
  outA.write(hit);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_DetInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_DetInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("uls =");
    uls.read(inA);
    const std::pair<const char*, float*> floats[] = {
        {"tilt =", &tilt}, {"pan =", &pan}, {"roll =", &roll}, {"act =", &act}};
    for (const auto& field : floats) {
      if (ascii) inA.read(field.first);
      inA.read(*field.second);
    }
    if (ascii) inA.read("gdx =");
    inA.read(gdx);
    if (ascii) inA.read("hit =");
    return inA.read(hit);
  });
}

// ---------------------------------------------------------------- vde_DetInfoArr

vde_DetInfoArr& vde_DetInfoArr::operator=(const vde_DetInfoArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) arrPtrE[i] = arrA[i];
  return *this;
}

ebs_Object& vde_DetInfoArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_DetInfoArr>(objectA, cid(detInfoArrIndex), true);
}

const ebs_ClassId& vde_DetInfoArr::classId() const { return cid(detInfoArrIndex); }

esm_OutStream& vde_DetInfoArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeElements(outA, *this);
}

esm_InStream& vde_DetInfoArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_DetInfoArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return readElements(inA, *this);
  });
}

void vde_DetInfoArr::append(const vde_DetInfo& infoA) {
  const vde_DetInfo info = infoA;  // infoA may be an element of this array
  const int32 n = sizeE;
  if (!exactAllocE && allocatedSizeE == n) size(n > 0 ? 2 * n : 1, true);
  size(n + 1, true);
  arrPtrE[n] = info;
}

int32 vde_DetInfoArr::filterHits(int32 minHitsA) {
  int32 kept = 0;
  for (int32 i = 0; i < sizeE; ++i) {
    if (arrPtrE[i].hit < minHitsA) continue;
    if (kept != i) arrPtrE[kept] = arrPtrE[i];
    ++kept;
  }
  exactAllocE = false;
  size(kept);
  return kept;
}

ebs_IntArr vde_DetInfoArr::sort(int32 orderA) const {
  const int32 n = sizeE;
  ebs_IntArr indexArr;
  indexArr.size(n);
  for (int32 i = 0; i < n; ++i) indexArr[i] = i;
  if (n < 2 || (orderA != 0 && orderA != 1)) return indexArr;
  ebs_FloatArr keyArr;
  keyArr.size(n);
  for (int32 i = 0; i < n; ++i) keyArr[i] = arrPtrE[i].act;
  if (orderA == 0) {
    ebs_heapSortAscend(keyArr, indexArr, 0, n - 1);
  } else {
    ebs_heapSortDescend(keyArr, indexArr, 0, n - 1);
  }
  return indexArr;
}

int32 vde_DetInfoArr::suppress(int32 widthA, int32 heightA, float thresholdA, bool perPoseA) {
  const int32 n = sizeE;
  if (thresholdA >= 1.0f) return n;
  std::vector<Box> boxes(static_cast<size_t>(n));
  std::vector<float> acts(static_cast<size_t>(n));
  std::vector<int32> hits(static_cast<size_t>(n));
  for (int32 r = 0; r < n; ++r) {
    boxes[r] = box(arrPtrE[r].uls, widthA, heightA);
    acts[r] = arrPtrE[r].act;
    hits[r] = arrPtrE[r].hit;
  }
  std::vector<int32> perm;
  const int32 kept = suppressionOrder(
      boxes, acts, thresholdA, perm,
      [&](int32 headA, int32 rA) {
        return !perPoseA ||
               (arrPtrE[rA].pan == arrPtrE[headA].pan && arrPtrE[rA].tilt == arrPtrE[headA].tilt);
      },
      [&](int32 headA, int32 rA) {
        if (arrPtrE[rA].gdx == arrPtrE[headA].gdx && arrPtrE[rA].roll == arrPtrE[headA].roll) {
          hits[headA] += hits[rA];
        }
      });
  std::vector<vde_DetInfo> keptRecords;
  keptRecords.reserve(static_cast<size_t>(kept));
  for (int32 k = 0; k < kept; ++k) {
    keptRecords.push_back(arrPtrE[perm[k]]);
    keptRecords.back().hit = hits[perm[k]];
  }
  for (int32 k = 0; k < kept; ++k) arrPtrE[k] = keptRecords[k];
  exactAllocE = false;
  size(kept);
  return kept;
}

int32 vde_DetInfoArr::suppressOverlaps(int32 widthA, int32 heightA, float thresholdA) {
  return suppress(widthA, heightA, thresholdA, false);
}

int32 vde_DetInfoArr::suppressOverlapsPerPose(int32 widthA, int32 heightA, float thresholdA) {
  return suppress(widthA, heightA, thresholdA, true);
}

int32 vde_DetInfoArr::mergeOverlaps(int32 widthA, int32 heightA, ebs_IntArr& indexArrA,
                                    ebs_IntArr& sizeArrA, float thresholdA) const {
  const int32 n = sizeE;
  indexArrA.size(n);
  sizeArrA.size(n);
  if (n == 0) return 0;
  for (int32 i = 0; i < n; ++i) {
    indexArrA[i] = i;
    sizeArrA[i] = 1;
  }
  if (n == 1) return 1;
  std::vector<Box> boxes(static_cast<size_t>(n));
  bool allUpright = true;
  for (int32 i = 0; i < n; ++i) {
    const Box& b = boxes[i] = box(arrPtrE[i].uls, widthA, heightA);
    allUpright = allUpright && b.x2 - b.x1 >= 0 && b.y2 - b.y1 >= 0 && b.area() >= 0;
  }
  // The intersection of two upright boxes is never larger than the smaller
  // one, so a threshold of 1 or more groups nothing: every record is a group
  // of its own and only the order remains to find.
  const bool mayOverlap = !(thresholdA >= 1.0f && allUpright);
  OverlapCandidates candidates(boxes, mayOverlap ? thresholdA : 1.0f);
  std::vector<float> acts(static_cast<size_t>(n));
  for (int32 r = 0; r < n; ++r) acts[r] = arrPtrE[r].act;
  StrongestSearch strongest(acts.data(), indexArrA.arrPtrE, n);
  std::vector<int32> position(static_cast<size_t>(n));
  for (int32 p = 0; p < n; ++p) position[p] = p;
  auto exchange = [&](int32 aA, int32 bA) {
    if (aA == bA) return;
    std::swap(indexArrA[aA], indexArrA[bA]);
    position[indexArrA[aA]] = aA;
    position[indexArrA[bA]] = bA;
    strongest.moved(aA);
    strongest.moved(bA);
  };
  std::vector<int32> found, members;
  int32 i = 0;
  int32 groups = 0;
  while (i < n) {
    exchange(i, strongest.first(i, n));
    const Box& head = boxes[indexArrA[i]];
    if (candidates.usable()) candidates.remove(indexArrA[i]);
    ++i;
    int32 groupSize = 1;
    if (candidates.usable()) {
      // The members in the order of their positions, each exchanged into
      // the group as the scan over the remaining positions would.
      found.clear();
      members.clear();
      candidates.collect(head, found);
      for (int32 r : found) {
        if (overlap(boxes[r], head, thresholdA)) members.push_back(position[r]);
      }
      std::sort(members.begin(), members.end());
      for (int32 p : members) {
        exchange(i, p);
        candidates.remove(indexArrA[i]);
        ++i;
        ++groupSize;
      }
    } else {
      for (int32 j = i; mayOverlap && j < n; ++j) {
        if (!overlap(boxes[indexArrA[j]], head, thresholdA)) continue;
        exchange(i, j);
        ++i;
        ++groupSize;
      }
    }
    sizeArrA[groups++] = groupSize;
  }
  sizeArrA.exactAllocE = false;
  sizeArrA.size(groups);
  return groups;
}

// ---------------------------------------------------------------- vde_TrackInfo

vde_TrackInfo& vde_TrackInfo::operator=(const vde_TrackInfo& infoA) {
  if (&infoA == this) return *this;
  graph = infoA.graph;
  id = infoA.id;
  conf = infoA.conf;
  return *this;
}

ebs_Object& vde_TrackInfo::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_TrackInfo>(objectA, cid(trackInfoIndex), true);
}

const ebs_ClassId& vde_TrackInfo::classId() const { return cid(trackInfoIndex); }

esm_OutStream& vde_TrackInfo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  if (!isAscii(outA)) {
    graph.write(outA);
    outA.write(id);
    return outA.write(conf);
  }
  outA.write("graph = ");
  graph.write(outA);
  outA.put('\n');
  outA.write("id =    ");
  outA.write(id);
  outA.put('\n');
  outA.write("conf = ");
  outA.write(conf);
  outA.put('\n');
  return outA;
}

esm_InStream& vde_TrackInfo::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_TrackInfo>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("graph =");
    graph.read(inA);
    if (ascii) inA.read("id =");
    inA.read(id);
    if (ascii) inA.read("conf =");
    return inA.read(conf);
  });
}

// ---------------------------------------------------------------- vde_TrackInfoArr

vde_TrackInfoArr& vde_TrackInfoArr::operator=(const vde_TrackInfoArr& arrA) {
  if (&arrA == this) return *this;
  size(arrA.size());
  for (int32 i = 0; i < arrA.size(); ++i) arrPtrE[i] = arrA[i];
  return *this;
}

ebs_Object& vde_TrackInfoArr::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vde_TrackInfoArr>(objectA, cid(trackInfoArrIndex), true);
}

const ebs_ClassId& vde_TrackInfoArr::classId() const { return cid(trackInfoArrIndex); }

esm_OutStream& vde_TrackInfoArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  return writeElements(outA, *this);
}

esm_InStream& vde_TrackInfoArr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vde_TrackInfoArr>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    return readElements(inA, *this);
  });
}

// ---------------------------------------------------------------- scan detections

namespace {

int32 mergeScan(int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
                ebs_IntArr* tagArrA, float thresholdA, const char* signatureA) {
  int32 n = posArrA.size();
  if (actArrA.size() != n || (tagArrA != nullptr && tagArrA->size() != n)) {
    throw ert_Error("%s:\nthe arrays differ in size", signatureA);
  }
  if (thresholdA >= 1.0f) return n;
  std::vector<Box> boxes(static_cast<size_t>(n));
  std::vector<float> acts(static_cast<size_t>(n));
  for (int32 r = 0; r < n; ++r) {
    boxes[r] = box(posArrA[r], widthA, heightA);
    acts[r] = actArrA[r];
  }
  std::vector<int32> perm;
  n = suppressionOrder(
      boxes, acts, thresholdA, perm, [](int32, int32) { return true; }, [](int32, int32) {});
  std::vector<ets_Float3DVec> keptPos(static_cast<size_t>(n));
  std::vector<int32> keptTags(tagArrA != nullptr ? static_cast<size_t>(n) : 0);
  for (int32 k = 0; k < n; ++k) {
    keptPos[k] = posArrA[perm[k]];
    if (tagArrA != nullptr) keptTags[k] = (*tagArrA)[perm[k]];
  }
  for (int32 k = 0; k < n; ++k) {
    posArrA[k] = keptPos[k];
    actArrA[k] = acts[perm[k]];
    if (tagArrA != nullptr) (*tagArrA)[k] = keptTags[k];
  }
  posArrA.exactAllocE = false;
  posArrA.size(n);
  actArrA.exactAllocE = false;
  actArrA.size(n);
  if (tagArrA != nullptr) {
    tagArrA->exactAllocE = false;
    tagArrA->size(n);
  }
  return n;
}

}  // namespace

int32 vde_mergeScanDetections(int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                              ebs_FloatArr& actArrA, float thresholdA) {
  return mergeScan(widthA, heightA, posArrA, actArrA, nullptr, thresholdA,
                   "int32 vde_mergeScanDetections( int32 widthA, int32 heightA, "
                   "ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, float thresholdA )");
}

int32 vde_mergeScanDetections(int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                              ebs_FloatArr& actArrA, ebs_IntArr& tagArrA, float thresholdA) {
  return mergeScan(widthA, heightA, posArrA, actArrA, &tagArrA, thresholdA,
                   "int32 vde_mergeScanDetections( int32 widthA, int32 heightA, "
                   "ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, ebs_IntArr& tagArrA, "
                   "float thresholdA )");
}
