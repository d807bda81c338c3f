/*
 * Finds objects in a colour image by moving a patch of fixed size over rescaled scan images and
 * merging the overlapping hits. init derives scale limits, roll window and channels from the model
 * parameters; process runs it whenever initialisedE is false, as after assignment, read or a
 * setter that changed a scan parameter. process steps through the scales, halves the source as
 * they grow and passes overlapping parts to scanPart; addHit collects hits in hitsE and the
 * strongest opinion in bestE, and weightedAverage turns each merged group into one detection. Work
 * images and hits are members, so each process call overwrites those of the last.
 */
#include "vision/vcf/vcf_precision_detector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "vision/egp/egp_library.h"
#include "vision/ert/ert_error.h"
#include "vision/ert/ert_numerics.h"
#include "vision/ets/ets_shapes.h"
#include "vision/vcf/vcf_library.h"
#include "vision/vde/vde_pose.h"

namespace {

// Positions in class id tables. This one and angleMapIndex are used through cid on vcf_classIdArr,
// while spatialGraphIndex belongs to egp_classIdArr, so the equal values 14 and 0x0E mean
// different classes.
constexpr int32 detectorIndex = 16;
constexpr int32 angleMapIndex = 14;
constexpr int32 spatialGraphIndex = 0x0E;
// Version written into each record; read expects the two object limit fields from version 101 on.
constexpr int32 recordVersion = 101;
constexpr int32 labelWidth = 30;
constexpr const char* processSignature =
    "int32 vcf_PrecisionDetector::process( const eim_Image& imageA, const ets_IntRect& regionA, "
    "vde_DetInfoArr& infoArrA ) const";
constexpr const char* initSignature = "void vcf_PrecisionDetector::init() const";
constexpr const char* readSignature =
    "esm_InStream& vcf_PrecisionDetector::read( esm_InStream& inA )";

const ebs_ClassId& cid(int32 indexA) { return vcf_classIdArr[indexA]; }

// The degrees of angleA wrapped into [-180, 180].
float wrapAngle(float angleA) {
  // Infinities and NaN pass through unchanged. In weightedAverage such a difference then fails the
  // roll comparison, so the member counts as an outlier.
  if (!std::isfinite(angleA)) return angleA;
  // fmod keeps the sign and leaves a magnitude below 360, so a single correction is enough: 350
  // becomes -10, -190 becomes 170 and 540 becomes 180.
  angleA = std::fmod(angleA, 360.0f);
  if (angleA > 180) angleA -= 360;
  if (angleA < -180) angleA += 360;
  return angleA;
}

// labelA padded with blanks to the common label width.
std::string padded(const char* labelA) {
  std::string label(labelA);
  // Longer labels are left whole, as cutting them would write a label that read does not ask for.
  if (label.size() < labelWidth) label.append(labelWidth - label.size(), ' ');
  return label;
}

template <class T>
void writePadded(esm_OutStream& outA, const char* labelA, const T& valueA) {
  vcf_writeField(outA, padded(labelA).c_str(), valueA);
}

// Label and line end are written in ASCII mode only; a binary record holds just the reference.
void writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (vcf_isAscii(outA)) outA.write(padded(labelA).c_str());
  refA.write(outA);
  if (vcf_isAscii(outA)) outA.put('\n');
}

// The label is passed without the padding that writeRef adds.
void readRef(esm_InStream& inA, const char* labelA, ebs_ObjectRef& refA) {
  if (vcf_isAscii(inA)) inA.read(labelA);
  refA.read(inA);
}

// For members that read themselves through their own read method; plain values go through
// vcf_readField instead.
template <class T>
void readObject(esm_InStream& inA, const char* labelA, T& objectA) {
  if (vcf_isAscii(inA)) inA.read(labelA);
  objectA.read(inA);
}

// tanh(a / 20000) in the form that stays exact for either sign.
float squash(float activityA) {
  // Either branch calls exp with an argument of at most 0, so a large activity cannot overflow it.
  // An activity of 10000 gives x = 1 and a result of about 0.462, and 0 gives 0.
  const double x = static_cast<double>(activityA) * 0.0001;
  if (x <= 0) {
    const double e = std::exp(x);
    return static_cast<float>((e - 1) / (e + 1));
  }
  const double e = std::exp(-x);
  return static_cast<float>((1 - e) / (1 + e));
}

// Differences up to 0.1 count as equal, so a setter given 50.05 for 50 keeps the old value and the
// channels already built. The negated comparison makes NaN count as different.
bool differs(float aA, float bA) { return !(std::fabs(aA - bA) <= 0.1f); }

}  // namespace

// The converted reference has the detector's own type, so the inner assignment picks the member by
// member overload below and does not call this one again.
ebs_Object& vcf_PrecisionDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vcf_PrecisionDetector>(objectA, cid(detectorIndex), true);
}

vde_Detector& vcf_PrecisionDetector::operator=(const vde_Detector& detectorA) {
  return *this = ebs_convertible<vcf_PrecisionDetector>(detectorA, cid(detectorIndex), true);
}

