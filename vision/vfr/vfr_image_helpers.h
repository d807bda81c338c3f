#ifndef VISION_VFR_VFR_IMAGE_HELPERS_H_
#define VISION_VFR_VFR_IMAGE_HELPERS_H_

// Image and graph helpers that the feature-vector creators, the face
// finders and the template converters share. The two float-image
// normalisations are in vfr_image_norm.h.

#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_image.h"
#include "vision/ets/ets_alt.h"

// A cheap identifier of an image's content, never 0: with s the integer
// square root of sampleCountA and steps w / s and h / s (at least 1),
// every other sampled row adds its pixels at x = 0, step, ... to a sum
// that starts at the width, the rows between add theirs at step / 2,
// step / 2 + step, ... to a sum that starts at the height; the stamp is
// (first << 16) + (second & 0xFFFF), 1 in place of 0. A sample count
// below 1 samples like 1.
uint32 vfr_imageStamp(const eim_ByteImage& imageA, int32 sampleCountA);

// The x-y distance between the latest node of id 0 and the latest node of
// id 1 seen in node order up to the first point where both have been seen;
// -1 when the graph lacks either.
float vfr_eyeDistance(const egp_SpatialGraph& graphA);

// Rotates srcA by angleA (radians) about its centre (w >> 1, h >> 1) into
// dstA, shifted so that the rotated picture starts at the origin, at the
// size of the rotated corners' extent rounded to the nearest integer, and
// returns the transform from source to destination coordinates. dstA must
// warp from srcA's class (a byte image takes byte and RGB sources). Throws
// when the rotated size does not fit into 16 bits.
ets_Float2DAlt vfr_rotateImage(const eim_Image& srcA, eim_Image& dstA, float angleA);

#endif  // VISION_VFR_VFR_IMAGE_HELPERS_H_
