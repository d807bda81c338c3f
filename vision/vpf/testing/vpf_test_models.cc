/*
 * Builds rectangle features and small images for tests, along with slow but simple reference
 * versions of image operations. The feature builders append to the parallel arrays of a
 * vpf_RectFeature, so the patch size must be set first and the order of calls is the order of the
 * weak features. Random content is drawn from the caller's generator, so equal seeds and equal
 * calls repeat it. Images are plain row-by-row byte vectors whose width and height the caller
 * passes along.
 */
#include "vision/vpf/testing/vpf_test_models.h"

namespace {

// Narrows without a check, so values must fit 16 bits. The largest corner index is (width + 1) *
// (height + 1) - 1: a 180 x 180 patch reaches 32760 and fits, 181 x 181 does not.
void appendShort(ebs_ShortArr& arrA, int valueA) { arrA.append(static_cast<int16>(valueA)); }

}  // namespace

void vpf_addRectFeature(vpf_RectFeature& featureA, const std::vector<vpf_TestRect>& rectsA,
                        float thrA, const std::vector<float>& tableA) {
  // Corners index an integral image, which has one column more than the patch. For width 4 the row
  // step is 5, so the rectangle (1, 0)-(3, 2) becomes 1, 3, 11, 13; x1 and y1 lie just outside the
  // rectangle.
  const int w1 = featureA.patchWidthE + 1;
  for (const vpf_TestRect& r : rectsA) {
    appendShort(featureA.idxArrE, r.x0 + r.y0 * w1);
    appendShort(featureA.idxArrE, r.x1 + r.y0 * w1);
    appendShort(featureA.idxArrE, r.x0 + r.y1 * w1);
    appendShort(featureA.idxArrE, r.x1 + r.y1 * w1);
    featureA.wgtArrE.append(r.weight);
  }
  appendShort(featureA.cntArrE, static_cast<int>(rectsA.size()));
  featureA.thrArrE.append(thrA);
  // The table's length is not compared with tblSizeE; the caller has to pass exactly that many
  // entries.
  for (float entry : tableA) featureA.actArrE.append(entry);
}

void vpf_addRectFeature(vpf_RectFeature& featureA, const std::vector<vpf_TestRect>& rectsA,
                        float thrA, const std::vector<float>& tableA, float rejA) {
  vpf_addRectFeature(featureA, rectsA, thrA, tableA);
  // Use this form for every weak feature of a cascade, or rejArrE falls out of step with the other
  // per-feature arrays.
  featureA.rejArrE.append(rejA);
}

// Both sides must be at least 2, since half of one of them serves as a divisor below. Changing the
// order or number of draws changes every cascade built from a given seed.
vpf_RectFeature vpf_randomRectCascade(int widthA, int heightA, int stagesA, int featuresA,
                                      int tblSizeA, std::mt19937& rngA) {
  vpf_RectFeature feature;
  feature.patchWidthE = widthA;
  feature.patchHeightE = heightA;
  feature.tblSizeE = tblSizeA;
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  // Not reset between stages: each stage's bound moves a little from the previous one.
  float stageSum = 0;
  for (int s = 0; s < stagesA; ++s) {
    for (int f = 0; f < featuresA; ++f) {
      // Two side-by-side or stacked rectangles of equal size.
      const bool across = rngA() % 2 == 0;
      // Halving the side along which the pair lies leaves room for both rectangles; width 5 allows
      // widths 1 and 2.
      const int rw =
          1 + static_cast<int>(rngA() % static_cast<unsigned>(across ? widthA / 2 : widthA));
      const int rh =
          1 + static_cast<int>(rngA() % static_cast<unsigned>(across ? heightA : heightA / 2));
      // The + 1 lets the pair touch the far edge and keeps the divisor at 1 or more when the pair
      // fills the patch.
      const int x =
          static_cast<int>(rngA() % static_cast<unsigned>(widthA - (across ? 2 * rw : rw) + 1));
      const int y =
          static_cast<int>(rngA() % static_cast<unsigned>(heightA - (across ? rh : 2 * rh) + 1));
      const int dx = across ? rw : 0;
      const int dy = across ? 0 : rh;
      std::vector<float> table(static_cast<size_t>(tblSizeA));
      // Entries are 0.1 apart and the noise stays within 0.05 either way, so the order is kept.
      for (int e = 0; e < tblSizeA; ++e) {
        // Rising with the value, so the feature separates bright from dark.
        table[static_cast<size_t>(e)] =
            0.1f * static_cast<float>(e - tblSizeA / 2) + 0.05f * unit(rngA);
      }
      const std::vector<vpf_TestRect> rects = {{x, y, x + rw, y + rh, 1.0f},
                                               {x + dx, y + dy, x + dx + rw, y + dy + rh, -1.0f}};
      // The threshold moves a zero difference to the table's middle.
      const float thr = unit(rngA) - static_cast<float>(tblSizeA / 2);
      const bool closes = f == featuresA - 1;
      if (closes) stageSum += 0.05f * unit(rngA);
      // Features inside a stage get a bound far below any sum of these small table entries, so a
      // stage can reject only at its last feature.
      vpf_addRectFeature(feature, rects, thr, table, closes ? stageSum : -1e30f);
    }
  }
  return feature;
}

