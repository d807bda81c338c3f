#ifndef VISION_VPF_VPF_PATCH_FEATURE_H_
#define VISION_VPF_VPF_PATCH_FEATURE_H_

// Features that evaluate a byte patch directly, without an integral image:
// per-pixel threshold votes (vpf_PixelFeature), per-pixel lookup tables on
// normalised grey values (vpf_NdpFeature), a weighted pixel sum through a
// logistic output (vpf_LogisticFeature), lookup tables on the correlation
// of patch windows with stored templates (vpf_GlpFeature) and lookup tables
// on the magnitude spectrum of the patch (vpf_FourierFeature).
//
// The logistic feature reads rows imageWidthA bytes apart; the other four
// read the patch as patchWidth() x patchHeight() consecutive bytes (a
// sample, or a window copied out of an image) and ignore imageWidthA.
//
// Reading checks that the arrays fit the patch size, so an evaluation never
// reads beyond its tables or its patch. The Fourier feature reuses work
// images during every evaluation: one object serves one thread at a time;
// the others only read.

#include "vision/egc/egc_fft2d.h"
#include "vision/eim/eim_float_image.h"
#include "vision/vpf/vpf_feature.h"

// The magnitude spectrum of a widthA x heightA byte patch (consecutive
// rows): the patch as floats, faded to its mean outside a soft circle,
// normalised to mean 0 and deviation 1, transformed forward, and cut to its
// first heightA / 2 rows of magnitudes. The transform accepts square
// power-of-two patches of width 8 or more and throws otherwise.
void vpf_patchSpectrum(const uint8* patchA, int32 widthA, int32 heightA, egc_FFT2D& fftA,
                       eim_FloatImage& workA, eim_FloatImage& spectrumA);

// A vote of +wgt[i] or -wgt[i] per pixel: + when the normalised value
// (p - avg) invDev lies strictly above thr[i].
class vpf_PixelFeature : public vpf_SizedFeature {
 public:
  vpf_PixelFeature() = default;
  vpf_PixelFeature(const vpf_PixelFeature& featureA)
      : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // One threshold and one weight per pixel.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_PixelFeature& operator=(const vpf_PixelFeature& featureA);

  ebs_FloatArr thrArrE;
  ebs_FloatArr wgtArrE;
};

// Per pixel, entry lookupIndex( ((p - avg) invDev - thr) fac ) of the
// pixel's table of h size entries; the entries add up.
class vpf_NdpFeature : public vpf_SizedFeature {
 public:
  vpf_NdpFeature() = default;
  vpf_NdpFeature(const vpf_NdpFeature& featureA) : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // One table of h size entries per pixel.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_NdpFeature& operator=(const vpf_NdpFeature& featureA);

  int32 hSizeE = 0;
  float thrE = 0;
  float facE = 0;
  ebs_FloatArr wgtArrE;
};

// post fac tanh( x / 2 ) with x = (dot ffc - avg sum) invDev - thr, dot the
// sum of the pixels weighted by data (one byte per pixel, row after row).
class vpf_LogisticFeature : public vpf_SizedFeature {
 public:
  vpf_LogisticFeature() = default;
  vpf_LogisticFeature(const vpf_LogisticFeature& featureA)
      : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // One weight byte per pixel.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_LogisticFeature& operator=(const vpf_LogisticFeature& featureA);

  ebs_ByteArr dataE;
  float ffcE = 0;
  float sumE = 0;
  float thrE = 0;
  float postFacE = 1;
};

// Per template t, the normalised cross-correlation r of the template with
// the patch window that starts idx arr[t] bytes into the patch (rows patch
// width bytes apart), and entry lookupIndex( r fac[t] - thr[t] ) of the
// template's table. A flat window or template gives r = 0.
class vpf_GlpFeature : public vpf_SizedFeature {
 public:
  vpf_GlpFeature() = default;
  vpf_GlpFeature(const vpf_GlpFeature& featureA) : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Per template its bytes, a factor, a threshold and a table, and a window
  // inside the patch.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_GlpFeature& operator=(const vpf_GlpFeature& featureA);

  // The templates, width x height bytes each, one after the other.
  ebs_ByteArr ptcArrE;
  ebs_ShortArr idxArrE;
  ebs_FloatArr facArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  int32 widthE = 0;
  int32 heightE = 0;
  int32 tblSizeE = 0;
};

// Per coefficient i of the patch's magnitude spectrum (vpf_patchSpectrum:
// W x (H / 2) coefficients), entry lookupIndex( m_i fac[i] - thr[i] ) of the
// coefficient's table.
class vpf_FourierFeature : public vpf_SizedFeature {
 public:
  vpf_FourierFeature() = default;
  vpf_FourierFeature(const vpf_FourierFeature& featureA)
      : ert_RefCounter(), vpf_SizedFeature(featureA) {
    *this = featureA;
  }

  vpf_Feature& operator=(const vpf_Feature& featureA) override;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A factor, a threshold and a table per coefficient.
  esm_InStream& read(esm_InStream& inA) override;

  using vpf_Feature::activity;
  // Throws the transform's error for a patch that is not square, a power of
  // two and at least 8 wide.
  float activity(const uint8* patchA, int32 imageWidthA, float avgA, float invDevA) const override;
  virtual vpf_FourierFeature& operator=(const vpf_FourierFeature& featureA);

  // The number of spectrum coefficients, W x (H / 2).
  int64 coefficients() const { return static_cast<int64>(patchWidthE) * (patchHeightE / 2); }

  ebs_FloatArr facArrE;
  ebs_FloatArr thrArrE;
  ebs_FloatArr actArrE;
  int32 tblSizeE = 0;

 private:
  // Work objects of the evaluation, neither stored nor copied.
  mutable egc_FFT2D fftE;
  mutable eim_FloatImage workE;
  mutable eim_FloatImage spectrumE;
};

#endif  // VISION_VPF_VPF_PATCH_FEATURE_H_
