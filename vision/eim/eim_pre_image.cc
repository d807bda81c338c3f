/*
 * Builds the restoring methods of a pre-image on the two primitives getByteImage and
 * getUVByteImage, which throw here until a subclass supplies them. Requests for a segmented or RGB
 * picture first ask hasByteImage and hasUVByteImage, so a pre-image without chrominance comes back
 * as grey. The creator half makes an empty pre-image of the subclass's own class and passes it to
 * the two-argument createPreImage that the subclass implements.
 */
#include "vision/eim/eim_pre_image.h"

#include "vision/eim/eim_library.h"

namespace {

const ebs_ClassId& preImageCid() { return eim_classIdArr[31]; }
const ebs_ClassId& creatorCid() { return eim_classIdArr[32]; }

}  // namespace

// ---------------------------------------------------------------- eim_PreImage

const ebs_ClassId& eim_PreImage::classId() const { return preImageCid(); }

ebs_Object& eim_PreImage::operator=(const ebs_Object& objectA) {
  // The typed operator= is virtual, so this call reaches the subclass's override, which is where
  // state gets copied. The base version leaves the object as it was.
  return *this = ebs_convertible<eim_PreImage>(objectA, preImageCid(), true);
}

bool eim_PreImage::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(preImageCid());
}

eim_PreImage& eim_PreImage::operator=(const eim_PreImage&) { return *this; }

void eim_PreImage::getByteImage(eim_ByteImage&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "void eim_PreImage::getByteImage( eim_ByteImage& imageA ) const", classId().name);
}

void eim_PreImage::getUVByteImage(eim_UVByteImage&) const {
  throw ert_Error("%s:\nFunction is not available in %s",
                  "void eim_PreImage::getUVByteImage( eim_UVByteImage& imageA ) const",
                  classId().name);
}

void eim_PreImage::getSegmLCByteImage(eim_SegmLCByteImage& imageA) const {
  if (!hasByteImage()) {
    throw ert_Error("%s:\npre image has no byte image",
                    "void eim_PreImage::getSegmLCByteImage( eim_SegmLCByteImage& imageA ) const");
  }
  if (hasUVByteImage()) {
    // The holders are generic object pointers because imagePtr takes its two planes in that form,
    // hence the casts back to the pixel classes below.
    ebs_ObjectPtr y(new eim_ByteImage()), uv(new eim_UVByteImage());
    y->unref();
    uv->unref();
    getByteImage(dynamic_cast<eim_ByteImage&>(*y));
    getUVByteImage(dynamic_cast<eim_UVByteImage&>(*uv));
    imageA.imagePtr(y, uv);
    return;
  }
  eim_ByteImage grey;
  getByteImage(grey);
  // The cast selects the assignment from a general eim_Image, which leaves the conversion from
  // grey to the target class.
  imageA = static_cast<const eim_Image&>(grey);
}

void eim_PreImage::getRGBByteImage(eim_RGBByteImage& imageA) const {
  if (!hasByteImage()) {
    throw ert_Error("%s:\npre image has no byte image",
                    "virtual void eim_PreImage::getRGBByteImage( eim_RGBByteImage& imageA ) const");
  }
  // Colour goes through the segmented form, so a subclass that overrides getSegmLCByteImage also
  // changes its RGB result.
  if (hasUVByteImage()) {
    eim_SegmLCByteImage segm;
    getSegmLCByteImage(segm);
    imageA = static_cast<const eim_Image&>(segm);
    return;
  }
  eim_ByteImage grey;
  getByteImage(grey);
  imageA = static_cast<const eim_Image&>(grey);
}

void eim_PreImage::getImage(eim_Image& imageA) const {
  // A failed pointer cast gives null and falls through to the next class. A target of none of the
  // four classes throws before anything is restored.
  if (auto* grey = dynamic_cast<eim_ByteImage*>(&imageA)) return getByteImage(*grey);
  if (auto* segm = dynamic_cast<eim_SegmLCByteImage*>(&imageA)) return getSegmLCByteImage(*segm);
  if (auto* uv = dynamic_cast<eim_UVByteImage*>(&imageA)) return getUVByteImage(*uv);
  if (auto* rgb = dynamic_cast<eim_RGBByteImage*>(&imageA)) return getRGBByteImage(*rgb);
  throw ert_Error("%s:\ncannot convert to image %s",
                  "void eim_PreImage::getImage( eim_Image& imageA ) const", imageA.classId().name);
}

// ---------------------------------------------------------------- eim_PreImageCreator

const ebs_ClassId& eim_PreImageCreator::classId() const { return creatorCid(); }

ebs_Object& eim_PreImageCreator::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<eim_PreImageCreator>(objectA, creatorCid(), true);
}

bool eim_PreImageCreator::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(creatorCid());
}

eim_PreImageCreator& eim_PreImageCreator::operator=(const eim_PreImageCreator&) { return *this; }

ebs_ObjectRef eim_PreImageCreator::createPreImage(const eim_Image& imageA) const {
  ebs_ObjectRef ref(preImageClassId());
  // Filling happens after creation, and if it throws, the local reference is released during
  // unwinding and the caller gets no half-filled pre-image.
  createPreImage(imageA, dynamic_cast<eim_PreImage&>(ref.object(preImageCid())));
  return ref;
}

ebs_ObjectRef eim_PreImageCreator::createPreImage(const char* fileNameA) const {
  ebs_ObjectRef ref(preImageClassId());
  createPreImage(fileNameA, dynamic_cast<eim_PreImage&>(ref.object(preImageCid())));
  return ref;
}
