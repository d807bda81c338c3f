#ifndef VISION_EIM_EIM_IMAGE_H_
#define VISION_EIM_EIM_IMAGE_H_

// The image interface shared by every image class of the library: the type
// codes, the abstract eim_Image with its fixed slot order, the pixel-array
// base eim_TmplImage<T> and eim_PixelImage<T> (the shared implementations of
// the pixel classes), the counted image pointer, the abstract image
// transformation and image-to-vector map, and the relative rectangles.
//
// The base versions of the slots throw: operations a class does not provide
// are ert_NotImplementedError, the two rescale forms plain ert_Error.

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_graphics.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ert/ert_tmpl_arr.h"
#include "vision/ert/ert_warning.h"
#include "vision/ets/ets_alt.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec.h"

// A group value (256 pyramid, 512 stereo, 1024 sequence) plus a pixel code.
enum eim_ImageType : int32 {
  eim_BYTE_IMAGE = 1,
  eim_FLOAT_IMAGE = 2,
  eim_COMPLEX_IMAGE = 3,
  eim_ABS_PHASE_IMAGE = 4,
  eim_JET_IMAGE = 5,
  eim_RGB_BYTE_IMAGE = 6,
  eim_RGB_FLOAT_IMAGE = 7,
  eim_UV_BYTE_IMAGE = 8,
  eim_SEGM_LC_BYTE_IMAGE = 9,
  eim_INT_IMAGE = 10,
  eim_SHORT_IMAGE = 11,
  eim_PYRAMIDAL_IMAGE = 256,
  eim_PYRAMIDAL_BYTE_IMAGE = 257,
  eim_STEREO_IMAGE = 512,
};

// Appends the type's name; a code without a name throws.
ebs_String& operator<<(ebs_String& stringA, eim_ImageType imageTypeA);
ebs_String eim_imageTypeName(eim_ImageType imageTypeA);

class eim_Image : public ebs_Object {
 public:
  eim_Image() = default;
  eim_Image(const eim_Image&) : ert_RefCounter(), ebs_Object() {}
  ~eim_Image() override = default;

  // The typed assignment when objectA is an image.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // The same class, then the typed comparison.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  void free() override = 0;

  // The base returns the image unchanged.
  virtual eim_Image& operator=(const eim_Image& imageA);
  // The base compares the type codes.
  virtual bool operator==(const eim_Image& imageA) const;
  virtual eim_Image& operator+=(const eim_Image& imageA);
  virtual eim_Image& operator-=(const eim_Image& imageA);
  virtual eim_Image& operator*=(const eim_Image& imageA);
  virtual int32 width() const = 0;
  virtual int32 height() const = 0;
  virtual bool ownData() const = 0;
  virtual bool sizePolicy() const = 0;
  virtual int32 allocatedSize() const = 0;
  // Number of pixels.
  virtual int32 size() const = 0;
  virtual eim_ImageType type() const = 0;
  virtual int32 typeGroup() const { return 0; }
  // width x height pixels, their values unspecified.
  virtual void size(int32 widthA, int32 heightA) = 0;
  virtual void sizePolicy(bool flagA) = 0;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const;
  virtual void paint(const egr_Graphics& graphicsA, const ets_Int2DVec& vecA) const;
  virtual void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                     int32 heightA) const;
  virtual void paint(const egr_Graphics& graphicsA, const ets_IntRect& rectA) const;
  virtual egr_Bitmap& convertTo(egr_Bitmap& bitmapA) const;
  // Both return the section of imageA that the result shows.
  virtual ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA);
  virtual ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                              int32 heightA);
  virtual void copy(const eim_Image& imageA, const ets_IntRect& sectionA);
  virtual void copy(int32 xA, int32 yA, const eim_Image& imageA);
  virtual void copy(const ets_Int2DVec& vecA, const eim_Image& imageA);
  virtual void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA);
  virtual void copy(const ets_Int2DVec& vecA, const eim_Image& imageA, const ets_IntRect& sectionA);
  virtual void rotate(const eim_Image& imageA, float angleA, int32 xA, int32 yA);
  virtual void rotate(const eim_Image& imageA, float angleA, const ets_Int2DVec& vecA);
  virtual eim_Image& warp(const eim_Image& imageA, const ets_Float2DAlt& altA, int32 widthA,
                          int32 heightA);
  virtual void mirrorX();
  virtual void mirrorY();

  // (0, 0, width, height).
  ets_IntRect rect() const { return ets_IntRect(0, 0, width(), height()); }

  using ebs_Object::copy;
};

