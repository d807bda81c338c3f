/*
 * Evaluates features made of weighted rectangle sums over an integral image, each sum choosing an
 * entry from a lookup table, in a float form and in a compact form of 16-bit words. The float form
 * keeps parallel arrays that check() ties together; assigning it to the compact form checks,
 * scales and packs them into one word stream, which the compact evaluation walks in order. Float
 * evaluation fills caches of translated corners and stages from const methods, so threads need
 * separate objects, and changes to corners or patch size must discard them. Both forms return a
 * negative value when a cascade stage rejects.
 */
#include "vision/vpf/vpf_rect_feature.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"

namespace {

// Positions of the two classes in vpf_classIdArr, used for class ids and conversions.
constexpr int32 rectIndex = 9;
constexpr int32 compactIndex = 18;
// Written for both classes. For a rect feature, records below 101 end after the rej arr, and
// read() then skips the four prp values.
constexpr int32 recordVersion = 101;
// Largest magnitude of a quantised word.
constexpr float wordLimit = 32767.0f;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

// Negative for every index from 0 on and nearer to 0 the later the rejection comes: index 0 gives
// -1, index 1 gives -0.5, index 3 gives -0.25.
float rejection(int32 stageA) { return static_cast<float>(-1.0 / (stageA + 1)); }

// The pixel sum of a rectangle from its four corner entries.
inline uint32 rectSum(const uint32* iPatchA, const int32* cornersA) {
  // The corners come in the order top left, top right, bottom left, bottom right. Unsigned
  // arithmetic wraps, so the result is right even after the integral image itself has overflowed,
  // as long as the rectangle's own sum fits 32 bits.
  return iPatchA[cornersA[0]] - iPatchA[cornersA[1]] - iPatchA[cornersA[2]] + iPatchA[cornersA[3]];
}

// For corners stored as int16, which index a patch of its own width; the int32 version takes
// corners translated to a wider image.
inline uint32 rectSum(const uint32* iPatchA, const int16* cornersA) {
  return iPatchA[cornersA[0]] - iPatchA[cornersA[1]] - iPatchA[cornersA[2]] + iPatchA[cornersA[3]];
}

const char* const conversionSignature =
    "vpf_CompactRectFeature& vpf_CompactRectFeature::operator=( const vpf_RectFeature& "
    "rectFeatureA )";

// valueA rounded (ties to even) to a data word; throws when it lies beyond
// the word range.
int16 quantised(float valueA, const char* whatA) {
  // Written as a negated condition so that NaN fails as well. The test comes before the rounding,
  // so the cast to int16 cannot lose bits.
  if (!(valueA <= wordLimit && valueA >= -wordLimit)) {
    throw ert_Error("%s:%s (%f) out of range", conversionSignature, whatA,
                    static_cast<double>(valueA));
  }
  return static_cast<int16>(ert_roundSat<int32>(valueA));
}

// Walks the layout of a compact feature's data: visitA( offset of the
// rectangle's first word ) for every rectangle. Returns the words the
// layout takes, or -1 when it runs beyond sizeA.
template <class Visit>
int64 walkLayout(const int16* dataA, int32 sizeA, int32 tblSizeA, Visit visitA) {
  // Word 0 is a scale and word 1 the stage count. Each stage then has a feature count, and each
  // feature a rectangle count, 5 words per rectangle, a threshold and tblSizeA table entries. One
  // stage with one feature of one rectangle and a table of 4 takes 2 + 1 + 1 + 5 + 1 + 4 = 14
  // words.
  if (sizeA < 2) return -1;
  int64 pos = 2;
  const int32 stages = dataA[1];
  for (int32 s = 0; s < stages; ++s) {
    if (pos >= sizeA) return -1;
    const int32 features = dataA[pos++];
    for (int32 f = 0; f < features; ++f) {
      if (pos >= sizeA) return -1;
      const int32 rects = dataA[pos++];
      // The whole feature must fit before its first rectangle is visited, so visitA may read 5
      // words from its offset. The 64-bit product keeps a large count from overflowing.
      if (rects < 0 || pos + 5 * static_cast<int64>(rects) + 1 + tblSizeA > sizeA) return -1;
      for (int32 r = 0; r < rects; ++r, pos += 5) visitA(pos);
      pos += 1 + tblSizeA;
    }
    // A negative count runs no loop and would otherwise pass as an empty stage.
    if (features < 0) return -1;
  }
  if (stages < 0) return -1;
  // May be less than sizeA; a caller that wants no words left over has to compare.
  return pos;
}

}  // namespace