const ebs_ClassId& vcf_PrecisionDetector::classId() const { return cid(detectorIndex); }

// Copies the model parameters only. The regions set by appendObject, the work images and the hits
// of the target stay as they are.
vcf_PrecisionDetector& vcf_PrecisionDetector::operator=(const vcf_PrecisionDetector& detectorA) {
  // Without this test an assignment to itself would discard a valid initialisation.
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
  splitSizeE = detectorA.splitSizeE;
  downscaleExpE = detectorA.downscaleExpE;
  borderSofteningE = detectorA.borderSofteningE;
  overlapThrE = detectorA.overlapThrE;
  outlierRollDevE = detectorA.outlierRollDevE;
  outlierLogScaleDevE = detectorA.outlierLogScaleDevE;
  outlierCenterDevE = detectorA.outlierCenterDevE;
  refGraphE = detectorA.refGraphE;
  refDistanceE = detectorA.refDistanceE;
  preChannelsE = detectorA.preChannelsE;
  mainChannelsE = detectorA.mainChannelsE;
  panMapE = detectorA.panMapE;
  tiltMapE = detectorA.tiltMapE;
  maxObjectsE = detectorA.maxObjectsE;
  detectionsPerObjectE = detectorA.detectionsPerObjectE;
  // Scale limits, roll window and minHitsE are not copied, so the next process has to derive them
  // again.
  initialisedE = false;
  return *this;
}

// Frees the large buffers between scans. The initialisation stays valid, because process and
// scanPart fill these buffers anew; the hits of the last scan are gone afterwards.
void vcf_PrecisionDetector::releaseWork() {
  scanImageE.free();
  rowBufferE.free();
  linImageE.free();
  sqrImageE.free();
  reductionImageE.free();
  halvingImageE.free();
  hitsE.free();
}

// The class id passed to object names the type that the cast relies on.
const egp_SpatialGraph& vcf_PrecisionDetector::refGraph() const {
  return static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_classIdArr[spatialGraphIndex]));
}

// ---------------------------------------------------------------- setters

void vcf_PrecisionDetector::setRange(float minDistA, float maxDistA) {
  // Both limits are replaced as soon as one of them differs, so they come from the same call.
  if (differs(minDistanceE, minDistA) || differs(maxDistanceE, maxDistA)) {
    minDistanceE = minDistA;
    maxDistanceE = maxDistA;
    initialisedE = false;
  }
}

bool vcf_PrecisionDetector::setDistanceRange(float minDistA, float maxDistA) {
  setRange(minDistA, maxDistA);
  return true;
}

// Takes a start and an extent, whereas the members hold start and end: a start of -30 with a range
// of 60 stores -30 and 30.
bool vcf_PrecisionDetector::setRollRange(float startA, float rangeA) {
  if (differs(minRollE, startA) || differs(maxRollE - minRollE, rangeA)) {
    minRollE = startA;
    maxRollE = startA + rangeA;
    initialisedE = false;
  }
  return true;
}

bool vcf_PrecisionDetector::setSensitivity(float sensitivityA) {
  // The comparison uses the converted integer, so inputs that give the same int32 do not force a
  // new init.
  const int32 s = ert_roundSat<int32>(sensitivityA);
  if (s != externalSensitivityE) {
    externalSensitivityE = s;
    initialisedE = false;
  }
  return true;
}

bool vcf_PrecisionDetector::setMaxObjects(float maxObjectsA) {
  if (maxObjectsA != maxObjectsE) {
    maxObjectsE = maxObjectsA;
    initialisedE = false;
  }
  return true;
}

// Regions are given in pixels of the full image and steer only the scan with pre channels, which
// skips patches reaching into them. They are read anew for each part scanned, so initialisedE is
// left alone.
bool vcf_PrecisionDetector::appendObject(const ebs_Object& regionA) {
  ets_IntRect rect;
  rect = regionA;
  regionsE.append() = rect;
  return true;
}

bool vcf_PrecisionDetector::clearObjects() {
  regionsE.clear();
  return true;
}

// Places a copy of the reference graph on a detection. The nodes are in patch coordinates, so the
// order matters: turn about the patch centre, scale to image size, then shift to the upper left
// corner of the detection.
bool vcf_PrecisionDetector::createGraph(const vde_DetInfo& infoA, egp_SpatialGraph& graphA) const {
  const ets_Float3DMat mat =
      vde_poseMat({infoA.tilt, infoA.pan, infoA.roll}, vde_EULER_CONVENTION_0);
  const ets_Float3DVec centre(patchWidth() / 2.0f, patchHeight() / 2.0f, 0);
  graphA = refGraph();
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    ets_Float3DVec& pos = graphA.node(i).pos;
    // The centre is the fixed point of the rotation. With a 20 x 20 patch, scale 2 and the corner
    // at (100, 50), a node at the centre (10, 10) stays there, is scaled to (20, 20) and ends at
    // (120, 70).
    pos = mat.map(pos - centre) + centre;
    pos *= infoA.uls.z;
    pos += ets_Float3DVec(infoA.uls.x, infoA.uls.y, 0);
  }
  graphA.principalMat = mat;
  return true;
}

