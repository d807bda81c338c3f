#ifndef VISION_EGC_EGC_COMPACT_RELATOR_H_
#define VISION_EGC_EGC_COMPACT_RELATOR_H_

// egc_APhCompactCueArrRelator compares two compact or reduced jet arrays, or
// their exports, in integer arithmetic: per jet either the magnitude
// correlation or the displacement-compensated phase similarity, jets below
// the threshold counting 0, averaged over the jets. Collections of arrays
// and exported evc_CueArr containers (word 0 in bytes, elements from word
// 4) give the best element. An array of 0 jets compares as 0.
//
// The comparisons write work arrays and the cached wave vectors, so one
// relator serves one thread.

#include "vision/ebs/ebs_arrays.h"
#include "vision/egc/egc_compact_jets.h"
#include "vision/egc/egc_gabor_param.h"
#include "vision/evc/evc_cue.h"

class egc_DispCueArrThrRelator;

class egc_APhCompactCueArrRelator : public evc_Relator {
 public:
  egc_APhCompactCueArrRelator() = default;
  egc_APhCompactCueArrRelator(const egc_APhCompactCueArrRelator& relatorA);

  using evc_Relator::operator=;
  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  // Gabor parameters, threshold and use disp sim.
  virtual egc_APhCompactCueArrRelator& operator=(const egc_APhCompactCueArrRelator& relatorA);
  // Its threshold; the Gabor parameters are dropped, use disp sim stays.
  egc_APhCompactCueArrRelator& operator=(const egc_DispCueArrThrRelator& relatorA);
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  bool isCue1Compatible(const ebs_ClassId& classIdA) const override;
  bool isCue2Compatible(const ebs_ClassId& classIdA) const override;
  float sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const override;
  float sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A,
            int32 arr2SizeA) const override;

  // One jet pair of levelsA x directionsA coefficients (int16 magnitude and
  // phase pairs) against the wave vectors kA (k_x, k_y pairs times 4096);
  // 1.0 is 2^22.
  static int32 magnitudeCorrelation(const int16* jet1A, const int16* jet2A, int32 sizeA);
  static int32 dispSimilarity(const int16* jet1A, const int16* jet2A, const int16* kA,
                              int32 levelsA, int32 directionsA);

  float thresholdE = 0.0f;
  bool useDispSimE = true;
  // Rebuilt from the compared arrays whenever their kernels differ.
  mutable egc_GaborParam gaborParamE;
  mutable ebs_ShortArr kArrE;
  mutable egc_APhCompactCueArr work1E;
  mutable egc_APhCompactCueArr work2E;

 private:
  float simCompact(const egc_APhCompactCueArr& arr1A, const egc_APhCompactCueArr& arr2A) const;
  float simArr(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA,
               int32 depthA) const;
  float simWithArr2(const uint32* arr2A, int32 arr2SizeA) const;
};

#endif  // VISION_EGC_EGC_COMPACT_RELATOR_H_