// ---------------------------------------------------------------- vpf_RectFeature

vpf_Feature& vpf_RectFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_RectFeature::operator=(const ebs_Object& objectA) {
  // Converts to the exact class first and then goes through the member-wise assignment below,
  // which also resets the caches.
  return *this = ebs_convertible<vpf_RectFeature>(objectA, cid(rectIndex), true);
}

const ebs_ClassId& vpf_RectFeature::classId() const { return cid(rectIndex); }

vpf_RectFeature& vpf_RectFeature::operator=(const vpf_RectFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  idxArrE = featureA.idxArrE;
  cntArrE = featureA.cntArrE;
  wgtArrE = featureA.wgtArrE;
  thrArrE = featureA.thrArrE;
  actArrE = featureA.actArrE;
  rejArrE = featureA.rejArrE;
  prpTrnFprE = featureA.prpTrnFprE;
  prpTrnFnrE = featureA.prpTrnFnrE;
  prpTstFprE = featureA.prpTstFprE;
  prpTstFnrE = featureA.prpTstFnrE;
  // The translated corners depend on idxArrE and the patch width, the stage list on rejArrE. All
  // of these have just changed, so both caches must go.
  discardDerived();
  stageListE.clear();
  return *this;
}

// The order of the fields is the record format, and read() takes them in the same order.
esm_OutStream& vpf_RectFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "tbl size =     ", tblSizeE);
  vbf_writeMember(outA, "idx arr =      ", idxArrE);
  vbf_writeMember(outA, "cnt arr =      ", cntArrE);
  vbf_writeMember(outA, "wgt arr =      ", wgtArrE);
  vbf_writeMember(outA, "thr arr =      ", thrArrE);
  vbf_writeMember(outA, "act arr =      ", actArrE);
  vbf_writeMember(outA, "rej arr =      ", rejArrE);
  vbf_writeField(outA, "prp trn fpr = ", prpTrnFprE);
  vbf_writeField(outA, "prp trn fnr = ", prpTrnFnrE);
  vbf_writeField(outA, "prp tst fpr = ", prpTstFprE);
  vbf_writeField(outA, "prp tst fnr = ", prpTstFnrE);
  return outA;
}

esm_InStream& vpf_RectFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_RectFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    discardDerived();
    stageListE.clear();
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "tbl size =", tblSizeE);
    vbf_readMember(inA, "idx arr =", idxArrE);
    vbf_readMember(inA, "cnt arr =", cntArrE);
    vbf_readMember(inA, "wgt arr =", wgtArrE);
    vbf_readMember(inA, "thr arr =", thrArrE);
    vbf_readMember(inA, "act arr =", actArrE);
    vbf_readMember(inA, "rej arr =", rejArrE);
    if (version >= 101) {
      vbf_readField(inA, "prp trn fpr =", prpTrnFprE);
      vbf_readField(inA, "prp trn fnr =", prpTrnFnrE);
      vbf_readField(inA, "prp tst fpr =", prpTstFprE);
      vbf_readField(inA, "prp tst fnr =", prpTstFnrE);
    }
    // The evaluation indexes the arrays by the counts without testing them, so an inconsistent
    // record is refused here. The call sits inside the callback, so it fails the same way as a
    // record that cannot be read.
    check("esm_InStream& vpf_RectFeature::read( esm_InStream& inA )");
    return inA;
  });
}

