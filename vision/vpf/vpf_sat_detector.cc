#include "vision/vpf/vpf_sat_detector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pose_feature.h"
#include "vision/vpf/vpf_sat_feature.h"
#include "vision/vpf/vpf_scan_variants.h"

namespace {

constexpr int32 detectorIndex = 13;
constexpr int32 satFeatureIndex = 14;
constexpr int32 poseFeatureIndex = 20;

const ebs_ClassId& cid(int32 indexA) { return vpf_classIdArr[indexA]; }

const char* const readSignature = "esm_InStream& vpf_SatDetector::read( esm_InStream& inA )";
const char* const initSignature = "void vpf_SatDetector::init() const";
const char* const processSignature =
    "int32 vpf_SatDetector::process( const eim_ByteImage& imageA, vde_DetInfoArr& infoArrA ) "
    "const";

// c(x) = (1 - e^-x) / (1 + e^-x), in the form that stays exact for either
// sign of x.
float confidence(float xA) {
  const double x = xA;
  if (x > 0) {
    const double e = std::exp(-x);
    return static_cast<float>((1 - e) / (e + 1));
  }
  const double e = std::exp(x);
  return static_cast<float>((e - 1) / (e + 1));
}

template <class T>
T* kindOf(const ebs_ObjectPtr& ptrA, int32 indexA) {
  return ptrA && ptrA->isKindOf(cid(indexA)) ? dynamic_cast<T*>(ptrA.get()) : nullptr;
}

// The retired fields of the older records: a pre filter must be off and a
// pre feature absent; the values of the others are dropped.
void readPreFilter(esm_InStream& inA, const char* sigA) {
  bool preFilter = false;
  vbf_readField(inA, "pre filter =", preFilter);
  if (preFilter) throw ert_Error("%s:\npre filter: deprecated functionality", sigA);
}

void readPreScan(esm_InStream& inA) {
  int32 stride = 0;
  float activity = 0;
  vbf_readField(inA, "pre scan stride =", stride);
  vbf_readField(inA, "pre scan activity =", activity);
}

void readPreFeature(esm_InStream& inA, const char* sigA) {
  ebs_ObjectRef preFeature;
  vbf_readMember(inA, "pre feature =", preFeature);
  if (!preFeature.isEmpty()) {
    throw ert_Error("%s:\npre-feature definition was moved to class vpf_SatFeature", sigA);
  }
}

}  // namespace

ebs_Object& vpf_SatDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vpf_SatDetector>(objectA, cid(detectorIndex), true);
}

vpf_SatDetector& vpf_SatDetector::operator=(const vpf_SatDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchWidthE = detectorA.patchWidthE;
  patchHeightE = detectorA.patchHeightE;
  minDefScaleE = detectorA.minDefScaleE;
  maxDefScaleE = detectorA.maxDefScaleE;
  scaleStepE = detectorA.scaleStepE;
  overlapThrE = detectorA.overlapThrE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  refGraphE = detectorA.refGraphE;
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  hitLimitE = detectorA.hitLimitE;
  featureE = detectorA.featureE;
  compactFeaturesE = detectorA.compactFeaturesE;
  minContrastE = detectorA.minContrastE;
  minScaleE = detectorA.minScaleE;
  maxScaleE = detectorA.maxScaleE;
  initializedE = false;
  return *this;
}

const ebs_ClassId& vpf_SatDetector::classId() const { return cid(detectorIndex); }

esm_OutStream& vpf_SatDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vbf_writeField(outA, "patch width =   ", patchWidthE);
  vbf_writeField(outA, "patch height =  ", patchHeightE);
  vbf_writeField(outA, "min def scale = ", minDefScaleE);
  vbf_writeField(outA, "max def scale = ", maxDefScaleE);
  vbf_writeField(outA, "scale step =    ", scaleStepE);
  vbf_writeField(outA, "overlap thr =   ", overlapThrE);
  vbf_writeField(outA, "border width =  ", borderWidthE);
  vbf_writeField(outA, "border height = ", borderHeightE);
  vbf_writeMember(outA, "ref graph = ", refGraphE);
  vbf_writeField(outA, "ref id 1 =  ", refId1E);
  vbf_writeField(outA, "ref id 2 =  ", refId2E);
  vbf_writeField(outA, "hit limit = ", hitLimitE);
  vbf_writeMember(outA, "feature = ", featureE);
  vbf_writeField(outA, "compact features = ", compactFeaturesE);
  vbf_writeField(outA, "min contrast = ", minContrastE);
  return outA;
}

