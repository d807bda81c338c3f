/*
 * Reduces an image to a 32-bit stamp taken from a sparse grid of its pixels, measures the gap
 * between two graph nodes, and turns an image into a destination sized to its turned corners. The
 * functions share no state and do not call one another. The rotation writes its destination only
 * in the final warp, after the size check, so a refused size leaves the destination as it was.
 */
#include "vision/vfr/vfr_image_helpers.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"

uint32 vfr_imageStamp(const eim_ByteImage& imageA, int32 sampleCountA) {
  const int32 w = imageA.widthE;
  const int32 h = imageA.heightE;
  // A count of 0 gives a root of 0, and the clamp keeps the divisions below defined. With 32000
  // samples s is 178, so a 640 x 480 image is walked in steps of 3 and 2.
  const int32 s =
      std::max<int32>(1, static_cast<int32>(std::sqrt(static_cast<double>(sampleCountA))));
  // A side shorter than s divides to 0, and a step of 0 would never end the loops.
  const int32 stepX = std::max(1, w / s);
  const int32 stepY = std::max(1, h / s);
  // Unsigned sums wrap in 32 bits as the stamp's definition takes them.
  uint32 sumA = static_cast<uint32>(w);
  uint32 sumB = static_cast<uint32>(h);
  bool firstKind = true;
  for (int32 y = 0; y < h; y += stepY, firstKind = !firstKind) {
    const uint8* row = imageA.pixels() + static_cast<int64>(y) * w;
    if (firstKind) {
      for (int32 x = 0; x < w; x += stepX) sumA += row[x];
    } else {
      // With a step of 3 these rows read x = 1, 4, 7 where the others read 0, 3, 6; with a step of
      // 1 the offset is 0 and both kinds read every column.
      for (int32 x = stepX >> 1; x < w; x += stepX) sumB += row[x];
    }
  }
  const uint32 stamp = (sumA << 16) + (sumB & 0xFFFFu);
  return stamp == 0 ? 1 : stamp;
}

float vfr_eyeDistance(const egp_SpatialGraph& graphA) {
  const egp_SpatialNode* eye0 = nullptr;
  const egp_SpatialNode* eye1 = nullptr;
  for (int32 i = 0; i < graphA.nodeCount() && (eye0 == nullptr || eye1 == nullptr); ++i) {
    const egp_SpatialNode& node = graphA.node(i);
    if (node.id == 0) eye0 = &node;
    if (node.id == 1) eye1 = &node;
  }
  // A real distance is never negative, so callers can tell -1 from two eyes at the same place.
  if (eye0 == nullptr || eye1 == nullptr) return -1.0f;
  const float dx = eye1->pos.x - eye0->pos.x;
  const float dy = eye1->pos.y - eye0->pos.y;
  return std::sqrt(dx * dx + dy * dy);
}

ets_Float2DAlt vfr_rotateImage(const eim_Image& srcA, eim_Image& dstA, float angleA) {
  const int32 w = srcA.width();
  const int32 h = srcA.height();
  ets_Float2DAlt alt;
  alt.setIdentity();
  alt.setRotation(ets_Float2DVec(static_cast<float>(w >> 1), static_cast<float>(h >> 1)), angleA);
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  const ets_Float2DVec corners[] = {alt.map(ets_Float2DVec(0, 0)), alt.map(ets_Float2DVec(fw, 0)),
                                    alt.map(ets_Float2DVec(fw, fh)),
                                    alt.map(ets_Float2DVec(0, fh))};
  float minX = corners[0].x, maxX = corners[0].x;
  float minY = corners[0].y, maxY = corners[0].y;
  for (const ets_Float2DVec& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  // Only the offset changes, the turn stays as it is. A 64 x 40 image turned by a quarter spans x
  // 12 .. 52 and y -12 .. 52, so it moves by (-12, 12) and becomes 40 x 64.
  alt.vec = alt.vec + ets_Float2DVec(-minX, -minY);
  const long width = std::lround(maxX - minX);
  const long height = std::lround(maxY - minY);
  // The size is held in 16 bits; a larger one would wrap into a wrong size.
  if (width > INT16_MAX || height > INT16_MAX) {
    throw ert_Error(
        "ets_Float2DAlt vfr_rotateImage( const eim_Image& srcA, eim_Image& dstA, float angleA "
        "):\nrotated size %li x %li exceeds %i",
        width, height, INT16_MAX);
  }
  dstA.warp(srcA, alt, static_cast<int16>(width), static_cast<int16>(height));
  return alt;
}
