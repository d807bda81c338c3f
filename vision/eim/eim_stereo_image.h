#ifndef VISION_EIM_EIM_STEREO_IMAGE_H_
#define VISION_EIM_EIM_STEREO_IMAGE_H_

// eim_StereoImage, a left and a right image of one component type that
// behave as one image: queries answer for the left side, resizing and
// arithmetic act on both, painting puts the two side by side with a gap of
// four pixels. A side is created empty, of the component type, when it is
// first needed.

#include "vision/eim/eim_image.h"

class eim_StereoImage : public eim_Image {
 public:
  eim_StereoImage() = default;
  // A stereo code (513 to 1023) is taken as its component type.
  explicit eim_StereoImage(eim_ImageType typeA);
  eim_StereoImage(const eim_StereoImage& imageA);
  ~eim_StereoImage() override = default;

  using eim_Image::operator=;
  using eim_Image::operator==;
  const ebs_ClassId& classId() const override;
  // The left image's record, then the right image's.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Both sides must have the same type and size; a side may not itself be
  // a stereo image.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // From another stereo image side by side; each side keeps its class.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_StereoImage& operator=(const eim_StereoImage& imageA);
  // False for another type; two stereo images of one type are not
  // comparable (throws).
  bool operator==(const eim_Image& imageA) const override;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  int32 width() const override { return left().width(); }
  int32 height() const override { return left().height(); }
  bool ownData() const override { return left().ownData(); }
  bool sizePolicy() const override { return left().sizePolicy(); }
  int32 allocatedSize() const override { return left().allocatedSize(); }
  int32 size() const override { return left().size(); }
  eim_ImageType type() const override;
  int32 typeGroup() const override { return eim_STEREO_IMAGE; }
  void size(int32 widthA, int32 heightA) override;
  void sizePolicy(bool flagA) override;
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;

  // The sides, created on first use.
  eim_Image& left() const;
  eim_Image& right() const;

  eim_ImageType componentTypeE = eim_BYTE_IMAGE;

 private:
  eim_Image& side(eim_ImagePtr& ptrA) const;

  mutable eim_ImagePtr leftE;
  mutable eim_ImagePtr rightE;
};

#endif  // VISION_EIM_EIM_STEREO_IMAGE_H_
