/*
 * Checks suppression, grouping, filtering, sorting and streaming of detection windows against
 * expected results built here. Two kinds of model supply them. The greedy references work on
 * shrinking vectors in double precision and suit windows with distinct activities, where only the
 * outcome matters. The literal models repeat the in-place exchanges in float, so the exact output
 * order can be compared even with tied or NaN activities. Suppression rewrites the array it is
 * called on, so the expected result is computed beforehand or on a copy. The closing tests use
 * small hand-made windows and streamed records.
 */
#include "vision/vde/vde_det_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/vde/vde_library.h"

namespace {

class VdeDetInfo : public testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so tests share whatever
  // vde_init sets up.
  static void SetUpTestSuite() { vde_init(); }
};

// An independent reading of the overlap rule: intersection area strictly
// above threshold times the smaller box area, boxes from (x, y, scale).
struct RefBox {
  double x1, y1, x2, y2;
};
// Widening the patch size to double before the multiplication makes the whole sum double. A 24 x
// 20 patch at (10, 5) with scale 2 gives the corners (10, 5) and (58, 45).
RefBox refBox(const vde_DetInfo& dA, int wA, int hA) {
  return {dA.uls.x, dA.uls.y, dA.uls.x + double(wA) * dA.uls.z, dA.uls.y + double(hA) * dA.uls.z};
}
bool refOverlap(const RefBox& a, const RefBox& b, double t) {
  // Each side is clamped at zero separately: for windows apart in both directions both differences
  // are negative, and their product would pass as a positive area.
  const double w = std::max(0.0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const double h = std::max(0.0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const double areaA = (a.x2 - a.x1) * (a.y2 - a.y1), areaB = (b.x2 - b.x1) * (b.y2 - b.y1);
  // With 24 x 20 boxes at x = 0 and x = 12 the intersection is 12 * 20 = 240 and the smaller area
  // 480. They overlap at threshold 0.25 (240 > 120) but not at 0.5 (240 > 240 fails). At threshold
  // 0 the strict comparison still demands a positive intersection.
  return w * h > t * std::min(areaA, areaB);
}

// Random windows with distinct activities, so that the greedy order is
// unambiguous; scales and thresholds are powers of two or their sums, so
// that every box product and threshold product is exact.
vde_DetInfoArr randomWindows(std::mt19937& rngA, int nA) {
  std::uniform_int_distribution<int> pos(0, 120), scale(0, 2), small(0, 1), hits(1, 3);
  std::vector<float> acts;
  // Evenly spaced values from -1 up to but excluding 1; nA = 5 gives -1, -0.6, -0.2, 0.2 and 0.6.
  // The shuffle then separates strength from position, so that a routine which merely kept the
  // input order would be noticed.
  for (int i = 0; i < nA; ++i) acts.push_back(-1.0f + 2.0f * float(i) / float(nA));
  std::shuffle(acts.begin(), acts.end(), rngA);
  vde_DetInfoArr arr;
  for (int i = 0; i < nA; ++i) {
    // C++ leaves the evaluation order of these arguments open, so one seed can yield different
    // records on different compilers. Expected values must therefore be computed from the array,
    // never written down as constants. The label and the angles take just two values, so agreeing
    // and differing pairs both turn up often.
    vde_DetInfo d({float(pos(rngA)), float(pos(rngA)), float(1 << scale(rngA))}, small(rngA),
                  hits(rngA), acts[i], 10.0f * small(rngA), 20.0f * small(rngA),
                  5.0f * small(rngA));
    arr.append(d);
  }
  return arr;
}

// Greedy non-maximum suppression written from the description: the strongest
// live record removes every live record overlapping it.
std::vector<vde_DetInfo> refSuppress(const vde_DetInfoArr& arrA, int wA, int hA, double tA,
                                     bool perPoseA) {
  std::vector<vde_DetInfo> live(arrA.arrPtrE, arrA.arrPtrE + arrA.size());
  std::vector<vde_DetInfo> kept;
  while (!live.empty()) {
    auto best = std::max_element(live.begin(), live.end(),
                                 [](const auto& a, const auto& b) { return a.act < b.act; });
    // Copied before the erase, which invalidates the iterator. The copy also collects the hits of
    // the records it removes.
    vde_DetInfo strong = *best;
    live.erase(best);
    std::vector<vde_DetInfo> rest;
    for (const vde_DetInfo& d : live) {
      // A record that overlaps but has another pose stays live in the per-pose form and can later
      // become the strongest one itself.
      bool removed = refOverlap(refBox(d, wA, hA), refBox(strong, wA, hA), tA) &&
                     (!perPoseA || (d.pan == strong.pan && d.tilt == strong.tilt));
      if (!removed) {
        rest.push_back(d);
      } else if (d.gdx == strong.gdx && d.roll == strong.roll) {
        // A removed record with another gdx or roll disappears without passing on its hits.
        strong.hit += d.hit;
      }
    }
    // The strongest record has already left the list, so each pass shortens it by at least one and
    // the loop ends.
    live = rest;
    kept.push_back(strong);
  }
  return kept;
}

TEST_F(VdeDetInfo, SuppressionMatchesTheGreedyReference) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    for (bool perPose : {false, true}) {
      // Threshold 0 removes on the slightest common area, 0.75 only on a large one. The array has
      // 5 to 64 records and is drawn anew for each form.
      const float threshold = round % 3 == 0 ? 0.0f : round % 3 == 1 ? 0.25f : 0.75f;
      vde_DetInfoArr arr = randomWindows(rng, 5 + round);
      // Must come before the call under test, which changes arr.
      const auto expected = refSuppress(arr, 24, 20, threshold, perPose);
      const int32 kept = perPose ? arr.suppressOverlapsPerPose(24, 20, threshold)
                                 : arr.suppressOverlaps(24, 20, threshold);
      ASSERT_EQ(kept, int32(expected.size()));
      ASSERT_EQ(arr.size(), kept);
      for (int32 i = 0; i < kept; ++i) {
        EXPECT_EQ(arr[i].act, expected[i].act);
        EXPECT_EQ(arr[i].hit, expected[i].hit);
        EXPECT_EQ(arr[i].uls.x, expected[i].uls.x);
      }
    }
  }
}

