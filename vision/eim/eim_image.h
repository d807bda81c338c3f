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

#include "vision/ebs/ebs_object.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egr/egr_bitmap.h"
#include "vision/egr/egr_graphics.h"
#include "vision/ert/ert_tmpl_arr.h"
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
};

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
