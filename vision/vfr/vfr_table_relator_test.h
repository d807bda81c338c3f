#ifndef VISION_VFR_VFR_TABLE_RELATOR_TEST_H_
#define VISION_VFR_VFR_TABLE_RELATOR_TEST_H_

// Clustering fixtures: cues that carry only an id, and a relator that reads
// their similarities from a symmetric table and, when given, their image
// stamps from a list.

#include <initializer_list>
#include <random>
#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_collections.h"
#include "vision/evc/evc_cue.h"

namespace vfr_testing {

class TableCue : public evc_Cue {
 public:
  explicit TableCue(int32 idA) : idE(idA) {}
  int32 idE;
};

// A collection of TableCues; the cues are owned here.
class TableCues : public ebs_ObjectCollection {
 public:
  explicit TableCues(int32 nA) {
    for (int32 i = 0; i < nA; ++i) cuesE.emplace_back(i);
  }
  const ebs_Object& elementObject(int32 indexA) const override { return cuesE.at(indexA); }
  ebs_Object& elementObject(int32 indexA) override { return cuesE.at(indexA); }
  int32 size() const override { return static_cast<int32>(cuesE.size()); }
  void setElement(int32, const ebs_Object&) override {}

 protected:
  bool holds(int32) const override { return true; }

 private:
  std::vector<TableCue> cuesE;
};

class TableRelator : public evc_Relator {
 public:
  explicit TableRelator(int32 nA) : nE(nA), simE(static_cast<size_t>(nA * nA), 0.0f) {}
  void set(int32 aA, int32 bA, float sA) {
    simE[aA * nE + bA] = sA;
    simE[bA * nE + aA] = sA;
  }
  using evc_Relator::sim;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override {
    ++callsE;
    return simE[static_cast<const TableCue&>(cue1A).idE * nE +
                static_cast<const TableCue&>(cue2A).idE];
  }
  // The stamp of the cue with id i is stampsE[i]; all 0 while empty.
  uint32 imageStamp(const evc_Cue& cueA) const override {
    const int32 id = static_cast<const TableCue&>(cueA).idE;
    return stampsE.empty() ? 0 : stampsE[id];
  }
  using evc_Relator::imageStamp;
  mutable int32 callsE = 0;
  std::vector<uint32> stampsE;

 private:
  int32 nE;
  std::vector<float> simE;
};

struct Link {
  int32 a;
  int32 b;
  float s;
};

inline ebs_IntArr intArr(std::initializer_list<int32> valuesA) {
  ebs_IntArr arr;
  arr.size(static_cast<int32>(valuesA.size()));
  int32 i = 0;
  for (int32 v : valuesA) arr[i++] = v;
  return arr;
}

inline ebs_IntArr allOf(int32 nA) {
  ebs_IntArr arr;
  arr.size(nA);
  arr.fillIndex(0);
  return arr;
}

inline std::vector<int32> vec(const ebs_IntArr& arrA) {
  std::vector<int32> v;
  for (int32 i = 0; i < arrA.size(); ++i) v.push_back(arrA[i]);
  return v;
}

// Random tables of planted groups whose members are spread over a few
// pictures, some of them near-duplicates.
struct RandomTable {
  explicit RandomTable(uint32 seedA, int32 nA) : relator(nA) {
    std::mt19937 random(seedA);
    std::uniform_int_distribution<int32> group(0, 3);
    std::uniform_int_distribution<uint32> picture(0, 5);
    std::uniform_real_distribution<float> within(0.6f, 0.995f);
    std::uniform_real_distribution<float> across(0.0f, 0.75f);
    std::vector<int32> groups(static_cast<size_t>(nA));
    for (int32 i = 0; i < nA; ++i) {
      groups[i] = group(random);
      relator.stampsE.push_back(picture(random));
    }
    for (int32 i = 0; i < nA; ++i) {
      for (int32 j = i + 1; j < nA; ++j)
        relator.set(i, j, groups[i] == groups[j] ? within(random) : across(random));
    }
  }
  // Two faces of one picture in one cluster that are no near-duplicates.
  int32 violations(const ebs_IntArr& idsA, float maxSimThrA) const {
    int32 count = 0;
    for (int32 i = 0; i < idsA.size(); ++i) {
      for (int32 j = i + 1; j < idsA.size(); ++j) {
        const uint32 stamp = relator.stampsE[i];
        if (idsA[i] >= 0 && idsA[i] == idsA[j] && stamp != 0 && stamp == relator.stampsE[j] &&
            !(relator.sim(TableCue(i), TableCue(j)) > maxSimThrA))
          ++count;
      }
    }
    return count;
  }
  TableRelator relator;
};

}  // namespace vfr_testing

#endif  // VISION_VFR_VFR_TABLE_RELATOR_TEST_H_