TEST_F(VdeDetInfo, GroupingMatchesTheGreedyReference) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const float threshold = round % 2 ? 0.25f : 0.5f;
    const vde_DetInfoArr arr = randomWindows(rng, 3 + round);
    std::vector<int> live(arr.size());
    for (int i = 0; i < arr.size(); ++i) live[i] = i;
    std::vector<std::vector<int>> groups;
    while (!live.empty()) {
      auto best = std::max_element(live.begin(), live.end(),
                                   [&](int a, int b) { return arr[a].act < arr[b].act; });
      const int head = *best;
      // The head's index was saved first because the erase invalidates best.
      live.erase(best);
      std::vector<int> group = {head}, rest;
      for (int k : live) {
        (refOverlap(refBox(arr[k], 24, 20), refBox(arr[head], 24, 20), threshold) ? group : rest)
            .push_back(k);
      }
      live = rest;
      groups.push_back(group);
    }
    ebs_IntArr indexArr, sizeArr;
    ASSERT_EQ(arr.mergeOverlaps(24, 20, indexArr, sizeArr, threshold), int32(groups.size()));
    ASSERT_EQ(sizeArr.size(), int32(groups.size()));
    int32 at = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      ASSERT_EQ(sizeArr[g], int32(groups[g].size()));
      // indexArr holds the groups back to back, with the strongest record at the start of its
      // group. Sizes of 3 and 1 put the heads at 0 and 3.
      EXPECT_EQ(indexArr[at], groups[g][0]);
      std::vector<int> got(indexArr.arrPtrE + at, indexArr.arrPtrE + at + sizeArr[g]);
      // Both sides are sorted because this reference fixes only which records belong to a group,
      // not the order behind the head. The literal comparison further down checks that order too.
      std::sort(got.begin(), got.end());
      std::vector<int> want = groups[g];
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      at += sizeArr[g];
    }
  }
}