esm_InStream& vpf_SatDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vpf_SatDetector>(*this, [&]() -> esm_InStream& {
    readRecord(inA, readSignature);
    init();
    return inA;
  });
}

void vpf_SatDetector::readRecord(esm_InStream& inA, const char* sigA) {
  ebs_Object::read(inA);
  const int32 version = ebs_version(inA, classId(), recordVersion, true);
  vbf_readField(inA, "patch width =", patchWidthE);
  vbf_readField(inA, "patch height =", patchHeightE);
  vbf_readField(inA, "min def scale =", minDefScaleE);
  vbf_readField(inA, "max def scale =", maxDefScaleE);
  vbf_readField(inA, "scale step =", scaleStepE);
  vbf_readField(inA, "overlap thr =", overlapThrE);
  vbf_readField(inA, "border width =", borderWidthE);
  vbf_readField(inA, "border height =", borderHeightE);
  vbf_readMember(inA, "ref graph =", refGraphE);
  vbf_readField(inA, "ref id 1 =", refId1E);
  vbf_readField(inA, "ref id 2 =", refId2E);
  auto hitLimit = [&]() { vbf_readField(inA, "hit limit =", hitLimitE); };
  auto feature = [&]() { vbf_readMember(inA, "feature =", featureE); };
  auto compactSettings = [&]() {
    vbf_readField(inA, "compact features =", compactFeaturesE);
    vbf_readField(inA, "min contrast =", minContrastE);
  };
  if (version <= 100) {
    readPreFilter(inA, sigA);
    readPreScan(inA);
    readPreFeature(inA, sigA);
    feature();
  } else if (version == 101) {
    readPreFilter(inA, sigA);
    readPreScan(inA);
    hitLimit();
    readPreFeature(inA, sigA);
    feature();
  } else if (version <= 104) {
    readPreFilter(inA, sigA);
    hitLimit();
    feature();
    if (version == 103) {
      ebs_ObjectRef r45;
      vbf_readMember(inA, "feature r45 =", r45);
    }
  } else {
    if (version == 105) readPreFilter(inA, sigA);
    hitLimit();
    feature();
    compactSettings();
  }
  initializedE = false;
  minScaleE = -1;
  maxScaleE = -1;
}

void vpf_SatDetector::releaseWork() {
  initializedE = false;
  scannerE.releaseWork();
  workInfoArrE.size(0);
}

int32 vpf_SatDetector::patchWidth() const {
  if (patchWidthE != -1) return patchWidthE;
  if (featureE.isEmpty()) return -1;
  if (const vpf_Feature* feature = vpf_refFeature(featureE)) return feature->patchWidth();
  const ebs_ObjectCollection* collection = vpf_refCollection(featureE);
  if (collection == nullptr) return 0;
  if (collection->size() == 0) return -1;
  const vpf_Feature* first = vpf_firstFeature(featureE);
  return first != nullptr ? first->patchWidth() : 0;
}

int32 vpf_SatDetector::patchHeight() const {
  if (patchHeightE != -1) return patchHeightE;
  if (featureE.isEmpty()) return -1;
  if (const vpf_Feature* feature = vpf_refFeature(featureE)) return feature->patchHeight();
  const ebs_ObjectCollection* collection = vpf_refCollection(featureE);
  if (collection == nullptr) return 0;
  if (collection->size() == 0) return -1;
  const vpf_Feature* first = vpf_firstFeature(featureE);
  return first != nullptr ? first->patchHeight() : 0;
}

