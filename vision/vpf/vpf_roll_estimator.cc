/*
 * Estimates the roll angle at a window as the angle whose feature responds most strongly. The
 * stored features cover the first quarter turn in equal steps, and the other three quarters are
 * obtained by turning a copy of them. That copy is a work object changed inside the const
 * estimate, so an estimator serves one thread at a time. vpf_refineRolls applies an estimator to
 * detections through a scanner.
 */
#include "vision/vpf/vpf_roll_estimator.h"

#include <algorithm>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_sat_scanner.h"

namespace {

constexpr int32 rollEstimatorIndex = 15;
constexpr int32 featureIndex = 1;

// The element must not be empty; one of another class makes the cast throw.
const vpf_Feature& featureAt(const ebs_ObjectArr& arrA, int32 indexA) {
  return dynamic_cast<const vpf_Feature&>(*arrA[indexA].objectPtr);
}

}  // namespace

ebs_Object& vpf_RollEstimator::operator=(const ebs_Object& objectA) {
  return *this =
             ebs_convertible<vpf_RollEstimator>(objectA, vpf_classIdArr[rollEstimatorIndex], true);
}

vpf_RollEstimator& vpf_RollEstimator::operator=(const vpf_RollEstimator& estimatorA) {
  if (&estimatorA == this) return *this;
  featureArrE = estimatorA.featureArrE;
  // The work feature is scratch and may not suit the new array, so it is dropped and cloned again
  // when next needed.
  workFeatureE = ebs_ObjectRef();
  return *this;
}

const ebs_ClassId& vpf_RollEstimator::classId() const { return vpf_classIdArr[rollEstimatorIndex]; }

esm_OutStream& vpf_RollEstimator::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeMember(outA, "feature arr = ", featureArrE);
  return outA;
}

esm_InStream& vpf_RollEstimator::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_RollEstimator>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Read into a local and checked completely before it replaces the member.
    ebs_ObjectArr arr;
    vbf_readMember(inA, "feature arr =", arr);
    // estimate evaluates every element as a feature.
    for (int32 i = 0; i < arr.size(); ++i) {
      if (arr[i].isEmpty() || !arr[i].objectPtr->isKindOf(vpf_classIdArr[featureIndex])) {
        throw ert_Error("%s:\nfeature arr element %i is no vpf_Feature (%s)",
                        "esm_InStream& vpf_RollEstimator::read( esm_InStream& inA )", i,
                        arr[i].isEmpty() ? "empty" : arr[i].objectPtr->classId().name);
      }
    }
    featureArrE = arr;
    workFeatureE = ebs_ObjectRef();
    return inA;
  });
}

int32 vpf_RollEstimator::maxSide() const {
  int32 side = 0;
  for (int32 i = 0; i < featureArrE.size(); ++i) {
    const vpf_Feature& feature = featureAt(featureArrE, i);
    // Both sides count because a quarter turn exchanges them. Without features the result is 0.
    side = std::max({side, feature.patchWidth(), feature.patchHeight()});
  }
  return side;
}

float vpf_RollEstimator::estimate(const uint32* iPatchA, int32 iWidthA, float* actPtrA,
                                  float invDevA, float rollMidDegA, float rollRangeDegA) const {
  const int32 n = featureArrE.size();
  float best = -3.4028235e38f;
  float angle = 0;
  if (n > 0) {
    const float step = static_cast<float>(90.0 / n);
    // Bin i stands for i x 90 / n degrees. With n = 3, bin 7 is 210, that is -150 degrees, and
    // uses feature 1 turned twice.
    for (int32 i = 0; i < 4 * n; ++i) {
      float a = static_cast<float>(i) * step;
      if (a >= 180) a -= 360;
      float d = std::fabs(a - rollMidDegA);
      // Measures the short way round: -170 and 170 are 20 degrees apart, not 340.
      if (d > 180) d = 360 - d;
      // Strict, so a bin exactly half the range away is left out. If no bin qualifies, the angle
      // is 0 and the activity the lowest float.
      if (!(d < 0.5f * rollRangeDegA)) continue;
      const int32 q = i / n;
      float r;
      if (q == 0) {
        r = featureAt(featureArrE, i).activity(iPatchA, iWidthA, invDevA);
      } else {
        // One work feature, assigned and turned for each bin of the other
        // three quarters.
        if (workFeatureE.isEmpty()) workFeatureE.objectPtr = featureAt(featureArrE, 0).clone();
        auto& work = dynamic_cast<vpf_Feature&>(*workFeatureE.objectPtr);
        // Turns work in place, so the work feature is reassigned for each bin; otherwise they
        // would accumulate.
        work = featureAt(featureArrE, i - q * n);
        if (q == 1) {
          work.rotateRight90();
        } else if (q == 2) {
          work.rotateRight90();
          work.rotateRight90();
        } else {
          work.rotateLeft90();
        }
        r = work.activity(iPatchA, iWidthA, invDevA);
      }
      // On a tie the earlier bin wins.
      if (r > best) {
        best = r;
        angle = a;
      }
    }
  }
  if (actPtrA != nullptr) *actPtrA = best;
  return angle;
}

void vpf_refineRolls(const vpf_SatScanner& scannerA, const ebs_ObjectRef& estimatorRefA,
                     int32 rollStepsA, vde_DetInfoArr& detArrA) {
  // Also keeps the division below from meeting zero steps.
  if (rollStepsA < 1 || estimatorRefA.isEmpty()) return;
  const auto& estimator = dynamic_cast<const vpf_RollEstimator&>(*estimatorRefA.objectPtr);
  const float step = 90.0f / static_cast<float>(rollStepsA);
  float act = 0;
  for (int32 i = 0; i < detArrA.size(); ++i) {
    vde_DetInfo& det = detArrA[i];
    int32 x = 0, y = 0;
    // angDeg takes the window in the scanner's work coordinates, so the detection's corner is
    // converted first.
    scannerA.workPosition(ets_Float2DVec(det.uls.x, det.uls.y), x, y);
    det.roll = scannerA.angDeg(estimator, x, y, det.roll, step, &act);
  }
}