// The pixel array of the pixel classes: width x height pixels, row-major,
// without gaps between rows; exactAllocE is the size-policy flag.
template <class T>
class eim_TmplImage : public ert_TmplArr<T> {
 public:
  eim_TmplImage() = default;
  ~eim_TmplImage() override = default;

  T* pixels() { return this->arrPtrE; }
  const T* pixels() const { return this->arrPtrE; }
  T& pixel(int32 xA, int32 yA) { return this->arrPtrE[static_cast<int64>(yA) * widthE + xA]; }
  const T& pixel(int32 xA, int32 yA) const {
    return this->arrPtrE[static_cast<int64>(yA) * widthE + xA];
  }

  int32 widthE = 0;
  int32 heightE = 0;

  // Whether a section of sectionA's size pasted at (xA, yA) shares nothing
  // with this image. The spans are compared with the width and height, not
  // the last column and row: a span that starts exactly at the width misses
  // nothing here and copies nothing.
  bool missesSection(int32 xA, int32 yA, const ets_IntRect& sectionA) const {
    const int64 xE = static_cast<int64>(xA) + sectionA.vecMax.x - sectionA.vecMin.x;
    const int64 yE = static_cast<int64>(yA) + sectionA.vecMax.y - sectionA.vecMin.y;
    return (xE - 1 < 0 && xA < 0) || (xE - 1 > widthE && xA > widthE) || (yE - 1 < 0 && yA < 0) ||
           (yE - 1 > heightE && yA > heightE);
  }

  // Pastes the section of a sourceWidthA x sourceHeightA source so that its
  // corner lands on (xA, yA), clipped to this image; getA( sx, sy ) gives the
  // converted source pixel, and positions outside the source read its
  // nearest edge pixel. A source without pixels copies nothing.
  template <class Get>
  void pasteSection(int32 xA, int32 yA, int32 sourceWidthA, int32 sourceHeightA,
                    const ets_IntRect& sectionA, Get getA) {
    if (sourceWidthA <= 0 || sourceHeightA <= 0) return;
    const int64 dx0 = std::max<int64>(xA, 0), dy0 = std::max<int64>(yA, 0);
    const int64 dx1 =
        std::min<int64>(static_cast<int64>(xA) + sectionA.vecMax.x - sectionA.vecMin.x, widthE);
    const int64 dy1 =
        std::min<int64>(static_cast<int64>(yA) + sectionA.vecMax.y - sectionA.vecMin.y, heightE);
    const int64 sx0 = sectionA.vecMin.x + (dx0 - xA), sy0 = sectionA.vecMin.y + (dy0 - yA);
    for (int64 j = 0; j < dy1 - dy0; ++j) {
      const int32 sy = static_cast<int32>(std::clamp<int64>(sy0 + j, 0, sourceHeightA - 1));
      T* out = &pixel(static_cast<int32>(dx0), static_cast<int32>(dy0 + j));
      for (int64 i = 0; i < dx1 - dx0; ++i) {
        out[i] = getA(static_cast<int32>(std::clamp<int64>(sx0 + i, 0, sourceWidthA - 1)), sy);
      }
    }
  }

  // toA becomes fromA halved in width (horizontalA) or in height: element i
  // is meanA of the pair 2i, 2i + 1, a last odd column or row dropped.
  template <class Mean>
  static void halvePixels(const eim_TmplImage& fromA, eim_TmplImage& toA, bool horizontalA,
                          const char* classNameA, Mean meanA) {
    const int32 w = horizontalA ? fromA.widthE / 2 : fromA.widthE;
    const int32 h = horizontalA ? fromA.heightE : fromA.heightE / 2;
    toA.setPixelSize(w, h, classNameA);
    for (int32 y = 0; y < h; ++y) {
      for (int32 x = 0; x < w; ++x) {
        toA.pixel(x, y) = horizontalA ? meanA(fromA.pixel(2 * x, y), fromA.pixel(2 * x + 1, y))
                                      : meanA(fromA.pixel(x, 2 * y), fromA.pixel(x, 2 * y + 1));
      }
    }
  }

