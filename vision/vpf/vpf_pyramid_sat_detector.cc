#include "vision/vpf/vpf_pyramid_sat_detector.h"

#include <algorithm>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

constexpr int32 satDetectorIndex = 13;
constexpr int32 satFeatureIndex = 14;
constexpr int32 poseFeatureIndex = 20;
constexpr int32 pyramidDetectorIndex = 21;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

const char* const initSignature = "void vpf_PyramidSatDetector::init() const";
const char* const pyramidProcessSignature =
    "int32 vpf_PyramidSatDetector::pyramidProcess( const eim_ByteImage& imageA, vde_DetInfoArr& "
    "infoArrA ) const";
const char* const channelParameterSignature =
    "void vpf_PyramidSatDetector::setChannelParameter( int32 channelA, float minDistA, float "
    "maxDistA )";

template <class T>
T* kindOf(const ebs_ObjectPtr& ptrA, int32 indexA) {
  return ptrA && ptrA->isKindOf(cid(indexA)) ? dynamic_cast<T*>(ptrA.get()) : nullptr;
}

}  // namespace

ebs_Object& vpf_PyramidSatDetector::operator=(const ebs_Object& objectA) {
  if (objectA.isKindOf(cid(pyramidDetectorIndex))) {
    return *this = dynamic_cast<const vpf_PyramidSatDetector&>(objectA);
  }
  if (objectA.isKindOf(cid(satDetectorIndex))) {
    return *this = dynamic_cast<const vpf_SatDetector&>(objectA);
  }
  ebs_throwCannotConvert(cid(pyramidDetectorIndex).name, objectA, true);
  return *this;
}

vpf_PyramidSatDetector& vpf_PyramidSatDetector::operator=(const vpf_PyramidSatDetector& detectorA) {
  if (&detectorA == this) return *this;
  vpf_SatDetector::operator=(detectorA);
  featureArrE.size(0);
  return *this;
}

vpf_PyramidSatDetector& vpf_PyramidSatDetector::operator=(const vpf_SatDetector& detectorA) {
  if (&detectorA == this) return *this;
  initializedE = false;
  patchWidthE = detectorA.patchWidth();
  patchHeightE = detectorA.patchHeight();
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  // A source without a graph leaves none.
  refGraphE = ebs_ObjectRef();
  if (!detectorA.refGraphE.isEmpty() &&
      detectorA.refGraphE.objectPtr->isKindOf(egp_SpatialGraph().classId())) {
    refGraphE.objectPtr = detectorA.refGraph().clone();
  }
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  featureE = detectorA.featureE;
  hitLimitE = detectorA.hitLimitE;
  compactFeaturesE = detectorA.compactFeaturesE;
  minContrastE = detectorA.minContrastE;
  featureArrE.size(0);
  return *this;
}

const ebs_ClassId& vpf_PyramidSatDetector::classId() const { return cid(pyramidDetectorIndex); }

esm_InStream& vpf_PyramidSatDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_PyramidSatDetector>(*this, [&]() -> esm_InStream& {
    readRecord(inA, "esm_InStream& vpf_PyramidSatDetector::read( esm_InStream& inA )");
    featureArrE.size(0);
    init();
    return inA;
  });
}

const egp_SpatialGraph& vpf_PyramidSatDetector::refGraph(int32 indexA) const {
  return refGraphAt(indexA,
                    "egp_SpatialGraph& vpf_PyramidSatDetector::refGraph( int32 indexA ) const");
}

void vpf_PyramidSatDetector::setRange(float minDistA, float maxDistA) {
  setRangeWith(minDistA, maxDistA,
               "void vpf_PyramidSatDetector::setRange( float minDistA, float maxDistA )");
}

int32 vpf_PyramidSatDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                      vde_DetInfoArr& infoArrA) const {
  init();
  return scan(imageA, regionA, infoArrA,
              "int32 vpf_PyramidSatDetector::process( const eim_ByteImage& imageA, "
              "vde_DetInfoArr& infoArrA ) const",
              -1, true);
}

void vpf_PyramidSatDetector::init() const {
  if (initializedE) return;
  initializedE = true;
  initScanner(initSignature);
  setupFeature();
}

