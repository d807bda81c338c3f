#include "vision/vlf/vlf_advanced_detector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_feature.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_library.h"

namespace {

constexpr int32 angleMapIndex = 14;
constexpr int32 advancedDetectorIndex = 17;

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

const char* const initSignature = "void vlf_AdvancedDetector::init() const";
const char* const processSignature =
    "int32 vlf_AdvancedDetector::process( const eim_ByteImage& imageA, const ets_IntRect& "
    "regionA, vde_DetInfoArr& infoArrA ) const";

// The ascii labels stand in a column of 30 characters.
std::string padded(const char* labelA) {
  std::string out(labelA);
  if (out.size() < 30) out.append(30 - out.size(), ' ');
  return out;
}

template <class T>
void writeField(esm_OutStream& outA, const char* labelA, const T& valueA) {
  vbf_writeField(outA, padded(labelA).c_str(), valueA);
}

template <class T>
void writeMember(esm_OutStream& outA, const char* labelA, const T& memberA) {
  vbf_writeMember(outA, padded(labelA).c_str(), memberA);
}

void copyRef(ebs_ObjectRef& toA, const ebs_ObjectRef& fromA) {
  toA = fromA;
  if (!fromA.isEmpty()) toA.objectPtr = fromA.objectPtr->clone();
}

}  // namespace

// ---------------------------------------------------------------- object

ebs_Object& vlf_AdvancedDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_AdvancedDetector>(objectA, cid(advancedDetectorIndex), true);
}

const ebs_ClassId& vlf_AdvancedDetector::classId() const { return cid(advancedDetectorIndex); }

vlf_AdvancedDetector& vlf_AdvancedDetector::operator=(const vlf_AdvancedDetector& detectorA) {
  if (&detectorA == this) return *this;
  patchSizeE = detectorA.patchSizeE;
  minDistanceE = detectorA.minDistanceE;
  maxDistanceE = detectorA.maxDistanceE;
  minRollE = detectorA.minRollE;
  maxRollE = detectorA.maxRollE;
  internalSensitivityE = detectorA.internalSensitivityE;
  externalSensitivityE = detectorA.externalSensitivityE;
  minVarianceE = detectorA.minVarianceE;
  scaleStepE = detectorA.scaleStepE;
  borderWidthE = detectorA.borderWidthE;
  borderHeightE = detectorA.borderHeightE;
  borderSofteningE = detectorA.borderSofteningE;
  useBorderInEffMaxScaleE = detectorA.useBorderInEffMaxScaleE;
  sectionHeightE = detectorA.sectionHeightE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  rollRefinementE = detectorA.rollRefinementE;
  copyRef(refGraphE, detectorA.refGraphE);
  refId1E = detectorA.refId1E;
  refId2E = detectorA.refId2E;
  preChannelsE = detectorA.preChannelsE;
  mainChannelsE = detectorA.mainChannelsE;
  copyRef(panMapE, detectorA.panMapE);
  copyRef(tiltMapE, detectorA.tiltMapE);
  copyRef(localDetectorE, detectorA.localDetectorE);
  initializedE = false;
  return *this;
}

esm_OutStream& vlf_AdvancedDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  writeMember(outA, "patch size =", patchSizeE);
  writeField(outA, "min distance =", minDistanceE);
  writeField(outA, "max distance =", maxDistanceE);
  writeField(outA, "min roll =", minRollE);
  writeField(outA, "max roll =", maxRollE);
  writeField(outA, "internal sensitivity =", internalSensitivityE);
  writeField(outA, "external sensitivity =", externalSensitivityE);
  writeField(outA, "min variance =", minVarianceE);
  writeField(outA, "scale step =", scaleStepE);
  writeField(outA, "border width =", borderWidthE);
  writeField(outA, "border height =", borderHeightE);
  writeField(outA, "border softening =", borderSofteningE);
  writeField(outA, "use border in eff max scale =", useBorderInEffMaxScaleE);
  writeField(outA, "section height =", sectionHeightE);
  writeField(outA, "overlap thr =", overlapThrE);
  writeField(outA, "outlier roll dev =", outlierRollDevE);
  writeField(outA, "outlier log scale dev =", outlierLogScaleDevE);
  writeField(outA, "outlier center dev =", outlierCenterDevE);
  writeField(outA, "roll refinement =", rollRefinementE);
  writeMember(outA, "ref graph =", refGraphE);
  writeField(outA, "ref id 1 =", refId1E);
  writeField(outA, "ref id 2 =", refId2E);
  writeMember(outA, "pre channels =", preChannelsE);
  writeMember(outA, "main channels =", mainChannelsE);
  writeMember(outA, "pan map =", panMapE);
  writeMember(outA, "tilt map =", tiltMapE);
  writeMember(outA, "local detector =", localDetectorE);
  return outA;
}

