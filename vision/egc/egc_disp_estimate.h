#ifndef VISION_EGC_EGC_DISP_ESTIMATE_H_
#define VISION_EGC_EGC_DISP_ESTIMATE_H_

// The phase-based displacement estimate between two abs-phase jets.

#include "vision/ebs/ebs_value_types.h"
#include "vision/ets/ets_fixed_vec.h"

float egc_estimateDisp(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                       const ets_Float2DVec* kArrA, const float* normArrA, int32 sizeA,
                       ets_Float2DVec& dispA);
float egc_estimateDispRange(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                            const ets_Float2DVec* kArrA, const float* normArrA, int32 firstA,
                            int32 countA, ets_Float2DVec& dispA);

#endif  // VISION_EGC_EGC_DISP_ESTIMATE_H_
