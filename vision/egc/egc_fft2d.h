#ifndef VISION_EGC_EGC_FFT2D_H_
#define VISION_EGC_EGC_FFT2D_H_

// egc_FFT2D, the square power-of-two 2D Fourier transform of the Gabor
// code. The forward transform is scaled by 1/n^2 and centred: output
// element [Y][X] holds frequency (X - n/2, Y - n/2),
//   F[Y][X] = 1/n^2 sum f[y][x] exp(-2 pi i ((X - n/2) x + (Y - n/2) y) / n);
// the reverse transform is its exact, unscaled inverse. Line transforms are
// radix-2 with a radix-4 first stage, in single precision with fused
// multiply-adds. Widths below 8 are accepted by width() but refused by the
// transforms.
//
// The tables of the last width served live in the object and change inside
// the const transforms, so one object serves one thread at a time.

#include "vision/ebs/ebs_arrays.h"
#include "vision/eim/eim_image.h"

class egc_FFT2D {
 public:
  egc_FFT2D() = default;
  egc_FFT2D(const egc_FFT2D& fftA) { *this = fftA; }
  egc_FFT2D& operator=(const egc_FFT2D& fftA);
  virtual ~egc_FFT2D() = default;

  // Makes the tables ready for widthA: a power of two, or below 8.
  void width(int32 widthA);
  int32 width() const { return nE; }

  // Transforms a square byte, float, complex or amplitude-phase image into a
  // complex, float (magnitude), byte (magnitude, rounded and clamped) or
  // amplitude-phase image of the same size; the two may be one image.
  void imageTrafo(const eim_Image& inImageA, eim_Image& outImageA, bool reverseA) const;
  void forwardTrafo(const eim_Image& inImageA, eim_Image& outImageA) const {
    imageTrafo(inImageA, outImageA, false);
  }
  void reverseTrafo(const eim_Image& inImageA, eim_Image& outImageA) const {
    imageTrafo(inImageA, outImageA, true);
  }

  // One line of n complex values (re, im pairs), read with a stride of
  // strideA complex values and written contiguously; srcA and dstA differ.
  void trafo1d(const float* srcA, float* dstA, int32 strideA, float scaleA) const;
  void revTrafo1d(const float* srcA, float* dstA, int32 strideA) const;
  // n x n row-major images; srcA may equal dstA.
  void trafo2d(const ebs_Complex* srcA, ebs_Complex* dstA) const;
  void revTrafo2d(const ebs_Complex* srcA, ebs_Complex* dstA) const;

 private:
  void setWidth(int32 widthA) const;
  // The radix-2 stage of half span hA over dstA; lastA swaps the halves of
  // the forward result, reverseA conjugates the twiddles.
  void stage(ebs_Complex* dstA, int32 hA, bool reverseA, bool lastA) const;

  mutable int32 nE = 0;
  mutable ebs_ComplexArr twiddleArrE;
  mutable ebs_IntArr bitRevArrE;
  mutable ebs_ComplexArr workArrE;
  mutable ebs_ComplexArr outArrE;
};

#endif  // VISION_EGC_EGC_FFT2D_H_
