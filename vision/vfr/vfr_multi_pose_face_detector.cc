/*
 * Scans a picture with one detector holding a channel per pose and hands the faces out one at a
 * time. inProcess() has init() fetch the channel count and reference graphs, gathers the
 * detections of all channels in resultListE, merges them and rewinds cursorE. outProcess() then
 * takes one entry per call, lays its reference graph onto the found window and fills the carrier,
 * which leaves unapproved once the list is used up. Both work on shared mutable members, so a
 * run's faces must be taken before the next inProcess(). What init() fetched is reused until
 * reset().
 */
#include "vision/vfr/vfr_multi_pose_face_detector.h"

#include <algorithm>
#include <cstring>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_roll_scan.h"
#include "vision/vpf/vpf_library.h"
#include "vision/vpf/vpf_pyramid_sat_detector.h"

namespace {

constexpr int32 moduleIndex = 51;
constexpr int32 pyramidDetectorIndex = 21;
constexpr int32 recordVersion = 103;
constexpr double pi = 3.14159265358979323846;
constexpr const char* inProcessSignature = "void vfr_MultiPoseFaceDetector::inProcess() const";
constexpr const char* outProcessSignature = "void vfr_MultiPoseFaceDetector::outProcess() const";
constexpr const char* executeSignature =
    "const void* vfr_MultiPoseFaceDetector::execute( const ebs_String& commandA, const void* "
    "argPtrA )";

const ebs_ClassId& cid() { return vfr_classIdArr[moduleIndex]; }
const ebs_ClassId& pyramidCid() { return vpf_classIdArr[pyramidDetectorIndex]; }

ets_FloatRect windowBox(const vde_DetInfo& infoA, int32 sideA) {
  const float side = static_cast<float>(sideA) * infoA.uls.z;
  return ets_FloatRect(infoA.uls.x, infoA.uls.y, infoA.uls.x + side, infoA.uls.y + side);
}

// Each extent is cut off at 0 on its own; otherwise a box inverted in both directions would
// multiply two negative sides into a positive area.
float area(const ets_FloatRect& boxA) {
  return std::max(0.0f, boxA.vecMax.x - boxA.vecMin.x) *
         std::max(0.0f, boxA.vecMax.y - boxA.vecMin.y);
}

bool overlaps(const ets_FloatRect& aA, const ets_FloatRect& bA, float thresholdA) {
  const ets_FloatRect common(std::max(aA.vecMin.x, bA.vecMin.x), std::max(aA.vecMin.y, bA.vecMin.y),
                             std::min(aA.vecMax.x, bA.vecMax.x),
                             std::min(aA.vecMax.y, bA.vecMax.y));
  if (common.vecMax.x <= common.vecMin.x || common.vecMax.y <= common.vecMin.y) return false;
  // Measured against the smaller box, so a small window inside a large one counts in full: sides
  // 28 and 56 at threshold 0.25 need more than 196 shared pixels, a quarter of 784.
  return area(common) > thresholdA * std::min(area(aA), area(bA));
}

}  // namespace

float vfr_channelMinDistance(float minA, const ebs_FloatArr& scaleA, int32 channelA, int32 countA) {
  return scaleA.size() == countA ? minA * scaleA[channelA] : minA;
}