// ---------------------------------------------------------------- init

void vcf_PrecisionDetector::checkScanParameters(const char* signatureA) const {
  // Written as a negated comparison so that NaN is refused too. With a step of 1 or less the scale
  // in process would not grow and its loop could run forever.
  if (!(scaleStepE > 1) || !std::isfinite(scaleStepE)) {
    throw ert_Error("%s:\nscale step %g must be above 1", signatureA,
                    static_cast<double>(scaleStepE));
  }
  // init divides both distance limits by this value.
  if (!(refDistanceE > 0) || !std::isfinite(refDistanceE)) {
    throw ert_Error("%s:\nref distance %g must be positive", signatureA,
                    static_cast<double>(refDistanceE));
  }
  // process divides the search area by the scaled split size to get the number of parts.
  if (splitSizeE < 1) {
    throw ert_Error("%s:\nsplit size %i must be positive", signatureA, splitSizeE);
  }
  // Patches are placed inside the scan image by the patch size, and the
  // border lets at most a patch stand outside the search area.
  if (patchWidth() < 1 || patchHeight() < 1) {
    throw ert_Error("%s:\npatch size %i x %i must be positive", signatureA, patchWidth(),
                    patchHeight());
  }
  if (borderWidthE < 0 || borderWidthE > patchWidth() || borderHeightE < 0 ||
      borderHeightE > patchHeight()) {
    throw ert_Error("%s:\nborder %i x %i must lie within the patch", signatureA, borderWidthE,
                    borderHeightE);
  }
  // The scan step is that of the first channel of the array scanned on the
  // grid; channels share their feature's translation deviation.
  const vcf_ChannelArr& grid = preChannelsE.featureListE.size() > 0 ? preChannelsE : mainChannelsE;
  // Works on the feature lists because channels exist only after init, while read calls this check
  // earlier. Empty lists pass here; process refuses to scan without main channels.
  if (grid.featureListE.size() > 0) {
    const auto& first = static_cast<const vcf_Feature&>(grid.featureListE.elementObject(0));
    // A step of 0 would leave the position loops of scanPart on the same pixel for good.
    if (first.scanStep() < 1) {
      throw ert_Error("%s:\nscan step %i must be at least 1 (trans dev at least 0.5)", signatureA,
                      first.scanStep());
    }
  }
}

// Const, yet it rebuilds the derived members, so that process can call it on demand. Parameters
// are checked before they are used, and the channels are checked once they are built.
void vcf_PrecisionDetector::init() const {
  // A failed init is repeated by the next process, so a model that cannot
  // be scanned keeps failing rather than scanning half-built channels.
  initialisedE = false;
  checkScanParameters(initSignature);
  // Scale is distance over reference distance: with a reference of 100, distances of 50 to 400
  // give scales 0.5 to 4. A minimum above the maximum is lowered to it, and no scale starts below
  // 0.2.
  const float a = minDistanceE / refDistanceE, b = maxDistanceE / refDistanceE;
  minScaleE = std::max(std::min(a, b), 0.2f);
  maxScaleE = std::max(b, 0.2f);
  // Sums of model values, kept inside int32.
  const int64 sens = static_cast<int64>(internalSensitivityE) + externalSensitivityE;
  // A negative sum raises the number of hits a group needs, and a positive one goes to
  // reduceStages below. A sum of -3 gives minHitsE 4 and 0 for the stages; a sum of 3 gives 1 and
  // 3.
  minHitsE = static_cast<int32>(std::clamp<int64>(1 - sens, 1, std::numeric_limits<int32>::max()));
  rollStartE = minRollE;
  // A maximum below the minimum leaves a window of zero width at the start angle.
  rollRangeE = std::max(maxRollE - minRollE, 0.0f);
  preChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.init(rollStartE, rollRangeE, patchWidth(), patchHeight());
  mainChannelsE.reduceStages(
      static_cast<int32>(std::clamp<int64>(sens, 0, std::numeric_limits<int32>::max())));
  // Every channel reads the patches placed by the patch size; a channel
  // turned by 90 degrees from a feature of an oblong patch would read beyond
  // them.
  for (const vcf_ChannelArr* channels : {&preChannelsE, &mainChannelsE}) {
    for (int32 i = 0; i < channels->channelCount(); ++i) {
      const vcf_Feature& channel = channels->channel(i);
      if (channel.patchWidth() != patchWidth() || channel.patchHeight() != patchHeight()) {
        throw ert_Error("%s:\npatch size mismatch", initSignature);
      }
    }
  }
  // The grid is that of the first channel scanned, which the roll window
  // decides: a pre channel when any covers the window, else a main one.
  const vcf_ChannelArr& grid = preChannelsE.channelCount() > 0 ? preChannelsE : mainChannelsE;
  // checkScanParameters looked at the first feature of the list, but the first channel built may
  // come from a later feature with another step.
  if (grid.channelCount() > 0 && grid.channel(0).scanStep() < 1) {
    throw ert_Error("%s:\nscan step %i must be at least 1 (trans dev at least 0.5)", initSignature,
                    grid.channel(0).scanStep());
  }
  // Set last, so that any exception above leaves the detector uninitialised.
  initialisedE = true;
}

