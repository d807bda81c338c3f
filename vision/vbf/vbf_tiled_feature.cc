/*
 * Scores column-major bit patches against stored patterns by working on whole 32-bit column words,
 * so that many pixels, tiles or blocks are handled at once. One shared class serves most members:
 * a constant layout record picks the branch in scoring, the array size and the record form, while
 * a separate table-driven class has its own reading and scoring. Both rely on the same tile hit
 * routine. Reading ends with a check of sizes, offsets and array lengths, and the scoring code
 * depends on it because it indexes without bounds checks. Fields set directly, without reading,
 * must meet the same limits.
 */
#include "vision/vbf/vbf_tiled_feature.h"

#include <cstdio>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"

namespace {

constexpr int32 classIndex = 25;
// Written by the table member alone; its reader expects the two-array form in records below this
// version. The layout-driven members use the next constant.
constexpr int32 recordVersion = 101;
constexpr int32 tileRecordVersion = 100;

// The bit count of every 4-bit field of a word, in the field.
uint32 nibbleCounts(uint32 wordA) {
  // Subtracting the upper bit turns each 2-bit field into its own count: 3 becomes 3 - 1 = 2 and 2
  // becomes 2 - 1 = 1. No field borrows from its neighbour.
  wordA = wordA - ((wordA >> 1) & 0x55555555u);
  return (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
}

// Bit 7 of every byte of a word of byte counts set where the count is at
// least 8 (counts up to 135).
inline uint32 atLeastEight(uint32 countsA) { return (countsA + 0x78787878u) & 0x80808080u; }

// Unsigned words keep right shifts filling with zeros and let sums wrap in a defined way.
const uint32* words(const ebs_IntArr& arrA) {
  return reinterpret_cast<const uint32*>(arrA.arrPtrE);
}

// The sum of the weights of the set bits of xA, the planes of values 8, 4,
// 2 and 1 at planesA.
inline uint32 planeScore(uint32 xA, const uint32* planesA) {
  // A bit set in planes 0 and 3 weighs 8 + 1 = 9, so weights run from 0 to 15. A bit set in no
  // plane adds nothing.
  return 8 * vbf_bitCount(xA & planesA[0]) + 4 * vbf_bitCount(xA & planesA[1]) +
         2 * vbf_bitCount(xA & planesA[2]) + vbf_bitCount(xA & planesA[3]);
}

//                                  index kind reduction mask planes
constexpr vbf_TileLayout l00Tld1x1 = {16, vbf_TILED_1X1, vbf_AND_AND, false, 0};
// The reduction entry is read only for the vbf_REDUCED_2X2 kind; in the other rows it is a filler.
// Features keep a pointer to their row, so these constants need static lifetime.
constexpr vbf_TileLayout l01Tld1x1 = {17, vbf_TILED_1X1, vbf_AND_AND, true, 0};
constexpr vbf_TileLayout l01Tld2x4 = {27, vbf_TILED_2X4, vbf_AND_AND, true, 0};
constexpr vbf_TileLayout l04Tld2x4 = {39, vbf_TILED_2X4, vbf_AND_AND, false, 4};
constexpr vbf_TileLayout l01Raa2x2 = {13, vbf_REDUCED_2X2, vbf_AND_AND, true, 0};
constexpr vbf_TileLayout l01Rao2x2 = {15, vbf_REDUCED_2X2, vbf_AND_OR, true, 0};
constexpr vbf_TileLayout l01Roo2x2 = {14, vbf_REDUCED_2X2, vbf_OR_OR, true, 0};
constexpr vbf_TileLayout l01Sum2x2 = {12, vbf_REDUCED_2X2, vbf_AT_LEAST_TWO, true, 0};
constexpr vbf_TileLayout l01Cpt4x4 = {11, vbf_COMPACT_4X4, vbf_AND_AND, true, 0};
constexpr vbf_TileLayout l04Cpt4x4 = {10, vbf_COMPACT_4X4, vbf_AND_AND, false, 4};
constexpr vbf_TileLayout l04Cpt6x6 = {9, vbf_COMPACT_6X6, vbf_AND_AND, false, 4};

// Width and height of a member's tile or block.
struct BlockSize {
  int32 width, height;
};
BlockSize blockSize(vbf_TileKind kindA) {
  switch (kindA) {
    case vbf_TILED_1X1:
      return {1, 1};
    case vbf_TILED_2X4:
      return {2, 4};
    case vbf_REDUCED_2X2:
      return {2, 2};
    case vbf_COMPACT_4X4:
      return {4, 4};
    case vbf_COMPACT_6X6:
      return {6, 6};
  }
  return {1, 1};
}

// The reduced word of four columns: bit 2k from columns 0, 1 and rows 2k,
// 2k + 1, bit 2k + 1 from columns 2, 3.
uint32 reduce(vbf_Reduction opA, const uint32* colA) {
  // Works on all sixteen row pairs of two columns at once. Only the even bits of the result are
  // meaningful; the odd ones mix rows of neighbouring blocks and are masked off by the caller.
  auto pair = [opA](uint32 aA, uint32 bA) {
    switch (opA) {
      case vbf_AND_AND: {
        const uint32 r = aA & bA;
        // Shifting brings row 2k + 1 down onto row 2k. Columns 3 and 1 give r = 1 and 1 & 0 = 0,
        // while columns 3 and 3 give 3 & 1 = 1.
        return r & (r >> 1);
      }
      case vbf_AND_OR: {
        const uint32 r = aA & bA;
        return r | (r >> 1);
      }
      case vbf_OR_OR: {
        const uint32 r = aA | bA;
        return r | (r >> 1);
      }
      // For columns 2 and 1 neither column holds two pixels, but the last term gives (2 | 1) & (1
      // | 0) = 1.
      case vbf_AT_LEAST_TWO:
        // Two in one column, or one in each.
        return (aA & (aA >> 1)) | (bA & (bA >> 1)) | ((aA | (aA >> 1)) & (bA | (bA >> 1)));
    }
    return 0u;
  };
  // Once the odd bits are cleared, the second pair moves up by one and interleaves with the first
  // without overlap.
  return (pair(colA[0], colA[1]) & 0x55555555u) | (pair(colA[2], colA[3]) & 0x55555555u) << 1;
}

}  // namespace

// Adding the threshold t to the count and testing for 8 replaces a comparison per tile: up to 7 -
// t differing pixels still make a hit. With t = 5, two differences give 7 and hit, three give 8
// and miss; t of 8 or more can never hit.
uint32 vbf_tileHits(const uint32* colA, const uint32* pairsA) {
  uint32 hits = 0;
  for (int32 p = 0; p < 4; ++p) {
    const uint32* pair = pairsA + 3 * p;
    // Differing pixels per quad (0 .. 8) plus the quad's threshold, in the
    // bytes of two words: even quads, then odd quads.
    const uint32 counts =
        nibbleCounts(colA[2 * p] ^ pair[0]) + nibbleCounts(colA[2 * p + 1] ^ pair[1]);
    // The quads are spread over bytes before adding because 8 + 15 = 23 does not fit in four bits.
    // It stays well within the 135 that atLeastEight can take.
    const uint32 thr = pair[2];
    const uint32 even = (counts & 0x0F0F0F0Fu) + (thr & 0x0F0F0F0Fu);
    const uint32 odd = ((counts >> 4) & 0x0F0F0F0Fu) + ((thr >> 4) & 0x0F0F0F0Fu);
    // The flag of byte b sits at bit 8b + 7. Shifting by 7 puts even quad 2b at bit 8b, shifting
    // by 3 puts odd quad 2b + 1 at bit 8b + 4, so both land on bit 4k of their quad k.
    const uint32 misses = atLeastEight(even) >> 7 | atLeastEight(odd) >> 3;
    // The mask keeps one bit per quad, and the shift by p gives each pair its own position, so the
    // four passes never collide.
    hits |= (~misses & 0x11111111u) << p;
  }
  return hits;
}

// ---------------------------------------------------------------- vbf_TileFeature

const ebs_ClassId& vbf_TileFeature::classId() const { return vbf_classIdArr[layoutE->classIndex]; }

// layoutE is left out: the copy constructor sets it itself, and an existing target keeps the
// layout it was built with.
void vbf_TileFeature::assignFields(const vbf_TileFeature& featureA) {
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  xOffE = featureA.xOffE;
  yOffE = featureA.yOffE;
  dataArrE = featureA.dataArrE;
  activityFactorE = featureA.activityFactorE;
}

// Counts only complete units, and scoring ignores the columns beyond them. Single bits at width 6
// give 4 columns; 4 x 4 blocks at width 24 give 6 block columns, hence one unit, and below width
// 16 none. The 6 x 6 kind has one word whatever the width.
int32 vbf_TileFeature::units() const {
  switch (layoutE->kind) {
    case vbf_TILED_1X1:
      return 4 * (patchWidthE >> 2);
    case vbf_TILED_2X4:
      return patchWidthE >> 3;
    case vbf_REDUCED_2X2:
      return patchWidthE >> 2;
    case vbf_COMPACT_4X4:
      return (patchWidthE >> 2) >> 2;
    case vbf_COMPACT_6X6:
      return 1;
  }
  return 0;
}

// Gives 13 words for the masked 2 x 4 tiles and 16 for the weighted ones, 2 for a pattern with
// mask and 5 for a pattern with weight planes.
int32 vbf_TileFeature::wordsPerUnit() const {
  const int32 scoring = (layoutE->maskPlaneE ? 1 : 0) + layoutE->weightPlanes;
  if (layoutE->kind == vbf_TILED_2X4) return 12 + scoring;
  // A pattern word (the tiled single bits of L00 have nothing else).
  return 1 + scoring;
}

// The field order and types here must stay in step with read, including the int16 sizes and the
// offsets that only compacted kinds store.
esm_OutStream& vbf_TileFeature::write(esm_OutStream& outA) const {
  const bool compact = layoutE->kind == vbf_COMPACT_4X4 || layoutE->kind == vbf_COMPACT_6X6;
  ebs_Object::write(outA);
  ebs_version(outA, classId(), tileRecordVersion, true);
  if (compact) {
    vbf_writeField(outA, "patch width =     ", static_cast<int16>(patchWidthE));
    vbf_writeField(outA, "patch height =    ", static_cast<int16>(patchHeightE));
    vbf_writeField(outA, "x off =           ", xOffE);
    vbf_writeField(outA, "y off =           ", yOffE);
  } else {
    vbf_writeField(outA, "patch width =     ", patchWidthE);
    vbf_writeField(outA, "patch height =    ", patchHeightE);
  }
  vbf_writeMember(outA, "data arr =        ", dataArrE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  return outA;
}

esm_InStream& vbf_TileFeature::read(esm_InStream& inA) {
  return ebs_readKeepingCloneOnFailure(*this, [&]() -> esm_InStream& {
    const bool compact = layoutE->kind == vbf_COMPACT_4X4 || layoutE->kind == vbf_COMPACT_6X6;
    ebs_Object::read(inA);
    ebs_version(inA, classId(), tileRecordVersion, true);
    if (compact) {
      // The locals have the int16 type that write uses for these two fields and are then copied to
      // the members.
      int16 width = 0, height = 0;
      vbf_readField(inA, "patch width =", width);
      vbf_readField(inA, "patch height =", height);
      patchWidthE = width;
      patchHeightE = height;
      vbf_readField(inA, "x off =", xOffE);
      vbf_readField(inA, "y off =", yOffE);
    } else {
      vbf_readField(inA, "patch width =", patchWidthE);
      vbf_readField(inA, "patch height =", patchHeightE);
    }
    vbf_readMember(inA, "data arr =", dataArrE);
    vbf_readField(inA, "activity factor =", activityFactorE);
    // Comes last because the expected array length depends on the sizes read before it.
    checkLayout();
    return inA;
  });
}

void vbf_TileFeature::checkLayout() const {
  char signature[96];
  std::snprintf(signature, sizeof(signature), "esm_InStream& %s::read( esm_InStream& inA )",
                classId().name);
  // A feature with no size, offsets or data is a valid record; activity answers 0 for it before
  // touching any array.
  if (unsized() && xOffE == 0 && yOffE == 0 && dataArrE.size() == 0) return;
  const BlockSize block = blockSize(layoutE->kind);
  // Six block columns of 6 x 6 fit the block word; other members read at
  // most a word's width of columns.
  const int32 maxWidth = layoutE->kind == vbf_COMPACT_6X6 ? 41 : 32;
  if (patchWidthE < block.width || patchWidthE > maxWidth || patchHeightE < block.height ||
      patchHeightE > 32) {
    throw ert_Error("%s:\npatch size %i x %i outside %i x %i .. %i x 32", signature, patchWidthE,
                    patchHeightE, block.width, block.height, maxWidth);
  }
  // The scoring loops wrap the column only when it equals the width, so a start at or beyond the
  // width would run past the patch. A row shift of 32 or more is undefined for a 32-bit word.
  if (xOffE < 0 || xOffE >= patchWidthE || yOffE < 0 || yOffE > 31) {
    throw ert_Error("%s:\noffsets %i, %i outside the patch", signature, xOffE, yOffE);
  }
  // For example, masked 2 x 4 tiles at width 32 need 4 * 13 = 52 words. Both too few and too many
  // are refused.
  const int64 expected = static_cast<int64>(units()) * wordsPerUnit();
  if (dataArrE.size() != expected) {
    throw ert_Error("%s:\ndata arr holds %i entries instead of %lli", signature, dataArrE.size(),
                    static_cast<long long>(expected));
  }
}

// Builds one word from four successive block columns, compares it with the unit's pattern, then
// starts the next. Since blockColumns is a multiple of four, no partly filled word is left at the
// end.
uint32 vbf_TileFeature::compact4x4Score(const uint32* bitPatchA) const {
  const uint32* data = words(dataArrE);
  const int32 unitWords = wordsPerUnit();
  const int32 blockColumns = 4 * units();
  int32 column = xOffE;
  uint32 score = 0;
  uint32 blocks = 0;
  for (int32 j = 0; j < blockColumns; ++j) {
    // Set pixels per row block: even blocks in the bytes of one word, odd
    // ones in the bytes of the other.
    uint32 even = 0, odd = 0;
    for (int32 i = 0; i < 4; ++i) {
      const uint32 counts = nibbleCounts(bitPatchA[column] >> yOffE);
      // Four columns can bring a block to 16 set pixels, too many for a 4-bit field, so the counts
      // are summed in bytes.
      even += counts & 0x0F0F0F0Fu;
      odd += (counts >> 4) & 0x0F0F0F0Fu;
      if (++column == patchWidthE) column = 0;
    }
    // Row block k goes to bit 4k + 3 - (j mod 4).
    const int32 jm = j & 3;
    // For jm = 1, the flag of row block 0 moves from bit 7 to bit 2, and that of row block 1 from
    // bit 7 to bit 6.
    blocks |= atLeastEight(even) >> (4 + jm) | atLeastEight(odd) >> jm;
    if (jm == 3) {
      const uint32* unit = data + (j >> 2) * unitWords;
      const uint32 x = blocks ^ unit[0];
      score += layoutE->maskPlaneE ? vbf_bitCount(x & unit[1]) : planeScore(x, unit + 1);
      blocks = 0;
    }
  }
  return score;
}

// Gathers all blocks into a single word and scores it once. Five row blocks cover rows 0 to 29
// after the shift; the pair for rows 30 and 31 falls outside firstPairs and is dropped.
uint32 vbf_TileFeature::compact6x6Score(const uint32* bitPatchA) const {
  // At most six: a seventh column, j = 6, would make the bit position 6k + 5 - j negative for k =
  // 0.
  const int32 blockColumns = patchWidthE / 6;
  int32 column = xOffE;
  uint32 blocks = 0;
  for (int32 j = 0; j < blockColumns; ++j) {
    // Set pixels per row block k in the 6-bit field at bit 6k: pair
    // counts, three pairs to a field, summed over the six columns (at most
    // 36 per field).
    constexpr uint32 firstPairs = 0x030C30C3u;
    uint32 counts = 0;
    for (int32 i = 0; i < 6; ++i) {
      const uint32 word = bitPatchA[column] >> yOffE;
      const uint32 pairs = word - ((word >> 1) & 0x55555555u);
      counts += (pairs & firstPairs) + ((pairs >> 2) & firstPairs) + ((pairs >> 4) & firstPairs);
      if (++column == patchWidthE) column = 0;
    }
    // Block column j = 2 of row block k = 1 sets bit 6 + 5 - 2 = 9.
    for (int32 k = 0; k < 5; ++k) {
      // Exactly half (18 of 36) is 0 in the even row blocks and 1 in the odd.
      if (((counts >> (6 * k)) & 63) >= (k % 2 == 0 ? 19u : 18u)) blocks |= 1u << (6 * k + 5 - j);
    }
  }
  const uint32* data = words(dataArrE);
  return planeScore(blocks ^ data[0], data + 1);
}

// Returns before reading the patch when unsized, so bitPatchA may then be null. Otherwise it must
// hold a word for each column of the patch width, since the compacted kinds wrap through all of
// them.
float vbf_TileFeature::activity(const uint32* bitPatchA) const {
  if (unsized()) return 0.0f;
  const vbf_TileLayout& l = *layoutE;
  const uint32* data = words(dataArrE);
  const int32 n = units();
  const int32 unitWords = wordsPerUnit();
  uint32 score = 0;
  switch (l.kind) {
    case vbf_TILED_1X1:
      for (int32 c = 0; c < n; ++c) {
        const uint32 x = bitPatchA[c] ^ data[c * unitWords];
        score += vbf_bitCount(l.maskPlaneE ? x & data[c * unitWords + 1] : x);
      }
      break;
    case vbf_TILED_2X4:
      for (int32 g = 0; g < n; ++g) {
        const uint32* unit = data + g * unitWords;
        // The two scorings store their units differently: the mask word comes before the twelve
        // tile words, the weight planes after them.
        if (l.maskPlaneE) {
          score += vbf_bitCount(vbf_tileHits(bitPatchA + 8 * g, unit + 1) & unit[0]);
        } else {
          score += planeScore(vbf_tileHits(bitPatchA + 8 * g, unit), unit + 12);
        }
      }
      break;
    case vbf_REDUCED_2X2:
      for (int32 g = 0; g < n; ++g) {
        const uint32 r = reduce(l.reduction, bitPatchA + 4 * g);
        // The fixed stride of 2 holds because each reduced layout has a mask and no weight planes.
        score += vbf_bitCount((r ^ data[2 * g]) & data[2 * g + 1]);
      }
      break;
    case vbf_COMPACT_4X4:
      score = compact4x4Score(bitPatchA);
      break;
    case vbf_COMPACT_6X6:
      score = compact6x6Score(bitPatchA);
      break;
  }
  // Within the sizes checkLayout accepts, the largest score is 4 groups * 32 tiles * 15 = 1920,
  // which a float holds exactly.
  return static_cast<float>(score) * activityFactorE;
}

#define VBF_TILE_FEATURE_BODY(NAME, LAYOUT) VBF_LAYOUT_MEMBER_BODY(NAME, vbf_TileFeature, LAYOUT)

VBF_TILE_FEATURE_BODY(vbf_L00Tld1x1Ftr, l00Tld1x1)
VBF_TILE_FEATURE_BODY(vbf_L01Tld1x1Ftr, l01Tld1x1)
VBF_TILE_FEATURE_BODY(vbf_L01Tld2x4Ftr, l01Tld2x4)
VBF_TILE_FEATURE_BODY(vbf_L04Tld2x4Ftr, l04Tld2x4)
VBF_TILE_FEATURE_BODY(vbf_L01Raa2x2Ftr, l01Raa2x2)
VBF_TILE_FEATURE_BODY(vbf_L01Rao2x2Ftr, l01Rao2x2)
VBF_TILE_FEATURE_BODY(vbf_L01Roo2x2Ftr, l01Roo2x2)
VBF_TILE_FEATURE_BODY(vbf_L01Sum2x2Ftr, l01Sum2x2)
VBF_TILE_FEATURE_BODY(vbf_L01Cpt4x4Ftr, l01Cpt4x4)
VBF_TILE_FEATURE_BODY(vbf_L04Cpt4x4Ftr, l04Cpt4x4)
VBF_TILE_FEATURE_BODY(vbf_L04Cpt6x6Ftr, l04Cpt6x6)

// ---------------------------------------------------------------- vbf_I04Tld2x4Ftr

ebs_Object& vbf_I04Tld2x4Ftr::operator=(const ebs_Object& objectA) {
  // The converted operand has this exact class, so the overload below is chosen rather than this
  // one again.
  return *this = ebs_convertible<vbf_I04Tld2x4Ftr>(objectA, vbf_classIdArr[classIndex], true);
}

vbf_I04Tld2x4Ftr& vbf_I04Tld2x4Ftr::operator=(const vbf_I04Tld2x4Ftr& featureA) {
  if (&featureA == this) return *this;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  dataArrE = featureA.dataArrE;
  tableE = featureA.tableE;
  activityFactorE = featureA.activityFactorE;
  return *this;
}

const ebs_ClassId& vbf_I04Tld2x4Ftr::classId() const { return vbf_classIdArr[classIndex]; }

// Writes the merged array form, so a feature read from a version 100 record is written back as
// version 101.
esm_OutStream& vbf_I04Tld2x4Ftr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =     ", patchWidthE);
  vbf_writeField(outA, "patch height =    ", patchHeightE);
  vbf_writeMember(outA, "data arr =        ", dataArrE);
  vbf_writeMember(outA, "table =           ", tableE);
  vbf_writeField(outA, "activity factor = ", activityFactorE);
  return outA;
}

esm_InStream& vbf_I04Tld2x4Ftr::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vbf_I04Tld2x4Ftr>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vbf_I04Tld2x4Ftr::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readField(inA, "patch width =", patchWidthE);
    vbf_readField(inA, "patch height =", patchHeightE);
    if (version < 101) {
      ebs_IntArr ptnArr;
      ebs_IntArr thrArr;
      vbf_readMember(inA, "ptn arr =", ptnArr);
      vbf_readMember(inA, "thr arr =", thrArr);
      // Each threshold word serves two pattern words. The product is taken in 64 bits so that a
      // large count cannot overflow, and the test must precede the merge, which indexes ptnArr by
      // the size of thrArr.
      if (ptnArr.size() != 2 * static_cast<int64>(thrArr.size())) {
        throw ert_Error("%s:\n%i pattern words for %i threshold words", signature, ptnArr.size(),
                        thrArr.size());
      }
      dataArrE.size(ptnArr.size() + thrArr.size());
      // Interleaves into the triples vbf_tileHits expects: for i = 1, pattern words 2 and 3 and
      // threshold word 1 go to entries 3, 4 and 5.
      for (int32 i = 0; i < thrArr.size(); ++i) {
        dataArrE[3 * i] = ptnArr[2 * i];
        dataArrE[3 * i + 1] = ptnArr[2 * i + 1];
        dataArrE[3 * i + 2] = thrArr[i];
      }
    } else {
      vbf_readMember(inA, "data arr =", dataArrE);
    }
    vbf_readMember(inA, "table =", tableE);
    vbf_readField(inA, "activity factor =", activityFactorE);
    if (unsized() && dataArrE.size() == 0 && tableE.size() == 0) return inA;
    if (patchWidthE < 2 || patchWidthE > 32 || patchHeightE < 4 || patchHeightE > 32) {
      throw ert_Error("%s:\npatch size %i x %i outside 2 x 4 .. 32 x 32", signature, patchWidthE,
                      patchHeightE);
    }
    // Widths 2 to 7 pass the size check but give no group, so both arrays must then be empty.
    const int32 groups = patchWidthE >> 3;
    // A group takes 4 pairs * 3 words = 12 and 8 quads * 16 entries = 128; width 32 needs 48 and
    // 512.
    if (dataArrE.size() != groups * 12 || tableE.size() != groups * 128) {
      throw ert_Error("%s:\n%i data words and %i table entries for %i column groups", signature,
                      dataArrE.size(), tableE.size(), groups);
    }
    return inA;
  });
}

// Needs no separate test for an unsized feature: with width 0 the loop does not run, the patch is
// not read and the result is 0.
float vbf_I04Tld2x4Ftr::activity(const uint32* bitPatchA) const {
  const int32 groups = patchWidthE >> 3;
  const auto* data = reinterpret_cast<const uint32*>(dataArrE.arrPtrE);
  uint32 sum = 0;
  for (int32 g = 0; g < groups; ++g) {
    const uint32 hits = vbf_tileHits(bitPatchA + 8 * g, data + 12 * g);
    const int16* table = tableE.arrPtrE + 128 * g;
    for (int32 k = 0; k < 8; ++k) {
      // Hits of 0x30 give quad 1 the index 3, hence entry 16 + 3 = 19. Negative entries wrap to
      // large unsigned values, and the sum remains correct modulo 2^32.
      sum += static_cast<uint32>(table[16 * k + ((hits >> (4 * k)) & 15)]);
    }
  }
  // Going back through int32 restores the sign: entries -3 and 1 sum to 0xFFFFFFFE, which becomes
  // -2. Converting the unsigned sum directly would give about 4.29e9.
  return static_cast<float>(static_cast<int32>(sum)) * activityFactorE;
}
