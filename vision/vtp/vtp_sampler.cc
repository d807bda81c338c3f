/*
 * Reads a grey or colour value at a fractional position by weighing the four pixels around it.
 * Both public functions first refuse other image classes, then answer zero for images under two
 * pixels wide or high; after that place turns the position into a pixel pair and weights per axis,
 * and sample mixes the four values. The size test has to come before place, whose limits assume
 * two pixels.
 */
#include "vision/vtp/vtp_sampler.h"

#include <cmath>

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_rgb_byte_image.h"

namespace {

struct Bilinear {
  int32 xi = 0, yi = 0;
  float fx = 0, fy = 0;
};

// Limits of 0.51 instead of 0.5 keep xi at 1 or more: 0.51 rounds to 1, but 0.5 would round to the
// even 0 and sample would read column -1.
Bilinear place(const ets_Float2DVec& posA, int32 widthA, int32 heightA) {
  const float w = static_cast<float>(widthA);
  const float h = static_cast<float>(heightA);
  float px = std::fmin(posA.x, w - 0.51f);
  px = std::fmax(px, 0.51f);
  float py = std::fmin(posA.y, h - 0.51f);
  py = std::fmax(py, 0.51f);
  // NaN falls through both limits; it samples at the first pixels.
  if (std::isnan(px)) px = 0.51f;
  if (std::isnan(py)) py = 0.51f;
  Bilinear b;
  b.xi = static_cast<int32>(std::lrint(px));
  b.yi = static_cast<int32>(std::lrint(py));
  // In wide images a float cannot hold the 0.51: for a width of 1048576 the limit becomes
  // 1048575.5, which rounds up to the width itself.
  if (b.xi > widthA - 1) b.xi = widthA - 1;
  if (b.yi > heightA - 1) b.yi = heightA - 1;
  // This is the distance from the centre of pixel xi - 1, between 0 and 1. A position of 1.0 gives
  // xi = 1 and 0.5, an even mix of pixels 0 and 1.
  b.fx = px - static_cast<float>(b.xi) + 0.5f;
  b.fy = py - static_cast<float>(b.yi) + 0.5f;
  return b;
}

template <class Get>
float sample(const Bilinear& bA, Get getA) {
  const float top = getA(bA.xi - 1, bA.yi - 1) * (1 - bA.fx) + getA(bA.xi, bA.yi - 1) * bA.fx;
  const float bottom = getA(bA.xi - 1, bA.yi) * (1 - bA.fx) + getA(bA.xi, bA.yi) * bA.fx;
  return top * (1 - bA.fy) + bottom * bA.fy;
}

// The exact class, not a derived one.
template <class Image>
const Image* exactly(const eim_Image& imageA) {
  static const Image probe;
  // The cast alone would also accept classes derived from Image.
  if (imageA.classId().number != probe.classId().number) return nullptr;
  return dynamic_cast<const Image*>(&imageA);
}

}  // namespace

ets_Float3DVec vtp_rgbVec(const eim_Image& imageA, const ets_Float2DVec& posA) {
  const auto* grey = exactly<eim_ByteImage>(imageA);
  const auto* colour = exactly<eim_RGBByteImage>(imageA);
  if (grey == nullptr && colour == nullptr) {
    throw ert_Error("%s:\neim_ByteImage or eim_RGBByteImage required",
                    "uint32 vtp_rgbVec( const eim_Image& imageA, const ets_Float2DVec& posA )");
  }
  const int32 w = imageA.width();
  const int32 h = imageA.height();
  if (w < 2 || h < 2) return ets_Float3DVec();
  const Bilinear b = place(posA, w, h);
  if (grey != nullptr) {
    const float g = sample(b, [&](int32 xA, int32 yA) { return float(grey->pixel(xA, yA)); });
    return ets_Float3DVec(g, g, g);
  }
  return ets_Float3DVec(
      sample(b, [&](int32 xA, int32 yA) { return float(colour->pixel(xA, yA).rE); }),
      sample(b, [&](int32 xA, int32 yA) { return float(colour->pixel(xA, yA).gE); }),
      sample(b, [&](int32 xA, int32 yA) { return float(colour->pixel(xA, yA).bE); }));
}

float vtp_floatPixel(const eim_Image& imageA, const ets_Float2DVec& posA) {
  const auto* grey = exactly<eim_ByteImage>(imageA);
  const auto* colour = exactly<eim_RGBByteImage>(imageA);
  if (grey == nullptr && colour == nullptr) {
    throw ert_Error("%s:\neim_ByteImage or eim_RGBByteImage required",
                    "float vtp_floatPixel( const eim_Image& imageA, const ets_Float2DVec& posA )");
  }
  // Colour images go through vtp_rgbVec below, which has its own size test.
  if (grey != nullptr) {
    if (imageA.width() < 2 || imageA.height() < 2) return 0.0f;
    return sample(place(posA, imageA.width(), imageA.height()),
                  [&](int32 xA, int32 yA) { return float(grey->pixel(xA, yA)); });
  }
  const ets_Float3DVec rgb = vtp_rgbVec(imageA, posA);
  return (rgb.x + rgb.y + rgb.z) * 0.33333f;
}