// ---------------------------------------------------------------- hits

void vcf_PrecisionDetector::addHit(const vcf_Patch& patchA, const vcf_Opinion& opinionA,
                                   const vcf_Specs& specsA, int32 channelA) const {
  // Status -1 marks an opinion that is no hit. It can still become the best one seen, so it is
  // dropped early only when it would not beat bestE.
  if (opinionA.statusE == -1 && opinionA.confidenceE <= bestE.act) return;
  const float s = transformE.z;
  // Turns the scan position into image pixels: scan column 30 at scale 2 with an offset of -10
  // becomes 30 * 2 - 10 = 50.
  const vde_DetInfo info(ets_Float3DVec(static_cast<float>(patchA.xE) * s + transformE.x,
                                        static_cast<float>(patchA.yE) * s + transformE.y, s),
                         channelA, 1, opinionA.confidenceE, specsA.tiltE, specsA.panE,
                         specsA.rollE);
  if (opinionA.statusE != -1) hitsE.append(info);
  // bestE runs across all scales and parts of one process call and is the fallback when no
  // detection remains. On a tie the earlier opinion stays.
  if (opinionA.confidenceE > bestE.act) bestE = info;
}

// Condenses one group of hits, given as a stretch of indexArrA, into a single detection. The
// strongest member serves as reference, members too far from it are left out, and the rest are
// averaged with their activation as weight.
vde_DetInfo vcf_PrecisionDetector::weightedAverage(const ebs_IntArr& indexArrA, int32 offsetA,
                                                   int32 countA) const {
  // The sum is formed in 64 bits, so a large offset cannot wrap and slip past the test.
  if (offsetA < 0 || countA < 1 || static_cast<int64>(offsetA) + countA > indexArrA.size()) {
    throw ert_Error("%s:\noffset + size out of range",
                    "vdt_DetInfo vcf_PrecisionDetector::weightedAverage( .... ) const");
  }
  const float pw = static_cast<float>(patchWidth()), ph = static_cast<float>(patchHeight());
  auto member = [&](int32 kA) -> const vde_DetInfo& { return hitsE[indexArrA[offsetA + kA]]; };
  auto centreOf = [&](const vde_DetInfo& infoA) {
    // Centres are compared and averaged instead of corners, because the corners of concentric hits
    // move apart as their scales differ.
    return ets_Float2DVec(infoA.uls.x + pw * infoA.uls.z / 2, infoA.uls.y + ph * infoA.uls.z / 2);
  };
  // On equal activation the first member stays the reference.
  int32 refK = 0;
  for (int32 k = 1; k < countA; ++k) {
    if (member(k).act > member(refK).act) refK = k;
  }
  const vde_DetInfo& ref = member(refK);
  const ets_Float2DVec refCentre = centreOf(ref);
  const double refLogScale = std::log(static_cast<double>(ref.uls.z));

  double sumW = 0, sumRoll = 0, sumTilt = 0, sumPan = 0, sumLogScale = 0, sumX = 0, sumY = 0;
  double sumAct = 0;
  int32 sumHits = 0;
  std::map<int32, int32> channelCounts;
  for (int32 k = 0; k < countA; ++k) {
    const vde_DetInfo& m = member(k);
    // Roll is averaged as a wrapped difference from the reference. For 179 and -179 degrees the
    // difference is 2, so equal weights give 180, where a plain mean would give 0.
    const float rollDiff = wrapAngle(m.roll - ref.roll);
    // Averaging logarithms gives the geometric mean: scales 1 and 4 with equal weights yield 2,
    // not 2.5.
    const double logScale = std::log(static_cast<double>(m.uls.z));
    const ets_Float2DVec c = centreOf(m);
    const double dist =
        std::hypot(static_cast<double>(c.x - refCentre.x), static_cast<double>(c.y - refCentre.y));
    // The centre distance allowed grows with the member's scale: a patch width of 20, a deviation
    // of 0.5 and scale 2 allow 20 pixels.
    const bool inlier = std::fabs(rollDiff) <= outlierRollDevE &&
                        std::fabs(logScale - refLogScale) <= outlierLogScaleDevE &&
                        dist <= static_cast<double>(pw) * outlierCenterDevE * m.uls.z;
    if (!inlier) continue;
    const double w = m.act;
    sumW += w;
    sumRoll += w * rollDiff;
    sumTilt += w * m.tilt;
    sumPan += w * m.pan;
    sumLogScale += w * logScale;
    sumX += w * c.x;
    sumY += w * c.y;
    sumAct += m.act;
    sumHits += m.hit;
    ++channelCounts[m.gdx];
  }
  // With a weight sum of zero or less the means fall back to 0, which leaves the reference roll
  // and a scale of exp(0) = 1.
  const double invW = sumW > 0 ? 1 / sumW : 0;
  vde_DetInfo out;
  out.roll = wrapAngle(static_cast<float>(ref.roll + sumRoll * invW));
  out.tilt = static_cast<float>(sumTilt * invW);
  out.pan = static_cast<float>(sumPan * invW);
  const float scale = static_cast<float>(std::exp(sumLogScale * invW));
  // Leads from the mean centre back to the upper left corner: centre 120, patch width 20 and scale
  // 2 give 120 - 10 * 2 = 100.
  out.uls = ets_Float3DVec(static_cast<float>(sumX * invW) - pw / 2 * scale,
                           static_cast<float>(sumY * invW) - ph / 2 * scale, scale);
  // Activation and hit count are sums, not means, so a group gains strength with each member that
  // supports it.
  out.act = static_cast<float>(sumAct);
  out.hit = sumHits;
  int32 best = 0, bestCount = 0;
  // The channel seen most often wins. The map runs in ascending order and the comparison is
  // strict, so the lowest index wins a tie.
  for (const auto& entry : channelCounts) {
    if (entry.second > bestCount) {
      best = entry.first;
      bestCount = entry.second;
    }
  }
  out.gdx = best;
  return out;
}