esm_InStream& vlf_AdvancedDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_AdvancedDetector>(*this, [&]() -> esm_InStream& {
    static constexpr const char* signature =
        "esm_InStream& vlf_AdvancedDetector::read( esm_InStream& inA )";
    // The channels belong to the fields about to be replaced, also when the
    // record is refused part way.
    initializedE = false;
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vbf_readMember(inA, "patch size =", patchSizeE);
    vbf_readField(inA, "min distance =", minDistanceE);
    vbf_readField(inA, "max distance =", maxDistanceE);
    vbf_readField(inA, "min roll =", minRollE);
    vbf_readField(inA, "max roll =", maxRollE);
    if (version > 101) {
      vbf_readField(inA, "internal sensitivity =", internalSensitivityE);
      vbf_readField(inA, "external sensitivity =", externalSensitivityE);
    } else {
      vbf_readField(inA, "sensitivity =", externalSensitivityE);
    }
    vbf_readField(inA, "min variance =", minVarianceE);
    vbf_readField(inA, "scale step =", scaleStepE);
    vbf_readField(inA, "border width =", borderWidthE);
    vbf_readField(inA, "border height =", borderHeightE);
    vbf_readField(inA, "border softening =", borderSofteningE);
    vbf_readField(inA, "use border in eff max scale =", useBorderInEffMaxScaleE);
    vbf_readField(inA, "section height =", sectionHeightE);
    vbf_readField(inA, "overlap thr =", overlapThrE);
    vbf_readField(inA, "outlier roll dev =", outlierRollDevE);
    vbf_readField(inA, "outlier log scale dev =", outlierLogScaleDevE);
    vbf_readField(inA, "outlier center dev =", outlierCenterDevE);
    vbf_readField(inA, "roll refinement =", rollRefinementE);
    vbf_readMember(inA, "ref graph =", refGraphE);
    vbf_readField(inA, "ref id 1 =", refId1E);
    vbf_readField(inA, "ref id 2 =", refId2E);
    vbf_readMember(inA, "pre channels =", preChannelsE);
    vbf_readMember(inA, "main channels =", mainChannelsE);
    vbf_readMember(inA, "pan map =", panMapE);
    vbf_readMember(inA, "tilt map =", tiltMapE);
    if (version > 100) {
      vbf_readMember(inA, "local detector =", localDetectorE);
    } else {
      localDetectorE = ebs_ObjectRef();
    }
    for (const ebs_ObjectRef* map : {&panMapE, &tiltMapE}) {
      if (!map->isEmpty() && !map->objectPtr->isKindOf(cid(angleMapIndex))) {
        throw ert_Error("%s:\ninvalid angle map (%s)", signature, map->objectPtr->classId().name);
      }
    }
    if (!localDetectorE.isEmpty() &&
        dynamic_cast<const vde_LocalDetector*>(localDetectorE.objectPtr.get()) == nullptr) {
      throw ert_Error("%s:\ninvalid local detector (%s)", signature,
                      localDetectorE.objectPtr->classId().name);
    }
    initializedE = false;
    return inA;
  });
}