  // The halving part of rescale: workA holds the section, which is halved
  // (meanWidthA, meanHeightA) while it is at least twice the target, the
  // passes writing alternately into this image and into workA, the result
  // always ending in workA. Returns sectionA less the columns and rows that
  // odd widths dropped, counted in section pixels.
  template <class MeanW, class MeanH>
  ets_IntRect halveToTarget(eim_TmplImage& workA, const ets_IntRect& sectionA, int32 widthA,
                            int32 heightA, const char* classNameA, MeanW meanWidthA,
                            MeanH meanHeightA) {
    ets_IntRect section = sectionA;
    for (const bool horizontal : {true, false}) {
      const int32 target = horizontal ? widthA : heightA;
      if (target >= (horizontal ? sectionA.vecMax.x - sectionA.vecMin.x
                                : sectionA.vecMax.y - sectionA.vecMin.y)) {
        continue;
      }
      eim_TmplImage* from = &workA;
      int32 dropped = 0, scale = 1;
      while ((horizontal ? from->widthE : from->heightE) >= 2 * static_cast<int64>(target)) {
        eim_TmplImage* to = from == &workA ? this : &workA;
        dropped += ((horizontal ? from->widthE : from->heightE) & 1) * scale;
        if (horizontal) {
          halvePixels(*from, *to, true, classNameA, meanWidthA);
        } else {
          halvePixels(*from, *to, false, classNameA, meanHeightA);
        }
        scale *= 2;
        from = to;
      }
      if (from == this) workA.copyPixels(*this, classNameA);
      (horizontal ? section.vecMax.x : section.vecMax.y) -= dropped;
    }
    return section;
  }

  // The halving and bilinear part of rescale of the scalar images: after
  // halveToTarget, the work image is copied when it has the target size,
  // else resampled into this image (toPixelA of the float value).
  template <class MeanW, class MeanH, class ToPixel>
  ets_IntRect rescaleFromWork(eim_TmplImage& workA, const ets_IntRect& sectionA, int32 widthA,
                              int32 heightA, const char* classNameA, MeanW meanWidthA,
                              MeanH meanHeightA, ToPixel toPixelA) {
    const ets_IntRect section =
        halveToTarget(workA, sectionA, widthA, heightA, classNameA, meanWidthA, meanHeightA);
    if (workA.widthE == widthA && workA.heightE == heightA) {
      copyPixels(workA, classNameA);
      return section;
    }
    setPixelSize(widthA, heightA, classNameA);
    resample(workA,
             [&](int32 x, int32 y, int32 i0, int32 i1, float tx, int32 k0, int32 k1, float ty) {
               const float top = (1 - tx) * static_cast<float>(workA.pixel(i0, k0)) +
                                 tx * static_cast<float>(workA.pixel(i1, k0));
               const float bottom = (1 - tx) * static_cast<float>(workA.pixel(i0, k1)) +
                                    tx * static_cast<float>(workA.pixel(i1, k1));
               pixel(x, y) = toPixelA(top * (1 - ty) + bottom * ty);
             });
    return section;
  }

  // Visits every pixel of this image (already sized) with the bilinear
  // sample pairs and weights over workA: positions start at 0 and grow by
  // the step of each axis, accumulated in float.
  template <class Sample>
  void resample(const eim_TmplImage& workA, Sample sampleA) {
    const float stepX = resampleStep(workA.widthE, widthE);
    const float stepY = resampleStep(workA.heightE, heightE);
    float v = 0;
    for (int32 y = 0; y < heightE; ++y, v += stepY) {
      int32 k0, k1;
      float ty;
      resamplePair(v, workA.heightE, k0, k1, ty);
      float u = 0;
      for (int32 x = 0; x < widthE; ++x, u += stepX) {
        int32 i0, i1;
        float tx;
        resamplePair(u, workA.widthE, i0, i1, tx);
        sampleA(x, y, i0, i1, tx, k0, k1, ty);
      }
    }
  }

