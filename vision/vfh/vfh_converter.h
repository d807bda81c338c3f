#ifndef VISION_VFH_VFH_CONVERTER_H_
#define VISION_VFH_VFH_CONVERTER_H_

// vfh_Converter, the module that turns a landmarked face into a spectral
// face template. It lays the face into the template frame of its reference
// graph (vfh_template_frame.h), cuts a square patch at every patch node,
// keeps one band of each patch's magnitude spectrum (half of the symmetric
// spectrum, every sample weighted by its distance from the zero frequency)
// as the node's vector, and stores the vectors with per-node thresholds
// and equal-error-rate weights as a vfr_SivCue. The carrier receives an
// evc_IdCue holding that template (or the packed vfh_BitVecArrCue made
// from it) under epi_MAIN_VISUAL_CUE; a face below the confidence or eye
// distance limits leaves no such entry.
//
// Threads: the conversion writes the work state, so one converter serves
// one thread at a time.

#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/eim/eim_float_image.h"
#include "vision/epi/epi_module.h"
#include "vision/ets/ets_float_vec_arr.h"
#include "vision/vfh/vfh_template_frame.h"

class vfh_Converter : public epi_Module {
 public:
  vfh_Converter() = default;
  vfh_Converter(const vfh_Converter& converterA) : ert_RefCounter(), epi_Module(converterA) {
    *this = converterA;
  }
  ~vfh_Converter() override = default;

  using epi_Module::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  // The module record, the version 1.08 alone, then the fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Versions up to 1.08; fields an older version lacks keep their values.
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  // The module base and every parameter, references deeply; no work state.
  virtual vfh_Converter& operator=(const vfh_Converter& converterA);

  // The band limits, threshold and equal error rate of node indexA: the
  // default without a reference (0, 2 pi, 0, 0), the value of an
  // ebs_FloatObj, or element indexA of an ebs_FloatArr.
  float fMin(int32 indexA) const;
  float fMax(int32 indexA) const;
  float thr(int32 indexA) const;
  float eer(int32 indexA) const;

  ebs_ObjectRef lmRefE;
  ebs_ObjectRef refGraphE;
  float eyeDistanceE = 0.0f;
  int32 patchWidthE = 0;
  int32 patchBitE = 0;
  bool warpImageE = true;
  ebs_ObjectRef fMinE;
  ebs_ObjectRef fMaxE;
  ebs_ObjectRef uniMapE;
  ebs_ObjectRef vecMapArrE;
  ebs_ObjectRef eerE;
  ebs_ObjectRef thrE;
  // Kept so that old records read; a converter holding one refuses to run.
  ebs_ObjectRef regionAnalyzerE;
  int32 subDimE = -1;
  int32 cueVectorsE = -1;
  bool zeroAvgE = false;
  bool normalizeE = true;
  int32 cueBitsE = 0;
  int32 cueFormatIdE = 0;
  float fermiCenterE = 0.5f;
  float fermiFactorE = 4.0f;
  float minEyeDistanceE = -1.0f;
  float minConfidenceE = -1.0f;
  bool createBitVecArrCueE = false;

 private:
  // The spectral vector of the patch centred on pointA, for node indexA.
  void nodeVector(const ets_Float2DVec& pointA, int32 indexA, ets_FloatVec& vecA) const;
  // The template of the kept nodes orderA with their weights, put into the
  // carrier.
  void storeTemplate(const ebs_IntArr& orderA, const ebs_FloatArr& weightsA) const;

  mutable vfh_TemplateFrame frameE;
  mutable eim_FloatImage patchE;
  mutable eim_FloatImage spectrumE;
  mutable egc_FFT2D fftE;
  mutable ets_FloatVecArr vecArrE;
  mutable ets_FloatVec mapVecE;
};

#endif  // VISION_VFH_VFH_CONVERTER_H_