const egp_SpatialGraph& vlf_AdvancedDetector::refGraph() const {
  return static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

egp_SpatialGraph& vlf_AdvancedDetector::refGraph() {
  return static_cast<egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph().classId()));
}

// ---------------------------------------------------------------- setters

namespace {

// Whether a setting moves by more than 0.1, compared in double.
bool movesBy(float fromA, float toA) {
  return std::fabs(static_cast<double>(toA) - static_cast<double>(fromA)) > 0.1;
}

}  // namespace

void vlf_AdvancedDetector::setRange(float minDistA, float maxDistA) {
  if (movesBy(minDistanceE, minDistA) || movesBy(maxDistanceE, maxDistA)) {
    minDistanceE = minDistA;
    maxDistanceE = maxDistA;
    initializedE = false;
  }
}

bool vlf_AdvancedDetector::setRollRange(float rollStartA, float rollRangeA) {
  if (movesBy(minRollE, rollStartA) || movesBy(maxRollE - minRollE, rollRangeA)) {
    minRollE = rollStartA;
    maxRollE = rollStartA + rollRangeA;
    initializedE = false;
  }
  return true;
}

bool vlf_AdvancedDetector::setSensitivity(float sensitivityA) {
  const int32 n = static_cast<int32>(std::lround(sensitivityA));
  if (n != externalSensitivityE) {
    externalSensitivityE = n;
    initializedE = false;
  }
  return true;
}

bool vlf_AdvancedDetector::appendObject(const ebs_Object& objectA) {
  // Only rectangles can be excluded; anything else is refused.
  if (!objectA.isKindOf(ets_IntRect().classId()) ||
      dynamic_cast<const ets_IntRect*>(&objectA) == nullptr) {
    return false;
  }
  ebs_ObjectRef& ref = excludedE.append();
  ref.objectPtr = objectA.clone();
  return true;
}

bool vlf_AdvancedDetector::clearObjects() {
  excludedE.free();
  return true;
}

bool vlf_AdvancedDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  vlf_placeGraph(refGraph(), infoA, patchWidth(), patchHeight(), graphA);
  return true;
}

bool vlf_AdvancedDetector::createGraph(const vde_DetInfo& infoA, const eim_Image& imageA,
                                       egp_SpatialGraph& graphA, float* confPtrA) const {
  createGraph(infoA, graphA);
  float confidence = infoA.act;
  if (!localDetectorE.isEmpty()) {
    const vde_LocalDetector& local =
        static_cast<const vde_LocalDetector&>(*localDetectorE.objectPtr);
    const egp_SpatialGraph in = graphA;
    confidence = local.process(imageA, in, graphA);
  }
  if (confPtrA != nullptr) *confPtrA = confidence;
  return true;
}

// ---------------------------------------------------------------- init

void vlf_AdvancedDetector::init() const {
  if (initializedE) return;
  initializedE = true;
  // A refused set-up leaves the detector uninitialised, so that the next
  // call refuses it again instead of scanning with what was built so far.
  try {
    setUpChannels();
  } catch (...) {
    initializedE = false;
    throw;
  }
}

