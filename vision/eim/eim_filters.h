#ifndef VISION_EIM_EIM_FILTERS_H_
#define VISION_EIM_EIM_FILTERS_H_

// The image filters: eim_Sep2DConvolution, a separable correlation of float
// images (x kernel along the rows, then y kernel along the columns, zero
// outside the image); eim_HistEqualization, the histogram equalisation of
// byte images with the histogram taken from the whole image, a rectangle or
// a polygon; eim_BoundaryExtractor, a stored parameter set of the boundary
// extraction; and eim_BackgrSuppr, the interface of background suppression
// (eim_tone_down.h implements it).
//
// Kernels have an odd number of taps, centred at index size / 2; others
// throw. The work image of eim_Sep2DConvolution makes an object one user at
// a time.

#include "vision/eim/eim_float_image.h"
#include "vision/ets/ets_shapes.h"
#include "vision/ets/ets_vec.h"

class eim_Sep2DConvolution : public eim_ImageTrafo {
 public:
  eim_Sep2DConvolution() = default;
  eim_Sep2DConvolution(const eim_Sep2DConvolution& convolutionA);
  ~eim_Sep2DConvolution() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Not implemented: throws.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  using eim_ImageTrafo::operator=;
  using eim_ImageTrafo::process;
  // Both classes kind of eim_FloatImage.
  bool accepts(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA) const override;
  // outImageA becomes inImageA correlated with both kernels; both must be
  // float images.
  void process(const eim_Image& inImageA, eim_Image& outImageA) const override;

  // Copies both kernels, not the work image.
  eim_Sep2DConvolution& operator=(const eim_Sep2DConvolution& convolutionA);

  ets_FloatVec xKernelE;
  ets_FloatVec yKernelE;
  // The result of the horizontal pass.
  mutable eim_FloatImage workImageE;
};

class eim_HistEqualization : public eim_ImageTrafo {
 public:
  eim_HistEqualization() = default;
  eim_HistEqualization(const eim_HistEqualization&) : ert_RefCounter(), eim_ImageTrafo() {}
  ~eim_HistEqualization() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  using ebs_Object::operator==;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  eim_ImageTrafo& operator=(const eim_ImageTrafo& trafoA) override;
  using eim_ImageTrafo::process;
  // Both classes kind of eim_ByteImage.
  bool accepts(const ebs_ClassId& inClassA, const ebs_ClassId& outClassA) const override;
  void process(const eim_Image& inImageA, eim_Image& outImageA) const override {
    equalize(inImageA, outImageA);
  }

  // outImageA becomes inImageA with every grey value g mapped to
  // 255 c(g) / n, c being the histogram's cumulative count and n its total.
  // The histogram comes from the whole image, from the section rectA (an
  // empty one copies the image), or from the pixels inside polygonA (one of
  // area 0 copies the image); the mapping applies to the whole image.
  void equalize(const eim_Image& inImageA, eim_Image& outImageA) const;
  void equalize(const eim_Image& inImageA, const ets_IntRect& rectA, eim_Image& outImageA) const;
  void equalize(const eim_Image& inImageA, const ets_FloatPolygon& polygonA,
                eim_Image& outImageA) const;
};

class eim_BoundaryExtractor : public ebs_Object {
 public:
  // The 3 x 3 kernel: 1 at the centre, -0.125 around it.
  eim_BoundaryExtractor();
  eim_BoundaryExtractor(const eim_BoundaryExtractor& extractorA);
  ~eim_BoundaryExtractor() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any object kind of eim_BoundaryExtractor.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override {}

  // Copies the max arc error only.
  eim_BoundaryExtractor& operator=(const eim_BoundaryExtractor& extractorA);

  float maxArcErrorE = 2.0f;
  eim_ImagePtr imageE;
  ets_IntRect rectE;
  eim_FloatImage kernelE;
  eim_FloatImage workImageE;
};

// The interface of background suppression: keeps a region of an image and
// tones down the rest, the region being the image less a border band, a
// rectangle or a polygon.
class eim_BackgrSuppr : public ebs_Object {
 public:
  eim_BackgrSuppr() = default;
  eim_BackgrSuppr(const eim_BackgrSuppr&) : ert_RefCounter(), ebs_Object() {}
  ~eim_BackgrSuppr() override = default;

  const ebs_ClassId& classId() const override;

  virtual int32 query() const = 0;
  // The base versions throw ert_NotImplementedError.
  virtual double toneDecFactor() const;
  virtual void toneDecFactor(double factorA);
  virtual void suppress(const eim_Image& imageA, const ets_IntPolygon& polygonA) = 0;
  virtual void suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                        eim_Image& dstImageA) = 0;
  virtual void suppress(eim_Image& imageA, int32 widthA) = 0;
  virtual void suppress(const eim_Image& srcImageA, int32 widthA, eim_Image& dstImageA) = 0;
  virtual void suppress(eim_Image& imageA, const ets_IntRect& rectA, int32 widthA) = 0;
  virtual void suppress(const eim_Image& srcImageA, const ets_IntRect& rectA, int32 widthA,
                        eim_Image& dstImageA) = 0;
};

#endif  // VISION_EIM_EIM_FILTERS_H_