  // Rotates sourceA (another image) by angleA about (cxA, cyA) into this
  // image, which takes its size. Source positions wrap around the edges with
  // a true floor modulo, however far outside they fall; blendA( p00, p10,
  // p01, p11, fx, fy ) gives the output pixel of the four neighbours.
  template <class Blend>
  void rotateFrom(const eim_TmplImage& sourceA, float angleA, float cxA, float cyA,
                  const char* classNameA, Blend blendA) {
    const int32 w = sourceA.widthE, h = sourceA.heightE;
    setPixelSize(w, h, classNameA);
    if (w == 0 || h == 0) return;
    const float c = static_cast<float>(std::cos(static_cast<double>(angleA)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angleA)));
    for (int32 y = 0; y < h; ++y) {
      for (int32 x = 0; x < w; ++x) {
        const float dx = static_cast<float>(x) - cxA, dy = static_cast<float>(y) - cyA;
        const float sx = wrapPosition(cxA + dx * c - dy * s, w);
        const float sy = wrapPosition(cyA + dx * s + dy * c, h);
        const int32 x0 = std::min(static_cast<int32>(sx), w - 1);
        const int32 y0 = std::min(static_cast<int32>(sy), h - 1);
        const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
        const int32 x1 = x0 + 1 == w ? 0 : x0 + 1, y1 = y0 + 1 == h ? 0 : y0 + 1;
        pixel(x, y) = blendA(sourceA.pixel(x0, y0), sourceA.pixel(x1, y0), sourceA.pixel(x0, y1),
                             sourceA.pixel(x1, y1), fx, fy);
      }
    }
  }

  // Reverses every row, or the order of the rows.
  void mirrorPixelsX() {
    for (int32 y = 0; y < heightE; ++y) std::reverse(&pixel(0, y), &pixel(0, y) + widthE);
  }
  void mirrorPixelsY() {
    for (int32 y = 0; y < heightE / 2; ++y) {
      std::swap_ranges(&pixel(0, y), &pixel(0, y) + widthE, &pixel(0, heightE - 1 - y));
    }
  }

  // Sets every pixel; an empty image stays empty.
  void fillPixels(const T& valueA) {
    std::fill(this->arrPtrE, this->arrPtrE + this->sizeE, valueA);
  }

  // This image becomes a copy of sourceA's size and pixels.
  void copyPixels(const eim_TmplImage& sourceA, const char* classNameA) {
    if (&sourceA == this) return;
    setPixelSize(sourceA.widthE, sourceA.heightE, classNameA);
    std::copy(sourceA.arrPtrE, sourceA.arrPtrE + sourceA.sizeE, this->arrPtrE);
  }

  // The size and pixels of an object record. Ascii: "width = ", "height = ",
  // then one line per row, each pixel followed by separatorA (after the last
  // of a row too when afterLastA); binary: int32 width and height, then the
  // pixels.
  void writePixels(esm_OutStream& outA, const char* separatorA, bool afterLastA) const {
    using IO = ebs_ArrElementIO<T>;
    if (outA.ioTypeE == esm_IO_ASCII) {
      outA.write("width = ").write(widthE).put('\n');
      outA.write("height = ").write(heightE).put('\n');
      for (int32 y = 0; y < heightE; ++y) {
        for (int32 x = 0; x < widthE; ++x) {
          IO::write(outA, pixel(x, y));
          if (afterLastA || x + 1 < widthE) outA.write(separatorA);
        }
        outA.put('\n');
      }
      return;
    }
    outA.write(widthE).write(heightE);
    if constexpr (IO::rawBlock) {
      const int64 bytes = static_cast<int64>(this->sizeE) * sizeof(T);
      if (bytes > 0 && outA.writeBlock(this->arrPtrE, bytes) != bytes) {
        throw ert_Error("%s: could not write the pixels", "eim_TmplImage::writePixels");
      }
    } else {
      for (int32 i = 0; i < this->sizeE; ++i) IO::write(outA, this->arrPtrE[i]);
    }
  }
  // Reads what writePixels wrote; separatorA (its text without blanks, or
  // nullptr) is expected between the pixels of a row. A size that the data
  // left cannot hold fails before anything is allocated.
  void readPixels(esm_InStream& inA, const char* separatorA, const char* classNameA) {
    using IO = ebs_ArrElementIO<T>;
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    int32 w = 0, h = 0;
    if (ascii) inA.read("width =");
    inA.read(w);
    if (ascii) inA.read("height =");
    inA.read(h);
    // Ascii pixels take at least a digit and a separator.
    if (!egr_fitsInto(static_cast<int64>(w) * (ascii ? 2 : IO::minBytes), h, ebs_bytesLeft(inA))) {
      inA.parseError(
          "esm_InStream& %s::read( esm_InStream& inA ): an image of %i x %i pixels "
          "does not fit the data left",
          classNameA, w, h);
    }
    setPixelSize(w, h, classNameA);
    if (!ascii && IO::rawBlock) {
      const int64 bytes = static_cast<int64>(this->sizeE) * sizeof(T);
      if (bytes > 0 && inA.readBlock(this->arrPtrE, bytes) != bytes) {
        inA.parseError("esm_InStream& %s::read( esm_InStream& inA ): pixels cut short", classNameA);
      }
      return;
    }
    // An image with no pixels reads nothing, however many empty rows it has.
    if (this->sizeE == 0) return;
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) {
        if (ascii && separatorA != nullptr && x > 0) inA.read(separatorA);
        IO::read(inA, pixel(x, y));
      }
    }
  }

  bool samePixels(const eim_TmplImage& otherA) const {
    return widthE == otherA.widthE && heightE == otherA.heightE &&
           std::equal(this->arrPtrE, this->arrPtrE + this->sizeE, otherA.arrPtrE);
  }

 protected:
  // Resizes the array to widthA x heightA elements; throws when that many
  // elements exceed the largest array or a size is negative.
  void setPixelSize(int32 widthA, int32 heightA, const char* classNameA) {
    const int64 count = static_cast<int64>(widthA) * heightA;
    if (widthA < 0 || heightA < 0 || count > INT32_MAX) {
      throw ert_Error("void %s::size( int32 widthA, int32 heightA ): invalid size %i x %i",
                      classNameA, widthA, heightA);
    }
    ert_TmplArr<T>::size(static_cast<int32>(count));
    widthE = widthA;
    heightE = heightA;
  }
  void freePixels() {
    ert_TmplArr<T>::free();
    widthE = heightE = 0;
  }

 private:
  // The step of the bilinear pass over nA source samples to mA targets.
  static float resampleStep(int32 nA, int32 mA) {
    const float q = static_cast<float>(mA) / static_cast<float>(nA);
    if (q < 1) return 1 / q;
    if (q > 1) return static_cast<float>(nA - 1) / static_cast<float>(mA - 1);
    return 1;
  }
  // The sample pair and the weight of the second at position pA over nA
  // samples; the last sample is reached from the pair before it.
  static void resamplePair(float pA, int32 nA, int32& i0A, int32& i1A, float& tA) {
    if (nA == 1) {
      i0A = i1A = 0;
      tA = 0;
      return;
    }
    int32 i = ert_truncSat<int32>(pA);
    const int32 j = ert_truncSat<int32>(pA + 1);
    float t = j != i ? (pA + 1) - static_cast<float>(j) : 0;
    if (j >= nA && i >= nA - 1) {
      i = nA - 2;
      t = 1;
    }
    i0A = i;
    i1A = i + 1;
    tA = t;
  }
  // pA reduced into [0, nA).
  static float wrapPosition(float pA, int32 nA) {
    const float n = static_cast<float>(nA);
    if (!(pA >= 0 && pA < n)) pA -= n * std::floor(pA / n);
    return pA >= 0 && pA < n ? pA : 0;
  }
};