// The grouping steps taken literally over positions, with plain scans: the
// strongest remaining position moves to the front of the remaining ones,
// then every later overlapping one is exchanged into the group.
int32 literalGrouping(const vde_DetInfoArr& arrA, int wA, int hA, float tA,
                      std::vector<int32>& indexA, std::vector<int32>& sizeA) {
  const int32 n = arrA.size();
  indexA.resize(n);
  sizeA.clear();
  for (int32 i = 0; i < n; ++i) indexA[i] = i;
  auto boxOf = [&](int32 kA) {
    const ets_Float3DVec& u = arrA[kA].uls;
    // fma rounds once where a separate product and sum round twice. That last bit can decide a
    // comparison close to the threshold, so the model must not be rewritten as plain arithmetic.
    return std::array<float, 4>{u.x, u.y, std::fma(float(wA), u.z, u.x),
                                std::fma(float(hA), u.z, u.y)};
  };
  auto overlaps = [&](int32 aA, int32 bA) {
    const auto a = boxOf(aA), b = boxOf(bA);
    const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    const float areaA = (a[2] - a[0]) * (a[3] - a[1]), areaB = (b[2] - b[0]) * (b[3] - b[1]);
    // The sign test keeps two negative sides from giving a positive area. It also gives a box
    // turned inside out an intersection of 0, though its own area is positive. With a negative
    // threshold even separate boxes pass, since 0 > -120 holds; with a NaN threshold nothing does.
    return (w > 0 && h > 0 ? w * h : 0.0f) > tA * std::min(areaA, areaB);
  };
  for (int32 i = 0; i < n;) {
    int32 best = i;
    for (int32 k = i + 1; k < n; ++k) {
      // The strict comparison leaves the earliest of tied positions in front. A NaN never replaces
      // the current best, but a NaN already standing at i stays there, because nothing compares
      // greater than it.
      if (arrA[indexA[k]].act > arrA[indexA[best]].act) best = k;
    }
    std::swap(indexA[i], indexA[best]);
    const int32 head = indexA[i++];
    int32 size = 1;
    // Positions before i are grouped, those from i to j - 1 were looked at and left out, and those
    // from j on are still to come. With activities 0.2, 0.9, 0.5 and only record 2 overlapping
    // record 1, the order goes from 0 1 2 to 1 0 2 and then 1 2 0, with sizes 2 and 1. The
    // exchange moves record 0 back, which can decide later ties.
    for (int32 j = i; j < n; ++j) {
      if (!overlaps(indexA[j], head)) continue;
      std::swap(indexA[i++], indexA[j]);
      ++size;
    }
    sizeA.push_back(size);
  }
  return int32(sizeA.size());
}