void vfr_mergePoseDetections(vde_DetInfoArr& listA, int32 sideA, float overlapA,
                             float frontalFactorA, bool takeOverA) {
  if (listA.size() == 0) return;
  for (int32 i = 0; i < listA.size(); ++i) {
    // Done before sorting, so that the favour changes the rank. Negative activities are multiplied
    // too: at factor 2, -0.1 falls to -0.2.
    if (listA[i].tilt == 0 && listA[i].pan == 0) listA[i].act *= frontalFactorA;
  }
  // order holds indices into listA, strongest first; listA is still read through it below, so the
  // survivors are gathered separately in kept.
  const ebs_IntArr order = listA.sort(1);
  vde_DetInfoArr kept;
  kept.append(listA[order[0]]);
  for (int32 i = 1; i < order.size(); ++i) {
    const vde_DetInfo& d = listA[order[i]];
    const ets_FloatRect box = windowBox(d, sideA);
    int32 match = -1;
    for (int32 k = 0; k < kept.size() && match < 0; ++k) {
      if (overlaps(windowBox(kept[k], sideA), box, overlapA)) match = k;
    }
    if (match < 0) {
      kept.append(d);
    } else if (takeOverA && kept[match].pan != 0 && d.pan == 0 && d.act > 0) {
      // The frontal detection takes the slot, and later ones are compared with its box. As the
      // slot now has pan 0, it cannot be replaced again.
      kept[match] = d;
    }
  }
  listA = kept;
}

vfr_MultiPoseFaceDetector& vfr_MultiPoseFaceDetector::operator=(
    const vfr_MultiPoseFaceDetector& detectorA) {
  if (&detectorA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(detectorA));
  detectorRefE = detectorA.detectorRefE;
  refDistanceScaleE = detectorA.refDistanceScaleE;
  overlapThresholdE = detectorA.overlapThresholdE;
  frontalAdjustFactorE = detectorA.frontalAdjustFactorE;
  slantStartAngleDegE = detectorA.slantStartAngleDegE;
  slantStepAngleDegE = detectorA.slantStepAngleDegE;
  slantStepsE = detectorA.slantStepsE;
  scanRegionE = detectorA.scanRegionE;
  frontalTakeOverE = detectorA.frontalTakeOverE;
  minRefDistanceE = detectorA.minRefDistanceE;
  maxRefDistanceE = detectorA.maxRefDistanceE;
  reset();
  return *this;
}

const ebs_ClassId& vfr_MultiPoseFaceDetector::classId() const { return cid(); }

esm_OutStream& vfr_MultiPoseFaceDetector::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, false);
  vfr_RecordWriter w(outA);
  w.key("detector ref = ");
  detectorRefE.write(outA);
  w.end();
  w.key("ref distance scale = ");
  refDistanceScaleE.write(outA);
  w.end();
  w.field("overlap threshold = ", overlapThresholdE);
  w.field("frontal adjust factor = ", frontalAdjustFactorE);
  vfr_writeRollFields(w, slantStartAngleDegE, slantStepAngleDegE, slantStepsE);
  w.key("scan region = ");
  scanRegionE.write(outA);
  w.end();
  w.field("frontal take over = ", frontalTakeOverE);
  w.field("min ref distance = ", minRefDistanceE);
  w.field("max ref distance = ", maxRefDistanceE);
  return outA;
}

esm_InStream& vfr_MultiPoseFaceDetector::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_MultiPoseFaceDetector>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, false);
    vfr_RecordReader r(inA);
    r.key("detector ref =");
    detectorRefE.read(inA);
    r.key("ref distance scale =");
    refDistanceScaleE.read(inA);
    r.field("overlap threshold =", overlapThresholdE);
    r.field("frontal adjust factor =", frontalAdjustFactorE);
    vfr_readRollFields(r, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
    // Fields newer than the record's version are not read and keep the values this object already
    // has.
    if (version >= 102) {
      r.key("scan region =");
      scanRegionE.read(inA);
      r.field("frontal take over =", frontalTakeOverE);
    }
    if (version >= 103) {
      r.field("min ref distance =", minRefDistanceE);
      r.field("max ref distance =", maxRefDistanceE);
    }
    // init() returns at once while its flag is set, so reset() has to come first. With a detector
    // attached init() runs here already, and one of the wrong class or without a feature makes the
    // read throw.
    reset();
    if (!detectorRefE.isEmpty()) init();
    return inA;
  });
}

