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
#include "vision/egc/egc_jets.h"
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

class egc_SpcTrafo : public ebs_Object {
 public:
  egc_SpcTrafo() { clearCaches(); }
  egc_SpcTrafo(const egc_SpcTrafo& trafoA) : ert_RefCounter(), ebs_Object() { *this = trafoA; }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  // Same kind and width.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties kernels and caches; the width becomes 0.
  void free() override;

  // Copies the width, the kernels and the result jet's parameters.
  virtual egc_SpcTrafo& operator=(const egc_SpcTrafo& trafoA);

  // One kernel per bank entry for images of width imageWidthA and pyramids
  // of maxLevelA + 1 levels; unchanged kernels are kept.
  void init(const egc_GaborParam& gaborParamA, int32 imageWidthA, int32 maxLevelA);
  // The jet at a real-valued point, amplitudes normalised. cacheA selects a
  // cache slot, or none when negative.
  const egc_APhCue& cue(const eim_PyramidalImage& pyramidA, int32 cacheA, float xA, float yA) const;
  // Entries [firstA, firstA + countA) at a real-valued point, not
  // normalised; the others are 0.
  const egc_APhCue& partialCue(const eim_PyramidalImage& pyramidA, int32 firstA, int32 countA,
                               int32 cacheA, float xA, float yA) const;
  // The integer-position core of both.
  void computeCue(int32 xA, int32 yA, const eim_PyramidalImage& pyramidA, int32 firstA,
                  int32 countA, int32 cacheA) const;
  // The widthA x heightA section from (xA, yA), the image being periodic,
  // into the section buffer.
  void copyImageSection(const eim_ByteImage& srcA, int32 xA, int32 yA, int32 widthA,
                        int32 heightA) const;
  // valueA moved into [0, sizeA) by whole sizes.
  static int32 wrap(int32 valueA, int32 sizeA);

  // Whether slot cacheA holds kernel kernelA's response for posA; when not,
  // posA is stored for it.
  bool checkCache(int32 kernelA, const ets_Int2DVec& posA, int32 cacheA) const;
  void resetCache(int32 cacheA) const;
  void resetCaches() const;
  void clearCaches();
  // The number of cache slots; new slots start empty.
  void cacheSlots(int32 countA);
  int32 cacheSlots() const { return static_cast<int32>(cachePosE.size()); }

  int32 width() const { return widthE; }
  int32 kernelCount() const { return static_cast<int32>(kernelsE.size()); }
  const egc_SpcKernel& kernel(int32 indexA) const { return kernelsE[static_cast<size_t>(indexA)]; }
  const egc_APhCue& result() const { return resultE; }
  const eim_ShortImage& section() const { return sectionE; }

 private:
  // Adds the phase of the sub-pixel offset to entries [firstA, endA).
  void shiftPhases(float fxA, float fyA, int32 firstA, int32 endA) const;

  int32 widthE = 0;
  std::vector<egc_SpcKernel> kernelsE;
  mutable egc_APhCue resultE;
  mutable eim_ShortImage sectionE;
  mutable std::vector<ets_Int2DVecArr> cachePosE;
  mutable std::vector<ebs_ComplexArr> cacheValueE;
};

#endif  // VISION_EGC_EGC_SPC_TRAFO_H_