// The suppression steps taken literally: the strongest live position
// moves to the front, then from the last live position down every record
// overlapping it (and sharing its pose, when asked) gives up its place to
// the last live record, passing its hits on when gdx and roll agree.
int32 literalSuppression(vde_DetInfoArr& arrA, int wA, int hA, float tA, bool perPoseA) {
  int32 n = arrA.size();
  // Returns before any reordering, so the records keep their input order. A NaN threshold fails
  // this test and goes on: it removes nothing but still brings the strongest records forward.
  if (tA >= 1.0f) return n;
  auto boxOf = [&](const vde_DetInfo& dA) {
    const ets_Float3DVec& u = dA.uls;
    return std::array<float, 4>{u.x, u.y, std::fma(float(wA), u.z, u.x),
                                std::fma(float(hA), u.z, u.y)};
  };
  auto overlaps = [&](const vde_DetInfo& aA, const vde_DetInfo& bA) {
    const auto a = boxOf(aA), b = boxOf(bA);
    const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    const float areaA = (a[2] - a[0]) * (a[3] - a[1]), areaB = (b[2] - b[0]) * (b[3] - b[1]);
    return (w > 0 && h > 0 ? w * h : 0.0f) > tA * std::min(areaA, areaB);
  };
  std::vector<vde_DetInfo> v(arrA.arrPtrE, arrA.arrPtrE + n);
  // A single remaining record has nothing left to remove and is already in place.
  for (int32 i = 0; n - i >= 2; ++i) {
    int32 best = i;
    for (int32 k = i + 1; k < n; ++k) {
      if (v[k].act > v[best].act) best = k;
    }
    std::swap(v[i], v[best]);
    // Going downwards means that the record moved into a gap at j comes from a higher position and
    // has already survived the comparison with v[i], so it needs no second look. With five live
    // records and a removal at j = 3, v[4] moves to 3 and the scan goes on at 2.
    for (int32 j = n - 1; j > i; --j) {
      if (!overlaps(v[j], v[i]) || (perPoseA && (v[j].pan != v[i].pan || v[j].tilt != v[i].tilt)))
        continue;
      --n;
      // Has to read v[j] before the next line overwrites it.
      if (v[j].gdx == v[i].gdx && v[j].roll == v[i].roll) v[i].hit += v[j].hit;
      v[j] = v[n];
    }
  }
  for (int32 k = 0; k < n; ++k) arrA[k] = v[k];
  // Cuts the array only after the survivors have been copied to its front.
  arrA.size(n);
  return n;
}

// Returns void because the ASSERT macros need that. A failed one leaves only this helper, and the
// calling test goes on.
void expectLiteralSuppression(const vde_DetInfoArr& arrA, float tA) {
  for (bool perPose : {false, true}) {
    vde_DetInfoArr want = arrA, got = arrA;
    const int32 kept = literalSuppression(want, 12, 10, tA, perPose);
    ASSERT_EQ(perPose ? got.suppressOverlapsPerPose(12, 10, tA) : got.suppressOverlaps(12, 10, tA),
              kept)
        << "threshold " << tA;
    ASSERT_EQ(got.size(), kept);
    for (int32 k = 0; k < kept; ++k) {
      EXPECT_EQ(got[k].uls.x, want[k].uls.x) << "threshold " << tA << " at " << k;
      EXPECT_EQ(got[k].uls.z, want[k].uls.z);
      EXPECT_EQ(got[k].hit, want[k].hit);
      EXPECT_EQ(got[k].pan, want[k].pan);
      // NaN is unequal to itself, so a pair of NaN activities has to be accepted separately.
      EXPECT_TRUE(got[k].act == want[k].act || (std::isnan(got[k].act) && std::isnan(want[k].act)));
    }
  }
  // The position-and-activity form, with the tags showing the order.
  ets_Float3DVecArr pos;
  ebs_FloatArr act;
  ebs_IntArr tag;
  for (int32 i = 0; i < arrA.size(); ++i) {
    pos.appendDoubling(arrA[i].uls);
    act.append(arrA[i].act);
    tag.append(i);
  }
  vde_DetInfoArr want = arrA;
  for (int32 i = 0; i < want.size(); ++i) {
    // The gdx carries the original position through the model and so plays the part of the tag.
    // Being distinct, these values also keep hits from being added up.
    want[i].gdx = i;
    want[i].pan = want[i].tilt = 0;
  }
  const int32 kept = literalSuppression(want, 12, 10, tA, false);
  ASSERT_EQ(vde_mergeScanDetections(12, 10, pos, act, tag, tA), kept);
  ASSERT_EQ(tag.size(), kept);
  for (int32 k = 0; k < kept; ++k) {
    EXPECT_EQ(tag[k], want[k].gdx) << "threshold " << tA << " at " << k;
    EXPECT_EQ(pos[k].x, want[k].uls.x);
  }
}

