#ifndef VISION_EGC_EGC_FRQ_TRF_BASE_H_
#define VISION_EGC_EGC_FRQ_TRF_BASE_H_

// What the frequency-domain Gabor transforms (homogeneous and pyramid) share:
// their Gabor parameters, the frequency-domain kernels cached for the last
// image width, the spectrum of the current image, and the record holding
// only the parameters. Assigning parameters or reading a record drops the
// cached kernels; the next transform rebuilds them.

#include "vision/egc/egc_frq_kernel.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/evc/evc_trafo.h"

class egc_FrqTrfBase : public evc_Trafo {
 public:
  egc_FrqTrfBase() = default;
  egc_FrqTrfBase(const egc_FrqTrfBase& trafoA)
      : ert_RefCounter(), evc_Trafo(trafoA), gaborParamE(trafoA.gaborParamE) {}

  // Same class, equal parameters and, when both are initialised, the same
  // width.
  bool isSameTrafo(const evc_Trafo& trafoA) const override;
  bool operator==(const ebs_Object& objectA) const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Sets the parameters; the kernels are rebuilt on the next transform.
  void gaborParam(const egc_GaborParam& gaborParamA);

  egc_GaborParam gaborParamE;
  mutable bool initializedE = false;
  mutable egc_FrqTrafo frqTrafoE;
  mutable eim_ComplexImage frqImageE;

 protected:
  // Throws unless outCueImageA is kind of cueImageClassId() and imageA is
  // square with a power-of-two width.
  void checkArguments(const eim_Image& imageA, const evc_CueImage& outCueImageA,
                      const char* signatureA) const;
  // Initialises the kernels for imageA's width when needed (reporting
  // whether it did) and computes imageA's spectrum.
  bool prepare(const eim_Image& imageA) const;
};

// Phase units per radian.
constexpr double egc_phasePerRadian = 10430.378350470453;

// lrint( radiansA x phase units per radian ).
int32 egc_radiansToPhase(double radiansA);

// The exponent of the power-of-two ratio of a full to a reduced width;
// throws when the reduced width is not the full one divided by a power of 2.
int32 egc_widthRatioExp(int32 fullWidthA, int32 widthA, const char* signatureA);

#endif  // VISION_EGC_EGC_FRQ_TRF_BASE_H_