// signatureA is the text of the calling method and opens each message. The order matters: later
// tests index arrays whose sizes the earlier ones have established.
void vpf_RectFeature::check(const char* signatureA) const {
  const int32 n = features();
  const int64 w1 = static_cast<int64>(patchWidthE) + 1;
  const int64 h1 = static_cast<int64>(patchHeightE) + 1;
  // Corner indices are int16, so the grid of (width + 1) x (height + 1) points is limited to
  // 32767. A patch of 180 x 180 has 32761 points and passes; 181 x 181 has 33124 and fails.
  if (patchWidthE < 0 || patchHeightE < 0 || w1 * h1 > 32767) {
    throw ert_Error("%s:\npatch size %i x %i out of range", signatureA, patchWidthE, patchHeightE);
  }
  if (tblSizeE < 0 || (n > 0 && tblSizeE == 0)) {
    throw ert_Error("%s:\ntbl size %i for %i features", signatureA, tblSizeE, n);
  }
  int64 rects = 0;
  for (int32 f = 0; f < n; ++f) {
    if (cntArrE[f] < 0) throw ert_Error("%s:\nnegative rectangle count", signatureA);
    rects += cntArrE[f];
  }
  if (idxArrE.size() != 4 * rects || wgtArrE.size() != rects) {
    throw ert_Error("%s:\n%i corner indices and %i weights for %lli rectangles", signatureA,
                    idxArrE.size(), wgtArrE.size(), static_cast<long long>(rects));
  }
  if (thrArrE.size() != n || actArrE.size() != static_cast<int64>(n) * tblSizeE) {
    throw ert_Error("%s:\n%i thresholds and %i table entries for %i features", signatureA,
                    thrArrE.size(), actArrE.size(), n);
  }
  // An empty array means no cascade. Otherwise the last feature must close a stage, so no feature
  // is left outside one. Matching sizes imply n > 0 here, which makes the index n - 1 valid.
  if (rejArrE.size() != 0 && (rejArrE.size() != n || !(rejArrE[n - 1] > stageMark))) {
    throw ert_Error("%s:\nrej arr of %i entries does not close the stages of %i features",
                    signatureA, rejArrE.size(), n);
  }
  const int64 grid = w1 * h1;
  for (int32 r = 0; r < rects; ++r) {
    // The first and last corner fix the rectangle and the other two must follow from them. In a 6
    // x 6 patch w1 is 7, and 8, 10, 22, 24 is the rectangle from (1, 1) to (3, 3): 3 + 1 * 7 = 10
    // and 1 + 3 * 7 = 22. Rectangles of zero width or height pass.
    const int16* c = &idxArrE[4 * r];
    const bool inside = c[0] >= 0 && c[3] >= 0 && c[0] < grid && c[3] < grid;
    const int64 x0 = c[0] % w1, y0 = c[0] / w1, x1 = c[3] % w1, y1 = c[3] / w1;
    if (!inside || x0 > x1 || y0 > y1 || c[1] != x1 + y0 * w1 || c[2] != x0 + y1 * w1) {
      throw ert_Error("%s:\nrectangle %i (%i, %i, %i, %i) is not a rectangle of the patch",
                      signatureA, r, c[0], c[1], c[2], c[3]);
    }
  }
}

float vpf_RectFeature::vote(int32 fA, float valueA) const {
  return actArrE[fA * tblSizeE + vpf_lookupIndex(valueA, tblSizeE)];
}

// To be called whenever idxArrE or the patch width changes. The stage list stays, as it depends on
// rejArrE alone.
void vpf_RectFeature::discardDerived() {
  translatedE.clear();
  translatedWidthE = 0;
}

// Takes an integral image exactly patchWidthE + 1 entries wide, so the stored corners index it
// directly.
float vpf_RectFeature::activity(const uint32* iPatchA, float invDevA) const {
  const int32 n = features();
  if (n == 0) return 0.0f;
  const bool stages = rejArrE.size() > 0;
  float sum = 0;
  int32 r = 0;
  for (int32 f = 0; f < n; ++f) {
    float v = 0;
    for (const int32 end = r + cntArrE[f]; r < end; ++r) {
      v = ert_fma(static_cast<float>(rectSum(iPatchA, &idxArrE[4 * r])) * wgtArrE[r], invDevA, v);
    }
    sum += vote(f, v - thrArrE[f]);
    // The sum runs on across stages and is compared only at features that close one. The rejection
    // value is formed from the feature's index here, not from the stage's.
    if (stages && rejArrE[f] > stageMark && sum < rejArrE[f]) return rejection(f);
  }
  // The margin over the last threshold per feature: sum 2, threshold 0.5 and 3 features give 0.5.
  // It cannot be negative, since a sum below that threshold has already returned.
  if (stages) return (sum - rejArrE[n - 1]) / static_cast<float>(n);
  return sum;
}

