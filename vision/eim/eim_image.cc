/*
 * Supplies the parts of the image interface that do not depend on a pixel type: names for type
 * codes, default slots, class-checked assignment, creation and loading of images, relative
 * rectangles and argument checks. Assignment from a general object tests the class id, casts, and
 * then dispatches to the virtual typed overload, so the derived class does the real work. Both
 * create forms and load of the image pointer end in its assignment from an ebs_ObjectPtr, which
 * does the final class check. Operations that a class leaves out land in the throwing slots, whose
 * messages take the name from the virtual classId() and so report the actual class.
 */
#include "vision/eim/eim_image.h"

#include "vision/eim/eim_library.h"
#include "vision/ert/ert_numerics.h"

namespace {

struct TypeName {
  int32 code;
  const char* name;
};

// Codes are sums of group values and a pixel code: 1545 is 1024 + 512 + 9, a sequence of stereo
// images of pixel code 9. Several rows, such as 513, have no enumerator in eim_ImageType and
// arrive here only as converted integers. A sum without a row, such as 1027, has no name.
const TypeName typeNames[] = {
    {1, "ByteImage"},
    {2, "FloatImage"},
    {3, "ComplexImage"},
    {4, "AbsPhaseImage"},
    {5, "JetImage"},
    {6, "RGBByteImage"},
    {7, "RGBFloatImage"},
    {8, "UVByteImage"},
    {9, "SegmLCByteImage"},
    {10, "IntImage"},
    {11, "ShortImage"},
    {256, "PyramidalImage"},
    {257, "PyramidalByteImage"},
    {512, "StereoImage"},
    {513, "StereoByteImage"},
    {518, "StereoRGBByteImage"},
    {520, "StereoUVByteImage"},
    {521, "StereoSeqmLCByteImage"},
    {769, "StereoPyramidalByteImage"},
    {1024, "ImageSequence"},
    {1025, "ByteImageSequence"},
    {1026, "FloatImageSequence"},
    {1030, "RGBByteImageSequence"},
    {1033, "SegmLCByteImageSequence"},
    {1035, "ShortImageSequence"},
    {1537, "StereoByteImageSequence"},
    {1542, "StereoRGBByteImageSequence"},
    {1545, "StereoSegmLCByteImageSequence"},
};

// Entry 12 is the id that eim_Image::classId() returns, so the image checks below and the class
// itself must keep using the same index.
const ebs_ClassId& imageCid() { return eim_classIdArr[12]; }

}  // namespace

ebs_String& operator<<(ebs_String& stringA, eim_ImageType imageTypeA) {
  for (const TypeName& entry : typeNames) {
    if (entry.code == imageTypeA) {
      stringA += entry.name;
      return stringA;
    }
  }
  // Reached before anything was appended, so stringA is unchanged when this throws.
  throw ert_Error(
      "ebs_String& operator<<( ebs_String& stringA, eim_ImageType imageTypeA ): undefined image "
      "type");
}

ebs_String eim_imageTypeName(eim_ImageType imageTypeA) {
  ebs_String name;
  name << imageTypeA;
  return name;
}

// ---------------------------------------------------------------- eim_Image

ebs_Object& eim_Image::operator=(const ebs_Object& objectA) {
  // A foreign class id and a failed cast both give nullptr and so share one error.
  const auto* image =
      objectA.isKindOf(imageCid()) ? dynamic_cast<const eim_Image*>(&objectA) : nullptr;
  if (image == nullptr) {
    throw ert_Error(
        "ebs_Object& eim_Image::operator=( const ebs_Object& objectA ): cannot convert class "
        "'%s&' into '%s&'",
        objectA.classId().name, "eim_Image");
  }
  // The static type const eim_Image& selects the virtual typed overload, not this function again,
  // so a pixel class runs its own conversion here.
  return *this = *image;
}

bool eim_Image::operator==(const ebs_Object& objectA) const {
  if (!ebs_Object::operator==(objectA)) return false;
  const auto* image = dynamic_cast<const eim_Image*>(&objectA);
  // Dispatches to the virtual typed comparison, where a derived class can compare size and pixels.
  return image != nullptr && *this == *image;
}

const ebs_ClassId& eim_Image::classId() const { return imageCid(); }

// Does not throw, unlike the arithmetic slots: a class that does not override it keeps its old
// content without notice.
eim_Image& eim_Image::operator=(const eim_Image&) { return *this; }

// Size and pixels play no part: two images of one type are equal here even at 10 x 10 and 20 x 20,
// so a class with pixels has to override this.
bool eim_Image::operator==(const eim_Image& imageA) const { return type() == imageA.type(); }

