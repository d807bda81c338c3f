#ifndef VISION_EGC_EGC_SPC_TRAFO_H_
#define VISION_EGC_EGC_SPC_TRAFO_H_

// The space-domain path of the Gabor transforms. egc_SpcKernel is one Gabor
// kernel sampled in space on the pyramid level where its frequency is
// highest without passing pi/2, odd-sized, DC-free and quantised to int16
// with a scale that keeps any sum of its products with 8-bit pixels within
// 32 bits; two phase tables move a response from the centre of a 2^L x 2^L
// block to a point inside it. egc_SpcTrafo evaluates a jet at any point of
// an image pyramid with one integer dot product per kernel, treating the
// image as periodic, with optional per-slot caches of positions and
// responses. Neither is stored: both are rebuilt from a Gabor bank, and
// their write and read throw.

#include <vector>

#include "vision/ebs/ebs_arrays.h"
#include "vision/ebs/ebs_object.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_pyramidal_image.h"
#include "vision/eim/eim_short_image.h"
#include "vision/ets/ets_vec_arr.h"

class egc_SpcKernel : public ebs_Object {
 public:
  egc_SpcKernel() = default;
  egc_SpcKernel(const egc_SpcKernel& kernelA) : ert_RefCounter(), ebs_Object() { *this = kernelA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same kind, k within the vector tolerance, every other number exactly.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties images and tables and zeroes the numbers; k stays.
  void free() override;

  virtual egc_SpcKernel& operator=(const egc_SpcKernel& kernelA);

  // Builds the kernel unless all arguments equal the stored ones.
  void create(const ets_Float2DVec& kA, float sigmaA, float precisionA, int32 imageWidthA,
              int32 maxLevelA);
  // The odd side of the kernel images.
  int32 size() const { return realE.width(); }

  ets_Float2DVec kE;
  float sigmaE = 0;
  float precisionE = 0;
  int32 imageWidthE = 0;
  int32 levelE = 0;
  int32 maxLevelE = 0;
  // The value of one unit of the samples.
  float scaleE = 0;
  eim_ShortImage realE;
  eim_ShortImage imagE;
  // 2^level entries each: exp(i kx (m - ctr)) and exp(i ky (ctr - m)).
  ebs_ComplexArr xPhaseArrE;
  ebs_ComplexArr yPhaseArrE;
};

#endif  // VISION_EGC_EGC_SPC_TRAFO_H_