float vpf_RectFeature::activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const {
  const int32 n = features();
  if (n == 0) return 0.0f;
  if (translatedWidthE != iWidthA || translatedE.empty()) {
    const int32 w1 = patchWidthE + 1;
    translatedE.resize(static_cast<size_t>(idxArrE.size()));
    for (int32 i = 0; i < idxArrE.size(); ++i) {
      const int32 index = idxArrE[i];
      // Moves an index from rows of w1 entries to rows of iWidthA. With w1 = 7 and iWidthA = 100,
      // index 22 is row 3, column 1 and becomes 22 + 3 * 93 = 301. The result is kept until a call
      // comes with another width.
      translatedE[static_cast<size_t>(i)] = index + (index / w1) * (iWidthA - w1);
    }
    translatedWidthE = iWidthA;
  }
  const int32* corners = translatedE.data();
  if (rejArrE.size() == 0) {
    float sum = 0;
    int32 r = 0;
    for (int32 f = 0; f < thrArrE.size(); ++f) {
      float v = 0;
      for (const int32 end = r + cntArrE[f]; r < end; ++r) {
        v = ert_fma(static_cast<float>(rectSum(iPatchA, corners + 4 * r)) * wgtArrE[r], invDevA, v);
      }
      sum += vote(f, v - thrArrE[f]);
    }
    return sum;
  }
  // Built once from rejArrE: each closing entry yields the number of features since the previous
  // one and the stage's threshold.
  if (stageListE.empty()) {
    int32 count = 0;
    for (int32 f = 0; f < n; ++f) {
      ++count;
      if (rejArrE[f] > stageMark) {
        stageListE.push_back({count, rejArrE[f]});
        count = 0;
      }
    }
    if (stageListE.empty()) return 0.0f;
  }
  float cum = 0;
  float result = 0;
  int32 f = 0;
  int32 r = 0;
  for (size_t s = 0; s < stageListE.size(); ++s) {
    for (int32 k = 0; k < stageListE[s].features; ++k, ++f) {
      float weighted = 0;
      for (const int32 end = r + cntArrE[f]; r < end; ++r) {
        // The weighted sums are added up first and scaled once, whereas the path without stages
        // scales every rectangle. The two can round differently, so merging the loops may change
        // results.
        weighted += wgtArrE[r] * static_cast<float>(rectSum(iPatchA, corners + 4 * r));
      }
      cum += vote(f, ert_fma(weighted, invDevA, -thrArrE[f]));
    }
    if (cum < stageListE[s].threshold) return rejection(static_cast<int32>(s));
    // The result is the mean margin over the stages, while cum itself is not reset. Thresholds 0.5
    // and 1 with running sums 1 and 2 give (0.5 + 1) / 2 = 0.75.
    result += cum - stageListE[s].threshold;
  }
  return result / static_cast<float>(stageListE.size());
}

float vpf_RectFeature::activity(const uint8* patchA, int32 imageWidthA, float,
                                float invDevA) const {
  if (features() == 0) return 0.0f;
  // An integral image has one row and one column more than the patch. The buffer is a member so
  // that repeated calls can reuse its memory.
  workPatchE.resize(static_cast<size_t>(patchWidthE + 1) * (patchHeightE + 1));
  vpf_integralPatch(patchA, imageWidthA, patchWidthE, patchHeightE, workPatchE.data());
  return activity(workPatchE.data(), invDevA);
}