void vfr_MultiPoseFaceDetector::releaseWork() {
  workGraphE = egp_SpatialGraph();
  resultListE.free();
  // With orderE empty, outProcess() finds nothing to hand out. The reference graphs stay, as
  // init() would not fetch them again while initializedE is set.
  orderE.free();
  if (!detectorRefE.isEmpty() && detectorRefE.objectPtr->isKindOf(pyramidCid())) {
    detectorRefE.objectPtr->releaseWork();
  }
}

vpf_PyramidSatDetector& vfr_MultiPoseFaceDetector::detector() const {
  if (detectorRefE.isEmpty()) throw ert_Error("%s:\ndetector is missing", inProcessSignature);
  ebs_Object& object = *detectorRefE.objectPtr;
  if (!object.isKindOf(pyramidCid())) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vpf_PyramidSatDetector",
                    inProcessSignature, object.classId().name);
  }
  return dynamic_cast<vpf_PyramidSatDetector&>(object);
}

void vfr_MultiPoseFaceDetector::init() const {
  if (initializedE) return;
  initializedE = true;
  vpf_PyramidSatDetector& theDetector = detector();
  if (theDetector.featureE.isEmpty()) {
    throw ert_Error("%s, detector has no feature. \n", "void vfr_MultiPoseFaceDetector::init()");
  }
  if (theDetector.channelCount() == 0) theDetector.setupFeature();
  channelCountE = theDetector.channelCount();
  refGraphListE.free();
  // outProcess() looks up a detection's gdx in this list, so the list must come from the detector
  // that produces the detections.
  for (int32 c = 0; c < channelCountE; ++c) theDetector.setGraphId(c, refGraphListE);
}

void vfr_MultiPoseFaceDetector::inProcess() const {
  vpf_PyramidSatDetector& theDetector = detector();
  // detector() checks the reference on every run, but init() does its work once: when another
  // detector is put into detectorRefE of a module that has already run, reset() is needed.
  init();
  workSetE = dcr().objectSet();
  const eim_ByteImage& image = dynamic_cast<const eim_ByteImage&>(
      workSetE.objectRef(epi_MAIN_BYTE_IMAGE).object(eim_ByteImage().classId()));
  resultListE.free();

  // The second argument is the width of the range: 3 steps of 22.5 degrees from -22.5 give 45,
  // ending at 22.5, and a single step gives 0.
  if (slantStepsE > 0) {
    if (!theDetector.setRollRange(slantStartAngleDegE,
                                  static_cast<float>(slantStepsE - 1) * slantStepAngleDegE)) {
      throw ert_Error("%s: external roll handling is not implemented\n", inProcessSignature);
    }
  } else {
    theDetector.setRollRange(0, 0);
  }

  vde_DetInfoArr channelList;
  for (int32 c = 0; c < channelCountE; ++c) {
    const float minDist =
        vfr_channelMinDistance(minRefDistanceE, refDistanceScaleE, c, channelCountE);
    theDetector.setChannelParameter(c, minDist, maxRefDistanceE);
    theDetector.pyramidProcess(c, image, scanRegionE, channelList);
    for (int32 i = 0; i < channelList.size(); ++i) resultListE.append(channelList[i]);
  }

  vfr_mergePoseDetections(resultListE, patchSize, overlapThresholdE, frontalAdjustFactorE,
                          frontalTakeOverE);
  orderE.size(resultListE.size());
  orderE.fillIndex(0);
  // A best candidate below 0 still leaves once, unapproved.
  if (resultListE.size() > 0 && resultListE[0].act < 0) orderE.size(1);
  // For merged activities 0.8 and -0.3, out() gives an approved face, then the second candidate
  // unapproved, and after that unapproved carriers without a new result.
  cursorE = 0;
}