// ---------------------------------------------------------------- process

void vcf_PrecisionDetector::scanPart(const eim_Image& sourceA, int32 octaveA, int32 oxA, int32 oyA,
                                     const ets_IntRect& partA, int32 colorFormatA, bool preModeA,
                                     int32 stepA) const {
  const float s = currentScaleE;
  // Stores the mapping from scan to image pixels, which addHit and the region conversion below
  // rely on, so it comes before both. partA is in pixels of the full image even when sourceA has
  // been halved.
  transformE = scanImageE.create(sourceA, octaveA, oxA, oyA, partA, colorFormatA, rowBufferE, s,
                                 borderSofteningE);
  const int32 pw = patchWidth(), ph = patchHeight();
  const float inv = transformE.z > 0 ? 1 / transformE.z : 0;
  regionRectsE.clear();
  for (int32 i = 0; i < regionsE.size(); ++i) {
    const auto& region = static_cast<const ets_IntRect&>(regionsE.elementObject(i));
    ets_IntRect cut;
    cut.intersection(region, partA);
    if (cut.vecMax.x - cut.vecMin.x <= 0 || cut.vecMax.y - cut.vecMin.y <= 0) continue;
    // Lower edges move back by one patch size, because the later test sees just the upper left
    // corner of a patch. A region from 100 to 140 at scale 2 with offset 0 and a patch of 20
    // becomes 30 to 70, which covers each corner whose patch reaches into it.
    auto toScan = [&](int32 vA, float offsetA, int32 sizeA) {
      return ert_roundSat<int32>((static_cast<float>(vA) - offsetA) * inv -
                                 static_cast<float>(sizeA));
    };
    regionRectsE.emplace_back(
        toScan(region.vecMin.x, transformE.x, pw), toScan(region.vecMin.y, transformE.y, ph),
        toScan(region.vecMax.x, transformE.x, 0), toScan(region.vecMax.y, transformE.y, 0));
  }
  scanImageE.integrate(linImageE, sqrImageE);
  scanWidthE = scanImageE.widthE;
  scanHeightE = scanImageE.heightE;
  const int64 spanX = std::max(scanWidthE - pw, 0), spanY = std::max(scanHeightE - ph, 0);
  // Nothing is scanned unless the scan image exceeds the patch in both directions; one of equal
  // size is skipped as well.
  if (spanX * spanY <= 0) return;

  // The grid keeps this distance from the edges, so the fine search around a grid point stays
  // inside the image.
  const int32 half = stepA >> 1;
  vcf_Patch patch;
  patch.widthE = pw;
  patch.heightE = ph;
  patch.imgWidthE = scanWidthE;
  patch.imgHeightE = scanHeightE;
  // Entries per row of the integral images: four for each pixel plus one leading group.
  patch.intWidthE = 4 * (scanWidthE + 1);
  // Read as unsigned, since the sums wrap modulo 2^32 and differences between corners must wrap in
  // the same way.
  const uint32* lin = reinterpret_cast<const uint32*>(linImageE.pixels());
  const uint32* sqr = reinterpret_cast<const uint32*>(sqrImageE.pixels());
  auto placeAt = [&](int32 xA, int32 yA) {
    patch.xE = xA;
    patch.yE = yA;
    // Index of the integral entry at the patch's upper left corner. For a scan width of 300 a row
    // has 1204 entries, so the patch at (10, 2) starts at 2 * 1204 + 40 = 2448.
    const int64 offset = static_cast<int64>(yA) * patch.intWidthE + 4 * static_cast<int64>(xA);
    patch.linOriginE = lin + offset;
    patch.sqrOriginE = sqr + offset;
  };
  // A scan width of 100, a patch of 20 and a half step of 2 give 78 as last column: the fine
  // search reaches 80, where the patch ends exactly at 100.
  const int32 lastX = scanWidthE - pw - half, lastY = scanHeightE - ph - half;
  // 64-bit positions: a step from a model may be as large as an int32.
  for (int64 yStep = half; yStep <= lastY; yStep += stepA) {
    const int32 y = static_cast<int32>(yStep);
    // Without pre channels the main channels judge each grid point directly, with no fine search
    // and no regard to the regions.
    if (!preModeA) {
      for (int64 x = half; x <= lastX; x += stepA) {
        placeAt(static_cast<int32>(x), y);
        mainChannelsE.evaluateAll(patch, *this);
      }
      continue;
    }
    // Holds pairs of start and end for the regions crossing this row, so the column loop does not
    // test the others again.
    rowIntervalsE.size(0);
    for (const ets_IntRect& rect : regionRectsE) {
      if (rect.vecMin.y <= y && y < rect.vecMax.y) {
        rowIntervalsE.append(rect.vecMin.x);
        rowIntervalsE.append(rect.vecMax.x);
      }
    }
    for (int64 xStep = half; xStep <= lastX; xStep += stepA) {
      const int32 x = static_cast<int32>(xStep);
      bool excluded = false;
      for (int32 k = 0; k + 1 < rowIntervalsE.size() && !excluded; k += 2) {
        excluded = rowIntervalsE[k] <= x && x < rowIntervalsE[k + 1];
      }
      if (excluded) continue;
      placeAt(x, y);
      // The cheap first stage: a result of 0 or less ends the work at this position.
      if (preChannelsE.activate(patch, minVarianceE) <= 0) continue;
      // Selects main channels from the state the pre channels have at this grid point. It has to
      // precede the fine search, which uses that selection for all its positions.
      mainChannelsE.activateMatching(preChannelsE);
      // Closes the gaps of the grid: with step 5 the half step is 2, so grid points 2 and 7 cover
      // columns 0 to 4 and 5 to 9.
      for (int32 yy = y - half; yy <= y + half; ++yy) {
        for (int32 xx = x - half; xx <= x + half; ++xx) {
          placeAt(xx, yy);
          mainChannelsE.evaluateActive(patch, *this);
        }
      }
    }
  }
}

