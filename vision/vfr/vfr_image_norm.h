#ifndef VISION_VFR_VFR_IMAGE_NORM_H_
#define VISION_VFR_VFR_IMAGE_NORM_H_

// Two in-place normalisations of float images that the face feature
// creators and the spectrum patch feature share.

#include <cmath>

#include "vision/eim/eim_float_image.h"

// Fades the image toward its own mean outside a soft circle: with
// R = width / 2 and R0 = R - width / 8 around the centre (R, height / 2),
// every pixel at distance r becomes m (1 - w) + w pixel, where
// w = 1 / (1 + exp((r - R0) 8 / R)) is 1/2 on the circle of radius R0.
// An image narrower than 2 pixels has no circle and stays as it is.
inline void vfr_softCircleToMean(eim_FloatImage& imageA) {
  const int32 w = imageA.widthE;
  const int32 h = imageA.heightE;
  const int32 radius = w >> 1;
  if (w <= 0 || h <= 0 || radius == 0) return;
  float* pixels = imageA.pixels();
  const int64 n = static_cast<int64>(w) * h;
  double sum = 0;
  for (int64 i = 0; i < n; ++i) sum += pixels[i];
  const float mean = static_cast<float>(sum / static_cast<double>(n));
  const int32 innerRadius = radius - (w >> 3);
  const int32 cx = radius;
  const int32 cy = h >> 1;
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x - cx);
      const float dy = static_cast<float>(y - cy);
      const float r = std::sqrt(dx * dx + dy * dy);
      const double weight =
          1.0 / (1.0 + std::exp(static_cast<double>(r - static_cast<float>(innerRadius)) * 8.0 /
                                static_cast<double>(radius)));
      float& p = pixels[static_cast<int64>(y) * w + x];
      p = static_cast<float>(static_cast<double>(mean) * (1.0 - weight) +
                             weight * static_cast<double>(p));
    }
  }
}

// Shifts and scales the image to mean 0 and standard deviation 1; a flat
// image becomes all 0.
inline void vfr_normalizeMeanDeviation(eim_FloatImage& imageA) {
  const int64 n = static_cast<int64>(imageA.widthE) * imageA.heightE;
  if (imageA.widthE <= 0 || imageA.heightE <= 0) return;
  float* pixels = imageA.pixels();
  double sum = 0;
  double sumSq = 0;
  for (int64 i = 0; i < n; ++i) {
    sum += pixels[i];
    sumSq += static_cast<double>(pixels[i]) * pixels[i];
  }
  const float mean = static_cast<float>(sum / static_cast<double>(n));
  const float meanSq = static_cast<float>(sumSq / static_cast<double>(n));
  const float dev = std::sqrt(meanSq - mean * mean);
  // A NaN deviation (rounding below zero) counts as flat.
  const float factor = dev > 0 ? 1.0f / dev : 0.0f;
  for (int64 i = 0; i < n; ++i) pixels[i] = (pixels[i] - mean) * factor;
}

#endif  // VISION_VFR_VFR_IMAGE_NORM_H_
