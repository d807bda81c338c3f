#ifndef VISION_VBF_VBF_LOCAL_SCANNER_H_
#define VISION_VBF_VBF_LOCAL_SCANNER_H_

// The local bit scanner of the landmark refiners and the per-landmark record
// of its candidate windows.
//
// vbf_LocalScanner works at one fixed reduction of the image, 2^e with e =
// scaleExpE, but visits all 2^e x 2^e sub-sampling phases of it: phase
// (px, py) halves the image starting at pixel (px, py), then halves e - 1
// more times. Its bit image covers the whole working image, without border
// or resampling, with the box-mean bit test of the whole-image scanner, in
// the same column-word layout. It scans small regions given in input-image
// coordinates (one per landmark); a window index is (x - x1) + (y - y1) x
// (x2 - x1 - patchWidthE) over the region in bit-image pixels, whose row
// length is the number of window columns, not the region's width.
//
// vbf_LocalScanInfo collects, for one landmark, the windows that pass the
// first feature level and filters them through the later levels, keeping
// the best result and its position.
//
// Not thread-safe: one scanner and one info object serve one thread.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_fixed_vec.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vbf/vbf_feature.h"

class vbf_LocalScanner : public ebs_Object {
 public:
  static constexpr int32 recordVersion = 100;
  // The largest reduction exponent; larger ones would shift sizes out of
  // range.
  static constexpr int32 maxScaleExp = 8;
  // Zero column words after the last one, so that a feature up to 32
  // columns wide reads zeros past the bit image.
  static constexpr int32 wordPadding = 32;

  vbf_LocalScanner() = default;
  vbf_LocalScanner(const vbf_LocalScanner& scannerA) : ert_RefCounter(), ebs_Object(scannerA) {
    *this = scannerA;
  }

  // The patch size, the bit parameter and the reduction exponent.
  virtual vbf_LocalScanner& operator=(const vbf_LocalScanner& scannerA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The patch size must be positive and the exponent within 0 .. 8.
  esm_InStream& read(esm_InStream& inA) override;

  // Takes the image at phase (0, 0); the scan region becomes the whole
  // image.
  void init(const eim_ByteImage& imageA, const vbf_BitParam& bitParamA);
  // The next sub-sampling phase, row by row; false after the last one (at
  // once for e = 0). The scan region in input coordinates stays.
  bool nextPhase();
  // The region in input-image coordinates (x1, y1 inclusive, x2, y2
  // exclusive).
  void scanRegion(const ets_IntRect& regionA);
  // Rebuilds the bit image when the parameter differs; resets the window.
  void bitParam(const vbf_BitParam& bitParamA);
  // The window at the region's top-left corner.
  void reset();
  // The next window, row by row; false when the region is done. Windows
  // ending at the region's right or bottom edge are not visited.
  bool next();
  // Jumps to a window of the region; throws when it lies outside.
  void goTo(int32 xA, int32 yA);
  void goTo(int32 indexA);

  // The bit patch of the current window.
  const uint32* words() const { return wordArrE.data() + xE; }
  int32 index() const;
  int32 scaleExp() const { return scaleExpE; }
  // The top-left corner of a window in input-image pixels.
  ets_Float2DVec position(int32 indexA) const;
  // The activity-weighted mean of the windows' centres into posA; returns 1
  // minus the product of (1 - a) over the activities. With no positive sum
  // of activities posA is (0, 0) and the result 0.
  float weightedPosition(const ebs_IntArr& idxArrA, const ebs_FloatArr& actArrA,
                         ets_Float2DVec& posA) const;

  // The record.
  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  int32 scaleExpE = 0;
  vbf_BitParam bitParamE;

  // Working state.
  eim_ByteImage srcImageE;
  eim_ByteImage imageE;
  int32 xE = 0;
  int32 yE = 0;
  int32 phaseXE = 0;
  int32 phaseYE = 0;
  int32 bitWidthE = 0;
  int32 bitHeightE = 0;
  ets_IntRect regionE;
  ets_IntRect bitRegionE;
  // The bit image: word row k of column c at k * bitWidthE + c.
  std::vector<uint32> bitImageE;

 private:
  void reduceImage();
  void createBitImage();
  void bitRegion();
  // The column words of row yA for the columns of the bit region, and for
  // the columns a first window reads when the region is narrower than the
  // patch.
  void loadWords(int32 yA);
  int32 wordEnd() const;
  void checkParameters(const char* signatureA) const;

  std::vector<uint32> sumBufE;
  std::vector<uint32> sampleBufE;
  std::vector<uint32> wordArrE;
};

class vbf_LocalScanInfo : public ebs_Object {
 public:
  static constexpr int32 recordVersion = 100;

  vbf_LocalScanInfo() = default;
  vbf_LocalScanInfo(const vbf_LocalScanInfo& infoA) : ert_RefCounter(), ebs_Object(infoA) {
    *this = infoA;
  }

  virtual vbf_LocalScanInfo& operator=(const vbf_LocalScanInfo& infoA);
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The two arrays must be parallel.
  esm_InStream& read(esm_InStream& inA) override;

  // No candidates, the best activity -FLT_MAX at level 0, one level.
  void reset();
  // A window of the first level: kept when its activity is positive.
  void addCandidate(int32 indexA, float actA);
  // Candidate entryA's activity at a later level: a non-positive one marks
  // it for removal; the best result follows the deepest level reached.
  void updateCandidate(int32 levelA, int32 entryA, float actA);
  // Drops the marked candidates (after the first level) and sets the best
  // position: the weighted one when weightedE is set and candidates remain,
  // else the best window's centre.
  void finishLevel(int32 levelA, const vbf_LocalScanner& scannerA);
  // The best activity when positive, else (a + L + 1) / n - 1 for the best
  // activity a reached at level L of n levels.
  float confidence() const;

  ebs_IntArr idxArrE;
  ebs_FloatArr actArrE;
  int32 bestIdxE = 0;
  float bestActE = -1.0f;
  int32 bestLvlE = 0;
  int32 levelsE = 0;
  ets_Float2DVec bestPosE;
  bool weightedE = false;
};

#endif  // VISION_VBF_VBF_LOCAL_SCANNER_H_
