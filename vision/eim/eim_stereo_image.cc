/*
 * Joins two images of one component type into a left and right pair and forwards sizing,
 * arithmetic, painting and record output to both. A side is created on first access through
 * side(), even from a const method, so componentTypeE has to be set before either side is used.
 * The type code of the pair is the component's code plus the stereo code. Reading builds both
 * sides apart from the object and installs them only once they agree in type and size.
 */
#include "vision/eim/eim_stereo_image.h"

#include "vision/eim/eim_library.h"

namespace {

constexpr int32 recordVersion = 100;
// Free columns between the two sides, used by both paint() methods.
constexpr int32 gap = 4;

const char* const readSignature = "esm_InStream& eim_StereoImage::read( esm_InStream& inA )";

// Null means a plain image: assignment refuses it, while the arithmetic operators apply it to both
// sides.
const eim_StereoImage* asStereo(const eim_Image& imageA) {
  return imageA.typeGroup() == eim_STEREO_IMAGE ? dynamic_cast<const eim_StereoImage*>(&imageA)
                                                : nullptr;
}

// The next image record of a side. A side that is itself a stereo image is
// refused before it is read, so that nested records cannot recurse without
// bound.
eim_ImagePtr loadSide(esm_InStream& inA) {
  ebs_ClassId next;
  next.tryRead(inA);
  // eim_classIdArr[23] is the id that classId() returns for a stereo image. Number 0 skips the
  // kind test and leaves the outcome to load().
  if (next.number != 0 && next.isKindOf(eim_classIdArr[23])) {
    inA.parseError("%s: a side cannot be a stereo image", readSignature);
  }
  eim_ImagePtr side;
  side.load(inA);
  return side;
}

}  // namespace

// Takes either a component code or a combined one: 513 is reduced to 1, and 1 stays 1. The bare
// 512 is stored unchanged and refused only when side() has to create an image.
eim_StereoImage::eim_StereoImage(eim_ImageType typeA)
    : componentTypeE(typeA >= 513 && typeA <= 1023 ? static_cast<eim_ImageType>(typeA - 512)
                                                   : typeA) {}

// componentTypeE is copied first because the assignment calls left() and right(), which create
// this object's own sides from it instead of sharing the pointers of imageA.
eim_StereoImage::eim_StereoImage(const eim_StereoImage& imageA)
    : ert_RefCounter(), eim_Image(), componentTypeE(imageA.componentTypeE) {
  *this = imageA;
}

const ebs_ClassId& eim_StereoImage::classId() const { return eim_classIdArr[23]; }

eim_Image& eim_StereoImage::side(eim_ImagePtr& ptrA) const {
  // A stereo component (the bare code 512) would make each side another
  // stereo image of the same component, without end.
  if (!ptrA && (componentTypeE & eim_STEREO_IMAGE) != 0) {
    throw ert_Error(
        "eim_Image& eim_StereoImage::side( eim_ImagePtr& ptrA ) const: a side cannot be a stereo "
        "image");
  }
  // ptrA refers to leftE or rightE, so the new image stays with this object and later calls return
  // the same one.
  if (!ptrA) ptrA.create(componentTypeE);
  return *ptrA;
}

eim_Image& eim_StereoImage::left() const { return side(leftE); }
eim_Image& eim_StereoImage::right() const { return side(rightE); }

// Reverses the constructor's reduction: component 1 gives 513, and a component of 512 or more
// gives the bare stereo code.
eim_ImageType eim_StereoImage::type() const {
  return componentTypeE < eim_STEREO_IMAGE
             ? static_cast<eim_ImageType>(componentTypeE + eim_STEREO_IMAGE)
             : eim_STEREO_IMAGE;
}

// componentTypeE stays, so the next access to a side creates a new image of the same type.
void eim_StereoImage::free() {
  leftE.release();
  rightE.release();
}