// Scans regionA of the image and fills infoArrA with the detections. The previous content of
// infoArrA is dropped, and the count returned is at least 1, because a placeholder is added when
// nothing was found.
int32 vcf_PrecisionDetector::process(const eim_Image& imageA, const ets_IntRect& regionA,
                                     vde_DetInfoArr& infoArrA) const {
  if (!initialisedE) init();
  const auto* image = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
  if (image == nullptr) {
    throw ert_Error("%s:\nColor image required.\nInput image (%s) must be eim_SegmLCByteImage",
                    processSignature, imageA.classId().name);
  }
  vcf_checkFullChroma(*image, processSignature);

  ets_IntRect area;
  area.intersection(regionA, ets_IntRect(0, 0, image->width(), image->height()));
  // A region that misses the image, or an empty one, selects the whole image.
  if (area.vecMax.x - area.vecMin.x <= 0 || area.vecMax.y - area.vecMin.y <= 0) {
    area = ets_IntRect(0, 0, image->width(), image->height());
  }
  halvingsE = 0;
  int32 originX = 0, originY = 0;
  const eim_SegmLCByteImage* source = image;
  ets_IntRect work = area;

  const int32 pw = patchWidth(), ph = patchHeight();
  const float areaW = static_cast<float>(area.vecMax.x - area.vecMin.x);
  const float areaH = static_cast<float>(area.vecMax.y - area.vecMin.y);
  currentScaleE = minScaleE;
  // Largest scale at which the patch, less the border it may overhang, still fits. An area 200
  // wide with a patch of 20 gives 200 / 21, about 9.5, without border and 200 / 11, about 18.2,
  // with a border of 5. The second operand keeps at least half the patch inside.
  float limit = std::min(areaW / static_cast<float>(std::max(pw - 2 * borderWidthE + 1, pw >> 1)),
                         areaH / static_cast<float>(std::max(ph - 2 * borderHeightE + 1, ph >> 1)));
  // The model's own maximum counts only where it is the tighter bound.
  if (maxScaleE >= 0 && maxScaleE <= limit) limit = maxScaleE;

  // A negative object limit switches both limits off. With 3 objects and 10 detections each the
  // scan stops at 30 hits; a limit of 0 is met at once, so nothing is scanned.
  const bool limited = maxObjectsE >= 0;
  const int32 objectLimit = limited ? ert_roundSat<int32>(maxObjectsE) : 0;
  const int64 hitLimit = limited ? ert_roundSat<int64>(static_cast<double>(detectionsPerObjectE) *
                                                       static_cast<double>(maxObjectsE))
                                 : 0;
  // Asked between parts and between scales, not inside scanPart, so the last part may take the
  // hits beyond the limit.
  auto hitLimitMet = [&]() { return limited && hitsE.size() >= hitLimit; };

  hitsE.size(0);
  bestE = vde_DetInfo();
  // The lowest float lets the first opinion above it replace the empty entry.
  bestE.act = -std::numeric_limits<float>::max();
  scannedScalesE.size(0);

  if (mainChannelsE.channelCount() == 0)
    throw ert_Error("%s:\nno active channels", processSignature);
  const bool preMode = preChannelsE.channelCount() > 0;
  // A part is converted once for all channels, so the colour format of the first main channel
  // applies to the whole scan.
  const int32 colorFormat = mainChannelsE.channel(0).specs().colorFormatE;
  const int32 step =
      preMode ? preChannelsE.channel(0).scanStep() : mainChannelsE.channel(0).scanStep();

  while (currentScaleE < limit && !hitLimitMet()) {
    const float s = currentScaleE;
    // Halving stops once the work rectangle has no 2 x 2 block left.
    while (std::ldexp(1.0, halvingsE + downscaleExpE) < s && work.vecMax.x - work.vecMin.x >= 2 &&
           work.vecMax.y - work.vecMin.y >= 2) {
      // The two work images take turns, so a halving does not write into the image it reads.
      eim_SegmLCByteImage& target = source == &reductionImageE ? halvingImageE : reductionImageE;
      vcf_halveSegmLC(*source, work, target);
      // From the first halving on, pixel (0, 0) of the source is the corner of the search area,
      // and the work rectangle is the whole reduced image.
      originX = area.vecMin.x;
      originY = area.vecMin.y;
      work = ets_IntRect(0, 0, target.width(), target.height());
      source = &target;
      // Kept across scales, which only grow: with downscaleExpE 0, scale 3 needs two halvings, as
      // 1 and 2 are below 3 and 4 is not.
      ++halvingsE;
    }
    scannedScalesE.append(s);
    // The border is given in patch pixels, so it widens with the scale: 5 at scale 2 adds 10 image
    // pixels on each side.
    const int32 bw = ert_roundSat<int32>(static_cast<float>(borderWidthE) * s);
    const int32 bh = ert_roundSat<int32>(static_cast<float>(borderHeightE) * s);
    const int64 ex1 = static_cast<int64>(area.vecMin.x) - bw,
                ey1 = static_cast<int64>(area.vecMin.y) - bh;
    const int64 ewidth = static_cast<int64>(area.vecMax.x) + bw - ex1;
    const int64 eheight = static_cast<int64>(area.vecMax.y) + bh - ey1;
    // Parts grow with the scale, which keeps their scan images near splitSizeE pixels. A split
    // size of 256 at scale 2 covers 512 pixels, so a width of 1300 takes 3 columns.
    const double partSize = static_cast<double>(splitSizeE) * s;
    const int64 columns = std::max<int64>(static_cast<int64>(std::ceil(ewidth / partSize)), 1);
    const int64 rows = std::max<int64>(static_cast<int64>(std::ceil(eheight / partSize)), 1);
    const int64 pushX = static_cast<int64>(std::ceil(pw * s / 2));
    const int64 pushY = static_cast<int64>(std::ceil(ph * s / 2));
    // Part k of n along a span: q pixels, one more for the first ones, the
    // inner edges pushed outwards so neighbours overlap by a scaled patch.
    auto split = [](int64 startA, int64 spanA, int64 nA, int64 kA, int64 pushA, int64& loA,
                    int64& hiA) {
      // A span of 10 in 3 parts has q = 3 and rest = 1, giving 0 to 4, 4 to 7 and 7 to 10. A push
      // of 2 widens them to 0 to 6, 2 to 9 and 5 to 10, while the outer edges stay.
      const int64 q = spanA / nA, rest = spanA - q * nA;
      loA = startA + kA * q + std::min(kA, rest);
      hiA = loA + q + (kA < rest ? 1 : 0);
      if (kA > 0) loA -= pushA;
      if (kA < nA - 1) hiA += pushA;
    };
    for (int64 r = 0; r < rows && !hitLimitMet(); ++r) {
      for (int64 c = 0; c < columns && !hitLimitMet(); ++c) {
        int64 x1, x2, y1, y2;
        split(ex1, ewidth, columns, c, pushX, x1, x2);
        split(ey1, eheight, rows, r, pushY, y1, y2);
        const ets_IntRect part(static_cast<int32>(x1), static_cast<int32>(y1),
                               static_cast<int32>(x2), static_cast<int32>(y2));
        scanPart(*source, halvingsE, originX, originY, part, colorFormat, preMode, step);
      }
    }
    currentScaleE = currentScaleE * scaleStepE;
  }

  infoArrA.size(0);
  if (hitsE.size() > 0) {
    ebs_IntArr indexArr, sizeArr;
    // Hits of one group lie next to each other in indexArr and sizeArr holds the group sizes, so a
    // running offset finds each group.
    const int32 groups = hitsE.mergeOverlaps(pw, ph, indexArr, sizeArr, overlapThrE);
    int32 offset = 0;
    for (int32 g = 0; g < groups; ++g) {
      const int32 count = sizeArr[g];
      if (count >= minHitsE) {
        vde_DetInfo d = weightedAverage(indexArr, offset, count);
        // Brings the summed activation into the range from -1 to 1, however many hits were added.
        d.act = squash(d.act);
        // The angle maps are optional; without one the averaged angle is reported as it is.
        if (!panMapE.isEmpty()) {
          d.pan = static_cast<const vcf_AngleMap&>(panMapE.object(cid(angleMapIndex))).map(d.pan);
        }
        if (!tiltMapE.isEmpty()) {
          d.tilt =
              static_cast<const vcf_AngleMap&>(tiltMapE.object(cid(angleMapIndex))).map(d.tilt);
        }
        infoArrA.append(d);
      }
      // Advances for rejected groups too, otherwise the next group would read their indices.
      offset += count;
    }
  }
  // Cuts from the end, so the groups that mergeOverlaps lists first are kept.
  if (limited && infoArrA.size() > objectLimit) infoArrA.size(std::max(objectLimit, 0));
  // With no detection left, the strongest opinion is returned in its place, and its activation of
  // -1 tells the caller that it is none.
  if (infoArrA.size() == 0) {
    bestE.act = -1;
    infoArrA.append(bestE);
  }
  return infoArrA.size();
}