// Moves each corner point by mapA. Since a turn or flip changes which corner is the top left one,
// cornersA[k] names the old corner that becomes corner k; this keeps the order that check() and
// rectSum rely on.
template <class Map>
void vpf_RectFeature::moveCorners(Map mapA, const int32 (&cornersA)[4], bool swapSizeA) {
  if (idxArrE.size() == 0) return;
  const int32 w1 = patchWidthE + 1;
  const int32 newW1 = (swapSizeA ? patchHeightE : patchWidthE) + 1;
  for (int32 r = 0; r + 3 < idxArrE.size(); r += 4) {
    // Copied first, because the entries are permuted while they are being overwritten.
    const int16 old[4] = {idxArrE[r], idxArrE[r + 1], idxArrE[r + 2], idxArrE[r + 3]};
    for (int32 k = 0; k < 4; ++k) {
      const int32 index = old[cornersA[k]];
      const std::pair<int32, int32> moved = mapA(index % w1, index / w1);
      idxArrE[r + k] = static_cast<int16>(moved.first + moved.second * newW1);
    }
  }
  // Only after the loop, which still decodes the old indices with the old width.
  if (swapSizeA) std::swap(patchWidthE, patchHeightE);
  discardDerived();
}

// In a patch 6 wide and 4 high, the rectangle from (1, 1) to (3, 2) has its bottom left corner (1,
// 2) moved to (2, 1), the new top left, and ends at (3, 3).
void vpf_RectFeature::rotateRight90() {
  const int32 h = patchHeightE;
  moveCorners([h](int32 x, int32 y) { return std::make_pair(h - y, x); }, {2, 0, 3, 1}, true);
}

// The old top right corner becomes the top left one: (3, 1) moves to (1, 3) when the patch is 6
// wide.
void vpf_RectFeature::rotateLeft90() {
  const int32 w = patchWidthE;
  moveCorners([w](int32 x, int32 y) { return std::make_pair(y, w - x); }, {1, 3, 0, 2}, true);
}

// Left and right corners change places; the patch size stays.
void vpf_RectFeature::mirrorX() {
  const int32 w = patchWidthE;
  moveCorners([w](int32 x, int32 y) { return std::make_pair(w - x, y); }, {1, 0, 3, 2}, false);
}

void vpf_RectFeature::mirrorY() {
  const int32 h = patchHeightE;
  moveCorners([h](int32 x, int32 y) { return std::make_pair(x, h - y); }, {2, 3, 0, 1}, false);
}

// ---------------------------------------------------------------- vpf_CompactRectFeature

vpf_Feature& vpf_CompactRectFeature::operator=(const vpf_Feature& featureA) {
  *this = static_cast<const ebs_Object&>(featureA);
  return *this;
}

ebs_Object& vpf_CompactRectFeature::operator=(const ebs_Object& objectA) {
  // A rect feature is converted by packing it; other objects must be convertible to the compact
  // class itself.
  if (objectA.isKindOf(cid(rectIndex))) {
    if (const auto* rect = dynamic_cast<const vpf_RectFeature*>(&objectA)) return *this = *rect;
  }
  return *this = ebs_convertible<vpf_CompactRectFeature>(objectA, cid(compactIndex), true);
}

const ebs_ClassId& vpf_CompactRectFeature::classId() const { return cid(compactIndex); }

vpf_CompactRectFeature& vpf_CompactRectFeature::operator=(const vpf_CompactRectFeature& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  tblSizeE = featureA.tblSizeE;
  dataE = featureA.dataE;
  actAdjustE = featureA.actAdjustE;
  return *this;
}

