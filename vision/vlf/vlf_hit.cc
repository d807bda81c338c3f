/*
 * Builds clusters in two stages. vlf_HitLogger::add() keeps orderE sorted by falling weight and
 * updates the parent links on each insertion, so the links are complete as soon as the last hit is
 * in. cluster() then walks orderE once, replaces parent links by root links and fills clustersE,
 * which avgHit() reads; the order of calls is therefore add, cluster, avgHit. Indices stored in
 * orderE, clustersE and parentIdxE refer to positions in hitsE and stay valid until the collection
 * is cleared. Records hold a hit's fields or a logger's settings, not the collected hits.
 */
#include "vision/vlf/vlf_hit.h"

#include <algorithm>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/ert/ert_error.h"
#include "vision/vlf/vlf_library.h"

namespace {

// These indices pick the rows of vlf_classIdArr for the two classes, so they must follow that
// table if it is reordered.
constexpr int32 hitIndex = 30;
constexpr int32 loggerIndex = 31;
constexpr int32 recordVersion = 100;
// The most entries reserved up front, whatever a record asks for; more
// storage comes by doubling as hits arrive.
constexpr int32 maxPreAlloc = 1 << 16;
// The largest finite float. As a prune limit it lets through each finite squared distance.
constexpr float floatMax = 3.4028235e38f;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

}  // namespace

// ---------------------------------------------------------------- vlf_Hit

vlf_Hit::vlf_Hit(const ets_Float2DVec& posA, float weightA) : weightE(weightA) {
  vecE.size(2);
  vecE[0] = posA.x;
  vecE[1] = posA.y;
}

vlf_Hit& vlf_Hit::operator=(const vlf_Hit& hitA) {
  if (&hitA == this) return *this;
  vecE = hitA.vecE;
  weightE = hitA.weightE;
  parentIdxE = hitA.parentIdxE;
  parentDevE = hitA.parentDevE;
  clusterIdE = hitA.clusterIdE;
  return *this;
}

// Assignment through the base class: the class is checked first and the typed operator does the
// copying. An object of another class, such as a vlf_HitLogger, ends in an error.
ebs_Object& vlf_Hit::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Hit>(objectA, cid(hitIndex), true);
}

bool vlf_Hit::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(hitIndex));
}

const ebs_ClassId& vlf_Hit::classId() const { return cid(hitIndex); }

esm_OutStream& vlf_Hit::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "vec =        ", [&](esm_OutStream& o) { vecE.write(o); });
  ebs_writeLabelled(outA, "weight =     ", weightE);
  ebs_writeLabelled(outA, "parent idx = ", parentIdxE);
  ebs_writeLabelled(outA, "parent dev = ", parentDevE);
  ebs_writeLabelled(outA, "cluster id = ", clusterIdE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_Hit::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a copy, so that a refused record leaves the hit as it was.
  vlf_Hit hit(*this);
  // The binary form has no labels, so these reads must keep the order used in write(). The ASCII
  // form is looked up by key, and a key that is absent keeps the value copied from this hit.
  if (!ebs_isAsciiStream(inA)) {
    hit.vecE.read(inA);
    inA.read(hit.weightE);
    inA.read(hit.parentIdxE);
    inA.read(hit.parentDevE);
    inA.read(hit.clusterIdE);
  } else {
    ebs_readBraced(inA, {{"vec", [&](esm_InStream& i) { hit.vecE.read(i); }},
                         {"weight", [&](esm_InStream& i) { i.read(hit.weightE); }},
                         {"parent idx", [&](esm_InStream& i) { i.read(hit.parentIdxE); }},
                         {"parent dev", [&](esm_InStream& i) { i.read(hit.parentDevE); }},
                         {"cluster id", [&](esm_InStream& i) { i.read(hit.clusterIdE); }}});
  }
  *this = hit;
  return inA;
}

float vlf_hitDistance(const vlf_Hit& hit1A, const vlf_Hit& hit2A) {
  // Vectors of different length are compared over the shorter one, so an empty vector is at
  // distance 0 from everything.
  const int32 n = std::min(hit1A.vecE.size(), hit2A.vecE.size());
  double sum = 0;
  for (int32 i = 0; i < n; ++i) {
    const float d = hit1A.vecE[i] - hit2A.vecE[i];
    sum += static_cast<double>(d * d);
  }
  return static_cast<float>(sum);
}