eim_Image& eim_Image::operator+=(const eim_Image&) {
  throw ert_NotImplementedError("operator+=( const eim_Image& ) not implemented for '%s'",
                                classId().name);
}

eim_Image& eim_Image::operator-=(const eim_Image&) {
  throw ert_NotImplementedError("operator-=( const eim_Image& ) not implemented for '%s'",
                                classId().name);
}

eim_Image& eim_Image::operator*=(const eim_Image&) {
  throw ert_NotImplementedError("operator*=( const eim_Image& ) not implemented for '%s'",
                                classId().name);
}

void eim_Image::paint(const egr_Graphics&, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32 ) not implemented for '%s'",
      classId().name);
}

// Forwards to the virtual int32 form, so a class that overrides only that form gets this one too.
void eim_Image::paint(const egr_Graphics& graphicsA, const ets_Int2DVec& vecA) const {
  paint(graphicsA, vecA.x, vecA.y);
}

void eim_Image::paint(const egr_Graphics&, int32, int32, int32, int32) const {
  throw ert_NotImplementedError(
      "eim_Image::paint( const egr_Graphics& graphicsA, int32, int32,int32, int32 ) not "
      "implemented for '%s'",
      classId().name);
}

// Turns corners into a size: (10, 20, 50, 80) paints 40 x 60 pixels at (10, 20).
void eim_Image::paint(const egr_Graphics& graphicsA, const ets_IntRect& rectA) const {
  paint(graphicsA, rectA.vecMin.x, rectA.vecMin.y, rectA.vecMax.x - rectA.vecMin.x,
        rectA.vecMax.y - rectA.vecMin.y);
}

egr_Bitmap& eim_Image::convertTo(egr_Bitmap&) const {
  throw ert_NotImplementedError(
      "egr_Bitmap& eim_Image::convertTo( egr_Bitmap& bitmapA ) const: not implemented for '%s'",
      classId().name);
}

ets_IntRect eim_Image::rescale(const eim_Image&, int32, int32) {
  throw ert_Error("rescale( const eim_Image&, int32, int32 ) not implementd for '%s'",
                  classId().name);
}

ets_IntRect eim_Image::rescale(const eim_Image&, const ets_IntRect&, int32, int32) {
  throw ert_Error(
      "rescale( const eim_Image&, const ets_IntRect&, int32, int32 ) not implementd for '%s'",
      classId().name);
}

void eim_Image::copy(const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( const eim_Image&, const ets_IntRect& ) not implemented for '%s'", classId().name);
}

void eim_Image::copy(int32, int32, const eim_Image&) {
  throw ert_NotImplementedError("copy( int32, int32, const eim_Image& ) not implemented for '%s'",
                                classId().name);
}

// The vector forms of copy and rotate throw instead of forwarding as paint does; eim_PixelImage
// adds the forwarding, and an image class built without it has to supply its own.
void eim_Image::copy(const ets_Int2DVec&, const eim_Image&) {
  throw ert_NotImplementedError(
      "copy( const ets_Int2DVec&, const eim_Image& ) not implemented for '%s'", classId().name);
}

void eim_Image::copy(int32, int32, const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( int32, int32, const eim_Image&, const ets_IntRect& ) not implemented for '%s'",
      classId().name);
}

void eim_Image::copy(const ets_Int2DVec&, const eim_Image&, const ets_IntRect&) {
  throw ert_NotImplementedError(
      "copy( const ets_Int2DVec&, const eim_Image&, const ets_IntRect& ) not implemented for "
      "'%s'",
      classId().name);
}

void eim_Image::rotate(const eim_Image&, float, int32, int32) {
  throw ert_NotImplementedError(
      "rotate( const eim_Image&, float, int32, int32 ) not implemented for '%s'", classId().name);
}

void eim_Image::rotate(const eim_Image&, float, const ets_Int2DVec&) {
  throw ert_NotImplementedError(
      "rotate( const eim_Image&, float, const ets_Int2DVec& ) not implemented for '%s'",
      classId().name);
}

eim_Image& eim_Image::warp(const eim_Image&, const ets_Float2DAlt&, int32, int32) {
  throw ert_NotImplementedError(
      "eim_Image::warp( const eim_Image&, const ets_Float2Alt&, int32, int32 ) not implemented "
      "for %s",
      classId().name);
}

void eim_Image::mirrorX() {
  throw ert_NotImplementedError("mirrorX() not implemented for '%s'", classId().name);
}

