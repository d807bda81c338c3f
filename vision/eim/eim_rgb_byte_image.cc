/*
 * Converts between RGB bytes, luminance-chrominance bytes, grey images and packed bitmaps, and
 * adds, subtracts, scales and warps the RGB raster. Assignment narrows step by step: the object
 * overload hands on to the image or bitmap overload, and the image overload picks an eim_assignRGB
 * by source class. Painting and image files both leave through a bitmap that convertTo fills, and
 * a file that is read comes back through the bitmap assignment. Rescale works in workImageE, which
 * is overwritten by each call that has pixels to produce, and only then writes this image.
 */
#include "vision/eim/eim_rgb_byte_image.h"

#include <algorithm>
#include <cmath>

#include "vision/egr/egr_library.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/eim/eim_pre_image.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_warning.h"

namespace {

// Written by write ahead of the pixels and handed to eim_readRecordVersion by read, so it has to
// change together with the record's layout.
constexpr int32 recordVersion = 100;
constexpr const char* className = "eim_RGBByteImage";

const ebs_ClassId& rgbImageCid() { return eim_classIdArr[19]; }

// Relies on the image-file enumerators lying between esm_IO_TIFF and esm_IO_PPM; an enumerator
// placed between them counts as an image file in both write and read.
bool isImageFile(esm_IOType ioTypeA) { return ioTypeA >= esm_IO_TIFF && ioTypeA <= esm_IO_PPM; }

// The rounded mean of two pixels, channel by channel.
ebs_RGBByte mean(const ebs_RGBByte& aA, const ebs_RGBByte& bA) {
  // The channels are promoted to int, so 255 + 255 + 1 does not wrap. The added one rounds halves
  // up: 10 and 11 give 22 >> 1 = 11.
  return ebs_RGBByte(static_cast<uint8>((aA.rE + bA.rE + 1) >> 1),
                     static_cast<uint8>((aA.gE + bA.gE + 1) >> 1),
                     static_cast<uint8>((aA.bE + bA.bE + 1) >> 1));
}

}  // namespace

// ---------------------------------------------------------------- colour conversions

uint8 eim_rgbToY(const ebs_RGBByte& rgbA) {
  // The weights sum to 65536, so a grey pixel keeps its value and white reaches exactly 255
  // without a clamp. Adding 32768 rounds to nearest before the shift: pure red gives 5029748 >> 16
  // = 76.
  return static_cast<uint8>((19596 * rgbA.rE + 38469 * rgbA.gE + 7471 * rgbA.bE + 32768) >> 16);
}

// The weights of each row sum to 1 or -1, which the rounding swallows, so grey pixels land on 128,
// 128. The clamp is needed at the far end: pure red gives 157 + 128 = 285 for v, stored as 255.
ebs_UVByte eim_rgbToUV(const ebs_RGBByte& rgbA) {
  const int32 r = rgbA.rE, g = rgbA.gE, b = rgbA.bE;
  return ebs_UVByte(ert_clampToByte(((-9568 * r - 18874 * g + 28443 * b + 32768) >> 16) + 128),
                    ert_clampToByte(((40436 * r - 33883 * g - 6554 * b + 32768) >> 16) + 128));
}

ebs_RGBByte eim_yuvToRGB(uint8 yA, const ebs_UVByte& uvA) {
  // Luminance is scaled to the same 16-bit fraction as the weighted chrominance, and the bias of
  // 128 is taken off. With u and v at 0 the three channels all equal yA, so grey passes through
  // unchanged.
  const int32 y = int32{yA} * 65536, u = int32{uvA.uE} - 128, v = int32{uvA.vE} - 128;
  return ebs_RGBByte(ert_clampToByte((y + 74442 * v + 32768) >> 16),
                     ert_clampToByte((y - 25947 * u - 37899 * v + 32768) >> 16),
                     ert_clampToByte((y + 133770 * u + 32768) >> 16));
}

// ---------------------------------------------------------------- construction and assignment

eim_RGBByteImage::eim_RGBByteImage(const eim_Image& imageA) { *this = imageA; }

