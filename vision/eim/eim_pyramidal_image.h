#ifndef VISION_EIM_EIM_PYRAMIDAL_IMAGE_H_
#define VISION_EIM_EIM_PYRAMIDAL_IMAGE_H_

// eim_PyramidalImage, a resolution pyramid: level 0 is a full-size image of
// the base class (byte, RGB or segmented luminance-chrominance), each further
// level halves width and height by 2 x 2 averaging. It answers the image
// interface through level 0 and rebuilds the lower levels whenever level 0
// changes through the pyramid's own operations. Levels are created lazily
// and kept when the depth shrinks.

#include "vision/eim/eim_image.h"

class eim_PyramidalImage : public eim_Image {
 public:
  eim_PyramidalImage();
  eim_PyramidalImage(const eim_PyramidalImage& pyramidA);
  ~eim_PyramidalImage() override = default;

  eim_PyramidalImage& operator=(const eim_PyramidalImage& pyramidA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_Image::operator=;
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  void free() override;

  int32 width() const override { return level0().width(); }
  int32 height() const override { return level0().height(); }
  bool ownData() const override { return level0().ownData(); }
  bool sizePolicy() const override { return levelsE.exactAllocE; }
  int32 allocatedSize() const override { return level0().allocatedSize(); }
  int32 size() const override { return level0().size(); }
  eim_ImageType type() const override { return eim_PYRAMIDAL_BYTE_IMAGE; }
  int32 typeGroup() const override { return eim_PYRAMIDAL_IMAGE; }
  // Throws unless both are multiples of 2^(depth - 1), before changing anything.
  void size(int32 widthA, int32 heightA) override;
  void sizePolicy(bool flagA) override { levelsE.exactAllocE = flagA; }
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;

  // The record is not implemented: both throw after the header.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  int32 depth() const { return levelsE.size(); }
  void depth(int32 depthA);
  // Level indexA, created empty (of level 0's class) when missing.
  const eim_Image& image(int32 indexA) const;
  eim_Image& image(int32 indexA);
  const ebs_ClassId& baseImageClass() const { return *baseClassE; }
  // Rebuilds levels 1 .. depth - 1 from level 0.
  void create();

 private:
  const eim_Image& level0() const { return image(0); }
  eim_Image& combine(const eim_Image& imageA, const char* operatorA,
                     eim_Image& (eim_Image::*combineA)(const eim_Image&));
  void createLevel(int32 indexA) const;

  // Mutable: levels are created on first access, also through const calls.
  mutable ert_TmplArr<eim_ImagePtr> levelsE;
  const ebs_ClassId* baseClassE;
};

#endif  // VISION_EIM_EIM_PYRAMIDAL_IMAGE_H_
