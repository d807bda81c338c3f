#ifndef VISION_VPF_TESTING_VPF_TEST_MODELS_H_
#define VISION_VPF_TESTING_VPF_TEST_MODELS_H_

// Test and benchmark helpers of the patch-feature library: rectangle
// cascades built from plain descriptions or at random, grey images and
// their integral tables summed pixel by pixel.

#include <cstdint>
#include <random>
#include <vector>

#include "vision/vpf/vpf_rect_feature.h"

// A rectangle of the patch: columns [x0, x1), rows [y0, y1), its weight.
struct vpf_TestRect {
  int x0, y0, x1, y1;
  float weight;
};

// Appends a weak feature of these rectangles, threshold and table (of the
// feature's tbl size) to featureA; rejA adds its rej arr entry, when given.
void vpf_addRectFeature(vpf_RectFeature& featureA, const std::vector<vpf_TestRect>& rectsA,
                        float thrA, const std::vector<float>& tableA);
void vpf_addRectFeature(vpf_RectFeature& featureA, const std::vector<vpf_TestRect>& rectsA,
                        float thrA, const std::vector<float>& tableA, float rejA);

// A stage cascade over a widthA x heightA patch: stagesA stages of
// featuresA features, each of two equal rectangles weighted +1 and -1 (a
// zero-mean difference of sums, as trained features are), thresholds that
// put a zero difference within one unit of the table's middle, rising
// tables of tblSizeA entries, and stage thresholds near 0, so that a good
// part of random windows pass each stage.
vpf_RectFeature vpf_randomRectCascade(int widthA, int heightA, int stagesA, int featuresA,
                                      int tblSizeA, std::mt19937& rngA);

// A widthA x heightA image of uniform random pixels, row after row.
std::vector<uint8_t> vpf_randomImage(int widthA, int heightA, std::mt19937& rngA);

// The (w + 1) x (h + 1) table of sums of the pixels (squaresA: of their
// squares) left of and above each entry, each entry summed directly.
std::vector<uint32_t> vpf_directIntegral(const std::vector<uint8_t>& imageA, int widthA,
                                         int heightA, bool squaresA);

// imageA turned a quarter clockwise (rightA) or counter-clockwise, or
// mirrored left to right (mirrorXA) or top to bottom.
std::vector<uint8_t> vpf_turned(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                bool rightA);
std::vector<uint8_t> vpf_mirrored(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                  bool mirrorXA);

#endif  // VISION_VPF_TESTING_VPF_TEST_MODELS_H_