// ---------------------------------------------------------------- vlf_HitLogger

vlf_HitLogger& vlf_HitLogger::operator=(const vlf_HitLogger& loggerA) {
  if (&loggerA == this) return *this;
  // Indices of the old collection mean nothing under new settings, hence the clearing. The
  // self-assignment test above keeps a logger from losing its own hits here.
  clear();
  collectDistanceE = loggerA.collectDistanceE;
  pruneDistanceE = loggerA.pruneDistanceE;
  minWeightE = loggerA.minWeightE;
  preAllocE = loggerA.preAllocE;
  distanceE = loggerA.distanceE;
  return *this;
}

ebs_Object& vlf_HitLogger::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_HitLogger>(objectA, cid(loggerIndex), true);
}

bool vlf_HitLogger::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(loggerIndex));
}

const ebs_ClassId& vlf_HitLogger::classId() const { return cid(loggerIndex); }

esm_OutStream& vlf_HitLogger::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "collect distance = ", collectDistanceE);
  ebs_writeLabelled(outA, "prune distance =   ", pruneDistanceE);
  ebs_writeLabelled(outA, "min weight =       ", minWeightE);
  ebs_writeLabelled(outA, "pre alloc =        ", preAllocE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_HitLogger::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a copy, so that a refused record leaves the logger as it was;
  // the assignment then clears the collection.
  vlf_HitLogger logger(*this);
  if (!ebs_isAsciiStream(inA)) {
    inA.read(logger.collectDistanceE);
    inA.read(logger.pruneDistanceE);
    inA.read(logger.minWeightE);
    inA.read(logger.preAllocE);
  } else {
    ebs_readBraced(inA,
                   {{"collect distance", [&](esm_InStream& i) { i.read(logger.collectDistanceE); }},
                    {"prune distance", [&](esm_InStream& i) { i.read(logger.pruneDistanceE); }},
                    {"min weight", [&](esm_InStream& i) { i.read(logger.minWeightE); }},
                    {"pre alloc", [&](esm_InStream& i) { i.read(logger.preAllocE); }}});
  }
  *this = logger;
  return inA;
}

void vlf_HitLogger::reserve() {
  // Runs once per logger, so a change of preAllocE after the first add() or clear() has no effect.
  // A negative request becomes 0, and one of 1000000 becomes 65536.
  if (allocatedE) return;
  const size_t n = static_cast<size_t>(std::clamp(preAllocE, 0, maxPreAlloc));
  hitsE.reserve(n);
  orderE.reserve(n);
  allocatedE = true;
}

void vlf_HitLogger::clear() {
  reserve();
  // hitsE keeps its old entries for reuse; from here on hitCountE, not hitsE.size(), tells how
  // many hits are valid.
  hitCountE = 0;
  orderE.clear();
  clusterSizesE.clear();
  for (std::vector<int32>& members : clustersE) members.clear();
  clusterCountE = 0;
}

void vlf_HitLogger::add(const vlf_Hit& hitA) {
  reserve();
  // Tested before the weight, so even a hit too light to be collected discards the clustered
  // collection.
  if (clusterCountE > 0) clear();
  if (hitA.weightE < minWeightE) return;

  const int32 n = hitCountE++;
  if (static_cast<size_t>(n) < hitsE.size()) {
    hitsE[static_cast<size_t>(n)] = hitA;
  } else {
    hitsE.push_back(hitA);
  }
  vlf_Hit& added = hitsE[static_cast<size_t>(n)];
  added.parentIdxE = n;
  // The squared collect distance is the starting bound. With a distance of 2 a parent must be
  // nearer than 4, and with 0 no parent can be found, so the hit stays its own root.
  added.parentDevE = collectDistanceE * collectDistanceE;

  // The strictly heavier hits lead the order: the nearest of them within
  // collect distance becomes the new hit's parent.
  size_t k = 0;
  for (; k < orderE.size(); ++k) {
    const vlf_Hit& walked = hitsE[static_cast<size_t>(orderE[k])];
    // Stops at the first hit that is not strictly heavier. That leaves k as the insertion point,
    // ahead of earlier hits of equal weight, which is why a later equal hit can become their
    // parent but not the reverse.
    if (!(walked.weightE > added.weightE)) break;
    const float d = distanceE(walked, added);
    if (d < added.parentDevE) {
      added.parentIdxE = orderE[k];
      added.parentDevE = d;
    }
  }
  orderE.insert(orderE.begin() + static_cast<std::ptrdiff_t>(k), n);

  // The lighter (and equally heavy, earlier) hits take the new one as
  // parent when it is nearer than their own.
  for (size_t j = k + 1; j < orderE.size(); ++j) {
    vlf_Hit& moved = hitsE[static_cast<size_t>(orderE[j])];
    const float d = distanceE(moved, added);
    // The strict comparison keeps the existing parent on a tie. A hit without a parent still
    // carries its squared collect distance here, so the same test also enforces that limit.
    if (moved.parentDevE > d) {
      moved.parentIdxE = n;
      moved.parentDevE = d;
    }
  }
}

