/*
 * Computes the activity of tiled, reduced, compacted and voting features one pixel at a time, and
 * fills tiled members with random data. vbf_naiveTileActivity() picks a branch by class name; the
 * reduced and compacted branches first build a word of block bits and leave the scoring to
 * compare(), while the others score directly. vbf_naiveTemplateActivity() picks by dynamic type
 * instead and adds signed votes. Patches hold one word per column with row r in bit r, and no
 * state outlives a call.
 */
#include "vision/vbf/testing/vbf_tile_references.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Pixel (c, r) of a bit patch or bit r of a stored word; rows past 31 are 0.
int bit(uint32 wordA, int rowA) { return rowA < 32 ? static_cast<int>((wordA >> rowA) & 1) : 0; }

// The words stay owned by the array, so the pointer holds only until the array is resized.
const uint32* words(const ebs_IntArr& arrA) {
  return reinterpret_cast<const uint32*>(arrA.arrPtrE);
}

// The weight 8, 4, 2, 1 planes give position bA.
int weightOf(const uint32* planesA, int bA) {
  return 8 * bit(planesA[0], bA) + 4 * bit(planesA[1], bA) + 2 * bit(planesA[2], bA) +
         bit(planesA[3], bA);
}

bool named(const vbf_Feature& featureA, const char* nameA) {
  return std::string(featureA.classId().name) == nameA;
}

// The score of block word B against a unit of P and a mask (maskA) or P and
// four weight planes.
long long compare(uint32 blocksA, const uint32* unitA, bool maskA) {
  long long score = 0;
  for (int b = 0; b < 32; ++b) {
    if (bit(blocksA, b) == bit(unitA[0], b)) continue;
    score += maskA ? bit(unitA[1], b) : weightOf(unitA + 1, b);
  }
  return score;
}

}  // namespace

