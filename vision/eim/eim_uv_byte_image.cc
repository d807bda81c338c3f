/*
 * Adds the run-time type checks to an image of (u, v) byte pairs and leaves the pixel work to
 * inherited helpers. Assignment from a general object narrows by class id: an image goes on to the
 * eim_Image overload, which accepts this class alone, and a pre-image fills this object itself.
 * The section copy without a position sizes this image and hands over to the one with a position,
 * which checks the overlap and pastes. write and read go through the same parts in the same order,
 * so a change to one needs the same change in the other.
 */
#include "vision/eim/eim_uv_byte_image.h"

#include "vision/eim/eim_library.h"
#include "vision/eim/eim_pre_image.h"
#include "vision/ert/ert_warning.h"

namespace {

constexpr int32 recordVersion = 100;
constexpr const char* className = "eim_UVByteImage";

// Looks up the array at each call, so nothing here depends on the order of static initialisation.
const ebs_ClassId& uvImageCid() { return eim_classIdArr[26]; }

}  // namespace

eim_UVByteImage::eim_UVByteImage(int32 widthA, int32 heightA, bool flagA) {
  size(widthA, heightA);
  sizePolicy(flagA);
}

// The reference counter starts afresh and is not copied, as the pointers that hold imageA do not
// hold this object.
eim_UVByteImage::eim_UVByteImage(const eim_UVByteImage& imageA)
    : ert_RefCounter(), eim_PixelImage<ebs_UVByte>(imageA) {
  copyPixels(imageA, className);
}

eim_UVByteImage& eim_UVByteImage::operator=(const eim_UVByteImage& imageA) {
  copyPixels(imageA, className);
  return *this;
}

const ebs_ClassId& eim_UVByteImage::classId() const { return uvImageCid(); }

eim_Image& eim_UVByteImage::operator=(const eim_Image& imageA) {
  if (&imageA == this) return *this;
  // A mismatch in either the type code or the C++ type ends in a null pointer, so one test below
  // covers both.
  const auto* source =
      imageA.type() == eim_UV_BYTE_IMAGE ? dynamic_cast<const eim_UVByteImage*>(&imageA) : nullptr;
  if (source == nullptr) {
    ebs_String name;
    name << imageA.type();
    throw ert_Error(
        "eim_Image& eim_UVByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
        "unhandled type \"%s\"",
        name.cStr());
  }
  copyPixels(*source, className);
  return *this;
}

ebs_Object& eim_UVByteImage::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(eim_classIdArr[12])) {
    // The cast selects the eim_Image overload, which still rejects images of other types.
    return *this = dynamic_cast<const eim_Image&>(objectA);
  }
  if (objectA.isKindOf(eim_classIdArr[31])) {
    dynamic_cast<const eim_PreImage&>(objectA).getUVByteImage(*this);
    return *this;
  }
  throw ert_Error("%s:\ncannot convert %s into %s",
                  "ebs_Object& eim_UVByteImage::operator=( const ebs_Object& objectA )",
                  objectA.classId().name, className);
}

bool eim_UVByteImage::operator==(const eim_Image& imageA) const {
  if (!eim_Image::operator==(imageA)) return false;
  const auto* image = dynamic_cast<const eim_UVByteImage*>(&imageA);
  // An image of another C++ type is unequal even if the base comparison passes.
  return image != nullptr && samePixels(*image);
}

void eim_UVByteImage::copy(const eim_Image& imageA, const ets_IntRect& sectionA) {
  const char* const signature =
      "void eim_UVByteImage::copy( const eim_Image& imageA, const ets_IntRect& sectionA )";
  if (&imageA == this)
    throw ert_Error("%s:\n: destination and source is the same image", signature);
  // Checked before the resize, so a rejected section leaves this image as it was.
  eim_checkSection(sectionA, signature);
  // vecMax is exclusive: the section (2, 1) .. (6, 4) gives 4 x 3 pixels.
  size(sectionA.vecMax.x - sectionA.vecMin.x, sectionA.vecMax.y - sectionA.vecMin.y);
  copy(0, 0, imageA, sectionA);
}

void eim_UVByteImage::copy(int32 xA, int32 yA, const eim_Image& imageA,
                           const ets_IntRect& sectionA) {
  const char* const signature =
      "void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
      "ets_IntRect& sectionA )";
  // An empty source is a silent no-op, even with a section that would be rejected below.
  if (imageA.size() == 0) return;
  if (&imageA == this) throw ert_Error("%s:\ndestination and source is the same image", signature);
  eim_checkSection(sectionA, signature);
  if (missesSection(xA, yA, sectionA)) {
    ert_warning("%s:\nno section shared by destination and source rectangle", signature);
    return;
  }
  const auto* source =
      imageA.isKindOf(uvImageCid()) ? dynamic_cast<const eim_UVByteImage*>(&imageA) : nullptr;
  if (source == nullptr) {
    throw ert_Error("%s:\n: source image (%s) not handled", signature, imageA.classId().name);
  }
  pasteSection(xA, yA, source->widthE, source->heightE, sectionA,
               [&](int32 x, int32 y) { return source->pixel(x, y); });
}

esm_OutStream& eim_UVByteImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  eim_writeRecordVersion(outA, recordVersion);
  writePixels(outA, ", ", false);
  return outA;
}

esm_InStream& eim_UVByteImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_UVByteImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    eim_readRecordVersion(inA, recordVersion, classId());
    readPixels(inA, ",", className);
    return inA;
  });
}
