#ifndef VISION_EIM_EIM_COMPLEX_IMAGE_H_
#define VISION_EIM_EIM_COMPLEX_IMAGE_H_

// The complex-valued images: eim_ComplexImage holds real and imaginary
// parts, eim_AbsPhaseImage amplitude and a 16-bit phase. Both are filled from
// byte, float, complex and amplitude-phase images (a real value v becomes
// (v, 0) or (|v|, phase 0)), copy sections with edge replication and
// conversion, compare with a relative tolerance and store object records.
// The complex image adds, subtracts and multiplies pixel-wise; the
// amplitude-phase image multiplies in polar form and mirrors.

#include "vision/eim/eim_image.h"

class eim_ComplexImage : public eim_PixelImage<ebs_Complex> {
 public:
  eim_ComplexImage() = default;
  eim_ComplexImage(const eim_ComplexImage& imageA);
  ~eim_ComplexImage() override = default;

  eim_ComplexImage& operator=(const eim_ComplexImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_PixelImage<ebs_Complex>::operator=;
  // Each part within a relative 0.0001 of the other's.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  eim_Image& operator+=(const eim_Image& imageA) override;
  eim_Image& operator-=(const eim_Image& imageA) override;
  eim_Image& operator*=(const eim_Image& imageA) override;
  // Adds the constant to every pixel.
  eim_ComplexImage& operator+=(const ebs_Complex& valueA);
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_COMPLEX_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<ebs_Complex>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // A section that shares nothing with this image throws.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
};

class eim_AbsPhaseImage : public eim_PixelImage<ebs_AbsPhase> {
 public:
  eim_AbsPhaseImage() = default;
  eim_AbsPhaseImage(const eim_AbsPhaseImage& imageA);
  ~eim_AbsPhaseImage() override = default;

  eim_AbsPhaseImage& operator=(const eim_AbsPhaseImage& imageA);
  eim_Image& operator=(const eim_Image& imageA) override;
  using eim_PixelImage<ebs_AbsPhase>::operator=;
  // Amplitudes within a relative 0.0001, phases within 9 units either way.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // Amplitudes multiply, phases add modulo a full turn.
  eim_Image& operator*=(const eim_Image& imageA) override;
  const ebs_ClassId& classId() const override;
  eim_ImageType type() const override { return eim_ABS_PHASE_IMAGE; }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  using eim_PixelImage<ebs_AbsPhase>::copy;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  // A section that shares nothing with this image only warns.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void mirrorX() override { mirrorPixelsX(); }
  void mirrorY() override { mirrorPixelsY(); }
};

// The source of an import of complex values: exactly one of the two is set.
struct eim_ComplexSource {
  const eim_ComplexImage* complex = nullptr;
  const eim_AbsPhaseImage* absPhase = nullptr;
};

// The checks that open such an import into targetA: any image but a complex
// or amplitude-phase one throws, naming signatureA; targetA then takes the
// source's size, and a conversion type outside real .. absolute value throws.
eim_ComplexSource eim_complexImportSource(eim_Image& targetA, const eim_Image& imageA,
                                          ebs_CmplConvType typeA, const char* signatureA);

#endif  // VISION_EIM_EIM_COMPLEX_IMAGE_H_
