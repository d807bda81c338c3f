#ifndef VISION_VBF_VBF_TILED_FEATURE_H_
#define VISION_VBF_VBF_TILED_FEATURE_H_

// The bit lookup members that divide the patch into disjoint tiles or
// reduce groups of pixels to single bits before comparing them with stored
// words (col[c] is the patch's column word c, popcount the number of set
// bits):
//
// - Tiled single bits (L00Tld1x1, L01Tld1x1): the columns of the W >> 2
//   complete groups of four, all 32 rows; the differing bits counted, inside
//   a mask word for L01.
// - Tiled 2 x 4 tiles (L01Tld2x4, L04Tld2x4, I04Tld2x4): the W >> 3 groups of
//   eight columns; columns 2p and 2p + 1 of a group form tile pair p and
//   rows 4k .. 4k + 3 row quad k, giving 32 tiles of 2 x 4 pixels. A tile
//   is a hit when the number of its pixels that differ from the pair's two
//   pattern words plus the pair's 4-bit threshold of quad k (bits 4k ..
//   4k + 3 of its threshold word) stays below 8; tile (p, k) is bit 4k + p
//   of the group's hit word, which a mask plane, weight planes (8, 4, 2, 1)
//   or per-quad tables of 16 int16 entries score.
// - 2 x 2 reductions (L01Raa2x2, L01Rao2x2, L01Roo2x2, L01Sum2x2): each
//   group of four columns becomes one word whose bit 2k reduces the block of
//   columns 0, 1 and rows 2k, 2k + 1 and bit 2k + 1 that of columns 2, 3:
//   all four set (Raa), both columns set in some row (Rao), any set (Roo),
//   at least two set (Sum); compared with a pattern inside a mask.
// - Compacted blocks (L01Cpt4x4, L04Cpt4x4, L04Cpt6x6): columns read
//   cyclically from column xOffE, each shifted right by yOffE (rows past the
//   word read 0); a block is 1 when at least half its pixels are set (for
//   6 x 6 blocks the half-way count 18 gives 0 in row blocks 0, 2, 4 and 1
//   in row blocks 1, 3). 4 x 4 block (j, k) goes to bit 4k + 3 - (j mod 4)
//   of a word compared after every fourth block column (an incomplete last
//   group is not compared); 6 x 6 block (j, k) to bit 6k + 5 - j of one
//   word.
// Every member returns its integer score times the activity factor.
//
// Reading checks the patch size (the tile or block size up to 32 columns,
// 41 for 6 x 6 blocks, and 32 rows), the offsets and that the arrays hold
// exactly the words and entries the layout asks for, since the evaluation
// reads them unchecked.

#include "vision/vbf/vbf_feature.h"

enum vbf_TileKind : int32 {
  vbf_TILED_1X1,
  vbf_TILED_2X4,
  vbf_REDUCED_2X2,
  vbf_COMPACT_4X4,
  vbf_COMPACT_6X6,
};

// How a 2 x 2 block becomes one bit.
enum vbf_Reduction : int32 { vbf_AND_AND, vbf_AND_OR, vbf_OR_OR, vbf_AT_LEAST_TWO };

// How a member's record and data are arranged.
struct vbf_TileLayout {
  int32 classIndex;
  vbf_TileKind kind;
  vbf_Reduction reduction;
  // A mask plane (L01), four weight planes (L04) or neither (L00).
  bool maskPlaneE;
  int32 weightPlanes;
};

class vbf_TileFeature : public vbf_PatchFeature {
 public:
  explicit vbf_TileFeature(const vbf_TileLayout& layoutA) : layoutE(&layoutA) {}
  vbf_TileFeature(const vbf_TileFeature& featureA)
      : ert_RefCounter(), vbf_PatchFeature(featureA), layoutE(featureA.layoutE) {
    assignFields(featureA);
  }

  // The kind-checked assignment of the member's own class.
  using ebs_Object::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  float activity(const uint32* bitPatchA) const override;

  // The number of units and the int32 words of each.
  int32 units() const;
  int32 wordsPerUnit() const;

  // First column and row of the compacted members.
  int16 xOffE = 0;
  int16 yOffE = 0;
  ebs_IntArr dataArrE;
  float activityFactorE = 0;

 protected:
  void assignFields(const vbf_TileFeature& featureA);
  void checkLayout() const;

 private:
  uint32 compact4x4Score(const uint32* bitPatchA) const;
  uint32 compact6x6Score(const uint32* bitPatchA) const;

  const vbf_TileLayout* layoutE;
};

// One class per member; each assigns only from its own class.
#define VBF_TILE_FEATURE(NAME) VBF_LAYOUT_MEMBER(NAME, vbf_TileFeature)

VBF_TILE_FEATURE(vbf_L00Tld1x1Ftr)
VBF_TILE_FEATURE(vbf_L01Tld1x1Ftr)
VBF_TILE_FEATURE(vbf_L01Tld2x4Ftr)
VBF_TILE_FEATURE(vbf_L04Tld2x4Ftr)
VBF_TILE_FEATURE(vbf_L01Raa2x2Ftr)
VBF_TILE_FEATURE(vbf_L01Rao2x2Ftr)
VBF_TILE_FEATURE(vbf_L01Roo2x2Ftr)
VBF_TILE_FEATURE(vbf_L01Sum2x2Ftr)
VBF_TILE_FEATURE(vbf_L01Cpt4x4Ftr)
VBF_TILE_FEATURE(vbf_L04Cpt4x4Ftr)
VBF_TILE_FEATURE(vbf_L04Cpt6x6Ftr)

#undef VBF_TILE_FEATURE

// The hit word of one group of eight columns: bit 4k + p is tile (p, k),
// with the pattern, pattern and threshold words of pair p at pairsA[3p].
uint32 vbf_tileHits(const uint32* colA, const uint32* pairsA);

// The tiled 2 x 4 table member: each quad's four hit bits index the 16
// int16 entries of the quad; 12 words per group (pattern, pattern,
// threshold for each pair) and 128 table entries per group. Version 100
// records hold the patterns and thresholds in two arrays, which reading
// merges.
class vbf_I04Tld2x4Ftr : public vbf_PatchFeature {
 public:
  vbf_I04Tld2x4Ftr() = default;
  vbf_I04Tld2x4Ftr(const vbf_I04Tld2x4Ftr& featureA)
      : ert_RefCounter(), vbf_PatchFeature(featureA) {
    *this = featureA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  virtual vbf_I04Tld2x4Ftr& operator=(const vbf_I04Tld2x4Ftr& featureA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Checks W and H (2 .. 32, 4 .. 32) and the array sizes.
  esm_InStream& read(esm_InStream& inA) override;
  float activity(const uint32* bitPatchA) const override;

  ebs_IntArr dataArrE;
  ebs_ShortArr tableE;
  float activityFactorE = 0;
};

#endif  // VISION_VBF_VBF_TILED_FEATURE_H_
