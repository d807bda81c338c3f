#ifndef VISION_VCR_VCR_CALLER_TEST_H_
#define VISION_VCR_VCR_CALLER_TEST_H_

// Clusterer test fixture: the caller's cue information array over table
// cues 0 .. n - 1, their similarities given as links.

#include <string>
#include <vector>

#include "vision/evc/evc_clusterer.h"
#include "vision/vfr/vfr_table_relator_test.h"

namespace vcr_testing {

// The text an ert_Error of textA reads as.
inline std::string thrown(const std::string& textA) { return "ert_Error " + textA; }

struct Link {
  int32 a;
  int32 b;
  float s;
};

// The caller's array over table cues 0 .. n - 1 with the given in cluster ids.
struct Caller {
  Caller(const std::vector<int64>& idsA, const std::vector<Link>& linksA)
      : relator(static_cast<int32>(idsA.size())) {
    for (size_t i = 0; i < idsA.size(); ++i) cues.emplace_back(static_cast<int32>(i));
    for (const Link& l : linksA) relator.set(l.a, l.b, l.s);
    arr.size(static_cast<int32>(idsA.size()));
    for (size_t i = 0; i < idsA.size(); ++i) {
      arr[static_cast<int32>(i)].cuePtrE = &cues[i];
      arr[static_cast<int32>(i)].inClusterIdE = idsA[i];
    }
  }
  std::vector<int64> outIds() const {
    std::vector<int64> ids;
    for (int32 i = 0; i < arr.size(); ++i) ids.push_back(arr[i].outClusterIdE);
    return ids;
  }
  std::vector<float> confidences() const {
    std::vector<float> c;
    for (int32 i = 0; i < arr.size(); ++i) c.push_back(arr[i].outConfidenceE);
    return c;
  }
  std::vector<vfr_testing::TableCue> cues;
  vfr_testing::TableRelator relator;
  evc_CueInfoArr arr;
};

}  // namespace vcr_testing

#endif  // VISION_VCR_VCR_CALLER_TEST_H_
