/*
 * Computes the activity of dense members and the bit images of grey images by slow direct
 * counting. member() turns a class name into a layout record, and both vbf_naiveDenseActivity()
 * and vbf_randomDense() work from that record, so the arrays one fills have the word order the
 * other reads. The bit image functions differ in the samples they hand to boxBits(), which decides
 * every pixel. Nothing is kept between calls, and random content comes from the caller's generator
 * alone.
 */
#include "vision/vbf/testing/vbf_test_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// What the class name says of a dense member, read back from the name.
struct Member {
  int bw = 0, bh = 0;
  // Words per column position of the data array (0: patterns in ptnArrE).
  int unitWords = 0;
  // Weight planes per position, the highest weight first; 0 where hits are scored in another way.
  int planes = 0;
  // thresholds tells whether a 4-bit value decides a row's hit; table and w16 select signed sums,
  // and shift adds a fixed term per hit.
  bool mask = false, thresholds = false, table = false, w16 = false, shift = false;
  // Rows that have a weight in ffcArrE, and so also the stride from one position to the next
  // there.
  int rowWeights = 0;
};

// Reads the name by place: the block size stands in the three characters before the last three,
// the scoring in characters 4 to 6, so class names must keep that form. A 2 x 4 block with L04
// gets 8 cells + 4 threshold words + 4 planes = 16 words per position; a 2 x 2 block has no
// threshold words and gets 4 + 4 = 8.
Member member(const char* nameA) {
  Member m;
  const std::string name(nameA);
  const std::string block = name.substr(name.size() - 6, 3);
  m.bw = block[0] - '0';
  m.bh = block[2] - '0';
  const int cells = m.bw * m.bh;
  const std::string scoring = name.substr(4, 3);
  m.thresholds = !(m.bw == 2 && m.bh == 2);
  if (scoring == "L01") {
    m.mask = true;
    m.unitWords = cells + 1 + 4;
  } else if (scoring == "L04" || scoring == "L06") {
    m.planes = scoring == "L04" ? 4 : 6;
    m.unitWords = cells + (m.thresholds ? 4 : 0) + m.planes;
    m.shift = !m.thresholds;
  } else if (scoring == "I04") {
    m.table = true;
    m.unitWords = m.thresholds ? cells + 4 : 0;
  } else {
    // Taken for every scoring not matched above: patterns come from ptnArrE, thresholds from
    // thrArrE and row weights from ffcArrE.
    m.w16 = true;
    m.rowWeights = m.bw == 3 ? 30 : 29;
  }
  return m;
}

// Rows past 31 read as 0; shifting a 32-bit word that far would be undefined.
int bit(uint32 wordA, int rowA) { return rowA < 32 ? static_cast<int>((wordA >> rowA) & 1) : 0; }

}  // namespace