// A class name that fits no branch throws, so a new member needs a branch of its own here.
float vbf_naiveTileActivity(const vbf_TileFeature& f, const uint32* patchA) {
  const uint32* data = words(f.dataArrE);
  const int w = f.patchWidthE;
  const bool l01 = std::string(f.classId().name).compare(0, 7, "vbf_L01") == 0;
  long long score = 0;
  if (named(f, "vbf_L00Tld1x1Ftr") || named(f, "vbf_L01Tld1x1Ftr")) {
    // L01 stores pattern and mask in turn for each column, L00 the pattern alone. Columns beyond
    // the last multiple of four are ignored.
    const int per = l01 ? 2 : 1;
    for (int c = 0; c < 4 * (w / 4); ++c) {
      for (int r = 0; r < 32; ++r) {
        const bool differs = bit(patchA[c], r) != bit(data[per * c], r);
        if (differs && (!l01 || bit(data[per * c + 1], r))) ++score;
      }
    }
  } else if (named(f, "vbf_L01Tld2x4Ftr") || named(f, "vbf_L04Tld2x4Ftr")) {
    // A unit covers eight columns: four triples of two pattern words and a threshold word, with
    // one mask word in front (13) or four weight planes behind (16).
    const int per = l01 ? 13 : 16;
    for (int g = 0; g < w / 8; ++g) {
      const uint32* unit = data + per * g;
      const uint32* pairs = l01 ? unit + 1 : unit;
      for (int p = 0; p < 4; ++p) {
        for (int k = 0; k < 8; ++k) {
          int count = 0;
          for (int dx = 0; dx < 2; ++dx) {
            for (int dy = 0; dy < 4; ++dy) {
              count +=
                  bit(patchA[8 * g + 2 * p + dx], 4 * k + dy) != bit(pairs[3 * p + dx], 4 * k + dy);
            }
          }
          // Tile row k owns nibble k of the threshold word. For k = 2 and p = 1 these are bits 8
          // to 11 of pairs[5], and the tile covers rows 8 to 11 and scores through bit 9.
          const int t = static_cast<int>((pairs[3 * p + 2] >> (4 * k)) & 15);
          // A hit needs count + t below 8, so t = 3 allows up to 4 differing pixels and t of 8 or
          // more shuts the tile off.
          if (count + t >= 8) continue;
          score += l01 ? bit(unit[0], 4 * k + p) : weightOf(unit + 12, 4 * k + p);
        }
      }
    }
  } else if (f.classId().name[7] == 'R' || named(f, "vbf_L01Sum2x2Ftr")) {
    const std::string kind(f.classId().name + 7, 3);
    for (int g = 0; g < w / 4; ++g) {
      // Four columns shrink to one word: each 2 x 2 block gives one bit, left and right blocks
      // alternating within a row pair.
      uint32 reduced = 0;
      for (int k = 0; k < 16; ++k) {
        for (int half = 0; half < 2; ++half) {
          int px[2][2];
          int set = 0;
          for (int dx = 0; dx < 2; ++dx) {
            for (int dy = 0; dy < 2; ++dy) {
              px[dx][dy] = bit(patchA[4 * g + 2 * half + dx], 2 * k + dy);
              set += px[dx][dy];
            }
          }
          bool value = false;
          if (kind == "Raa") value = set == 4;
          // Both columns must be set in the same row. Two pixels on a diagonal therefore fail here
          // but pass the Roo and Sum tests.
          if (kind == "Rao") value = (px[0][0] && px[1][0]) || (px[0][1] && px[1][1]);
          if (kind == "Roo") value = set > 0;
          if (kind == "Sum") value = set >= 2;
          if (value) reduced |= 1u << (2 * k + half);
        }
      }
      score += compare(reduced, data + 2 * g, true);
    }
  } else if (named(f, "vbf_L01Cpt4x4Ftr") || named(f, "vbf_L04Cpt4x4Ftr")) {
    const int per = l01 ? 2 : 5;
    // Four block columns share one word; block columns left over after the last full group are not
    // scored.
    const int blockColumns = w / 4;
    for (int group = 0; group < blockColumns / 4; ++group) {
      uint32 blocks = 0;
      for (int j = 4 * group; j < 4 * group + 4; ++j) {
        for (int k = 0; k < 8; ++k) {
          int count = 0;
          for (int i = 0; i < 4; ++i) {
            // Columns wrap round the patch width, but rows do not: those past 31 count as 0. With
            // yOffE = 5, block row 7 starts at row 33 and is always clear.
            const int column = (f.xOffE + 4 * j + i) % w;
            for (int dy = 0; dy < 4; ++dy) count += bit(patchA[column], f.yOffE + 4 * k + dy);
          }
          // Half of the 16 pixels is enough. The leftmost block takes the highest bit of its
          // nibble.
          if (count >= 8) blocks |= 1u << (4 * k + 3 - j % 4);
        }
      }
      score += compare(blocks, data + per * group, l01);
    }
  } else if (named(f, "vbf_L04Cpt6x6Ftr")) {
    uint32 blocks = 0;
    for (int j = 0; j < w / 6; ++j) {
      for (int k = 0; k < 5; ++k) {
        int count = 0;
        for (int i = 0; i < 6; ++i) {
          const int column = (f.xOffE + 6 * j + i) % w;
          for (int dy = 0; dy < 6; ++dy) count += bit(patchA[column], f.yOffE + 6 * k + dy);
        }
        // An even split of 18 is decided by the block row, set in odd rows and clear in even ones.
        // The bit number needs j of at most 5, hence a width below 42. Bits 30 and 31 are never
        // set, but compare() still scores them against the pattern.
        if (count > 18 || (count == 18 && k % 2 == 1)) blocks |= 1u << (6 * k + 5 - j);
      }
    }
    score += compare(blocks, data, false);
  } else {
    throw std::invalid_argument(f.classId().name);
  }
  return static_cast<float>(score) * f.activityFactorE;
}