void eim_Image::mirrorY() {
  throw ert_NotImplementedError("mirrorY() not implemented for '%s'", classId().name);
}

// ---------------------------------------------------------------- eim_ImagePtr

eim_ImagePtr& eim_ImagePtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  ebs_Object* object = objectPtrA.get();
  if (object == nullptr) {
    release();
    return *this;
  }
  auto* image = object->isKindOf(imageCid()) ? dynamic_cast<eim_Image*>(object) : nullptr;
  if (image == nullptr) {
    // Thrown before the pointer is touched, so it still holds its previous image.
    throw ert_Error(
        "eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): pointer "
        "references wrong object '%s'",
        object->classId().name);
  }
  ert_TmplPtr<eim_Image>::operator=(image);
  return *this;
}

eim_ImagePtr& eim_ImagePtr::create(const ebs_ClassId& classIdA) {
  // Checked before the object is made, so no object of a foreign class is ever created here.
  if (!classIdA.isKindOf(imageCid())) {
    throw ert_Error(
        "eim_ImagePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' that "
        "is not derived from eim_Image",
        classIdA.name);
  }
  ebs_ObjectPtr object;
  object.create(classIdA);
  return *this = object;
}

eim_ImagePtr& eim_ImagePtr::create(eim_ImageType typeA) {
  // The walk stops at the first entry without a function, so entries placed after such a row would
  // not be found.
  for (const eim_ImageTypeEntry* entry = eim_imageTypeTable; entry->newFPtr != nullptr; ++entry) {
    if (entry->type != typeA) continue;
    ebs_Object* object = entry->newFPtr();
    object->unref();  // this pointer holds the only reference
    return *this = ebs_ObjectPtr(object);
  }
  // A code without a name already throws inside this call, with the undefined-type message; the
  // error below is for codes that have a name but no entry in the table. The local string keeps
  // the text alive while the message is formatted.
  const ebs_String name = eim_imageTypeName(typeA);
  throw ert_Error("eim_ImagePtr& eim_ImagePtr::create( eim_ImageType typeA ): unhandled type '%s'",
                  name.cStr());
}

esm_InStream& eim_ImagePtr::load(esm_InStream& inA) {
  ebs_ClassId next;
  next.tryRead(inA);
  // The class id is examined first, so a record of another class is refused before an object is
  // built from it.
  if (next.number == 0 || !next.isKindOf(imageCid())) {
    throw ert_Error(
        "esm_InStream& eim_ImagePtr::load( esm_InStream& inA ): unsupported file format");
  }
  // Loading goes into a local pointer: if it throws, this pointer keeps the image it had.
  ebs_ObjectPtr object;
  object.load(inA);
  *this = object;
  return inA;
}

// ---------------------------------------------------------------- eim_ImageTrafo

ebs_Object& eim_ImageTrafo::operator=(const ebs_Object& objectA) {
  const ebs_ClassId& cid = eim_classIdArr[4];
  const auto* trafo =
      objectA.isKindOf(cid) ? dynamic_cast<const eim_ImageTrafo*>(&objectA) : nullptr;
  if (trafo == nullptr) {
    throw ert_Error(
        "ebs_Object& eim_ImageTrafo::operator=( const ebs_Object& objectA ) : cannot convert "
        "class '%s&' into '%s&'",
        objectA.classId().name, "eim_ImageTrafo");
  }
  return *this = *trafo;
}

// Adds nothing to the base comparison; a transformation with parameters has to override this for
// them to count.
bool eim_ImageTrafo::operator==(const ebs_Object& objectA) const {
  return ebs_Object::operator==(objectA);
}

const ebs_ClassId& eim_ImageTrafo::classId() const { return eim_classIdArr[4]; }

// The base accepts no pair of classes; each transformation announces its own by overriding this.
bool eim_ImageTrafo::accepts(const ebs_ClassId&, const ebs_ClassId&) const { return false; }

ebs_ObjectRef eim_ImageTrafo::process(const eim_Image& inImageA) const {
  // The result takes the input's class, so this form suits only transformations that can write
  // that class; for another output class the caller passes its own image to the two-argument form.
  // The reference cast throws std::bad_cast on a mismatch.
  ebs_ObjectRef result(inImageA.classId());
  process(inImageA, dynamic_cast<eim_Image&>(result.object(imageCid())));
  return result;
}

// ---------------------------------------------------------------- eim_ImageVecMap

