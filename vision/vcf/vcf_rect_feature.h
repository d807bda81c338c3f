#ifndef VISION_VCF_VCF_RECT_FEATURE_H_
#define VISION_VCF_VCF_RECT_FEATURE_H_

// vcf_RectFeature, a boosted cascade of rectangle atoms over the Y, U and V
// integral images of a scan image. An atom combines the pixel sums of a few
// equal cells of one channel (its shape), normalises the result by the
// patch's luma standard deviation in fixed point and looks its activity up
// in a 16-entry table. The feature checks the patch variance itself.

#include <algorithm>

#include "vision/ert/ert_tmpl_arr.h"
#include "vision/vcf/vcf_atom_ops.h"
#include "vision/vcf/vcf_feature.h"

constexpr int32 vcf_rectShapeCount = 19;

// The cell grid of each shape: columns and rows.
struct vcf_RectShape {
  int32 columns;
  int32 rows;
};
extern const vcf_RectShape vcf_rectShapes[vcf_rectShapeCount];

// A shape's number after the atom is turned or mirrored, and whether the
// atom must then be negated because the new pattern is the negative of a
// stored shape. Indexed by the shape before the move.
struct vcf_RectShapeMove {
  uint8 to;
  bool negate;
};
extern const vcf_RectShapeMove vcf_rectRightMoves[vcf_rectShapeCount];
extern const vcf_RectShapeMove vcf_rectLeftMoves[vcf_rectShapeCount];
extern const vcf_RectShapeMove vcf_rectMirrorXMoves[vcf_rectShapeCount];
extern const vcf_RectShapeMove vcf_rectMirrorYMoves[vcf_rectShapeCount];

// xA >= 0, yA >= 0, xA + wA <= widthA and yA + hA <= heightA.
bool vcf_rectInside(int32 xA, int32 yA, int32 wA, int32 hA, int32 widthA, int32 heightA);

// One rectangle atom; a plain record living inside the feature.
struct vcf_RectData {
  uint8 x = 0;
  uint8 y = 0;
  // Width and height of one cell.
  uint8 w = 0;
  uint8 h = 0;
  // shape << 2 | colour channel (0 Y, 1 U, 2 V; 3 reads zeros).
  uint8 type = 0;
  uint8 actShift = 0;
  uint16 argWeight = 0;
  int8 actArr[16] = {};
  int32 argOffset = 0;

  int32 shape() const { return type >> 2; }
  int32 color() const { return type & 3; }
  bool inside(int32 patchWidthA, int32 patchHeightA) const;
  void checkIntegrity(int32 patchWidthA, int32 patchHeightA) const;
  // The atom of the patch turned right (clockwise) or left by 90 degrees,
  // or mirrored left-right or top-bottom.
  void rotateRight(int32 patchHeightA);
  void rotateLeft(int32 patchWidthA);
  void mirrorX(int32 patchWidthA);
  void mirrorY(int32 patchHeightA);
  // The atom of the negated value: the table reversed and the offset
  // complemented.
  void negate();

  // The shape value from the linear-sum integral image, wrapping in 32 bits.
  int32 value(const uint32* linOriginA, int32 intWidthA) const;
  // The activity for the fixed-point inverse deviation dA.
  int32 activity(const uint32* linOriginA, int32 intWidthA, int32 dA) const;

  void write(esm_OutStream& outA) const;
  void read(esm_InStream& inA);
};

class vcf_RectFeature : public vcf_AtomFeature<vcf_RectData> {
 public:
  vcf_RectFeature() = default;
  vcf_RectFeature(const vcf_RectFeature& featureA)
      : ert_RefCounter(), vcf_AtomFeature<vcf_RectData>(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void checkIntegrity() const override;
  float activity(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;
  int32 evaluate(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, float invDevA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA, float invDevA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;
  virtual vcf_RectFeature& operator=(const vcf_RectFeature& featureA);

  // The luma variance of the patch.
  float variance(const vcf_Patch& patchA) const;
  // The sum of stage stageA's atom activities, as an int32.
  int32 stageSum(const vcf_Patch& patchA, int32 stageA, int32 dA) const;

  float invAreaE = 0;

 private:
  // The record's members, read into this feature as they come.
  void readFields(esm_InStream& inA);
  // The cascade over the active stages with the deviation dA.
  int32 cascade(const vcf_Patch& patchA, vcf_Opinion& opinionA, int32 dA) const;
  int32 cascade(const vcf_Patch& patchA, int32 dA) const;
  void turn(bool rightA);
};

#endif  // VISION_VCF_VCF_RECT_FEATURE_H_
