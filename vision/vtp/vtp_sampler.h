#ifndef VISION_VTP_VTP_SAMPLER_H_
#define VISION_VTP_VTP_SAMPLER_H_

// Bilinear texture samplers of the renderers. Pixel i has its centre at
// i + 0.5; positions within 0.51 of the border are clamped, and images
// narrower or lower than two pixels sample as zero. Only plain byte and RGB
// byte images are accepted.

#include "vision/eim/eim_image.h"
#include "vision/ets/ets_fixed_vec.h"

// The three channels of an RGB byte image, or (g, g, g) of a byte image.
ets_Float3DVec vtp_rgbVec(const eim_Image& imageA, const ets_Float2DVec& posA);
// A byte image's value, or the sum of the three channels times 0.33333.
float vtp_floatPixel(const eim_Image& imageA, const ets_Float2DVec& posA);

#endif  // VISION_VTP_VTP_SAMPLER_H_