void expectLiteralGrouping(const vde_DetInfoArr& arrA, float tA) {
  std::vector<int32> wantIndex, wantSize;
  const int32 groups = literalGrouping(arrA, 12, 10, tA, wantIndex, wantSize);
  ebs_IntArr indexArr, sizeArr;
  ASSERT_EQ(arrA.mergeOverlaps(12, 10, indexArr, sizeArr, tA), groups) << "threshold " << tA;
  // Compares the complete order, including the members behind each head, so the exchanges
  // themselves are checked and not just the membership.
  EXPECT_EQ(std::vector<int32>(indexArr.arrPtrE, indexArr.arrPtrE + indexArr.size()), wantIndex)
      << "threshold " << tA;
  EXPECT_EQ(std::vector<int32>(sizeArr.arrPtrE, sizeArr.arrPtrE + sizeArr.size()), wantSize);
}

// Tied and NaN activities and boxes turned inside out by a negative scale
// make the order and membership rules visible at every threshold, those of
// 1 and more included.
TEST_F(VdeDetInfo, GroupingFollowsTheStepsAtEveryThreshold) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pos(0, 60), pick(0, 9);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // At -1 all windows fall into one group. At infinity and NaN no comparison succeeds, so each
  // record stands alone.
  for (float threshold : {-1.0f, 0.0f, 0.3f, 0.99f, 1.0f, 1.5e23f, inf, nan}) {
    for (int round = 0; round < 12; ++round) {
      vde_DetInfoArr arr;
      for (int i = 0; i < 20 + 7 * round; ++i) {
        const int p = pick(rng);
        // Only the values 0 to 3 occur, so 20 to 97 records are full of ties. NaN activities come
        // in rounds 1, 4, 7 and 10, inverted boxes in rounds 3, 7 and 11, so round 7 can have
        // both.
        const float act = p == 0 && round % 3 == 1 ? nan : float(p % 4);
        const float scale = p == 9 && round % 4 == 3 ? -1.0f : float(1 + p % 2);
        arr.append(vde_DetInfo({float(pos(rng)), float(pos(rng)), scale}, 0, 1, act, 0, 0, 0));
      }
      expectLiteralGrouping(arr, threshold);
      expectLiteralSuppression(arr, threshold);
    }
  }
}

// Windows as a scan leaves them: every position of a grid at scales a few
// per cent apart, some far from the origin, so that boxes of many sizes meet
// at every fraction of their area.
TEST_F(VdeDetInfo, GroupingDenseScanWindowsFollowsTheSteps) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> act(0, 30);
  for (float threshold : {0.0f, 1e-7f, 0.3f, 0.9f, 0.99f, 0.999f}) {
    // Near 65536 neighbouring floats are 1/128 apart, while the smallest box is only 2.4 wide, so
    // rounding visibly changes its computed width.
    for (float offset : {0.0f, 0.37f, 65536.5f}) {
      vde_DetInfoArr arr;
      for (int k = 0; k < 8; ++k) {
        // Successive scales differ by a factor of 1.05^4, about 1.22, running from 0.2 to about
        // 0.78.
        const float scale = 0.2f * std::pow(1.05f, float(4 * k));
        for (int y = 0; y < 9; ++y) {
          for (int x = 0; x < 12; ++x) {
            // Vertical neighbours of one scale share 9 of 10 rows, exactly 0.9 of their area
            // before rounding, so at threshold 0.9 the last bit decides. Horizontal neighbours
            // share 10.5 of 12 columns, or 0.875. The 31 activity values over 864 records add many
            // ties.
            arr.append(vde_DetInfo({offset + float(x) * scale * 1.5f, float(y) * scale, scale},
                                   x % 2, 1 + y % 2, float(act(rng)) / 8, 0, 5.0f * float(k % 2),
                                   0));
          }
        }
      }
      expectLiteralGrouping(arr, threshold);
      expectLiteralSuppression(arr, threshold);
    }
  }
}