const egp_SpatialGraph& vpf_SatDetector::refGraph() const {
  return static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

egp_SpatialGraph& vpf_SatDetector::refGraph() {
  return static_cast<egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

const egp_SpatialGraph& vpf_SatDetector::refGraph(int32 indexA) const {
  return refGraphAt(indexA, "egp_SpatialGraph& vpf_SatDetector::refGraph( int32 indexA ) const");
}

const egp_SpatialGraph& vpf_SatDetector::refGraphAt(int32 indexA, const char* sig) const {
  if (indexA < 0 || indexA >= featureArrE.size()) {
    throw ert_Error("%s:\nindexA is out of range", sig);
  }
  const auto* feature = kindOf<const vpf_Feature>(featureArrE[indexA].objectPtr, 1);
  if (feature != nullptr && feature->hasGraph()) return feature->graph();
  if (indexA == 0) return refGraph();
  throw ert_Error("%s:\nindexed feature has no graph", sig);
}

void vpf_SatDetector::setRange(float minDistA, float maxDistA) {
  setRangeWith(minDistA, maxDistA,
               "void vpf_SatDetector::setRange( float minDistA, float maxDistA )");
}

void vpf_SatDetector::setRangeWith(float minDistA, float maxDistA, const char* sigA) {
  const bool hasGraph =
      !refGraphE.isEmpty() && refGraphE.objectPtr->isKindOf(egp_SpatialGraph().classId());
  const float d = hasGraph ? vbf_refDistance(refGraph(), refId1E, refId2E) : -1.0f;
  if (d < 0) {
    throw ert_Error("%s:\nCould not determine reference distance in reference graph", sigA);
  }
  maxScaleE = maxDistA / d;
  minScaleE = std::max(std::min(minDistA / d, maxDistA / d), 1.0f);
  initializedE = false;
}

bool vpf_SatDetector::setRollRange(float rollMidDegA, float rollRangeDegA) {
  const vpf_Feature* feature = vpf_firstFeature(featureE);
  if (feature != nullptr && feature->hasRollFeatures()) {
    rollMidDegE = rollMidDegA;
    rollRangeDegE = rollRangeDegA;
    return true;
  }
  rollMidDegE = 0;
  rollRangeDegE = 0;
  return false;
}

void vpf_SatDetector::init() const {
  if (initializedE) return;
  initializedE = true;
  initScanner(initSignature);
  gatherFeatures();
}

void vpf_SatDetector::initScanner(const char* sigA) const {
  if (minScaleE == -1) minScaleE = minDefScaleE;
  if (maxScaleE == -1) maxScaleE = maxDefScaleE;
  scannerE.minScaleE = minScaleE;
  scannerE.maxScaleE = maxScaleE;
  scannerE.scaleStepE = scaleStepE;
  scannerE.borderWidthE = borderWidthE;
  scannerE.borderHeightE = borderHeightE;
  // A window of no columns or rows (or fewer) has nothing to scan and would
  // address the tables backwards.
  const int32 pw = patchWidth();
  const int32 ph = patchHeight();
  // Without a feature (the created state among them) there is nothing to
  // take a size from or to scan: process refuses with "feature missing".
  if (featureE.isEmpty() && (pw == -1 || ph == -1)) return;
  if (pw < 1) throw ert_Error("%s:\npatch width not specified", sigA);
  if (ph < 1) throw ert_Error("%s:\npatch height not specified", sigA);
  scannerE.patchWidthE = pw;
  scannerE.patchHeightE = ph;
}

void vpf_SatDetector::gatherFeatures() const {
  featureArrE.size(0);
  if (featureE.isEmpty()) return;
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
  if (!compactFeaturesE) return;
  if (minContrastE < 1.0f) {
    throw ert_Error(
        "%s:\nUse of compact features but minContrastE < 1.0When using compact features keep "
        "the contrast limit at or above 1.0 to avoid overflow",
        initSignature);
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

int32 vpf_SatDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                               vde_DetInfoArr& infoArrA) const {
  init();
  return scan(imageA, regionA, infoArrA, processSignature, -1, false);
}

int32 vpf_SatDetector::scan(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                            vde_DetInfoArr& infoArrA, const char* sigA, int32 channelA,
                            bool poseScansA) const {
  ets_IntRect region(0, 0, 0, 0);
  const int64 area = (static_cast<int64>(regionA.vecMax.x) - regionA.vecMin.x) *
                     (static_cast<int64>(regionA.vecMax.y) - regionA.vecMin.y);
  if (area != 0) {
    auto clamp = [](int32 vA, int32 sizeA) { return std::min(std::max(vA, 0), sizeA); };
    region = ets_IntRect(
        clamp(regionA.vecMin.x, imageA.width()), clamp(regionA.vecMin.y, imageA.height()),
        clamp(regionA.vecMax.x, imageA.width()), clamp(regionA.vecMax.y, imageA.height()));
  }
  infoArrA.size(0);
  vde_DetInfo best;
  best.uls = ets_Float3DVec(0, 0, 0);
  best.act = -FLT_MAX;

  vpf_SatScanner& scanner = scannerE;
  scanner.assign(imageA, region);
  const int32 pw = patchWidth();
  const int32 ph = patchHeight();
  const float contrast = static_cast<float>(static_cast<int64>(pw) * ph) * minContrastE;
  const float contrastThr = contrast * contrast;
  if (featureE.isEmpty()) throw ert_Error("%s:\nfeature missing", sigA);

  while (scanner.positionCount() >= 1) {
    if (channelA >= 0) {
      // One channel of a pyramid detector: a pose feature, whose
      // detections keep their graph index.
      workInfoArrE.size(0);
      const auto* pose =
          kindOf<const vpf_PoseFeature>(featureArrE[channelA].objectPtr, poseFeatureIndex);
      if (pose == nullptr) throw ert_Error("%s only support vpf_PoseFeature\n", sigA);
      pose->process(scanner, workInfoArrE, best, rollMidDegE, rollRangeDegE, overlapThrE,
                    contrastThr);
      for (int32 i = 0; i < workInfoArrE.size(); ++i) infoArrA.append(workInfoArrE[i]);
      if (!scanner.nextScale()) break;
      continue;
    }
    for (int32 k = 0; k < featureArrE.size(); ++k) {
      workInfoArrE.size(0);
      const ebs_ObjectPtr& object = featureArrE[k].objectPtr;
      if (const auto* scanFeature = kindOf<const vpf_SatFeature>(object, satFeatureIndex)) {
        scanFeature->process(scanner, workInfoArrE, best, rollMidDegE, rollRangeDegE, overlapThrE,
                             contrastThr);
      } else if (const auto* pose = poseScansA
                                        ? kindOf<const vpf_PoseFeature>(object, poseFeatureIndex)
                                        : nullptr) {
        pose->process(scanner, workInfoArrE, best, rollMidDegE, rollRangeDegE, overlapThrE,
                      contrastThr);
      } else {
        const auto& feature = dynamic_cast<const vpf_Feature&>(*object);
        vpf_checkWindow(feature, scanner, sigA);
        scanner.reset();
        do {
          const float a = scanner.activity(feature, contrastThr);
          const vde_DetInfo detection(scanner.uls(), 0, 1, a, 0, 0, 0);
          if (a >= 0) workInfoArrE.append(detection);
          if (a > best.act) best = detection;
        } while (scanner.next(1));
      }
      for (int32 i = 0; i < workInfoArrE.size(); ++i) {
        vde_DetInfo detection = workInfoArrE[i];
        detection.gdx = k;
        infoArrA.append(detection);
      }
    }
    if (!scanner.nextScale()) break;
  }

  if (overlapThrE < 1.0f) {
    if (channelA >= 0) {
      infoArrA.suppressOverlapsPerPose(pw, ph, overlapThrE);
    } else {
      infoArrA.suppressOverlaps(pw, ph, overlapThrE);
    }
  }
  infoArrA.filterHits(hitLimitE);
  if (infoArrA.size() == 0) {
    if (best.act >= 0) best.act = -1.0f;
    infoArrA.append(best);
  }
  for (int32 i = 0; i < infoArrA.size(); ++i) {
    vde_DetInfo& detection = infoArrA[i];
    detection.act = confidence(0.01f * detection.act);
    detection.uls.x += static_cast<float>(region.vecMin.x);
    detection.uls.y += static_cast<float>(region.vecMin.y);
  }
  return infoArrA.size();
}