void vlf_AdvancedDetector::setUpChannels() const {
  const float d = refGraphE.isEmpty() ? -1 : vbf_refDistance(refGraph(), refId1E, refId2E);
  if (d < 0) {
    initializedE = false;
    throw ert_Error("%s:\nCould not determine reference distance in reference graph",
                    initSignature);
  }
  // A scan whose scale or position would never advance is refused here.
  if (d == 0) {
    initializedE = false;
    throw ert_Error("%s:\nreference nodes coincide", initSignature);
  }
  if (!(scaleStepE > 1) || !std::isfinite(scaleStepE)) {
    initializedE = false;
    throw ert_Error("%s:\nscale step (%g) must be above 1", initSignature,
                    static_cast<double>(scaleStepE));
  }
  const float a = minDistanceE / d, b = maxDistanceE / d;
  minScaleE = std::max(std::min(a, b), 0.2f);
  maxScaleE = std::max(b, 0.2f);
  const int32 s = internalSensitivityE + externalSensitivityE;
  hitLimitE = 1 - s > 0 ? 1 - s : 1;
  rollStartE = minRollE;
  rollRangeE = std::max(maxRollE - minRollE, 0.0f);
  preChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.clipStages(std::max(s, 0));
  // Channels of another patch size would read past the scan window; the
  // refusal keeps the detector uninitialised, so the next call refuses too.
  if (preChannelsE.features() > 0 &&
      (preChannelsE.patchWidth() != patchWidth() || preChannelsE.patchHeight() != patchHeight())) {
    initializedE = false;
    throw ert_Error("%s:\npatch size mismatch", initSignature);
  }
  if (mainChannelsE.features() == 0) return;
  if (mainChannelsE.patchWidth() != patchWidth() || mainChannelsE.patchHeight() != patchHeight()) {
    initializedE = false;
    throw ert_Error("%s:\npatch size mismatch", initSignature);
  }
  // A channel turned by 90 degrees from a feature of an oblong patch reads
  // the patch turned as well.
  for (const vlf_ChannelArr* channels : {&preChannelsE, &mainChannelsE}) {
    for (int32 i = 0; i < channels->channels(); ++i) {
      const vlf_Feature& channel = channels->channel(i);
      if (channel.patchWidth() != patchWidth() || channel.patchHeight() != patchHeight()) {
        initializedE = false;
        throw ert_Error("%s:\npatch size mismatch", initSignature);
      }
    }
  }
  const vlf_ChannelArr& stepArr = preChannelsE.channels() > 0 ? preChannelsE : mainChannelsE;
  if (stepArr.channels() > 0 && stepArr.channel(0).scanStep() < 1) {
    initializedE = false;
    throw ert_Error("%s:\nscan step (%i) must be at least 1", initSignature,
                    stepArr.channel(0).scanStep());
  }
}

// ---------------------------------------------------------------- exclusions

void vlf_AdvancedDetector::collectExclusions(const ets_IntRect& scanRectA) const {
  keptE.clear();
  for (int32 i = 0; i < excludedE.size(); ++i) {
    const ets_IntRect& r = static_cast<const ets_IntRect&>(excludedE.elementObject(i));
    const int64 w = static_cast<int64>(std::min(r.vecMax.x, scanRectA.vecMax.x)) -
                    std::max(r.vecMin.x, scanRectA.vecMin.x);
    const int64 h = static_cast<int64>(std::min(r.vecMax.y, scanRectA.vecMax.y)) -
                    std::max(r.vecMin.y, scanRectA.vecMin.y);
    if (w <= 0 || h <= 0) continue;
    keptE.push_back(ets_IntRect(r.vecMin.x - scanRectA.vecMin.x, r.vecMin.y - scanRectA.vecMin.y,
                                r.vecMax.x - scanRectA.vecMin.x, r.vecMax.y - scanRectA.vecMin.y));
  }
}

void vlf_AdvancedDetector::scaleExclusions() const {
  const float scale = scanE.scale();
  const double k = scale > 0 ? 1.0 / static_cast<double>(scale) : 0.0;
  const double pw = patchWidth(), ph = patchHeight(), bw = borderWidthE, bh = borderHeightE;
  auto round = [](double vA) {
    return static_cast<int32>(std::max(-2.0e9, std::min(2.0e9, std::round(vA))));
  };
  scaledE.clear();
  for (const ets_IntRect& r : keptE) {
    scaledE.push_back(ets_IntRect(round(r.vecMin.x * k - pw + bw), round(r.vecMin.y * k - ph + bh),
                                  round(r.vecMax.x * k + bw), round(r.vecMax.y * k + bh)));
  }
}

bool vlf_AdvancedDetector::rowExclusions(int32 yA) const {
  rowIntervalsE.clear();
  for (const ets_IntRect& r : scaledE) {
    if (r.vecMin.y <= yA && yA < r.vecMax.y) {
      rowIntervalsE.push_back(r.vecMin.x);
      rowIntervalsE.push_back(r.vecMax.x);
    }
  }
  return !rowIntervalsE.empty();
}

