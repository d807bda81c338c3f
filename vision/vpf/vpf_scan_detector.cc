#include "vision/vpf/vpf_scan_detector.h"

#include <cfloat>
#include <cmath>

#include "vision/vpf/vpf_library.h"

namespace {

constexpr int32 scannerIndex = 5;
constexpr int32 detectorIndex = 6;
constexpr int32 featureIndex = 1;

}  // namespace

const ebs_ClassId& vpf_ScannerTraits::classId() { return vpf_classIdArr[scannerIndex]; }

const ebs_ClassId& vpf_ScanDetectorTraits::classId() { return vpf_classIdArr[detectorIndex]; }

ebs_Object& vpf_ScanDetector::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(classId())) {
    if (const auto* detector = dynamic_cast<const vpf_ScanDetector*>(&objectA)) {
      return *this = *detector;
    }
  }
  if (objectA.isKindOf(vbf_ScanDetectorTraits::classId())) {
    if (const auto* detector = dynamic_cast<const vbf_ScanDetector*>(&objectA)) {
      return *this = *detector;
    }
  }
  ebs_throwCannotConvert(classId().name, objectA, true);
}

vpf_ScanDetector::Base& vpf_ScanDetector::operator=(const Base& detectorA) {
  *this = static_cast<const ebs_Object&>(detectorA);
  return *this;
}

vpf_ScanDetector& vpf_ScanDetector::operator=(const vpf_ScanDetector& detectorA) {
  if (&detectorA == this) return *this;
  Base::operator=(static_cast<const Base&>(detectorA));
  patchFeatureE = detectorA.patchFeatureE;
  return *this;
}

vpf_ScanDetector& vpf_ScanDetector::operator=(const vbf_ScanDetector& detectorA) {
  initializedE = false;
  patchWidthE = detectorA.patchWidth();
  patchHeightE = detectorA.patchHeight();
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  bitParamE = detectorA.bitParamE;
  featureE = detectorA.featureE;
  minScaleE = -1;
  maxScaleE = -1;
  // A source without a reference graph leaves none here either.
  refGraphE = ebs_ObjectRef();
  if (!detectorA.refGraphE.isEmpty()) refGraphE.objectPtr = detectorA.refGraph().clone();
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preScanStrideE = detectorA.preScanStrideE;
  preScanLevelE = detectorA.preScanLevelE;
  preFilterE = detectorA.preFilterE;
  patchFeatureE = ebs_ObjectRef();
  return *this;
}

esm_OutStream& vpf_ScanDetector::write(esm_OutStream& outA) const {
  Base::write(outA);
  vbf_writeMember(outA, "patch feature = ", patchFeatureE);
  return outA;
}

esm_InStream& vpf_ScanDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_ScanDetector>(*this, [&]() -> esm_InStream& {
    Base::read(inA);
    vbf_readMember(inA, "patch feature =", patchFeatureE);
    if (!patchFeatureE.isEmpty() && patchFeature() == nullptr) {
      throw ert_Error("%s:\ninvalid patch feature (%s); must inherit vpf_Feature",
                      "esm_InStream& vpf_ScanDetector::read( esm_InStream& inA )",
                      patchFeatureE.objectPtr->classId().name);
    }
    return inA;
  });
}

const vpf_Feature* vpf_ScanDetector::patchFeature() const {
  if (patchFeatureE.isEmpty()) return nullptr;
  const ebs_Object& object = *patchFeatureE.objectPtr;
  if (!object.isKindOf(vpf_classIdArr[featureIndex])) return nullptr;
  return dynamic_cast<const vpf_Feature*>(&object);
}

void vpf_ScanDetector::init() const {
  if (initializedE) return;
  Base::init();
  if (patchFeatureE.isEmpty()) return;
  const vpf_Feature* feature = patchFeature();
  const int32 pw = scannerE.patchWidthE;
  const int32 ph = scannerE.patchHeightE;
  if (feature == nullptr || feature->patchWidth() != pw || feature->patchHeight() != ph) {
    initializedE = false;
    if (feature == nullptr) {
      throw ert_Error("%s:\ninvalid patch feature (%s); must inherit vpf_Feature",
                      "void vpf_ScanDetector::init() const",
                      patchFeatureE.objectPtr->classId().name);
    }
    throw ert_Error("%s:\npatch feature size %i x %i differs from the patch size %i x %i",
                    "void vpf_ScanDetector::init() const", feature->patchWidth(),
                    feature->patchHeight(), pw, ph);
  }
}

bool vpf_ScanDetector::judgeHits(float& bestA, int32& bestIdxA) const {
  const vpf_Feature* feature = patchFeature();
  if (feature == nullptr || hitIdxArrE.size() == 0) return true;
  const vpf_Scanner& scanner = scannerE;
  const uint8* pixels = scanner.workImageE.pixels();
  const int32 width = scanner.bitWidthE;
  bestA = -FLT_MAX;
  int32 kept = 0;
  for (int32 j = 0; j < hitIdxArrE.size(); ++j) {
    const int32 idx = hitIdxArrE[j];
    const double x = feature->activity(pixels + idx, width);
    const double c = x > 0 ? (1.0 - std::exp(-x)) / (std::exp(-x) + 1.0)
                           : (std::exp(x) - 1.0) / (std::exp(x) + 1.0);
    const float conf = static_cast<float>(c);
    if (conf > 0) {
      hitIdxArrE[kept] = idx;
      hitActArrE[kept] = (conf + hitActArrE[j]) * 0.5f;
      ++kept;
    }
    if (conf > bestA) {
      bestA = conf;
      bestIdxA = idx;
    }
  }
  hitIdxArrE.size(kept, true);
  hitActArrE.size(kept, true);
  return true;
}