// Each template or probe votes with its sign: plus when the distance is within the threshold,
// equality included, and minus otherwise. A feature of none of the three types makes the reference
// cast throw std::bad_cast.
float vbf_naiveTemplateActivity(const vbf_Feature& featureA, const uint32* patchA) {
  if (const auto* cover = dynamic_cast<const vbf_CoverFeature*>(&featureA)) {
    const int w = cover->patchWidthE;
    long long s = 0;
    // tfcArrE holds pairs of threshold and vote, so its size is twice the number of templates.
    for (int t = 0; t < cover->tfcArrE.size() / 2; ++t) {
      int d = 0;
      for (int c = 0; c < w; ++c) {
        for (int r = 0; r < 32; ++r)
          d += bit(patchA[c], r) != bit(words(cover->ptnArrE)[t * w + c], r);
      }
      s += d > cover->tfcArrE[2 * t] ? -cover->tfcArrE[2 * t + 1] : cover->tfcArrE[2 * t + 1];
    }
    return static_cast<float>(s) * cover->activityFactorE;
  }
  if (const auto* full = dynamic_cast<const vbf_FullFeature*>(&featureA)) {
    const int w = full->patchWidthE;
    double s = 0;
    for (int t = 0; t < full->ffcArrE.size(); ++t) {
      int d = 0;
      for (int c = 0; c < w; ++c) {
        // Mask and pattern words alternate, and only masked pixels count towards the distance.
        const uint32 mask = words(full->mpArrE)[2 * (t * w + c)];
        const uint32 pattern = words(full->mpArrE)[2 * (t * w + c) + 1];
        for (int r = 0; r < 32; ++r) d += bit(mask, r) && bit(patchA[c], r) != bit(pattern, r);
      }
      s += d > full->thrArrE[t] ? -full->ffcArrE[t] : full->ffcArrE[t];
    }
    // Unlike the other two kinds, no activity factor is applied.
    return static_cast<float>(s);
  }
  const auto& loose = dynamic_cast<const vbf_LooseFeature&>(featureA);
  const bool twoColumns = named(featureA, "vbf_Loose2x4Feature");
  long long s = 0;
  // Records of three values: place, code and vote. An incomplete record at the end is skipped.
  for (int i = 0; i + 2 < loose.dataE.size(); i += 3) {
    // Without the unsigned cast a set top bit would make the value negative and spoil the shifts.
    // Place 0x0503 means column 3, row 5; code 0x02F0 means pattern F0 with up to 2 differences.
    const int place = static_cast<uint16>(loose.dataE[i]);
    const int code = static_cast<uint16>(loose.dataE[i + 1]);
    const int column = place & 0xFF;
    const int row = (place >> 8) & 31;
    int d = 0;
    for (int b = 0; b < 8; ++b) {
      const int px =
          twoColumns ? bit(patchA[column + b / 4], row + b % 4) : bit(patchA[column], row + b);
      d += px != ((code >> b) & 1);
    }
    s += d > (code >> 8) ? -loose.dataE[i + 2] : loose.dataE[i + 2];
  }
  return static_cast<float>(s) * loose.activityFactorE;
}

// Offsets are drawn for every member, below the width for columns and from 0 to 7 for rows.
void vbf_randomTile(vbf_TileFeature& featureA, int32 widthA, int32 heightA, float factorA,
                    std::mt19937& rngA) {
  featureA.patchWidthE = widthA;
  featureA.patchHeightE = heightA;
  featureA.activityFactorE = factorA;
  featureA.xOffE = static_cast<int16>(rngA() % static_cast<uint32>(widthA));
  featureA.yOffE = static_cast<int16>(rngA() % 8);
  const int32 per = featureA.wordsPerUnit();
  // Separates the 2 x 4 tile units of 13 or 16 words from the shorter units, which hold no
  // thresholds.
  const bool tiles = per >= 12;
  featureA.dataArrE.size(featureA.units() * per);
  for (int32 i = 0; i < featureA.dataArrE.size(); ++i) {
    uint32 word = static_cast<uint32>(rngA());
    // The threshold word of each tile pair (after the mask of L01).
    const int32 inUnit = i % per - (per == 13 ? 1 : 0);
    // Words 2, 5, 8 and 11 of the triples are thresholds; clearing each nibble's top bit keeps
    // them at 7 or less, so that every tile can still hit.
    if (tiles && inUnit >= 0 && inUnit < 12 && inUnit % 3 == 2) word &= 0x77777777u;
    featureA.dataArrE[i] = static_cast<int32>(word);
  }
}
