// Clustering fixtures over plain tables: a symmetric list of links above the threshold, a base
// of per-element state with repel and attract groups.
#ifndef VISION_VCR_VCR_TABLE_FIXTURES_TEST_H_
#define VISION_VCR_VCR_TABLE_FIXTURES_TEST_H_

#include <algorithm>
#include <utility>
#include <vector>

#include "vision/ert/ert_types.h"

namespace vcr_testing {

struct Link {
  int32 a;
  int32 b;
  float s;
};

// Rows in ascending neighbour order, as a symmetric cache holds them.
class TableRows {
 public:
  TableRows(int32 nA, const std::vector<Link>& linksA)
      : cachedRowsE(nA), rowsE(static_cast<size_t>(nA)) {
    for (const Link& l : linksA) {
      rowsE[l.a].push_back({l.b, l.s});
      rowsE[l.b].push_back({l.a, l.s});
    }
    for (auto& row : rowsE) {
      std::sort(row.begin(), row.end(),
                [](const Entry& x, const Entry& y) { return x.idx < y.idx; });
    }
  }
  // Rows from cachedRowsE on count as not cached (the threshold clusterer's memory limit).
  int32 cachedRows() const { return cachedRowsE; }
  // The similarity of a pair: its link, else 0.
  float sim(int32 iA, int32 jA) const {
    for (const Entry& e : rowsE[iA]) {
      if (e.idx == jA) return e.sim;
    }
    return 0.0f;
  }
  int32 rowSize(int32 iA) const { return static_cast<int32>(rowsE[iA].size()); }
  int32 rowIdx(int32 iA, int32 kA) const { return rowsE[iA][kA].idx; }
  float rowSim(int32 iA, int32 kA) const { return rowsE[iA][kA].sim; }

 private:
  struct Entry {
    int32 idx;
    float sim;
  };

 public:
  int32 cachedRowsE;

 private:
  std::vector<std::vector<Entry>> rowsE;
};

// Per-element state; repel ids ascending with the elements without one (-1) last, as the
// cue-info base keeps them.
class TableBase {
 public:
  explicit TableBase(int32 nA, std::vector<int32> repelA = {}, std::vector<int32> attractA = {})
      : idE(nA, -1),
        densityE(nA, 0.0f),
        poolE(nA, 0.0f),
        bestSimE(nA, 0.0f),
        bestIdxE(nA, -1),
        confE(nA, 0.0f),
        repelE(repelA.empty() ? std::vector<int32>(nA, -1) : repelA),
        attractE(attractA.empty() ? std::vector<int32>(nA, -1) : attractA) {}
  int32 size() const { return static_cast<int32>(idE.size()); }
  // Similarities computed again read the table and are counted.
  float sim(int32 iA, int32 jA) {
    ++simCallsE;
    return simsE->sim(iA, jA);
  }
  int32& id(int32 iA) { return idE[iA]; }
  float& density(int32 iA) { return densityE[iA]; }
  float& poolSim(int32 iA) { return poolE[iA]; }
  float& bestSim(int32 iA) { return bestSimE[iA]; }
  int32& bestIdx(int32 iA) { return bestIdxE[iA]; }
  float& confidence(int32 iA) { return confE[iA]; }
  int32 attractId(int32 iA) const { return attractE[iA]; }
  bool hasRepelIds() const {
    for (int32 r : repelE) {
      if (r != -1) return true;
    }
    return false;
  }
  bool repelRange(int32 iA, int32& startA, int32& countA) const {
    const int32 r = repelE[iA];
    if (r == -1) return false;
    startA = iA;
    while (startA > 0 && repelE[startA - 1] == r) --startA;
    countA = 0;
    while (startA + countA < size() && repelE[startA + countA] == r) ++countA;
    return true;
  }
  // Forward, then backward through the repel run: the first placed member of cluster idA
  // that does not share the element's attract id repels it.
  bool isRepelled(int32 idA, int32 iA) const {
    const int32 r = repelE[iA];
    if (r == -1) return false;
    auto decides = [&](int32 jA, bool& answerA) {
      if (!(poolE[jA] < -0.5f) || idE[jA] != idA) return false;
      if (attractE[jA] != -1 && attractE[jA] == attractE[iA]) return false;
      answerA = true;
      return true;
    };
    bool answer = false;
    for (int32 j = iA + 1; j < size() && repelE[j] == r; ++j) {
      if (decides(j, answer)) return answer;
    }
    for (int32 j = iA - 1; j >= 0 && repelE[j] == r; --j) {
      if (decides(j, answer)) return answer;
    }
    return false;
  }

  std::vector<int32> idE;
  std::vector<float> densityE, poolE, bestSimE;
  std::vector<int32> bestIdxE;
  std::vector<float> confE;
  std::vector<int32> repelE, attractE;
  const TableRows* simsE = nullptr;
  int32 simCallsE = 0;
};

}  // namespace vcr_testing

#endif  // VISION_VCR_VCR_TABLE_FIXTURES_TEST_H_