vpf_CompactRectFeature& vpf_CompactRectFeature::operator=(const vpf_RectFeature& rectFeatureA) {
  // The conversion reads the arrays by the counts, so they must agree.
  rectFeatureA.check(conversionSignature);
  const int32 n = rectFeatureA.features();
  const int32 tbl = rectFeatureA.tblSizeE;
  const ebs_FloatArr& rej = rectFeatureA.rejArrE;
  const ebs_FloatArr& wgt = rectFeatureA.wgtArrE;
  patchWidthE = rectFeatureA.patchWidth();
  patchHeightE = rectFeatureA.patchHeight();
  tblSizeE = tbl;

  // Stages end at the features whose rej arr entry closes one; the stage
  // thresholds are folded into the closing features' tables, so that the
  // compact cascade rejects where its running sum turns negative.
  std::vector<int32> stageSizes;
  std::vector<float> tables(rectFeatureA.actArrE.arrPtrE,
                            rectFeatureA.actArrE.arrPtrE + rectFeatureA.actArrE.size());
  float previous = 0;
  // With thresholds 0.5 and 1, both closing tables are lowered by 0.5. A plain running sum of 2
  // after the second stage thus becomes 1, the margin over that stage's own threshold, and
  // comparing with 0 is enough.
  for (int32 f = 0, count = 0; f < rej.size(); ++f) {
    ++count;
    if (!(rej[f] > vpf_RectFeature::stageMark)) continue;
    const float step = previous - rej[f];
    for (int32 e = 0; e < tbl; ++e) tables[static_cast<size_t>(f) * tbl + e] += step;
    previous = rej[f];
    stageSizes.push_back(count);
    count = 0;
  }

  float m = 0;
  for (int32 i = 0; i < wgt.size(); ++i) m = std::max(m, std::fabs(wgt[i]));
  // Scales weights so that weight * 1024 stays within a word: 31 * 1024 = 31744. The factor wi is
  // the inverse and goes into the scale word q0, so the product is unchanged. A largest weight of
  // 40 is stored as 31744, with q0 = 21141.
  const float ws = m > 31 ? 31 / m : 1.0f;
  const float wi = m > 31 ? m / 31 : 1.0f;
  float a = 0;
  for (float entry : tables) a = std::max(a, std::fabs(entry));
  // All-zero tables quantise to zeros whatever the scale.
  const float ts = a > 0 ? 32000 / a : 1.0f;

  // Adds up the same layout that walkLayout reads, in 64 bits so that the limit can be tested
  // before allocating. Without a rej arr there are no stages and only the two leading words
  // remain.
  int64 size = 2;
  std::vector<int32> firstRect(static_cast<size_t>(n) + 1, 0);
  for (int32 f = 0; f < n; ++f) firstRect[f + 1] = firstRect[f] + rectFeatureA.cntArrE[f];
  for (int32 f = 0, s = 0; s < static_cast<int32>(stageSizes.size()); ++s) {
    size += 1;
    for (int32 k = 0; k < stageSizes[s]; ++k, ++f) {
      size += 1 + 5 * static_cast<int64>(rectFeatureA.cntArrE[f]) + 1 + tbl;
    }
  }
  if (size > INT32_MAX) throw ert_Error("%s:data size mismatch", conversionSignature);
  dataE.size(static_cast<int32>(size));
  dataE.fill(0);
  int32 pos = 0;
  // Counts words even past the end without storing them, so that a wrong size shows up in the
  // comparison after the loops and not as a write outside the data.
  auto put = [&](int16 wordA) {
    if (pos < dataE.size()) dataE[pos] = wordA;
    ++pos;
  };
  // The normalisation scale q0 is a word too; weights of 62 or more would
  // wrap it.
  put(quantised(16384 * wi, "weight"));
  put(static_cast<int16>(stageSizes.size()));
  const int32 w1 = patchWidthE + 1;
  for (int32 f = 0, s = 0; s < static_cast<int32>(stageSizes.size()); ++s) {
    put(static_cast<int16>(stageSizes[s]));
    for (int32 k = 0; k < stageSizes[s]; ++k, ++f) {
      put(rectFeatureA.cntArrE[f]);
      for (int32 r = firstRect[f]; r < firstRect[f + 1]; ++r) {
        const int32 c0 = rectFeatureA.idxArrE[4 * r];
        const int32 c1 = rectFeatureA.idxArrE[4 * r + 1];
        const int32 c2 = rectFeatureA.idxArrE[4 * r + 2];
        // Stores position and size in place of corners: with w1 = 7 the corners 8, 10, 22 become x
        // 1, y 1, width 10 - 8 = 2 and height (22 - 8) / 7 = 2.
        put(static_cast<int16>(c0 - (c0 / w1) * w1));
        put(static_cast<int16>(c0 / w1));
        put(static_cast<int16>(c1 - c0));
        put(static_cast<int16>((c2 - c0) / w1));
        put(quantised(wgt[r] * ws * 1024, "weight"));
      }
      // The 512 is half of the unit 1024. Subtracting it from the threshold makes the
      // downward-rounding shift in activity() round to the nearest table index.
      put(quantised(ert_fma(rectFeatureA.thrArrE[f], 1024.0f, -512.0f), "threshold"));
      for (int32 e = 0; e < tbl; ++e) {
        put(quantised(tables[static_cast<size_t>(f) * tbl + e] * ts, "activity"));
      }
    }
  }
  // The inverse of the table scale, by which activity() brings its integer sum back to the
  // original units.
  actAdjustE = 1 / ts;
  if (pos != dataE.size()) throw ert_Error("%s:data size mismatch", conversionSignature);
  return *this;
}