void vpf_PyramidSatDetector::setupFeature() const {
  static const char* const sig = "void vpf_PyramidSatDetector::setupFeature() const";
  if (featureArrE.size() > 0 || featureE.isEmpty()) return;
  if (const ebs_ObjectCollection* collection = vpf_refCollection(featureE)) {
    vpf_checkFeatureRef(featureE, true, "feature", initSignature);
    featureArrE.size(collection->size());
    for (int32 i = 0; i < collection->size(); ++i) {
      featureArrE[i].objectPtr = collection->elementPtr(i);
    }
  } else {
    vpf_checkFeatureRef(featureE, false, "feature", initSignature);
    featureArrE.size(1);
    featureArrE[0].objectPtr = featureE.objectPtr;
  }
  const int32 n = featureArrE.size();
  const bool compact = compactFeaturesE && minContrastE >= 1.0f;
  for (int32 k = 0; k < n; ++k) {
    const auto* pose = kindOf<const vpf_PoseFeature>(featureArrE[k].objectPtr, poseFeatureIndex);
    if (pose == nullptr || !pose->mirrorXFlagE) continue;
    vpf_PoseFeature copy(*pose);
    if (compact) copy.compactFeatures();
    copy.mirrorX();
    featureArrE.push().objectPtr = copy.clone();
  }
  if (!compactFeaturesE) return;
  if (minContrastE < 1.0f) {
    throw ert_Error(
        "%s:\nUse of compact features but minContrastE < 1.0When using compact features keep "
        "the contrast limit at or above 1.0 to avoid overflow",
        sig);
  }
  for (int32 k = 0; k < featureArrE.size(); ++k) {
    const ebs_ObjectPtr& feature = featureArrE[k].objectPtr;
    if (auto* scanFeature = kindOf<vpf_SatFeature>(feature, satFeatureIndex)) {
      scanFeature->compactFeatures();
    } else if (auto* poseFeature = kindOf<vpf_PoseFeature>(feature, poseFeatureIndex)) {
      poseFeature->compactFeatures();
    }
  }
}

void vpf_PyramidSatDetector::checkChannel(int32 channelA, const char* sigA) const {
  if (channelA < 0 || channelA >= featureArrE.size()) {
    throw ert_Error("%s:\nchannel %i out of range [0, %i)", sigA, channelA, featureArrE.size());
  }
}

int32 vpf_PyramidSatDetector::pyramidProcess(int32 channelA, const eim_ByteImage& imageA,
                                             const ets_IntRect& regionA,
                                             vde_DetInfoArr& infoArrA) const {
  init();
  if (featureE.isEmpty()) throw ert_Error("%s:\nfeature missing", pyramidProcessSignature);
  checkChannel(channelA, pyramidProcessSignature);
  return scan(imageA, regionA, infoArrA, pyramidProcessSignature, channelA, true);
}

void vpf_PyramidSatDetector::setChannelParameter(int32 channelA, float minDistA, float maxDistA) {
  init();
  checkChannel(channelA, channelParameterSignature);
  const auto* pose =
      kindOf<const vpf_PoseFeature>(featureArrE[channelA].objectPtr, poseFeatureIndex);
  if (pose == nullptr) return;
  const float d = vbf_refDistance(pose->refGraphE, pose->refId1E, pose->refId2E);
  if (d < 0) {
    throw ert_Error("%s:\nCould not determine reference distance in reference graph",
                    channelParameterSignature);
  }
  float lo = pose->refDistanceScaleFactorE * minDistA / d;
  const float hi = maxDistA > 0 ? maxDistA / d : -1.0f;
  maxScaleE = hi;
  if (maxDistA > 0 && lo >= hi) lo = hi;
  minScaleE = std::max(lo, 1.0f);
  if (hi == -1.0f) maxScaleE = maxDefScaleE;
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
  hitLimitE = pose->hitLimitE;
}

void vpf_PyramidSatDetector::setGraphId(int32 channelA, ebs_ObjectList& graphListA) {
  init();
  checkChannel(channelA,
               "void vpf_PyramidSatDetector::setGraphId( int32 channelA, "
               "ebs_ObjectList& graphListA )");
  const auto* pose =
      kindOf<const vpf_PoseFeature>(featureArrE[channelA].objectPtr, poseFeatureIndex);
  if (pose != nullptr) pose->setGraphId(graphListA);
}
