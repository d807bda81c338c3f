#ifndef VISION_VPF_VPF_ROLL_ESTIMATOR_H_
#define VISION_VPF_VPF_ROLL_ESTIMATOR_H_

// vpf_RollEstimator estimates the in-plane rotation (roll) of a window: it
// holds n features trained for the rolls 0, 90/n, 2 x 90/n, ... below 90
// degrees and evaluates them, and their copies turned by quarter turns for
// the other three quarters, at the bins that lie inside a roll window; the
// bin of the strongest activity gives the roll.
//
// Record (version 1.00): the feature array, every element a vpf_Feature.
//
// Threads: estimate turns one work feature in place; one estimator serves
// one thread at a time.

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_object_ref.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vpf/vpf_feature.h"

class vpf_SatScanner;

class vpf_RollEstimator : public ebs_Object {
 public:
  static constexpr int32 recordVersion = 100;

  vpf_RollEstimator() = default;
  vpf_RollEstimator(const vpf_RollEstimator& estimatorA)
      : ert_RefCounter(), ebs_Object(estimatorA) {
    *this = estimatorA;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override;
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Refuses elements that are empty or not features.
  esm_InStream& read(esm_InStream& inA) override;

  // Copies the feature array; the work feature is made anew on first use.
  virtual vpf_RollEstimator& operator=(const vpf_RollEstimator& estimatorA);
  // The roll in degrees, in [-180, 180), of the integral patch iPatchA
  // (rows iWidthA entries long, inverse deviation invDevA): the bin angle
  // i x 90 / n of the strongest activity among the bins strictly less than
  // half of rollRangeDegA away from rollMidDegA. actPtrA, when given,
  // receives that activity. Without such a bin the result is 0 and the
  // activity -FLT_MAX.
  float estimate(const uint32* iPatchA, int32 iWidthA, float* actPtrA, float invDevA,
                 float rollMidDegA, float rollRangeDegA) const;
  // The longest side of the features: every bin, turned or not, stays
  // inside a square of this side.
  int32 maxSide() const;

  ebs_ObjectArr featureArrE;

 private:
  mutable ebs_ObjectRef workFeatureE;
};

// The scan features' last step: with a roll estimator in estimatorRefA and
// rollStepsA >= 1 roll steps, every detection's roll becomes the
// estimator's roll at the work position of its corner, searched within one
// roll step (90 / rollStepsA degrees) around the roll it was found with.
void vpf_refineRolls(const vpf_SatScanner& scannerA, const ebs_ObjectRef& estimatorRefA,
                     int32 rollStepsA, vde_DetInfoArr& detArrA);

#endif  // VISION_VPF_VPF_ROLL_ESTIMATOR_H_