eim_RGBByteImage::eim_RGBByteImage(const ebs_Object& objectA) { *this = objectA; }

// The virtual base is default-constructed rather than copied from imageA, and workImageE, not
// being listed, starts out empty. Only the pixels are carried over, in the body.
eim_RGBByteImage::eim_RGBByteImage(const eim_RGBByteImage& imageA)
    : ert_RefCounter(), eim_PixelImage<ebs_RGBByte>(imageA) {
  copyPixels(imageA, className);
}

eim_RGBByteImage& eim_RGBByteImage::operator=(const eim_RGBByteImage& imageA) {
  // workImageE is left as it is, because its contents are scratch and no part of the picture.
  copyPixels(imageA, className);
  return *this;
}

const ebs_ClassId& eim_RGBByteImage::classId() const { return rgbImageCid(); }

// The conversions of the assignment, one per source class.
void eim_assignRGB(eim_RGBByteImage& imageA, const eim_RGBByteImage& sourceA) {
  imageA.copyPixels(sourceA, className);
}

void eim_assignRGB(eim_RGBByteImage& imageA, const eim_ByteImage& sourceA) {
  // Sized first, so that sizeE and arrPtrE below describe the new raster. One flat index then
  // serves both images, since they have the same width and height.
  imageA.size(sourceA.widthE, sourceA.heightE);
  for (int32 i = 0; i < imageA.sizeE; ++i) {
    const uint8 grey = sourceA.arrPtrE[i];
    imageA.arrPtrE[i] = ebs_RGBByte(grey, grey, grey);
  }
}

eim_Image& eim_RGBByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  // The visitor passes the source as its concrete class, and overload resolution picks the
  // matching eim_assignRGB. A class added to this list therefore needs an overload of its own; a
  // class not listed makes the visit return false and ends in the throw below.
  const bool known = eim_visitPixels<eim_RGB_BYTE_IMAGE, eim_BYTE_IMAGE, eim_SEGM_LC_BYTE_IMAGE>(
      imageA, [&](const auto& source) { eim_assignRGB(*this, source); });
  if (!known) {
    throw ert_Error(
        "eim_Image& eim_RGBByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unhandled type");
  }
  return *this;
}

ebs_Object& eim_RGBByteImage::operator=(const ebs_Object& objectA) {
  // The class test comes before the cast because a dynamic_cast to a reference throws when it
  // fails. An object of none of the three kinds reaches the error at the end, which names both
  // classes.
  if (objectA.isKindOf(eim_classIdArr[12])) {
    return *this = dynamic_cast<const eim_Image&>(objectA);
  }
  if (objectA.isKindOf(eim_classIdArr[31])) {
    dynamic_cast<const eim_PreImage&>(objectA).getRGBByteImage(*this);
    return *this;
  }
  if (objectA.isKindOf(egr_classIdArr[10])) {
    // The inner cast gets from the object to the bitmap class, and the static_cast then names the
    // egr_Bitmap overload explicitly instead of leaving a choice between it and the object
    // overload.
    return *this = static_cast<const egr_Bitmap&>(dynamic_cast<const egr_BitmapObj&>(objectA));
  }
  throw ert_Error("%s:\ncannot convert %s into %s",
                  "ebs_Object& eim_RGBByteImage::operator=( const ebs_Object& objectA )",
                  objectA.classId().name, classId().name);
}