float vbf_naiveDenseActivity(const vbf_DenseFeature& featureA, const uint32* bitPatchA) {
  const Member m = member(featureA.classId().name);
  const int W = featureA.patchWidthE;
  const int H = featureA.patchHeightE;
  const int positions = W - m.bw + 1;
  const int layers = std::strstr(featureA.classId().name, "Nx") != nullptr ? featureA.layersE : 1;
  const int cells = m.bw * m.bh;
  const auto* data = reinterpret_cast<const uint32*>(featureA.dataArrE.arrPtrE);
  const auto* ptn = reinterpret_cast<const uint32*>(featureA.ptnArrE.arrPtrE);
  const auto* thrArr = reinterpret_cast<const uint32*>(featureA.thrArrE.arrPtrE);
  uint64_t score = 0;
  int64_t sum = 0;
  uint64_t hitCount = 0;
  for (int layer = 0; layer < layers; ++layer) {
    for (int x = 0; x < positions; ++x) {
      // Layers follow one another with one unit per position, and all are compared with the same
      // patch. With 10 positions of 16 words, layer 1 at x = 3 starts at word 13 * 16 = 208.
      const uint32* unit =
          m.unitWords > 0 ? data + (layer * positions + x) * m.unitWords : ptn + x * cells;
      const uint32* mask = unit + cells;
      // Members without thresholds have no threshold array.
      const uint32* thr = !m.thresholds     ? nullptr
                          : m.unitWords > 0 ? unit + cells + (m.mask ? 1 : 0)
                                            : thrArr + x * 4;
      const uint32* planes = unit + cells + (m.thresholds ? 4 : 0);
      int hitBits[32] = {};
      for (int y = 0; y < 32; ++y) {
        // Past the last anchor row no cell is compared and c stays 0, so the threshold alone
        // decides. As t is at most 15, such a row always passes c + t < 16 and never reaches c + t
        // >= 16.
        const bool anchor = y <= H - m.bh;
        int c = 0;
        for (int dx = 0; dx < m.bw && anchor; ++dx) {
          for (int dy = 0; dy < m.bh; ++dy) {
            if (bit(bitPatchA[x + dx], y + dy) != bit(unit[dx * m.bh + dy], y)) ++c;
          }
        }
        bool hit;
        if (!m.thresholds) {
          // c counts differences, so this hit needs every cell to differ: the words hold the
          // inverse of the pattern found.
          hit = anchor && c == cells;
        } else {
          // Each threshold word serves every fourth row. Row 13 uses word 13 % 4 = 1 and its bits
          // 12 to 15.
          const int t = static_cast<int>((thr[y % 4] >> (4 * (y / 4))) & 15);
          if (m.bw == 2 && m.bh == 4) {
            // With t = 3 up to 4 of the 8 cells may differ. Rows 29 to 31 never hit, since four
            // rows from there would leave the word.
            hit = c + t < 8 && y <= 28;
          } else if (m.w16) {
            // The sense is turned round here: t = 12 asks for at least 4 differing cells.
            hit = c + t >= 16;
          } else {
            hit = c + t < 16;
          }
        }
        hitBits[y] = hit ? 1 : 0;
        if (!hit) continue;
        hitCount += 1;
        if (m.mask && bit(*mask, y)) score += 1;
        for (int j = 0; j < m.planes; ++j) {
          // Four planes weigh 8, 4, 2 and 1, so a row set in planes 0 and 2 adds 10.
          if (bit(planes[j], y)) score += 1u << (m.planes - 1 - j);
        }
        if (m.w16 && y < m.rowWeights) sum += featureA.ffcArrE[x * m.rowWeights + y];
      }
      if (m.table) {
        // Four successive rows form one index, the first row in the lowest bit: hits in rows 4k
        // and 4k + 2 give 5. Entry 0 is added as well, so four misses also contribute.
        const int nibbles = H / 4;
        for (int k = 0; k < nibbles; ++k) {
          int index = 0;
          for (int b = 0; b < 4; ++b) index |= hitBits[4 * k + b] << b;
          sum += featureA.tableE[(x * nibbles + k) * 16 + index];
        }
      }
    }
  }
  if (m.shift) {
    // The product and the sum are rounded once, not twice; a separate multiply and add could
    // differ in the last bit. Score 10, factor 0.5, 4 hits and shift 0.25 give 5 + 1 = 6.
    return std::fma(static_cast<float>(score), featureA.activityFactorE,
                    static_cast<float>(hitCount) * featureA.wShiftE);
  }
  if (m.table || m.w16) {
    // The offset is taken off before the conversion to float, so no rounding precedes the
    // subtraction.
    return static_cast<float>(sum - featureA.sumOffsE) * featureA.activityFactorE;
  }
  return static_cast<float>(score) * featureA.activityFactorE;
}