// ---------------------------------------------------------------- records

esm_OutStream& vcf_PrecisionDetector::write(esm_OutStream& outA) const {
  // The order of the fields is the record format, and read takes them in the same order. In binary
  // mode no labels help to tell them apart.
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  writePadded(outA, "patch size =", patchSizeE);
  writePadded(outA, "min distance =", minDistanceE);
  writePadded(outA, "max distance =", maxDistanceE);
  writePadded(outA, "min roll =", minRollE);
  writePadded(outA, "max roll =", maxRollE);
  writePadded(outA, "internal sensitivity =", internalSensitivityE);
  writePadded(outA, "external sensitivity =", externalSensitivityE);
  writePadded(outA, "min variance =", minVarianceE);
  writePadded(outA, "scale step =", scaleStepE);
  writePadded(outA, "border width =", borderWidthE);
  writePadded(outA, "border height =", borderHeightE);
  writePadded(outA, "split size =", splitSizeE);
  writePadded(outA, "downscale exp =", downscaleExpE);
  writePadded(outA, "border softening =", borderSofteningE);
  writePadded(outA, "overlap thr =", overlapThrE);
  writePadded(outA, "outlier roll dev =", outlierRollDevE);
  writePadded(outA, "outlier log scale dev =", outlierLogScaleDevE);
  writePadded(outA, "outlier center dev =", outlierCenterDevE);
  writeRef(outA, "ref graph =", refGraphE);
  writePadded(outA, "ref distance =", refDistanceE);
  writePadded(outA, "pre channels =", preChannelsE);
  writePadded(outA, "main channels =", mainChannelsE);
  writeRef(outA, "pan map =", panMapE);
  writeRef(outA, "tilt map =", tiltMapE);
  writePadded(outA, "max objects =", maxObjectsE);
  writePadded(outA, "detections per object =", detectionsPerObjectE);
  return outA;
}