// A detector that accepts every window of a small picture hands over close
// to a million records; with a threshold that groups nothing each record is
// its own group, strongest first, which once took a full scan of the rest
// per record.
TEST_F(VdeDetInfo, GroupingManyRecordsThatOverlapNothing) {
  vde_DetInfoArr arr;
  const int32 n = 400000;
  for (int32 i = 0; i < n; ++i) {
    // Since 7919 and 1000 have no common factor, the activity runs through all of 0 to 999 in
    // scrambled order, with 400 records for each value. Taking i % 1000 first keeps the product
    // below 8 million, well within int32.
    arr.append(vde_DetInfo({float(i % 64), float(i / 64 % 48), 1.0f + float(i % 5) * 0.25f}, 0, 1,
                           float(i % 1000 * 7919 % 1000), 0, 0, 0));
  }
  ebs_IntArr indexArr, sizeArr;
  ASSERT_EQ(arr.mergeOverlaps(24, 24, indexArr, sizeArr, 1.5e23f), n);
  std::vector<bool> seen(n);
  for (int32 g = 0; g < n; ++g) {
    // n groups of size 1 whose indices never repeat mean that no record is lost or listed twice.
    // Order among equal activities is left open here.
    ASSERT_EQ(sizeArr[g], 1);
    ASSERT_FALSE(seen[indexArr[g]]);
    seen[indexArr[g]] = true;
    if (g > 0) {
      ASSERT_GE(arr[indexArr[g - 1]].act, arr[indexArr[g]].act);
    }
  }
}

TEST_F(VdeDetInfo, FilterHitsSortAndEdges) {
  std::mt19937 rng(3);
  vde_DetInfoArr arr = randomWindows(rng, 40);
  // Collected beforehand because filterHits works in place. Hits run from 1 to 3, so a minimum of
  // 2 drops some records and keeps others.
  std::vector<vde_DetInfo> want;
  for (int i = 0; i < arr.size(); ++i)
    if (arr[i].hit >= 2) want.push_back(arr[i]);
  ASSERT_EQ(arr.filterHits(2), int32(want.size()));
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(arr[i].act, want[i].act);

  const ebs_IntArr down = arr.sort(1), up = arr.sort(0), same = arr.sort(5);
  for (int32 i = 1; i < arr.size(); ++i) {
    EXPECT_GE(arr[down[i - 1]].act, arr[down[i]].act);
    EXPECT_LE(arr[up[i - 1]].act, arr[up[i]].act);
    EXPECT_EQ(same[i], i);
  }

  vde_DetInfoArr empty;
  ebs_IntArr indexArr, sizeArr;
  EXPECT_EQ(empty.sort(1).size(), 0);
  EXPECT_EQ(empty.suppressOverlaps(10, 10, 0.5f), 0);
  EXPECT_EQ(empty.mergeOverlaps(10, 10, indexArr, sizeArr, 0.5f), 0);
  EXPECT_EQ(sizeArr.size(), 0);

  // Touching boxes never overlap; a box inside a larger one always does;
  // a threshold of 1 keeps everything in its order.
  vde_DetInfoArr two;
  two.append(vde_DetInfo({0, 0, 1}, 0, 1, 0.5f, 0, 0, 0));
  two.append(vde_DetInfo({10, 0, 1}, 0, 1, 0.9f, 0, 0, 0));
  EXPECT_EQ(two.suppressOverlaps(10, 10, 0.0f), 2);
  vde_DetInfoArr nested;
  nested.append(vde_DetInfo({0, 0, 4}, 0, 2, 0.5f, 0, 0, 0));
  nested.append(vde_DetInfo({5, 5, 1}, 0, 3, 0.4f, 0, 0, 0));
  vde_DetInfoArr all = nested;
  EXPECT_EQ(all.suppressOverlaps(10, 10, 1.0f), 2);
  EXPECT_EQ(all[0].act, 0.5f);
  // The inner box lies wholly inside the outer one, so the intersection and the smaller area are
  // both 100, and 100 > 99 removes it. Its 3 hits join the 2 of the stronger record, as gdx and
  // roll agree.
  EXPECT_EQ(nested.suppressOverlaps(10, 10, 0.99f), 1);
  EXPECT_EQ(nested[0].hit, 5);

  vde_DetInfoArr grow;
  grow.exactAllocE = true;
  for (int i = 0; i < 3; ++i) {
    grow.append(vde_DetInfo());
    // With exactAllocE set the allocation grows by one element per append, without spare room.
    EXPECT_EQ(grow.allocatedSizeE, i + 1);
  }
  EXPECT_EQ(grow.filterHits(1), 3);
}