// Sizes every array by the strides the naive activity uses. The contents depend on the order of
// the draws, so moving a fill changes what a given generator state produces.
void vbf_randomDense(vbf_DenseFeature& featureA, int32 widthA, int32 heightA, int32 layersA,
                     float factorA, std::mt19937& rngA) {
  const Member m = member(featureA.classId().name);
  const bool layered = std::strstr(featureA.classId().name, "Nx") != nullptr;
  const int layers = layered ? layersA : 1;
  const int positions = widthA - m.bw + 1;
  const int cells = m.bw * m.bh;
  featureA.patchWidthE = widthA;
  featureA.patchHeightE = heightA;
  featureA.layersE = layered ? layersA : 0;
  featureA.activityFactorE = factorA;
  std::uniform_int_distribution<uint32> word;
  // Threshold words of random fields, 0..7 for the 2 x 4 blocks.
  auto thresholdWord = [&]() {
    // Clearing the top bit of each nibble keeps thresholds below 8; from 8 on, c + t < 8 could
    // never hold and the row would be dead.
    return m.bw == 2 && m.bh == 4 ? word(rngA) & 0x77777777u : word(rngA);
  };
  // thrStartA is the first of four threshold words within a unit, or -1 for none; unitA 0 with
  // thrStartA 0 treats the whole array as thresholds.
  auto fill = [&](ebs_IntArr& arrA, int sizeA, int unitA, int thrStartA) {
    arrA.size(sizeA);
    for (int i = 0; i < sizeA; ++i) {
      const int k = unitA > 0 ? i % unitA : -1;
      const bool isThr = thrStartA >= 0 && (unitA == 0 || (k >= thrStartA && k < thrStartA + 4));
      arrA[i] = static_cast<int32>(isThr ? thresholdWord() : word(rngA));
    }
  };
  if (m.unitWords > 0) {
    fill(featureA.dataArrE, layers * positions * m.unitWords, m.unitWords,
         m.thresholds ? cells + (m.mask ? 1 : 0) : -1);
  } else {
    fill(featureA.ptnArrE, positions * cells, cells, -1);
  }
  if (m.w16) fill(featureA.thrArrE, positions * 4, 0, 0);
  std::uniform_int_distribution<int> weight(-1000, 1000);
  if (m.w16) {
    featureA.ffcArrE.size(positions * m.rowWeights);
    for (int i = 0; i < featureA.ffcArrE.size(); ++i) {
      featureA.ffcArrE[i] = static_cast<int16>(weight(rngA));
    }
    featureA.sumOffsE = weight(rngA);
  }
  if (m.table) {
    // 16 entries for each group of four rows, the same count as the nibbles of the activity loop.
    featureA.tableE.size(positions * 16 * (heightA >> 2));
    for (int i = 0; i < featureA.tableE.size(); ++i) {
      featureA.tableE[i] = static_cast<int16>(weight(rngA));
    }
  }
  if (m.shift) featureA.wShiftE = 0.25f;
}

namespace {

// Values 1 and 2 give "ebs_IntArr size = 2 ( 1, 2 )"; an empty array leaves two blanks between the
// brackets.
std::string arrText(const char* classA, const std::vector<int64_t>& valuesA) {
  std::string text = std::string(classA) + " size = " + std::to_string(valuesA.size()) + " ( ";
  for (size_t i = 0; i < valuesA.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(valuesA[i]);
  }
  return text + " )";
}

}  // namespace

std::string vbf_intArrText(const std::vector<int64_t>& valuesA) {
  return arrText("ebs_IntArr", valuesA);
}

std::string vbf_shortArrText(const std::vector<int64_t>& valuesA) {
  return arrText("ebs_ShortArr", valuesA);
}

namespace {

// Bit (u, v) of an sw x sh image of row pitch widthA.
std::vector<uint8_t> boxBits(const std::vector<uint8_t>& imageA, int widthA, int sw, int sh,
                             int outerA, int innerA) {
  // Samples outside add nothing, yet the caller still divides by the full box area, so boxes over
  // the border get a lower mean.
  auto boxSum = [&](int uA, int vA, int rA) {
    int64_t sum = 0;
    for (int v = vA - rA; v <= vA + rA; ++v) {
      for (int u = uA - rA; u <= uA + rA; ++u) {
        if (u >= 0 && u < sw && v >= 0 && v < sh) sum += imageA[v * widthA + u];
      }
    }
    return sum;
  };
  std::vector<uint8_t> bits(static_cast<size_t>(sw) * sh);
  const int64_t outerArea = (2 * outerA + 1) * (2 * outerA + 1);
  const int64_t innerArea = (2 * innerA + 1) * (2 * innerA + 1);
  for (int v = 0; v < sh; ++v) {
    for (int u = 0; u < sw; ++u) {
      // Comparing cross products avoids division and rounding. With radii 2 and 1 on flat grey
      // 100, both sides are 22500 and the bit is 0; in the corner, 400 * 25 exceeds 900 * 9 and
      // the bit is 1.
      bits[v * sw + u] = boxSum(u, v, innerA) * outerArea > boxSum(u, v, outerA) * innerArea;
    }
  }
  return bits;
}

}  // namespace