eim_Image& eim_StereoImage::operator=(const eim_Image& imageA) {
  const eim_StereoImage* stereo = asStereo(imageA);
  if (stereo == nullptr) {
    const ebs_String name = eim_imageTypeName(imageA.type());
    throw ert_Error("operator=( const eim_Image& ) cannot copy image of type '%s'into StereoImage",
                    name.cStr());
  }
  // The static type of *stereo selects the overload below, so this does not call itself.
  return *this = *stereo;
}

eim_StereoImage& eim_StereoImage::operator=(const eim_StereoImage& imageA) {
  if (&imageA == this) return *this;
  // Each side converts into its own type, and componentTypeE is not taken over: a pair of 16-bit
  // sides stays 16-bit when assigned from a pair of byte sides.
  left() = imageA.left();
  right() = imageA.right();
  return *this;
}

bool eim_StereoImage::operator==(const eim_Image& imageA) const {
  if (type() != imageA.type()) return false;
  throw ert_NotImplementedError(
      "bool eim_StereoImage::operator==( const eim_StereoImage& /* stereoImageA */ ) const: not "
      "impleneted");
}

eim_Image& eim_StereoImage::operator+=(const eim_Image& imageA) {
  const eim_StereoImage* stereo = asStereo(imageA);
  // A stereo operand works side by side; a plain image is added to both sides.
  left() += stereo != nullptr ? stereo->left() : imageA;
  right() += stereo != nullptr ? stereo->right() : imageA;
  return *this;
}

eim_Image& eim_StereoImage::operator-=(const eim_Image& imageA) {
  const eim_StereoImage* stereo = asStereo(imageA);
  left() -= stereo != nullptr ? stereo->left() : imageA;
  right() -= stereo != nullptr ? stereo->right() : imageA;
  return *this;
}

eim_Image& eim_StereoImage::operator*=(const eim_Image& imageA) {
  const eim_StereoImage* stereo = asStereo(imageA);
  left() *= stereo != nullptr ? stereo->left() : imageA;
  right() *= stereo != nullptr ? stereo->right() : imageA;
  return *this;
}

void eim_StereoImage::size(int32 widthA, int32 heightA) {
  left().size(widthA, heightA);
  right().size(widthA, heightA);
}

void eim_StereoImage::sizePolicy(bool flagA) {
  left().sizePolicy(flagA);
  right().sizePolicy(flagA);
}

void eim_StereoImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const {
  left().paint(graphicsA, xA, yA);
  // With xA = 10 and a left side 100 wide, the right side starts at 114.
  right().paint(graphicsA, xA + left().width() + gap, yA);
}

void eim_StereoImage::paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
                            int32 heightA) const {
  // Half the gap comes off each side: width 200 gives 98 + 4 + 98. An odd width such as 201 also
  // gives 98 and leaves one column over.
  const int32 w = widthA / 2 - gap / 2;
  left().paint(graphicsA, xA, yA, w, heightA);
  right().paint(graphicsA, xA + w + gap, yA, w, heightA);
}

esm_OutStream& eim_StereoImage::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_Version(recordVersion).write(outA);
  // left() and right() create missing sides, so a record holds both. The component type is not
  // written separately; read() takes it from the left side.
  left().write(outA);
  right().write(outA);
  return outA;
}

esm_InStream& eim_StereoImage::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<eim_StereoImage>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_Version stored;
    stored.read(inA);
    ebs_Version(recordVersion).checkNewer(stored, classId());
    // The sides go into locals, so a failed load or the mismatch error below leaves leftE and
    // rightE unassigned by this function.
    eim_ImagePtr left = loadSide(inA);
    eim_ImagePtr right = loadSide(inA);
    if (left->type() != right->type() || left->width() != right->width() ||
        left->height() != right->height()) {
      throw ert_Error("%s: left and right image have different settings ", readSignature);
    }
    leftE = left;
    rightE = right;
    // Must follow the new sides, since type() and any side created after free() depend on it.
    componentTypeE = leftE->type();
    return inA;
  });
}