esm_InStream& vcf_PrecisionDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vcf_PrecisionDetector>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    // The channels and ranges about to be read replace those init worked on, so the next process
    // must run it again.
    initialisedE = false;
    readObject(inA, "patch size =", patchSizeE);
    vcf_readField(inA, "min distance =", minDistanceE);
    vcf_readField(inA, "max distance =", maxDistanceE);
    vcf_readField(inA, "min roll =", minRollE);
    vcf_readField(inA, "max roll =", maxRollE);
    vcf_readField(inA, "internal sensitivity =", internalSensitivityE);
    vcf_readField(inA, "external sensitivity =", externalSensitivityE);
    vcf_readField(inA, "min variance =", minVarianceE);
    vcf_readField(inA, "scale step =", scaleStepE);
    vcf_readField(inA, "border width =", borderWidthE);
    vcf_readField(inA, "border height =", borderHeightE);
    vcf_readField(inA, "split size =", splitSizeE);
    vcf_readField(inA, "downscale exp =", downscaleExpE);
    vcf_readField(inA, "border softening =", borderSofteningE);
    vcf_readField(inA, "overlap thr =", overlapThrE);
    vcf_readField(inA, "outlier roll dev =", outlierRollDevE);
    vcf_readField(inA, "outlier log scale dev =", outlierLogScaleDevE);
    vcf_readField(inA, "outlier center dev =", outlierCenterDevE);
    readRef(inA, "ref graph =", refGraphE);
    vcf_readField(inA, "ref distance =", refDistanceE);
    readObject(inA, "pre channels =", preChannelsE);
    readObject(inA, "main channels =", mainChannelsE);
    readRef(inA, "pan map =", panMapE);
    readRef(inA, "tilt map =", tiltMapE);
    // Records of an earlier version end before these two fields, and asking for them would read
    // past the record.
    if (version >= 101) {
      vcf_readField(inA, "max objects =", maxObjectsE);
      vcf_readField(inA, "detections per object =", detectionsPerObjectE);
    }
    // A model with channels is refused here when its scan would not end; one
    // without (the created state among them) cannot scan, and init refuses it
    // before any scan.
    if (preChannelsE.featureListE.size() > 0 || mainChannelsE.featureListE.size() > 0) {
      // Passes read's own signature, so the error names the reading and not init.
      checkScanParameters(readSignature);
    }
    return inA;
  });
}
