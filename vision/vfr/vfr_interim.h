#ifndef VISION_VFR_VFR_INTERIM_H_
#define VISION_VFR_VFR_INTERIM_H_

// Interim: the image rotation of the feature-vector helpers, until the
// helper set of the vfr library lands beside the normalisations.

#include "vision/eim/eim_byte_image.h"
#include "vision/ets/ets_alt.h"

// Rotates srcA by angleA (radians) about (w >> 1, h >> 1) into dstA, sized
// to the rotated corners (rounded to nearest) and shifted to start at the
// origin; returns the source-to-destination transform.
ets_Float2DAlt vfr_rotateImage(const eim_ByteImage& srcA, eim_ByteImage& dstA, float angleA);

#endif  // VISION_VFR_VFR_INTERIM_H_