// Throws ert_Error naming signatureA for a section with x2 < x1 or y2 < y1,
// or for a negative target size.
void eim_checkSection(const ets_IntRect& sectionA, const char* signatureA);
void eim_checkTargetSize(int32 widthA, int32 heightA, const char* signatureA);

// The version header of the pixel images' records, after the class-id
// record: ebs_Version's own form (text "1.00 " with no label and no line
// end, binary int32). The reader returns the stored version and refuses one
// above versionA through ebs_Version::checkNewer with classIdA.
void eim_writeRecordVersion(esm_OutStream& outA, int32 versionA);
int32 eim_readRecordVersion(esm_InStream& inA, int32 versionA, const ebs_ClassId& classIdA);

class eim_ImagePtr;

// The implementations that every pixel class shares: accessors, size, free
// and the forwarding overloads of the interface.
template <class T>
class eim_PixelImage : public eim_TmplImage<T>, public eim_Image {
 public:
  eim_PixelImage() = default;
  eim_PixelImage(const eim_PixelImage&) : ert_RefCounter(), eim_TmplImage<T>(), eim_Image() {}
  ~eim_PixelImage() override = default;

  using eim_Image::operator=;
  using eim_Image::operator==;

  int32 width() const override { return this->widthE; }
  int32 height() const override { return this->heightE; }
  bool ownData() const override { return this->ownsMemoryE; }
  bool sizePolicy() const override { return this->exactAllocE; }
  int32 allocatedSize() const override { return this->allocatedSizeE; }
  int32 size() const override { return this->sizeE; }
  void size(int32 widthA, int32 heightA) override {
    this->setPixelSize(widthA, heightA, classId().name);
  }
  void sizePolicy(bool flagA) override { this->exactAllocE = flagA; }
  void free() override { this->freePixels(); }

