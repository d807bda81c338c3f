// Interim bodies of the displacement estimate and the transform factory,
// until their own files replace them; each throws.
#include "vision/egc/egc_disp_estimate.h"
#include "vision/egc/egc_trafo_factory.h"

float egc_estimateDisp(const ebs_AbsPhase*, const ebs_AbsPhase*, const ets_Float2DVec*,
                       const float*, int32, ets_Float2DVec&) {
  throw ert_NotImplementedError("float egc_estimateDisp(): function is not available");
}

float egc_estimateDispRange(const ebs_AbsPhase*, const ebs_AbsPhase*, const ets_Float2DVec*,
                            const float*, int32, int32, ets_Float2DVec&) {
  throw ert_NotImplementedError("float egc_estimateDispRange(): function is not available");
}

ebs_ObjectPtr egc_createTrafo(const ebs_ClassId&, const egc_GaborParam&, int32) {
  throw ert_NotImplementedError("ebs_ObjectPtr egc_createTrafo(): function is not available");
}