int32 vlf_HitLogger::cluster() {
  clusterSizesE.clear();
  // Squared because the distances are squared: 2.5 gives a limit of 6.25. Zero is a real limit
  // that keeps just the members lying on their root.
  const float prune = pruneDistanceE >= 0 ? pruneDistanceE * pruneDistanceE : floatMax;
  int32 count = 0;
  // Parents precede their children in the order, so a parent already links
  // to its root when its children are visited.
  for (const int32 index : orderE) {
    vlf_Hit& hit = hitsE[static_cast<size_t>(index)];
    if (hit.parentIdxE == index) {
      hit.clusterIdE = count++;
      clusterSizesE.push_back(1);
      continue;
    }
    // One hop is enough: the parent was visited earlier and already points at its root, and a root
    // points at itself.
    const int32 root = hitsE[static_cast<size_t>(hit.parentIdxE)].parentIdxE;
    const vlf_Hit& rootHit = hitsE[static_cast<size_t>(root)];
    hit.parentIdxE = root;
    hit.clusterIdE = rootHit.clusterIdE;
    hit.parentDevE = distanceE(hit, rootHit);
    if (hit.parentDevE <= prune) {
      ++clusterSizesE[static_cast<size_t>(hit.clusterIdE)];
    } else {
      // Only the membership is withdrawn; parentIdxE and parentDevE still describe the root.
      // Children of this hit find the root through it, so they are judged by their own distance.
      hit.clusterIdE = -1;
    }
  }
  clusterCountE = count;
  clustersE.resize(static_cast<size_t>(count));
  for (int32 c = 0; c < count; ++c) {
    clustersE[static_cast<size_t>(c)].clear();
    clustersE[static_cast<size_t>(c)].reserve(
        static_cast<size_t>(clusterSizesE[static_cast<size_t>(c)]));
  }
  // A second pass in weight order puts the root first in its list, which avgHit() relies on for
  // members[0]. The sizes counted above let each list be reserved exactly.
  for (const int32 index : orderE) {
    const int32 id = hitsE[static_cast<size_t>(index)].clusterIdE;
    if (id != -1) clustersE[static_cast<size_t>(id)].push_back(index);
  }
  return count;
}

vlf_Hit vlf_HitLogger::avgHit(int32 clusterIndexA) const {
  if (clusterIndexA < 0 || clusterIndexA >= clusterCountE) {
    throw ert_Error("%s:\nindex out of range",
                    "vlf_Hit vlf_HitLogger::avgHit( int32 clusterIndexA ) const");
  }
  // A root is never pruned, so the list has at least one entry.
  const std::vector<int32>& members = clustersE[static_cast<size_t>(clusterIndexA)];
  const vlf_Hit& root = hitsE[static_cast<size_t>(members[0])];
  ets_FloatVec sum;
  float total = root.weightE;
  for (size_t m = 1; m < members.size(); ++m) {
    const vlf_Hit& member = hitsE[static_cast<size_t>(members[m])];
    // Sums offsets from the root instead of absolute positions. A root at 0 with weight 3 and a
    // member at 2 with weight 1 give a sum of 2 and a total of 4, so the mean is 0 + 2/4 = 0.5.
    sum += member.weightE * (member.vecE - root.vecE);
    total += member.weightE;
  }
  // With a total of zero or less the weighted offsets are added as they are, which avoids a
  // division by zero.
  if (total > 0) sum *= 1.0f / total;
  return vlf_Hit(root.vecE + sum, total);
}