  using eim_Image::copy;
  using eim_Image::paint;
  using eim_Image::rescale;
  using eim_Image::rotate;
  void copy(int32 xA, int32 yA, const eim_Image& imageA) override {
    copy(xA, yA, imageA, imageA.rect());
  }
  void copy(const ets_Int2DVec& vecA, const eim_Image& imageA) override {
    copy(vecA.x, vecA.y, imageA);
  }
  void copy(const ets_Int2DVec& vecA, const eim_Image& imageA,
            const ets_IntRect& sectionA) override {
    copy(vecA.x, vecA.y, imageA, sectionA);
  }
  void rotate(const eim_Image& imageA, float angleA, const ets_Int2DVec& vecA) override {
    rotate(imageA, angleA, vecA.x, vecA.y);
  }
  ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA) override {
    return rescale(imageA, imageA.rect(), widthA, heightA);
  }

  // copy( imageA, sectionA ) of the classes whose section copy only pastes:
  // this image takes the section's size and the section at its corner.
  void copyWholeSection(const eim_Image& imageA, const ets_IntRect& sectionA,
                        const char* signatureA) {
    if (&imageA == this) {
      throw ert_Error("%s: destination and source is the same image", signatureA);
    }
    eim_checkSection(sectionA, signatureA);
    size(sectionA.vecMax.x - sectionA.vecMin.x, sectionA.vecMax.y - sectionA.vecMin.y);
    copy(0, 0, imageA, sectionA);
  }

  // The checks that open copy( xA, yA, imageA, sectionA ): whether anything
  // is left to paste. A source without pixels pastes nothing; a section that
  // misses this image throws, or with warnMissA only warns.
  bool pasteOpens(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA,
                  const char* signatureA, bool warnMissA) const {
    if (imageA.size() == 0) return false;
    if (&imageA == this) {
      throw ert_Error("%s: destination and source is the same image", signatureA);
    }
    eim_checkSection(sectionA, signatureA);
    if (!this->missesSection(xA, yA, sectionA)) return true;
    if (!warnMissA) {
      throw ert_Error("%s: no section shared by destination and source rectangle", signatureA);
    }
    ert_warning("%s: no section shared by destination and source rectangle", signatureA);
    return false;
  }

 protected:
  // The opening of rescale of the scalar images, Image being the class
  // itself: checks sectionA and the target size, naming signatureA. An empty
  // section makes a zero-filled target and a target without pixels an empty
  // image, both returning nullptr; otherwise returns the work image, kept in
  // workImageA and of this image's class, holding a copy of the section.
  template <class Image>
  Image* rescaleWork(eim_ImagePtr& workImageA, const eim_Image& imageA, const ets_IntRect& sectionA,
                     int32 widthA, int32 heightA, const char* signatureA);
};