bool vlf_AdvancedDetector::isExcluded(int32 xA) const {
  for (size_t i = 0; i + 1 < rowIntervalsE.size(); i += 2) {
    if (rowIntervalsE[i] <= xA && xA < rowIntervalsE[i + 1]) return true;
  }
  return false;
}

// ---------------------------------------------------------------- scan

void vlf_AdvancedDetector::recordResult(const vlf_Patch& patchA, const vlf_Opinion& opinionA,
                                        const vlf_Specs& specsA, int32 indexA) const {
  if (opinionA.statusE == -1 && !(opinionA.confidenceE > scanE.bestE.act)) return;
  const float scale = scanE.scale();
  const vde_DetInfo info(
      ets_Float3DVec(static_cast<float>(patchA.xE - borderWidthE) * scale,
                     static_cast<float>(patchA.yE - borderHeightE) * scale, scale),
      indexA, opinionA.hitE, opinionA.confidenceE, specsA.tiltE, specsA.panE, specsA.rollE);
  if (opinionA.statusE != -1) scanE.rawHitsE.append(info);
  if (opinionA.confidenceE > scanE.bestE.act) scanE.bestE = info;
}

int32 vlf_AdvancedDetector::process(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                    vde_DetInfoArr& infoArrA) const {
  init();
  infoArrA.size(0);
  const ets_IntRect region = vlf_clipScanRegion(imageA, regionA);
  scanE.rawHitsE.size(0);
  scanE.bestE.act = -FLT_MAX;
  if (mainChannelsE.channels() == 0) throw ert_Error("%s:\nno active channels", processSignature);
  const bool usePrescan = preChannelsE.channels() > 0;
  const vlf_ScanParams params =
      vlf_scanParams(*this, minScaleE, maxScaleE, hitLimitE, "vlf_AdvancedDetector");
  scanE.prepareScan(imageA, region, params);
  const bool whole =
      region.vecMax.x - region.vecMin.x <= 0 || region.vecMax.y - region.vecMin.y <= 0;
  collectExclusions(whole ? imageA.rect() : region);
  scaleExclusions();
  const int32 step =
      usePrescan ? preChannelsE.channel(0).scanStep() : mainChannelsE.channel(0).scanStep();
  const int32 h = step / 2;
  const int32 pw = patchWidth(), ph = patchHeight();
  vlf_Patch patch;
  while (true) {
    const int32 ww = scanE.workWidth(), wh = scanE.workHeight();
    // A scale whose work image is not larger than the patch is skipped.
    const int32 lastY = ww - pw <= 0 || wh - ph <= 0 ? -1 : wh - ph - h;
    for (int32 y = h; y <= lastY; y += step) {
      scanE.updateIntImageSection(y - h, ph + 2 * h);
      const bool rowExcluded = usePrescan && rowExclusions(y);
      for (int32 x = h; x <= ww - pw - h; x += step) {
        scanE.placePatch(patch, x, y);
        if (!usePrescan) {
          mainChannelsE.recordAll(patch, *this);
          continue;
        }
        if (rowExcluded && isExcluded(x)) continue;
        if (preChannelsE.evaluate(patch, minVarianceE) <= 0) continue;
        mainChannelsE.activate(preChannelsE);
        for (int32 yy = y - h; yy <= y + h; ++yy) {
          for (int32 xx = x - h; xx <= x + h; ++xx) {
            scanE.placePatch(patch, xx, yy);
            mainChannelsE.recordActive(patch, *this);
          }
        }
      }
    }
    if (!scanE.nextScale()) break;
    scaleExclusions();
  }
  scanE.merge(
      imageA, region,
      [this](int32 gdxA) -> const vlf_Feature& {
        return mainChannelsE.channel(std::min(std::max(gdxA, 0), mainChannelsE.channels() - 1));
      },
      infoArrA);
  return scanE.finishDetections(panMapE, tiltMapE, infoArrA);
}
