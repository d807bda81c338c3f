#ifndef VISION_EIM_EIM_PIXEL_VISIT_H_
#define VISION_EIM_EIM_PIXEL_VISIT_H_

// Dispatch on an image's type code to its pixel class: the conversions
// between the pixel images are written once as generic visitors over the
// source's pixel array.

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/eim/eim_int_image.h"
#include "vision/eim/eim_rgb_byte_image.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_short_image.h"
#include "vision/eim/eim_uv_byte_image.h"

template <eim_ImageType Type>
struct eim_ImageOfType;
template <>
struct eim_ImageOfType<eim_BYTE_IMAGE> {
  using type = eim_ByteImage;
};
template <>
struct eim_ImageOfType<eim_FLOAT_IMAGE> {
  using type = eim_FloatImage;
};
template <>
struct eim_ImageOfType<eim_COMPLEX_IMAGE> {
  using type = eim_ComplexImage;
};
template <>
struct eim_ImageOfType<eim_ABS_PHASE_IMAGE> {
  using type = eim_AbsPhaseImage;
};
template <>
struct eim_ImageOfType<eim_INT_IMAGE> {
  using type = eim_IntImage;
};
template <>
struct eim_ImageOfType<eim_SHORT_IMAGE> {
  using type = eim_ShortImage;
};

template <>
struct eim_ImageOfType<eim_RGB_BYTE_IMAGE> {
  using type = eim_RGBByteImage;
};

template <>
struct eim_ImageOfType<eim_UV_BYTE_IMAGE> {
  using type = eim_UVByteImage;
};

template <>
struct eim_ImageOfType<eim_SEGM_LC_BYTE_IMAGE> {
  using type = eim_SegmLCByteImage;
};

template <eim_ImageType Type, class Visit>
bool eim_visitIfType(const eim_Image& imageA, Visit& visitA) {
  using Image = typename eim_ImageOfType<Type>::type;
  if (imageA.type() != Type) return false;
  const Image* image = dynamic_cast<const Image*>(&imageA);
  if (image == nullptr) return false;
  visitA(*image);
  return true;
}

// Calls visitA( image ) with imageA as its pixel class when its type code is
// one of Types; returns false, visiting nothing, otherwise.
template <eim_ImageType... Types, class Visit>
bool eim_visitPixels(const eim_Image& imageA, Visit visitA) {
  return (eim_visitIfType<Types>(imageA, visitA) || ...);
}

#endif  // VISION_EIM_EIM_PIXEL_VISIT_H_