eim_RGBByteImage& eim_RGBByteImage::operator=(const egr_Bitmap& bitmapA) {
  const egr_PixelType type = bitmapA.pixelTypeE;
  const ebs_String typeName = egr_string(type);  // an invalid type throws here
  // The type has been checked by now, so an invalid one leaves this image with its old size and
  // pixels.
  size(bitmapA.widthE, bitmapA.heightE);
  for (int32 y = 0; y < heightE; ++y) {
    const uint8* row = bitmapA.row(y);
    ebs_RGBByte* out = &pixel(0, y);
    for (int32 x = 0; x < widthE; ++x) {
      if (type == egr_BIT_MASK) {
        // Eight pixels share a byte, the leftmost in the highest bit: x = 10 reads byte 1 and
        // shifts it by 7 - 2 = 5. A set bit becomes white, a clear one black.
        const uint8 v = (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0;
        out[x] = ebs_RGBByte(v, v, v);
        continue;
      }
      if (type == egr_BYTE_GRAY) {
        out[x] = ebs_RGBByte(row[x], row[x], row[x]);
        continue;
      }
      const uint32 w = bitmapA.getPixel(x, y);
      if (type == egr_SHORT_555_RGB) {
        // Each 5-bit channel moves to the top of its byte and the low three bits stay zero, so
        // full red, 0x7C00, becomes 248 and not 255. For blue the cast to uint8 drops the bits of
        // the other channels.
        out[x] = ebs_RGBByte(static_cast<uint8>((w & 0x7C00) >> 7),
                             static_cast<uint8>((w & 0x3E0) >> 2), static_cast<uint8>(w << 3));
      } else if (type == egr_SHORT_565_RGB) {
        // Green has six bits here, so its full value 0x7E0 becomes 252, while red and blue again
        // end at 248.
        out[x] = ebs_RGBByte(static_cast<uint8>((w & 0xF800) >> 8),
                             static_cast<uint8>((w & 0x7E0) >> 3), static_cast<uint8>(w << 3));
      } else {
        // The remaining types are taken as red, green and blue in bits 23 to 0; anything above bit
        // 23 is cut off by the casts.
        out[x] = ebs_RGBByte(static_cast<uint8>(w >> 16), static_cast<uint8>(w >> 8),
                             static_cast<uint8>(w));
      }
    }
  }
  return *this;
}

egr_Bitmap& eim_RGBByteImage::convertTo(egr_Bitmap& bitmapA) const {
  // The bitmap chooses the format: its pixel type is read here and kept, also when the bitmap has
  // to be allocated anew. A bitmap that already has the right size is written in place.
  const egr_PixelType type = bitmapA.pixelTypeE;
  const ebs_String typeName = egr_string(type);  // an invalid type throws here
  if (bitmapA.widthE != widthE || bitmapA.heightE != heightE) {
    bitmapA.allocate(type, widthE, heightE, bitmapA.alignExpE);
  }
  if (type == egr_BIT_MASK) {
    throw ert_NotImplementedError(
        "egr_Bitmap& eim_RGBByteImage::convertTo( egr_Bitmap& bitmapA ) const: export of image "
        "to pixeltype '%s' is not implemented",
        typeName.cStr());
  }
  for (int32 y = 0; y < heightE; ++y) {
    for (int32 x = 0; x < widthE; ++x) {
      const ebs_RGBByte& p = pixel(x, y);
      const uint32 r = p.rE, g = p.gE, b = p.bE;
      if (type == egr_BYTE_GRAY) {
        bitmapA.row(y)[x] = eim_rgbToY(p);
      } else if (type == egr_SHORT_555_RGB) {
        // The inverse of the 555 branch in the bitmap assignment. The low three bits of each
        // channel are lost, so 255 goes out as 31 and would be read back as 248.
        bitmapA.setPixel(x, y, (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
      } else if (type == egr_SHORT_565_RGB) {
        bitmapA.setPixel(x, y, (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
      } else {
        bitmapA.setPixel(x, y, r << 16 | g << 8 | b);
      }
    }
  }
  return bitmapA;
}

bool eim_RGBByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  // An image of another class compares unequal here instead of raising an error, and the pixels
  // are looked at last.
  const auto* image = dynamic_cast<const eim_RGBByteImage*>(&imageA);
  return image != nullptr && samePixels(*image);
}

// ---------------------------------------------------------------- arithmetic

namespace {

template <class Op>
void combine(eim_RGBByteImage& imageA, const eim_Image& sourceA, const char* operatorA,
             const char* verbA, Op opA) {
  // Both this check and the class check below come before the first write, so a refused operand
  // leaves imageA unchanged.
  if (sourceA.width() != imageA.widthE || sourceA.height() != imageA.heightE) {
    throw ert_RangeError(
        "eim_Image& eim_RGBByteImage::operator%s( const eim_Image& imageA ): sizes do not fit",
        operatorA);
  }
  const auto* source = sourceA.type() == eim_RGB_BYTE_IMAGE
                           ? dynamic_cast<const eim_RGBByteImage*>(&sourceA)
                           : nullptr;
  if (source == nullptr) {
    throw ert_Error(
        "eim_Image& eim_RGBByteImage::operator%s( const eim_Image& imageA ): attempt to %s an "
        "unhandled type",
        operatorA, verbA);
  }
  for (int32 i = 0; i < imageA.sizeE; ++i) {
    ebs_RGBByte& p = imageA.arrPtrE[i];
    const ebs_RGBByte& q = source->arrPtrE[i];
    // The new pixel is complete before it is assigned, so sourceA may be imageA itself. opA
    // receives the bytes widened to int32 and must bring its result back into 0 to 255.
    p = ebs_RGBByte(opA(p.rE, q.rE), opA(p.gE, q.gE), opA(p.bE, q.bE));
  }
}

}  // namespace

eim_Image& eim_RGBByteImage::operator+=(const eim_Image& imageA) {
  // The sum is formed in int32 and capped before the cast: 200 + 100 gives 255, where a plain byte
  // sum would wrap to 44.
  combine(*this, imageA, "+=", "add",
          [](int32 a, int32 b) { return static_cast<uint8>(std::min(a + b, 255)); });
  return *this;
}

eim_Image& eim_RGBByteImage::operator-=(const eim_Image& imageA) {
  combine(*this, imageA, "-=", "subtract",
          [](int32 a, int32 b) { return static_cast<uint8>(std::max(a - b, 0)); });
  return *this;
}

// ---------------------------------------------------------------- section copies

void eim_RGBByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature = "eim_RGBByteImage::copy( const eim_Image&, const ets_IntRect& )";
  copyWholeSection(imageA, sectionA, signature);
}

void eim_RGBByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                            const ets_IntRect& sectionA) {
  const char* const signature =
      "eim_RGBByteImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& )";
  // This comes before the class check, so a paste that pasteOpens turns down without throwing
  // returns quietly, whatever the class of imageA.
  if (!pasteOpens(xA, yA, imageA, sectionA, signature, true)) return;
  const auto* source = imageA.type() == eim_RGB_BYTE_IMAGE
                           ? dynamic_cast<const eim_RGBByteImage*>(&imageA)
                           : nullptr;
  if (source == nullptr) throw ert_Error("%s: source image type unknown", signature);
  pasteSection(xA, yA, source->widthE, source->heightE, sectionA,
               [&](int32 x, int32 y) { return source->pixel(x, y); });
}

// ---------------------------------------------------------------- rescale and warp

ets_IntRect eim_RGBByteImage::rescale(const eim_Image& imageA, const ets_IntRect& sectionA,
                                      int32 widthA, int32 heightA) {
  const char* const signature =
      "ets_IntRect eim_RGBByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, "
      "int32 )";
  if (imageA.type() != eim_RGB_BYTE_IMAGE || !dynamic_cast<const eim_RGBByteImage*>(&imageA)) {
    throw ert_Error("%s: only color image types are supported", signature);
  }
  eim_checkSection(sectionA, signature);
  eim_checkTargetSize(widthA, heightA, signature);
  // Nothing can be sampled, so this image becomes 0 x 0 and the section is handed back unchanged.
  if (sectionA.isEmpty() || widthA == 0 || heightA == 0) {
    size(0, 0);
    return sectionA;
  }
  if (!workImageE || workImageE->type() != eim_RGB_BYTE_IMAGE) {
    workImageE.create(eim_RGB_BYTE_IMAGE);
  }
  auto& work = dynamic_cast<eim_RGBByteImage&>(*workImageE);
  // The section is copied out before this image is resized, so imageA may be this image.
  work.copy(imageA, sectionA);
  const ets_IntRect section = halveToTarget(work, sectionA, widthA, heightA, className, mean, mean);
  // Halving alone can reach the target, as from 400 to 200 to 100, and then no interpolation is
  // needed.
  if (work.widthE == widthA && work.heightE == heightA) {
    copyPixels(work, className);
    return section;
  }
  size(widthA, heightA);
  // Each channel product is truncated before the saturating sum, so that
  // interpolated white stays at 254.
  const auto scaled = [](uint8 cA, float wA) {
    return std::min(ert_truncSat<int32>(static_cast<float>(cA) * wA), 255);
  };
  // White at tA = 0.25 gives 191 + 63 = 254; at tA = 0 it stays 255, as one product is whole and
  // the other zero.
  const auto blend = [&](uint8 c0A, uint8 c1A, float tA) {
    return std::min(scaled(c0A, 1 - tA) + scaled(c1A, tA), 255);
  };
  resample(work, [&](int32 x, int32 y, int32 i0, int32 i1, float tx, int32 k0, int32 k1, float ty) {
    const ebs_RGBByte &p00 = work.pixel(i0, k0), &p10 = work.pixel(i1, k0);
    const ebs_RGBByte &p01 = work.pixel(i0, k1), &p11 = work.pixel(i1, k1);
    // The pointer to member lets one lambda serve all three channels. Each row is blended with
    // truncation, but the vertical blend is cut to an integer only once, at its end.
    const auto channel = [&](uint8 ebs_RGBByte::*c) {
      const float top = static_cast<float>(blend(p00.*c, p10.*c, tx));
      const float bottom = static_cast<float>(blend(p01.*c, p11.*c, tx));
      return ert_clampToByte(ert_truncSat<int32>(ert_fma(top, 1 - ty, ty * bottom)));
    };
    pixel(x, y) = ebs_RGBByte(channel(&ebs_RGBByte::rE), channel(&ebs_RGBByte::gE),
                              channel(&ebs_RGBByte::bE));
  });
  return section;
}

eim_Image& eim_RGBByteImage::warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                                  int32 heightA) {
  const char* const signature =
      "eim_Image& eim_RGBByteImage::warp( const eim_Image&, const ets_Float2DAlt&, int32, int32 )";
  const auto* rgb =
      imageA.isKindOf(rgbImageCid()) ? dynamic_cast<const eim_RGBByteImage*>(&imageA) : nullptr;
  const bool grey =
      imageA.isKindOf(eim_classIdArr[5]) && dynamic_cast<const eim_ByteImage*>(&imageA) != nullptr;
  if (rgb == nullptr && !grey) {
    throw ert_Error("warp: only eim_RGBByteImage or eim_ByteImage allowed as first argument");
  }
  eim_checkTargetSize(widthA, heightA, signature);
  eim_RGBByteImage converted;
  // size below overwrites this image's pixels, so warping an image onto itself needs a copy first.
  // A grey source takes the same way because the sampling reads RGB pixels.
  if (rgb == this || rgb == nullptr) {
    converted = imageA;
    rgb = &converted;
  }
  const eim_RGBByteImage& source = *rgb;
  size(widthA, heightA);
  const int32 sw = source.widthE, sh = source.heightE;
  // Without a source pixel there is no edge to repeat, so the target is filled with black.
  if (sw == 0 || sh == 0) {
    fill(ebs_RGBByte(0, 0, 0));
    return *this;
  }
  // The loops run over target pixels and ask where each came from, hence the inverse. Going
  // forwards from the source could leave target pixels unset.
  const ets_Float2DAlt inverse = altA.inverted();
  const float a = inverse.mat(0, 0), b = inverse.mat(0, 1);
  const float c = inverse.mat(1, 0), d = inverse.mat(1, 1);
  const auto round = [](float vA) { return ert_clampToByte(ert_roundSat<int32>(vA)); };
  for (int32 y = 0; y < heightA; ++y) {
    // The position at the start of a row is computed in full, and then each step in x only adds
    // the matrix column a, c. Rounding errors can build up along a row but do not carry into the
    // next one.
    float sx = ert_fma(b, static_cast<float>(y), inverse.vec.x);
    float sy = ert_fma(d, static_cast<float>(y), inverse.vec.y);
    for (int32 x = 0; x < widthA; ++x, sx += a, sy += c) {
      // Rounding after taking off slightly less than a half works as a floor: 3.7 becomes 3.20001
      // and gives 3 with fraction 0.7. A whole position such as 3.0 becomes 2.50001 and stays 3,
      // where an exact half would leave a tie.
      const int32 ix = ert_roundSat<int32>(static_cast<float>(static_cast<double>(sx) - 0.49999));
      const int32 iy = ert_roundSat<int32>(static_cast<float>(static_cast<double>(sy) - 0.49999));
      const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
      // Set where the next row or column does not exist, so that the + 1 reads below stay inside
      // the source. With sw = 4, ix = 3 and any ix beyond it read column 3 alone.
      const bool oneRow = iy < 0 || iy >= sh - 1, oneColumn = ix < 0 || ix >= sw - 1;
      const int32 y0 = iy < 0 ? 0 : (iy >= sh - 1 ? sh - 1 : iy);
      const int32 x0 = ix < 0 ? 0 : (ix >= sw - 1 ? sw - 1 : ix);
      const auto channel = [&](uint8 ebs_RGBByte::*ch) -> uint8 {
        const float c00 = source.pixel(x0, y0).*ch;
        if (oneRow && oneColumn) return source.pixel(x0, y0).*ch;
        if (oneRow) return round(ert_fma(c00, 1 - fx, source.pixel(x0 + 1, y0).*ch * fx));
        if (oneColumn) return round(ert_fma(c00, 1 - fy, source.pixel(x0, y0 + 1).*ch * fy));
        const float top = ert_fma(c00, 1 - fx, source.pixel(x0 + 1, y0).*ch * fx);
        const float bottom = ert_fma(static_cast<float>(source.pixel(x0, y0 + 1).*ch), 1 - fx,
                                     source.pixel(x0 + 1, y0 + 1).*ch * fx);
        return round(ert_fma(top, 1 - fy, bottom * fy));
      };
      pixel(x, y) = ebs_RGBByte(channel(&ebs_RGBByte::rE), channel(&ebs_RGBByte::gE),
                                channel(&ebs_RGBByte::bE));
    }
  }
  return *this;
}

// ---------------------------------------------------------------- painting and records

void eim_RGBByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  if (sizeE == 0) return;
  egr_Bitmap bitmap;
  bitmap.allocate(egr_LONG_RGB, widthE, heightE, 2);
  // The allocation above has fixed the pixel type, which convertTo takes from the bitmap, and the
  // matching size spares a second allocation.
  convertTo(bitmap);
  graphicsA.drawBitmap(xA, yA, widthE, heightE, bitmap, 0, 0, widthE, heightE);
}

void eim_RGBByteImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                             int32 heightA) const {
  if (sizeE == 0) return;
  // This method is const, so the scaling happens in a local image and the picture keeps its
  // pixels.
  eim_RGBByteImage scaled;
  scaled.rescale(*this, widthA, heightA);
  scaled.paint(graphicsA, xA, yA);
}

esm_OutStream& eim_RGBByteImage::write(esm_OutStream& outA) const {
  if (isImageFile(outA.ioTypeE)) {
    egr_Bitmap bitmap;
    bitmap.allocate(egr_LONG_RGB, widthE, heightE, 2);
    convertTo(bitmap);
    return bitmap.write(outA);
  }
  // Base part, version and pixels must be written in the order in which read takes them.
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, ", ", false);
  return outA;
}

esm_InStream& eim_RGBByteImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_RGBByteImage>(*this, [&]() -> esm_InStream& {
    if (isImageFile(inA.ioTypeE)) {
      egr_Bitmap bitmap;
      // The file's pixel type may be any that the bitmap assignment can convert; the image takes
      // its size from the bitmap.
      bitmap.read(inA);
      *this = bitmap;
      return inA;
    }
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, ",", className);
    return inA;
  });
}
