#ifndef VISION_VCF_VCF_QUAD_FEATURE_H_
#define VISION_VCF_VCF_QUAD_FEATURE_H_

// vcf_QuadFeature, a boosted cascade of quad atoms over the integral images
// of a scan image. A quad atom lays a 4 x 4 grid of equal cells on one
// channel of the patch, weights every cell +1 or -1 by a 16-bit signature,
// divides the weighted sum by the standard deviation of its own grid area
// times the area, and turns the result into an activity through 15
// thresholds and a 16-entry table. There is no patch-level variance test:
// an atom whose area varies less than the feature's min variance has
// argument 0.

#include <algorithm>

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_feature.h"

// One quad atom; a plain record living inside the feature.
struct vcf_QuadData {
  uint8 x = 0;
  uint8 y = 0;
  // Width and height of one cell; the grid covers 4w x 4h pixels.
  uint8 w = 0;
  uint8 h = 0;
  // Bit col + 4 row is 1 for a cell weighted +1, 0 for -1.
  uint16 sig = 0;
  // Channel of the integral images, 0 .. 3.
  uint8 color = 0;
  // The weight of grid corner (r, c) at 5r + c, derived from sig, so that
  // the weighted corner values sum to the signed cell sum.
  int8 cornerWeights[25] = {};
  float argWeight = 0;
  float argOffset = 0;
  uint8 actShift = 0;
  uint8 thrArr[15] = {};
  int8 actArr[16] = {};

  // Bit (colA + 4 rowA) of *sigPtrA; throw unless rowA and colA are 0 .. 3.
  bool getSig(uint16* sigPtrA, int32 rowA, int32 colA) const;
  void setSig(uint16* sigPtrA, int32 rowA, int32 colA, bool valA) const;
  // Recomputes the corner weights from sig.
  void computeCornerWeights();
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  // The atom of the patch turned right (clockwise) or left by 90 degrees,
  // or mirrored left-right or top-bottom.
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);

  // The signed cell sum from the corner weights, wrapping in 32 bits.
  int32 cellSum(const uint32* linOriginA, int32 intWidthA) const;
  // The signed cell sum over the area times its standard deviation, or 0
  // when the area's variance is at most minVarianceA.
  float argument(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                 float minVarianceA) const;
  float activity(const uint32* linOriginA, const uint32* sqrOriginA, int32 intWidthA,
                 float minVarianceA) const;

  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA);

 private:
  // The new signature when every cell (r, c) moves to cellA(r, c).
  template <class Move>
  void moveCells(Move cellA);
};

class vcf_QuadFeature : public vcf_AtomFeature<vcf_QuadData> {
 public:
  vcf_QuadFeature() = default;
  vcf_QuadFeature(const vcf_QuadFeature& featureA)
      : ert_RefCounter(), vcf_AtomFeature<vcf_QuadData>(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Checks the stages, the channels and that every atom fits the patch.
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  float activity(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;
  using vcf_Feature::evaluate;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vcf_QuadFeature& operator=(const vcf_QuadFeature& featureA);

 private:
  // The record's members, read into this feature as they come.
  void readFields(esm_InStream& inA);
  void turn(bool rightA);
};

#endif  // VISION_VCF_VCF_QUAD_FEATURE_H_
