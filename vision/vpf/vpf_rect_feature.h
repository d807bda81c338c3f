#ifndef VISION_VPF_VPF_RECT_FEATURE_H_
#define VISION_VPF_VPF_RECT_FEATURE_H_

// Cascades of rectangle features over integral patches, in float form
// (vpf_RectFeature) and converted to 16-bit fixed point (vpf_CompactRectFeature).
//
// A weak feature f is a weighted sum of rectangle pixel sums, normalised by
// the patch's inverse deviation: v = (sum_k r_k w_k) invDev - thr[f]. Its
// vote is entry vpf_lookupIndex( v ) of its table. Votes add up; in stage
// mode the running sum must not fall below a stage's threshold, and a
// rejection at stage s returns -1 / (s + 1).
//
// The float form keeps derived data beside its stored fields (its corner
// indices translated to the integral image's row length, the stage list and
// a work patch) and updates it during evaluation, so one object is
// evaluated by one thread at a time. The compact form only reads.

#include <vector>

#include "vision/vpf/vpf_feature.h"

class vpf_RectFeature : public vpf_SizedFeature {
 public:
  // A rej arr entry above this ends a stage.
  static constexpr float stageMark = -1e20f;

  vpf_RectFeature() = default;
  vpf_RectFeature(const vpf_RectFeature& featureA) : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The record must describe a well-formed cascade (see check).
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  // The scanners' call: stage mode when rej arr has entries.
  float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const override;
  // Builds the integral patch and evaluates it as the form below.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  // On an integral patch of the feature's own row length W + 1; with rej
  // arr every feature's entry is tested and the result after the last one
  // is (sum - rej arr[N - 1]) / N.
  virtual float activity(const uint32* iPatchA, float invDevA) const;
  void rotateRight90() override;
  void rotateLeft90() override;
  void mirrorX() override;
  void mirrorY() override;
  virtual vpf_RectFeature& operator=(const vpf_RectFeature& featureA);

  // Throws naming signatureA unless the arrays agree: four corners of a
  // rectangle inside the (W + 1) x (H + 1) grid per rectangle, one weight
  // per rectangle, one threshold and one table per feature, rej arr empty or
  // one entry per feature with the last closing a stage.
  void check(const char* signatureA) const;
  // The number of features.
  int32 features() const { return cntArrE.size(); }

  int32 tblSizeE = 0;
  // Corners (left, top), (right, top), (left, bottom), (right, bottom) of
  // every rectangle, index x + y (W + 1).
  ebs_ShortArr idxArrE;
  ebs_ShortArr cntArrE;
  ebs_FloatArr wgtArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  ebs_FloatArr rejArrE;
  // Training statistics, stored only.
  float prpTrnFprE = 1;
  float prpTrnFnrE = 0;
  float prpTstFprE = 1;
  float prpTstFnrE = 0;

 private:
  struct Stage {
    int32 features;
    float threshold;
  };

  // Each corner (x, y) becomes mapA( x, y ); cornersA gives the old corner
  // that each new corner position takes.
  template <class Map>
  void moveCorners(Map mapA, const int32 (&cornersA)[4], bool swapSizeA);
  void discardDerived();
  // The vote of feature fA whose rectangles start at rectangle rA.
  float vote(int32 fA, float valueA) const;

  mutable std::vector<uint32> workPatchE;
  mutable std::vector<int32> translatedE;
  mutable int32 translatedWidthE = 0;
  mutable std::vector<Stage> stageListE;
};

class vpf_CompactRectFeature : public vpf_SizedFeature {
 public:
  vpf_CompactRectFeature() = default;
  vpf_CompactRectFeature(const vpf_CompactRectFeature& featureA)
      : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }
  explicit vpf_CompactRectFeature(const vpf_RectFeature& featureA) { *this = featureA; }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  // Copies a compact feature or converts a rect feature.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The data must hold a complete layout whose rectangles lie inside the
  // patch.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  // Integer evaluation; 0 for a feature without data.
  float activity(const uint32* iPatchA, int32 iWidthA, float invDevA) const override;
  // Throws: the compact form evaluates integral patches only.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  void rotateRight90() override;
  void rotateLeft90() override;
  void mirrorX() override;
  void mirrorY() override;
  virtual vpf_CompactRectFeature& operator=(const vpf_CompactRectFeature& featureA);
  // The conversion: stage thresholds folded into the tables, weights,
  // thresholds and tables quantised to 16 bits.
  virtual vpf_CompactRectFeature& operator=(const vpf_RectFeature& rectFeatureA);

  int32 tblSizeE = 0;
  // q0, S, then per stage F, per feature R, R x (x, y, w, h, weight), the
  // threshold and tbl size table entries.
  ebs_ShortArr dataE;
  float actAdjustE = 0;

 private:
  // Rewrites every rectangle (x, y, w, h) of the layout in place.
  template <class Move>
  void moveRects(Move moveA, bool swapSizeA, const char* signatureA);
};

#endif  // VISION_VPF_VPF_RECT_FEATURE_H_