esm_OutStream& vpf_CompactRectFeature::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =  ", patchWidthE);
  vbf_writeField(outA, "patch height = ", patchHeightE);
  vbf_writeField(outA, "tbl size =     ", tblSizeE);
  vbf_writeMember(outA, "data =         ", dataE);
  vbf_writeField(outA, "act adjust =   ", actAdjustE);
  return outA;
}

esm_InStream& vpf_CompactRectFeature::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_CompactRectFeature>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    vbf_readField(inA, "tbl size =", tblSizeE);
    vbf_readMember(inA, "data =", dataE);
    vbf_readField(inA, "act adjust =", actAdjustE);
    // The evaluation walks the layout unchecked.
    static constexpr const char* signature =
        "esm_InStream& vpf_CompactRectFeature::read( esm_InStream& inA )";
    // Empty data (the created state) has no layout and evaluates to 0.
    const bool empty = dataE.size() == 0;
    // Non-empty data needs at least one table entry, because activity() limits its index to
    // tblSizeE - 1.
    if (patchWidthE < 0 || patchHeightE < 0 || (!empty && tblSizeE < 1)) {
      throw ert_Error("%s:\npatch size %i x %i or tbl size %i out of range", signature, patchWidthE,
                      patchHeightE, tblSizeE);
    }
    if (empty) return inA;
    bool inside = true;
    const int16* d = dataE.arrPtrE;
    const int64 words = walkLayout(d, dataE.size(), tblSizeE, [&](int64 posA) {
      const int32 x = d[posA], y = d[posA + 1], w = d[posA + 2], h = d[posA + 3];
      inside = inside && x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= patchWidthE &&
               y + h <= patchHeightE;
    });
    // Refuses both a layout that runs past the end, reported as -1, and words left over behind it.
    if (words != dataE.size()) {
      throw ert_Error("%s:\ndata of %i words does not hold its layout", signature, dataE.size());
    }
    if (!inside) throw ert_Error("%s:\na rectangle lies outside the patch", signature);
    return inA;
  });
}

float vpf_CompactRectFeature::activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const {
  // Covers the created state, whose data has not even the two leading words.
  if (dataE.size() < 2) return 0.0f;
  const int16* d = dataE.arrPtrE;
  const float q0 = d[0];
  const int32 stages = d[1];
  d += 2;
  // The float deviation factor becomes an integer once per call: with q0 = 16384, an invDevA of
  // 0.5 gives 8192.
  const uint32 scale = static_cast<uint32>(static_cast<int32>(
      ert_wrapInt16(static_cast<int32>(ert_roundSat<int64>(invDevA * q0) & 0xFFFF))));
  const int64 row = iWidthA;
  uint32 cum = 0;
  uint32 total = 0;
  for (int32 s = 0; s < stages; ++s) {
    const int32 features = *d++;
    for (int32 f = 0; f < features; ++f) {
      const int32 rects = *d++;
      uint32 acc = 0;
      for (int32 r = 0; r < rects; ++r, d += 5) {
        // p is the rectangle's top left entry, worked out from x and y for the width of this
        // image, so no translated corners need caching.
        const uint32* p = iPatchA + d[0] + d[1] * row;
        const int64 w = d[2];
        const int64 down = d[3] * row;
        const uint32 sum = p[down + w] - p[w] + p[0] - p[down];
        acc += sum * static_cast<uint32>(static_cast<int32>(d[4]));
      }
      // Weights carry a factor of 1024 and the scale one of 16384, together 2 to the 24th;
      // multiplying the threshold word by 16384 brings it to the same unit. The shift then leaves
      // the whole part: value 2.7 and threshold 0.5 give 2.2 + 0.5 = 2.7, hence index 2.
      const uint32 thrq = static_cast<uint32>(static_cast<int32>(*d++));
      // Two's complement throughout; the shift is arithmetic.
      const int32 v = static_cast<int32>(acc * scale - thrq * 16384u) >> 24;
      // Values below the table use its first entry, values above it the last.
      const int32 index = std::min(std::max(v, 0), tblSizeE - 1);
      cum += static_cast<uint32>(static_cast<int32>(d[index]));
      d += tblSizeE;
    }
    // The stage thresholds are already contained in the tables, so the sign alone decides.
    if (static_cast<int32>(cum) < 0) return rejection(s);
    total += cum;
  }
  if (stages == 0) return 0.0f;
  // The mean over the stages is an integer division and drops the fraction before the scaling: a
  // total of 7 over 2 stages counts as 3.
  return static_cast<float>(static_cast<int32>(total) / stages) * actAdjustE;
}

