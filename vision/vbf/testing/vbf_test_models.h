#ifndef VISION_VBF_TESTING_VBF_TEST_MODELS_H_
#define VISION_VBF_TESTING_VBF_TEST_MODELS_H_

// Test and benchmark helpers of the bit-feature library: plain references
// written from the features' and the bit transform's descriptions (one pixel
// at a time, no word tricks), random filling of the dense members, and
// ascii record texts built independently of the classes' writers.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vision/vbf/vbf_dense_feature.h"

// A pointer that becomes the only owner of a new object.
template <class T>
ebs_ObjectPtr vbf_owned(T* objectA) {
  objectA->unref();
  return ebs_ObjectPtr(objectA);
}

// Activity of a dense member counted cell by cell and row by row.
float vbf_naiveDenseActivity(const vbf_DenseFeature& featureA, const uint32* bitPatchA);

// Fills the member's arrays for a patch of widthA x heightA (layersA layers
// where it has layers) with random words, thresholds and weights; the
// factor becomes factorA.
void vbf_randomDense(vbf_DenseFeature& featureA, int32 widthA, int32 heightA, int32 layersA,
                     float factorA, std::mt19937& rngA);

// The ascii record of an int32 or int16 array.
std::string vbf_intArrText(const std::vector<int64_t>& valuesA);
std::string vbf_shortArrText(const std::vector<int64_t>& valuesA);

// The bit image of a grey image at scale 1 by direct box sums: sw x sh =
// (w - 1) x (h - 1), pixel (u, v) set when the mean over the inner box of
// radius rA exceeds the mean over the outer box of radius RA, samples
// outside the image counting 0. Row-major, one byte per pixel.
std::vector<uint8_t> vbf_naiveBitImage(const std::vector<uint8_t>& imageA, int widthA, int heightA,
                                       int outerA, int innerA);

// The bit image of all widthA x heightA pixels, without resampling, as the
// local scanner builds it.
std::vector<uint8_t> vbf_naiveFullBitImage(const std::vector<uint8_t>& imageA, int widthA,
                                           int heightA, int outerA, int innerA);

// The same at any scale of 1 or more: the image halved (2 x 2 means,
// rounded) while the scale exceeds twice the halvings' factor, then sampled
// in 16.16 fixed point, each sample interpolated vertically (times 64) and
// then horizontally; widthA and heightA receive the sampled size.
std::vector<uint8_t> vbf_naiveBitImageAtScale(const std::vector<uint8_t>& imageA, int widthA,
                                              int heightA, float scaleA, int outerA, int innerA,
                                              int& sampledWidthA, int& sampledHeightA);

#endif  // VISION_VBF_TESTING_VBF_TEST_MODELS_H_