std::vector<uint8_t> vpf_randomImage(int widthA, int heightA, std::mt19937& rngA) {
  std::vector<uint8_t> image(static_cast<size_t>(widthA) * heightA);
  for (uint8_t& p : image) p = static_cast<uint8_t>(rngA());
  return image;
}

// Entry (x, y) sums the pixels left of x and above y, so the first row and column are 0. Each
// entry is summed afresh, which shares no running sums with faster methods but suits small images
// only. With squares, a white 256 x 256 image still fits 32 bits.
std::vector<uint32_t> vpf_directIntegral(const std::vector<uint8_t>& imageA, int widthA,
                                         int heightA, bool squaresA) {
  std::vector<uint32_t> table(static_cast<size_t>(widthA + 1) * (heightA + 1), 0);
  for (int y = 0; y <= heightA; ++y) {
    for (int x = 0; x <= widthA; ++x) {
      uint32_t sum = 0;
      for (int j = 0; j < y; ++j) {
        for (int i = 0; i < x; ++i) {
          const uint32_t p = imageA[static_cast<size_t>(j) * widthA + i];
          sum += squaresA ? p * p : p;
        }
      }
      table[static_cast<size_t>(y) * (widthA + 1) + x] = sum;
    }
  }
  return table;
}

std::vector<uint8_t> vpf_turned(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                bool rightA) {
  // The turned image is heightA wide and widthA high.
  std::vector<uint8_t> out(imageA.size());
  for (int y = 0; y < heightA; ++y) {
    for (int x = 0; x < widthA; ++x) {
      // Turning right moves the top-left pixel to the top-right corner, turning left to the
      // bottom-left.
      const int nx = rightA ? heightA - 1 - y : y;
      const int ny = rightA ? x : widthA - 1 - x;
      // The row step is heightA, the width of the turned image; callers must swap the two sides
      // from here on.
      out[static_cast<size_t>(ny) * heightA + nx] = imageA[static_cast<size_t>(y) * widthA + x];
    }
  }
  return out;
}

std::vector<uint8_t> vpf_mirrored(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                  bool mirrorXA) {
  std::vector<uint8_t> out(imageA.size());
  for (int y = 0; y < heightA; ++y) {
    for (int x = 0; x < widthA; ++x) {
      // mirrorXA swaps left and right, otherwise top and bottom are swapped. The size stays the
      // same, and mirroring twice restores the image.
      const int nx = mirrorXA ? widthA - 1 - x : x;
      const int ny = mirrorXA ? y : heightA - 1 - y;
      out[static_cast<size_t>(ny) * widthA + nx] = imageA[static_cast<size_t>(y) * widthA + x];
    }
  }
  return out;
}
