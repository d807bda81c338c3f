/*
 * Turns a byte image about its middle and fits the destination around the result. The four mapped
 * corners give the bounds, the bounds give both the shift and the size, and one warp fills the
 * destination with the same transform that is returned.
 */
#include "vision/vfr/vfr_interim.h"

#include <algorithm>
#include <cmath>

ets_Float2DAlt vfr_rotateImage(const eim_ByteImage& srcA, eim_ByteImage& dstA, float angleA) {
  const int32 w = srcA.widthE;
  const int32 h = srcA.heightE;
  ets_Float2DAlt alt;
  alt.setIdentity();
  alt.setRotation(ets_Float2DVec(static_cast<float>(w >> 1), static_cast<float>(h >> 1)), angleA);
  const ets_Float2DVec corners[] = {
      alt.map(ets_Float2DVec(0, 0)), alt.map(ets_Float2DVec(static_cast<float>(w), 0)),
      alt.map(ets_Float2DVec(static_cast<float>(w), static_cast<float>(h))),
      alt.map(ets_Float2DVec(0, static_cast<float>(h)))};
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const ets_Float2DVec& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  // The bounds were taken before this shift, so their differences below still give the size.
  alt.vec.x -= minX;
  alt.vec.y -= minY;
  const int16 width = static_cast<int16>(std::lround(maxX - minX));
  const int16 height = static_cast<int16>(std::lround(maxY - minY));
  dstA.warp(srcA, alt, width, height);
  return alt;
}
