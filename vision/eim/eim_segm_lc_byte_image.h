#ifndef VISION_EIM_EIM_SEGM_LC_BYTE_IMAGE_H_
#define VISION_EIM_EIM_SEGM_LC_BYTE_IMAGE_H_

// eim_SegmLCByteImage, the two-plane colour image in which frames are
// passed: a full-resolution luminance plane and a chrominance plane of
// (u, v) pairs subsampled by 2^log2SizeRatio in both directions, whose
// first cell may start uvOffsetX columns left of and uvOffsetY rows above
// the image. It converts from byte and RGB images, changes its chrominance
// resolution with centred or co-sited sampling, copies sections keeping the
// chrominance aligned, pastes sections of other images, rescales, mirrors,
// paints through an RGB image and stores its object record.

#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_uv_byte_image.h"

enum eim_YuvSampleType : int32 {
  // Halving averages each 2x2 block; doubling repeats each sample.
  eim_YUV_CENTERED = 1,
  // Halving filters [1 2 1]/4 about the odd column (row) of each pair;
  // doubling puts sample k at 2k+1 and averages between.
  eim_YUV_COSITED = 2,
};

typedef ert_TmplPtr<eim_ByteImage> eim_ByteImagePtr;

class eim_SegmLCByteImage : public eim_Image {
 public:
  eim_SegmLCByteImage();
  eim_SegmLCByteImage(const eim_SegmLCByteImage& imageA);
  eim_SegmLCByteImage(const eim_Image& imageA);
  ~eim_SegmLCByteImage() override = default;

  // Both planes copied deeply, ratio and offsets copied.
  eim_SegmLCByteImage& operator=(const eim_SegmLCByteImage& imageA);
  // From segmented, byte and RGB images.
  eim_Image& operator=(const eim_Image& imageA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  const ebs_ClassId& classId() const override;
  // Image-file io types 6 to 14 write and read an RGB image file.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // New empty planes, offsets 0; the ratio stays.
  void free() override;

  int32 width() const override { return yImagePtrE->widthE; }
  int32 height() const override { return yImagePtrE->heightE; }
  bool ownData() const override;
  bool sizePolicy() const override { return yImagePtrE->sizePolicy(); }
  int32 allocatedSize() const override;
  int32 size() const override { return yImagePtrE->size(); }
  eim_ImageType type() const override { return eim_SEGM_LC_BYTE_IMAGE; }
  // The luminance widthA x heightA, the chrominance its consistent size.
  void size(int32 widthA, int32 heightA) override;
  void sizePolicy(bool flagA) override;
  using eim_Image::paint;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA) const override;
  void paint(const egr_Graphics& graphicsA, int32 xA, int32 yA, int32 widthA,
             int32 heightA) const override;
  using eim_Image::rescale;
  ets_IntRect rescale(const eim_Image& imageA, int32 widthA, int32 heightA) override {
    return rescale(imageA, imageA.rect(), widthA, heightA);
  }
  // A source whose ratio is not 0 is resampled at full chrominance
  // resolution (a copy is brought to ratio 0 first).
  ets_IntRect rescale(const eim_Image& imageA, const ets_IntRect& sectionA, int32 widthA,
                      int32 heightA) override;
  using eim_Image::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // Pastes a section of a byte, RGB or segmented image at (xA, yA); this
  // image must have ratio 0.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA,
            const eim_YuvSampleType& typeA);
  void mirrorX() override;
  void mirrorY() override;

  // Shares the two planes (no copy) and derives the ratio from their sizes.
  void imagePtr(const ebs_ObjectPtr& yImagePtrA, const ebs_ObjectPtr& uvImagePtrA);
  const eim_ByteImage& yImage() const { return *yImagePtrE; }
  const eim_UVByteImage& uvImage() const { return *uvImagePtrE; }
  eim_ByteImage& yImage() { return *yImagePtrE; }
  eim_UVByteImage& uvImage() { return *uvImagePtrE; }
  int32 log2SizeRatio() const { return log2SizeRatioE; }
  int32 uvOffsetX() const { return uvOffsetXE; }
  int32 uvOffsetY() const { return uvOffsetYE; }
  // Resamples the chrominance to ratio newA.
  void log2SizeRatio(int32 newA, const eim_YuvSampleType& typeA = eim_YUV_CENTERED);
  void determineLog2SizeRatio();
  // The chrominance size consistent with the luminance at the current ratio
  // and offsets.
  int32 uvWidthFor(int32 widthA) const;
  int32 uvHeightFor(int32 heightA) const;

  static void downsampleBy2(const eim_ByteImage& srcA, eim_ByteImage& dstA,
                            const eim_YuvSampleType& typeA);
  static void downsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                            const eim_YuvSampleType& typeA);
  static void upsampleBy2(const eim_UVByteImage& srcA, eim_UVByteImage& dstA,
                          const eim_YuvSampleType& typeA);
  // This image becomes srcA halved in both directions.
  void downsampleBy2(const eim_SegmLCByteImage& srcA, const eim_YuvSampleType& typeA);

  // The halving of rescale between this image and the work image; each
  // returns the number of source columns (rows) not represented.
  int32 sampleWidthDown(int32 widthA);
  int32 sampleHeightDown(int32 heightA);
  static void sampleWidthDownBy2(const eim_SegmLCByteImage& srcA, eim_SegmLCByteImage& dstA);
  static void sampleHeightDownBy2(const eim_SegmLCByteImage& srcA, eim_SegmLCByteImage& dstA);

 private:
  void checkUnsampled(const char* signatureA) const;
  // The power-of-two reduction needs ratio and offsets 0 (its planes are
  // sized by each step); signatureA is the caller's whole signature.
  void checkUnshifted(const char* signatureA) const;

  eim_ByteImagePtr yImagePtrE;
  eim_UVByteImagePtr uvImagePtrE;
  int32 log2SizeRatioE = 0;
  int32 uvOffsetXE = 0;
  int32 uvOffsetYE = 0;
  // Scratch space of rescale, kept between calls; never stored or copied.
  eim_ImagePtr workImageE;
};

#endif  // VISION_EIM_EIM_SEGM_LC_BYTE_IMAGE_H_