// The compact form evaluates integral images only; a call with pixels throws.
float vpf_CompactRectFeature::activity(const uint8*, int32, float, float) const {
  throw ert_Error("%s:\nfunction is not available",
                  "float vpf_CompactRectFeature::activity( const uint8* patchA,\tint32 "
                  "imageWidthA, float avgA, float invDevA ) const");
}

// Rewrites the first four words of each rectangle in place. The weight, the thresholds and the
// tables keep their values, and the walk is not disturbed because it reads only the counts.
template <class Move>
void vpf_CompactRectFeature::moveRects(Move moveA, bool swapSizeA, const char* signatureA) {
  // Data of size 0 is an error here, although activity() accepts it and returns 0.
  if (dataE.size() == 0) throw ert_Error("%s:\nFeature is empty", signatureA);
  int16* d = dataE.arrPtrE;
  walkLayout(d, dataE.size(), tblSizeE, [&](int64 posA) {
    int16* rect = d + posA;
    const int32 x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    int32 moved[4];
    moveA(x, y, w, h, moved);
    for (int32 k = 0; k < 4; ++k) rect[k] = static_cast<int16>(moved[k]);
  });
  if (swapSizeA) std::swap(patchWidthE, patchHeightE);
}

// Position and size must give the same result as the corner version: in a patch 6 wide and 4 high,
// x 1, y 1, size 2 x 1 becomes x 4 - 1 - 1 = 2, y 1, size 1 x 2.
void vpf_CompactRectFeature::rotateRight90() {
  const int32 height = patchHeightE;
  moveRects(
      [height](int32 x, int32 y, int32 w, int32 h, int32* outA) {
        outA[0] = height - y - h;
        outA[1] = x;
        outA[2] = h;
        outA[3] = w;
      },
      true, "void vpf_CompactRectFeature::rotateRight90()");
}

// The same rectangle goes to x 1, y 6 - 1 - 2 = 3, size 1 x 2.
void vpf_CompactRectFeature::rotateLeft90() {
  const int32 width = patchWidthE;
  moveRects(
      [width](int32 x, int32 y, int32 w, int32 h, int32* outA) {
        outA[0] = y;
        outA[1] = width - x - w;
        outA[2] = h;
        outA[3] = w;
      },
      true, "void vpf_CompactRectFeature::rotateLeft90()");
}

// The rectangle's own width is subtracted too, since x must again name its left edge: 6 - 1 - 2 =
// 3. A second call gives 6 - 3 - 2 = 1 and restores it.
void vpf_CompactRectFeature::mirrorX() {
  const int32 width = patchWidthE;
  moveRects(
      [width](int32 x, int32 y, int32 w, int32 h, int32* outA) {
        outA[0] = width - x - w;
        outA[1] = y;
        outA[2] = w;
        outA[3] = h;
      },
      false, "void vpf_CompactRectFeature::mirrorX()");
}

// As mirrorX, but for the top edge: with height 4, y 1 and h 1 the new y is 2.
void vpf_CompactRectFeature::mirrorY() {
  const int32 height = patchHeightE;
  moveRects(
      [height](int32 x, int32 y, int32 w, int32 h, int32* outA) {
        outA[0] = x;
        outA[1] = height - y - h;
        outA[2] = w;
        outA[3] = h;
      },
      false, "void vpf_CompactRectFeature::mirrorY()");
}
