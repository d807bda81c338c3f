#ifndef VISION_EGC_EGC_FRQ_KERNEL_H_
#define VISION_EGC_EGC_FRQ_KERNEL_H_

// The frequency-domain path of the Gabor transforms. egc_FrqKernel is one
// Gabor kernel sampled over a square power-of-two section of the centred
// W x W spectrum that follows its bandwidth (at least W/8 wide): spectrum
// column X stands for horizontal frequency (X - W/2) 2 pi / W, row Y for
// vertical frequency (W/2 - Y) 2 pi / W (y counts upward). The kernel has no
// DC response. egc_FrqTrafo holds one kernel per entry of a Gabor bank:
// createFrqImage takes the spectrum of an image once, response multiplies a
// kernel's section of it with the kernel and transforms back at the
// section's size, so each response is band-limited, W / size times coarser
// than the image and shifted so that the kernel's k offset becomes
// frequency zero.
//
// Record of egc_FrqKernel: "egc_FrqKernel version = 1.00", then "kernel",
// "k", "sigma", "precision", "k offset", "width exp", "section" and "image
// width", one per line in text. egc_FrqTrafo is rebuilt from a Gabor bank,
// never stored: its write and read throw.

#include <vector>

#include "vision/ebs/ebs_object.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/ets/ets_shapes.h"

class egc_FrqKernel : public ebs_Object {
 public:
  egc_FrqKernel() = default;
  egc_FrqKernel(const egc_FrqKernel& kernelA) : ert_RefCounter(), ebs_Object() { *this = kernelA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any frequency kernel.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the kernel; sigma, precision, width exp and image width become 0.
  void free() override;

  virtual egc_FrqKernel& operator=(const egc_FrqKernel& kernelA);

  // Samples the kernel of wave vector kA for images of width imageWidthA.
  void create(const ets_Float2DVec& kA, float sigmaA, float precisionA, int32 imageWidthA);
  int32 size() const { return kernelE.width(); }

  ets_Float2DVec kE;
  float sigmaE = 0;
  float precisionE = 0;
  int32 imageWidthE = 0;
  eim_FloatImage kernelE;
  // The frequency at the section's centre column and row.
  ets_Float2DVec kOffsetE;
  int32 widthExpE = 0;
  // [x1, x2) x [y1, y2) of the centred spectrum.
  ets_IntRect sectionE;
};

class egc_FrqTrafo : public ebs_Object {
 public:
  egc_FrqTrafo() = default;
  egc_FrqTrafo(const egc_FrqTrafo& trafoA) : ert_RefCounter(), ebs_Object() { *this = trafoA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True for any frequency transform.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  // Copies the width and the kernels; the copy sets up its own transforms.
  virtual egc_FrqTrafo& operator=(const egc_FrqTrafo& trafoA);

  // One kernel per bank entry for images of width widthA, a power of two.
  void init(const egc_GaborParam& gaborParamA, int32 widthA);
  // The centred spectrum of inImageA, which has the initialised width.
  void createFrqImage(const eim_Image& inImageA, eim_ComplexImage& frqImageA) const;
  // Kernel kernelA's response at the kernel's size, as a complex, float,
  // byte or amplitude-phase image.
  void response(int32 kernelA, const eim_ComplexImage& frqImageA, eim_Image& outImageA) const;

  int32 width() const { return widthE; }
  int32 kernelCount() const { return static_cast<int32>(kernelsE.size()); }
  const egc_FrqKernel& kernel(int32 indexA) const;

 private:
  // The transform of width 2^exponentA, set up on first use.
  const egc_FFT2D& fft(int32 exponentA) const;

  int32 widthE = 0;
  std::vector<egc_FrqKernel> kernelsE;
  mutable std::vector<egc_FFT2D> fftsE;
  mutable eim_ComplexImage workE;
};

#endif  // VISION_EGC_EGC_FRQ_KERNEL_H_