TEST_F(VdeDetInfo, MergeScanDetectionsCarriesTheTags) {
  ets_Float3DVecArr pos;
  ebs_FloatArr act;
  ebs_IntArr tag;
  const float acts[] = {0.2f, 0.9f, 0.5f};
  const float xs[] = {0, 2, 50};
  for (int i = 0; i < 3; ++i) {
    pos.appendDoubling(ets_Float3DVec(xs[i], 0, 1));
    act.append(acts[i]);
    tag.append(i);
  }
  // Window 1 is strongest and shares 8 * 10 = 80 of 100 with window 0, above the limit of 50, so
  // window 0 goes. Window 2 at x = 50 touches neither, which leaves the tags 1 and 2.
  EXPECT_EQ(vde_mergeScanDetections(10, 10, pos, act, tag, 0.5f), 2);
  EXPECT_EQ(act.size(), 2);
  EXPECT_EQ(tag[0], 1);
  EXPECT_EQ(tag[1], 2);
  EXPECT_EQ(pos.size(), 2);
  // Leaves two positions but one activity; parallel arrays of unequal length must be reported as
  // an error.
  act.size(1);
  EXPECT_NE(ebs_errorText([&] { vde_mergeScanDetections(10, 10, pos, act, 0.5f); }), "");
}

TEST_F(VdeDetInfo, RecordsRoundTripWithTheirLabels) {
  vde_DetInfoArr arr;
  // The numeric fields all differ, so two fields exchanged between writing and reading would show
  // up in the checks below.
  arr.append(vde_DetInfo({1.5f, 2, 3}, 4, 5, 0.25f, 10, -20, 30));
  arr.append(vde_DetInfo());
  const std::string text = ebs_record(esm_IO_ASCII, arr[0]);
  for (const char* label :
       {"uls =  ", "tilt = ", "pan =  ", "roll = ", "act =  ", "gdx =  ", "hit =  ", "1.00"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_DetInfoArr back;
    ebs_readRecord(io, ebs_record(io, arr), back);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].pan, -20);
    EXPECT_EQ(back[0].gdx, 4);
    EXPECT_EQ(back[0].uls.x, 1.5f);
    // The default record starts with one hit, not zero, and must come back that way.
    EXPECT_EQ(back[1].hit, 1);
  }
  vde_TrackInfoArr tracks;
  tracks.size(1);
  tracks[0].id = 7;
  tracks[0].conf = 0.5f;
  for (esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_TrackInfoArr back;
    ebs_readRecord(io, ebs_record(io, tracks), back);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].id, 7);
  }
  // A binary count far beyond the data is refused before allocating.
  std::string bad = binaryClassId(0x41F003) + le32(100) + le32(0x7FFFFFFF);
  vde_DetInfoArr refused;
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, bad, refused); }), "");
  // Assignment through the base class compiles for unrelated ebs_Object types, so the mismatch can
  // only be found at run time. The message has to name both the source and the target class.
  EXPECT_NE(ebs_errorText([&] {
              vde_DetInfo d;
              d = static_cast<const ebs_Object&>(tracks);
            })
                .find("ebs_Object& vde_DetInfo::operator=( const ebs_Object& objectA ) : "
                      "cannot convert class 'vde_TrackInfoArr&' into 'vde_DetInfo&'"),
            std::string::npos);
}

}  // namespace