std::vector<uint8_t> vbf_naiveBitImage(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                       int outerA, int innerA) {
  // The last column and row are left out of the box sums too, not just of the result; widthA stays
  // the row pitch.
  return boxBits(imageA, widthA, widthA - 1, heightA - 1, outerA, innerA);
}

std::vector<uint8_t> vbf_naiveFullBitImage(const std::vector<uint8_t>& imageA, int widthA,
                                           int heightA, int outerA, int innerA) {
  return boxBits(imageA, widthA, widthA, heightA, outerA, innerA);
}

std::vector<uint8_t> vbf_naiveBitImageAtScale(const std::vector<uint8_t>& imageA, int widthA,
                                              int heightA, float scaleA, int outerA, int innerA,
                                              int& sampledWidthA, int& sampledHeightA) {
  std::vector<uint8_t> image = imageA;
  int w = widthA;
  int h = heightA;
  int level = 0;
  // Scale 5 halves twice (5 > 2, 5 > 4) and leaves a step of 1.25; scale 2 does not halve at all.
  // An odd last row or column is dropped.
  while (scaleA > static_cast<float>(2 << level)) {
    std::vector<uint8_t> half(static_cast<size_t>(w / 2) * (h / 2));
    for (int y = 0; y < h / 2; ++y) {
      for (int x = 0; x < w / 2; ++x) {
        const int sum = image[2 * y * w + 2 * x] + image[2 * y * w + 2 * x + 1] +
                        image[(2 * y + 1) * w + 2 * x] + image[(2 * y + 1) * w + 2 * x + 1];
        half[y * (w / 2) + x] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
    image.swap(half);
    w /= 2;
    h /= 2;
    ++level;
  }
  const uint64_t step =
      static_cast<uint64_t>(static_cast<double>(scaleA / static_cast<float>(1 << level)) * 65536.0);
  // The last sample lies strictly inside the image.
  int sw = static_cast<int>((static_cast<uint64_t>(w) << 16) / step);
  int sh = static_cast<int>((static_cast<uint64_t>(h) << 16) / step);
  // An exact fit loses one sample: width 100 at step 1.25 gives 80, then 79. At scale 1 this
  // yields w - 1, the size vbf_naiveBitImage() uses.
  if (static_cast<uint64_t>(sw) * step >= static_cast<uint64_t>(w) << 16) --sw;
  if (static_cast<uint64_t>(sh) * step >= static_cast<uint64_t>(h) << 16) --sh;
  std::vector<uint8_t> samples(static_cast<size_t>(sw) * sh);
  for (int v = 0; v < sh; ++v) {
    const uint64_t yf = v * step;
    const uint64_t i = yf >> 16;
    const uint64_t f = yf & 0xFFFF;
    auto column = [&](uint64_t xA) {
      // Below the last row (scales below 1) the last row is repeated.
      const uint64_t below = std::min<uint64_t>(i + 1, static_cast<uint64_t>(h - 1));
      // The shift by 10 leaves the value times 64, at most 16320.
      return (image[i * w + xA] * (65536 - f) + image[below * w + xA] * f) >> 10;
    };
    for (int u = 0; u < sw; ++u) {
      const uint64_t xf = u * step;
      const uint64_t j = xf >> 16;
      const uint64_t g = xf & 0xFFFF;
      // The factors 64 and 65536 make 2 to the power 22, which the shift removes, so at scale 1
      // each sample equals its pixel.
      samples[v * sw + u] = static_cast<uint8_t>(
          ((column(j) * (65536 - g) +
            column(std::min<uint64_t>(j + 1, static_cast<uint64_t>(w - 1))) * g) >>
           22) &
          255);
    }
  }
  sampledWidthA = sw;
  sampledHeightA = sh;
  return boxBits(samples, sw, sw, sh, outerA, innerA);
}