// The counted image pointer.
class eim_ImagePtr : public ert_TmplPtr<eim_Image> {
 public:
  eim_ImagePtr() = default;
  eim_ImagePtr(eim_Image* imageA) : ert_TmplPtr<eim_Image>(imageA) {}
  eim_ImagePtr(const eim_ImagePtr& ptrA) = default;
  eim_ImagePtr& operator=(const eim_ImagePtr& ptrA) = default;
  using ert_TmplPtr<eim_Image>::operator=;

  // Shares the object when it is an image; null stays null.
  eim_ImagePtr& operator=(const ebs_ObjectPtr& objectPtrA);
  // A new image of an image class, or of a type code.
  eim_ImagePtr& create(const ebs_ClassId& classIdA);
  eim_ImagePtr& create(eim_ImageType typeA);
  // Loads the next record when it names an image class.
  esm_InStream& load(esm_InStream& inA);
};

template <class T>
template <class Image>
Image* eim_PixelImage<T>::rescaleWork(eim_ImagePtr& workImageA, const eim_Image& imageA,
                                      const ets_IntRect& sectionA, int32 widthA, int32 heightA,
                                      const char* signatureA) {
  eim_checkSection(sectionA, signatureA);
  eim_checkTargetSize(widthA, heightA, signatureA);
  if (sectionA.isEmpty()) {
    size(widthA, heightA);
    this->fillPixels(T(0));
    return nullptr;
  }
  if (widthA == 0 || heightA == 0) {
    size(0, 0);
    return nullptr;
  }
  if (!workImageA || workImageA->type() != type()) workImageA.create(type());
  auto& work = dynamic_cast<Image&>(*workImageA);
  work.copy(imageA, sectionA);
  return &work;
}

// The type codes that eim_ImagePtr::create makes, each with the function
// making a new default image; the table ends with {0, nullptr}. Each class
// joins when it is built.
struct eim_ImageTypeEntry {
  int32 type;
  ebs_Object* (*newFPtr)();
};
extern const eim_ImageTypeEntry eim_imageTypeTable[];

// An image-to-image transformation.
class eim_ImageTrafo : public ebs_Object {
 public:
  eim_ImageTrafo() = default;
  eim_ImageTrafo(const eim_ImageTrafo&) : ert_RefCounter(), ebs_Object() {}
  ~eim_ImageTrafo() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual eim_ImageTrafo& operator=(const eim_ImageTrafo&) { return *this; }
  // Whether the transformation reads inClassA and writes outClassA.
  virtual bool accepts(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA) const;
  virtual void process(const eim_Image& inImageA, eim_Image& outImageA) const = 0;
  // A new image of inImageA's class holding the result.
  virtual ebs_ObjectRef process(const eim_Image& inImageA) const;
};

// A map from an image to a feature vector.
class eim_ImageVecMap : public ebs_Object {
 public:
  eim_ImageVecMap() = default;
  eim_ImageVecMap(const eim_ImageVecMap&) : ert_RefCounter(), ebs_Object() {}
  ~eim_ImageVecMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;

  virtual eim_ImageVecMap& operator=(const eim_ImageVecMap&) { return *this; }
  virtual ets_FloatVec map(const eim_Image& imageA) const;
  virtual void map(const eim_Image& imageA, ets_FloatVec& vecA) const = 0;
};

// The rectangle relA, in coordinates relative to rectA (0 the left or top
// edge, 1 the right or bottom edge); the integer form truncates the offsets.
ets_IntRect eim_relativeRect(const ets_IntRect& rectA, const ets_FloatRect& relA);
ets_FloatRect eim_relativeRect(const ets_FloatRect& rectA, const ets_FloatRect& relA);

#endif  // VISION_EIM_EIM_IMAGE_H_