void vfr_MultiPoseFaceDetector::outProcess() const {
  // Past the last face the carrier leaves unapproved, as in the vde face
  // finder.
  if (cursorE >= orderE.size()) {
    dcr().setApproved(false);
    return;
  }
  const vde_DetInfo& d = resultListE[orderE[cursorE]];
  // Moved on before the index check can throw, so the next call passes over a bad entry instead of
  // failing on it again.
  ++cursorE;
  if (d.gdx < 0 || d.gdx >= refGraphListE.size()) {
    throw ert_Error("%s:\ngraph index %i outside the %i reference graphs", outProcessSignature,
                    d.gdx, refGraphListE.size());
  }
  const float s = d.uls.z;
  // Every node is placed, also one in no group, and the principal matrix is
  // scaled with them; the groups stay the reference graph's.
  const egp_SpatialGraph& ref =
      dynamic_cast<const egp_SpatialGraph&>(refGraphListE.elementObject(d.gdx));
  workGraphE = ref;
  egp_selectEveryNode(workGraphE);
  // Scaling comes before the move because reference coordinates start at the window's upper
  // corner: node (10, 4) at scale 1.5 becomes (15, 6), and (115, 56) for a window at (100, 50).
  workGraphE.scaleAbout(ets_Float3DVec(0, 0, 0), workGraphE, 0xFFFFFFFFu, s);
  workGraphE.translate(ets_Float3DVec(d.uls.x, d.uls.y, 0));
  if (d.roll != 0) {
    // The turn is about the window's centre in image coordinates, hence after the move; at scale
    // 1.5 the centre lies 21 pixels from the corner each way.
    const float half = s * static_cast<float>(patchSize / 2);
    workGraphE.rotate(ets_Float3DVec(d.uls.x + half, d.uls.y + half, 0), workGraphE, 0xFFFFFFFFu,
                      static_cast<double>(d.roll) * pi / 180.0);
  }
  // Has to follow the last transformation: scaling and rotating pick nodes by group mask, and
  // restoring the groups earlier would leave nodes in no group behind.
  egp_copyGroups(ref, workGraphE);

  epi_CommonDCR& carrier = dcr();
  vde_putResult(carrier, workSetE, d.act, windowBox(d, patchSize), d.act > 0);
  ebs_FloatArr pose;
  pose.size(4);
  pose[0] = d.tilt;
  pose[1] = d.pan;
  pose[2] = d.roll;
  pose[3] = 1.0f;
  carrier.put(epi_POSE_INFO, pose);
  // Replaces the matrix that the transformations changed, so it is set after them and before the
  // graph goes into the carrier.
  workGraphE.principalMat = vde_poseMat({d.tilt, d.pan, d.roll}, vde_EULER_CONVENTION_0);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, workGraphE);
  carrier.put(epi_TOOLKIT_GRAPH, workGraphE);
}

const void* vfr_MultiPoseFaceDetector::execute(const ebs_String& commandA, const void* argPtrA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  auto floats = [&]() { return vde_commandArgument<float>(argPtrA, commandA, executeSignature); };
  // Refers to the three fields themselves, so the roll helpers change the module through it.
  const vfr_RollSettings roll{slantStartAngleDegE, slantStepAngleDegE, slantStepsE};
  if (is("set range")) {
    const float* v = floats();
    minRefDistanceE = v[0];
    maxRefDistanceE = v[1];
    reset();
  } else if (is("set roll")) {
    vfr_setRoll(roll, *floats(), executeSignature);
  } else if (is("set roll step range")) {
    const float* v = floats();
    vfr_setRollStepRange(roll, v[0], v[1], executeSignature);
  } else if (is("set region")) {
    scanRegionE = vde_regionArgument(commandA, argPtrA, executeSignature);
  } else {
    return epi_Module::execute(commandA, argPtrA);
  }
  return nullptr;
}

// Names the commands that execute() handles itself, without asking the base class; a command added
// there needs an entry here too.
bool vfr_MultiPoseFaceDetector::canExecute(const ebs_String& commandA) const {
  for (const char* name : {"set range", "set roll", "set roll step range", "set region"}) {
    if (strcmp(commandA.cStr(), name) == 0) return true;
  }
  return false;
}
