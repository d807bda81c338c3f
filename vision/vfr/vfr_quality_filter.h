#ifndef VISION_VFR_VFR_QUALITY_FILTER_H_
#define VISION_VFR_VFR_QUALITY_FILTER_H_

// vfr_QualityFilter measures the image quality of the face in the carrier
// (main byte image and landmark graph): contrast and a grey-level
// histogram inside the face, sharpness as the ratio of the energy of a
// middle frequency ring of a normalised face patch to the energy of the
// other frequencies, brightness statistics around chosen landmarks and
// over-exposure. The measurements stay in the module's result fields; the
// carrier is not changed and out() is the module default.
//
// Record (after the epi_Module record): "1.00" on its own line, then the
// plain key lines "ref graph =", "scale factor =", "work width =",
// "low frequency band =", "middle frequency band =",
// "high frequency band =", "saturation range =", "feature node on/off =",
// "saturation intensity threshold =", "saturation area threshold =" and
// "output further info ="; binary the same order without keys.

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object_frame.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/egc/egc_fft2d.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_complex_image.h"
#include "vision/eim/eim_float_image.h"
#include "vision/epi/epi_module.h"

class vfr_QualityFilter : public ebs_ObjectFrame<vfr_QualityFilter, epi_Module> {
 public:
  vfr_QualityFilter() = default;
  vfr_QualityFilter(const vfr_QualityFilter& filterA) : ert_RefCounter(), ebs_ObjectFrame(filterA) {
    *this = filterA;
  }
  ~vfr_QualityFilter() override = default;

  using ebs_ObjectFrame::operator=;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Drops the band map, which the new configuration may not fit.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  // Measures the carrier's face into the result fields. Throws when the
  // image or the graph is missing, the reference graph is empty, the work
  // width is not a power of two from 8 to 4096, or, with further info on a
  // saturated face, the carrier has no bounding box.
  void inProcess() const override;
  // Drops the band map; the next run builds it again.
  void reset() override;
  // The module part and every configuration field, the reference graph
  // cloned; the band map is dropped.
  virtual vfr_QualityFilter& operator=(const vfr_QualityFilter& filterA);

  // The W x W map of frequency bands around (W / 2, W / 2): 0 strictly
  // between the low and the middle radius, 1 strictly between the middle
  // and the high radius, 2 elsewhere (boundaries included). Built for the
  // current configuration when missing or built for another one.
  const eim_ByteImage& bandMap() const;

  // Configuration.
  ebs_ObjectRef refGraphE;
  float scaleFactorE = 1.3f;
  int32 workWidthE = 128;
  int32 lowFrequencyBandE = 0;
  int32 middleFrequencyBandE = 20;
  int32 highFrequencyBandE = 60;
  int32 saturationRangeE = 10;
  // 1 per reference node whose 3 x 3 neighbourhood enters the brightness
  // statistics; nodes beyond its length count as 0.
  ebs_IntArr featureNodeOnOffE;
  bool outputFurtherInfoE = false;
  int32 saturationIntensityThresholdE = 200;
  int32 saturationAreaThresholdE = 20;

  // Results of the last run. varianceE is 0 when the face holds a single
  // grey level (no contrast bits), qualityE 0 when varianceE is 0;
  // sharpnessE is 0 for a spectrum without energy and infinite when only
  // the sharpness ring holds energy.
  mutable float sharpnessE = 0;
  mutable int32 contrastBitsE = 0;
  mutable float meanE = 0;
  mutable float varianceE = 0;
  mutable int32 minIntensityE = 255;
  mutable int32 maxIntensityE = 0;
  mutable int32 saturatedCountE = 0;
  mutable bool saturatedE = false;
  mutable float qualityE = 0;
  mutable int32 histogramBitsE = 0;
  mutable ebs_IntArr nodeNotSaturatedE;
  mutable egp_SpatialGraph fittedGraphE;
  mutable eim_ByteImage saturationMaskE;

 private:
  // Work members.
  mutable eim_ByteImage bandMapE;
  mutable bool bandMapReadyE = false;
  // The width and radii the band map was built for.
  mutable int32 bandMapKeyE[4] = {0, 0, 0, 0};
  mutable eim_ByteImage workPatchE;
  mutable ebs_IntArr histogramE;
  mutable eim_FloatImage spectrumInE;
  mutable eim_ComplexImage spectrumE;
  mutable egc_FFT2D fftE;
};

#endif  // VISION_VFR_VFR_QUALITY_FILTER_H_
