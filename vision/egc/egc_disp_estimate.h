#ifndef VISION_EGC_EGC_DISP_ESTIMATE_H_
#define VISION_EGC_EGC_DISP_ESTIMATE_H_

// The phase-based displacement estimate between two amplitude-phase jets of
// one sorted Gabor bank (highest frequency first). A displacement (dx, dy)
// in image coordinates (y down) predicts the phase difference
// P1 - P2 = kx dx - ky dy of every entry. The estimate is a weighted least
// squares fit (weights A1 A2), refined level by level from the lowest
// frequency up: each level's estimate unwraps the phase differences of the
// next. The similarity is sum A1 A2 (1 - d^2 / 2) over the residual phase
// differences d.

#include "vision/ebs/ebs_value_types.h"
#include "vision/ets/ets_fixed_vec.h"

// Over all sizeA entries; the similarity is not normalised. Fewer than two
// entries give (0, 0) and 0.
float egc_estimateDisp(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                       const ets_Float2DVec* kArrA, const float* normArrA, int32 sizeA,
                       ets_Float2DVec& dispA);

// Over entries [firstA, firstA + countA); the similarity is divided by
// sqrt(sum A1^2 sum A2^2), and is 0 when either jet has no amplitude there.
float egc_estimateDispRange(const ebs_AbsPhase* jet1A, const ebs_AbsPhase* jet2A,
                            const ets_Float2DVec* kArrA, const float* normArrA, int32 firstA,
                            int32 countA, ets_Float2DVec& dispA);

#endif  // VISION_EGC_EGC_DISP_ESTIMATE_H_