ebs_Object& eim_ImageVecMap::operator=(const ebs_Object& objectA) {
  const ebs_ClassId& cid = eim_classIdArr[30];
  const auto* map =
      objectA.isKindOf(cid) ? dynamic_cast<const eim_ImageVecMap*>(&objectA) : nullptr;
  if (map == nullptr) {
    throw ert_Error(
        "ebs_Object& eim_ImageVecMap::operator=( const ebs_Object& objectA ) : cannot convert "
        "class '%s&' into '%s&'",
        objectA.classId().name, "eim_ImageVecMap");
  }
  return *this = *map;
}

// Any kind of eim_ImageVecMap compares equal here, whatever its derived class, so a map that needs
// a finer comparison overrides this.
bool eim_ImageVecMap::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(eim_classIdArr[30]);
}

const ebs_ClassId& eim_ImageVecMap::classId() const { return eim_classIdArr[30]; }

ets_FloatVec eim_ImageVecMap::map(const eim_Image& imageA) const {
  ets_FloatVec vec;
  map(imageA, vec);
  return vec;
}

// ---------------------------------------------------------------- relative rectangles

ets_IntRect eim_relativeRect(const ets_IntRect& rectA, const ets_FloatRect& relA) {
  // The near edges are offset from vecMin and the far edges back from vecMax, so relative 0 and 1
  // hit the edges of rectA exactly. With (10, 20, 110, 70) and relative (0.25, 0.5, 0.75, 1) the
  // result is (35, 45, 85, 70). Truncation goes towards zero on both sides, so for values in 0 ..
  // 1 fractions widen the result: a width of 5 from 0 splits at 0.5 into 0 .. 3 and 2 .. 5, which
  // share column 2.
  const int32 w = rectA.vecMax.x - rectA.vecMin.x;
  const int32 h = rectA.vecMax.y - rectA.vecMin.y;
  return ets_IntRect(
      rectA.vecMin.x + ert_truncSat<int32>(static_cast<float>(w) * relA.vecMin.x),
      rectA.vecMin.y + ert_truncSat<int32>(static_cast<float>(h) * relA.vecMin.y),
      rectA.vecMax.x + ert_truncSat<int32>((static_cast<double>(relA.vecMax.x) - 1.0) * w),
      rectA.vecMax.y + ert_truncSat<int32>((static_cast<double>(relA.vecMax.y) - 1.0) * h));
}

ets_FloatRect eim_relativeRect(const ets_FloatRect& rectA, const ets_FloatRect& relA) {
  // The far edge is again measured from vecMax, because w is rounded and vecMin + w need not give
  // vecMax back; relative 1 adds exactly 0.
  const float w = rectA.vecMax.x - rectA.vecMin.x;
  const float h = rectA.vecMax.y - rectA.vecMin.y;
  return ets_FloatRect(
      rectA.vecMin.x + relA.vecMin.x * w, rectA.vecMin.y + relA.vecMin.y * h,
      static_cast<float>(rectA.vecMax.x + (static_cast<double>(relA.vecMax.x) - 1.0) * w),
      static_cast<float>(rectA.vecMax.y + (static_cast<double>(relA.vecMax.y) - 1.0) * h));
}

void eim_writeRecordVersion(esm_OutStream& outA, int32 versionA) {
  ebs_Version(versionA).write(outA);
}

int32 eim_readRecordVersion(esm_InStream& inA, int32 versionA, const ebs_ClassId& classIdA) {
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(versionA).checkNewer(stored, classIdA);
  // Returns the stored version, not versionA, so that the caller can tell an older record and read
  // it accordingly.
  return stored.versionE;
}

void eim_checkSection(const ets_IntRect& sectionA, const char* signatureA) {
  // Equal corners pass: (5, 5, 5, 9) is a valid empty section, while (5, 5, 4, 9) throws. The
  // section is not compared with the source, since pasteSection reads the nearest edge pixel for
  // positions outside it.
  if (sectionA.vecMax.x < sectionA.vecMin.x || sectionA.vecMax.y < sectionA.vecMin.y) {
    throw ert_Error("%s: invalid section (%i, %i, %i, %i)", signatureA, sectionA.vecMin.x,
                    sectionA.vecMin.y, sectionA.vecMax.x, sectionA.vecMax.y);
  }
}

void eim_checkTargetSize(int32 widthA, int32 heightA, const char* signatureA) {
  // Zero is allowed, and rescaleWork makes an empty image of it. A product too large for the pixel
  // array is not caught here but in setPixelSize.
  if (widthA < 0 || heightA < 0) {
    throw ert_Error("%s: invalid target size %i x %i", signatureA, widthA, heightA);
  }
}
