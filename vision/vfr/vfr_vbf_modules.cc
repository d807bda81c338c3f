/*
 * Searches a byte image for faces and refines the graph of one face, as two modules that pass
 * their results through the carrier. The finder's inProcess() fills parallel arrays of window,
 * activity and roll, builds an order over them and resets a cursor; each outProcess() then gives
 * out the next window, so inProcess() has to run first. The reference graph placed at that window
 * becomes the face graph, which the landmarker reads, refines in place and can use to warp a
 * template into the toolkit graph. The finder keeps its results in mutable members, so a second
 * image replaces those of the first.
 */
#include "vision/vfr/vfr_vbf_modules.h"

#include <algorithm>
#include <cstring>

#include "vision/ebs/ebs_library.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/vbf/vbf_library.h"
#include "vision/vbf/vbf_local_detector.h"
#include "vision/vbf/vbf_scan_detector.h"
#include "vision/vde/vde_det_info.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_roll_scan.h"

namespace {

constexpr int32 finderIndex = 46;
constexpr int32 landmarkerIndex = 12;
constexpr int32 finderVersion = 101;
constexpr int32 landmarkerVersion = 100;
constexpr float overlapThreshold = 0.25f;
constexpr const char* finderInSignature = "void vfr_VbfFaceFinder::inProcess() const";
constexpr const char* finderExecuteSignature =
    "const void* vfr_VbfFaceFinder::execute( const ebs_String& commandA, const void* argPtrA )";
constexpr const char* landmarkerInSignature = "void vfr_VbfLandmarker::inProcess() const";

const ebs_ClassId& finderCid() { return vfr_classIdArr[finderIndex]; }
const ebs_ClassId& landmarkerCid() { return vfr_classIdArr[landmarkerIndex]; }
const ebs_ClassId& detectorCid() { return vbf_classIdArr[5]; }
const ebs_ClassId& localDetectorCid() { return vbf_classIdArr[36]; }
const ebs_ClassId& collectionCid() { return ebs_classIdArr[33]; }

// The class is checked before the cast so that a wrong attachment is reported by its class name;
// the cast alone would throw std::bad_cast.
const vbf_LocalDetector& localDetector(const ebs_Object& objectA) {
  if (!objectA.isKindOf(localDetectorCid())) {
    throw ert_Error("%s:\nIncorrect detector attached '%s'", landmarkerInSignature,
                    objectA.classId().name);
  }
  return dynamic_cast<const vbf_LocalDetector&>(objectA);
}

}  // namespace

// ---------------------------------------------------------------- vfr_VbfFaceFinder

vfr_VbfFaceFinder& vfr_VbfFaceFinder::operator=(const vfr_VbfFaceFinder& finderA) {
  if (&finderA == this) return *this;
  // The found windows, their order and the cursor are not copied. A newly constructed copy has no
  // faces to give out until its own inProcess() has run.
  epi_Module::operator=(static_cast<const epi_Module&>(finderA));
  detectorE = finderA.detectorE;
  slantStartAngleDegE = finderA.slantStartAngleDegE;
  slantStepAngleDegE = finderA.slantStepAngleDegE;
  slantStepsE = finderA.slantStepsE;
  return *this;
}

const ebs_ClassId& vfr_VbfFaceFinder::classId() const { return finderCid(); }

esm_OutStream& vfr_VbfFaceFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), finderVersion, true);
  vfr_RecordWriter w(outA);
  w.key("detector =  ");
  detectorE.write(outA);
  w.end();
  vfr_writeRollFields(w, slantStartAngleDegE, slantStepAngleDegE, slantStepsE);
  return outA;
}

esm_InStream& vfr_VbfFaceFinder::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_VbfFaceFinder>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), finderVersion, true);
    vfr_RecordReader r(inA);
    r.key("detector =");
    detectorE.read(inA);
    // A 1.00 record ends after the detector, so reading on would look for roll keys in whatever
    // follows it.
    if (version >= 101) {
      vfr_readRollFields(r, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
    }
    return inA;
  });
}

const vbf_Detector& vfr_VbfFaceFinder::detector(const char* signatureA) const {
  if (detectorE.isEmpty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  const ebs_Object& object = *detectorE.objectPtr;
  if (!object.isKindOf(detectorCid())) {
    throw ert_Error(
        "%s:\nincorrect detector attached (%s); must inherit vbf_Detector\nYou might want to use "
        "vfr_VdeFaceFinder instead of this class\n",
        signatureA, object.classId().name);
  }
  return dynamic_cast<const vbf_Detector&>(object);
}

void vfr_VbfFaceFinder::inProcess() const {
  // Fetched first, so that a missing or wrong detector throws before the results of the preceding
  // image are touched.
  const vbf_Detector& theDetector = detector(finderInSignature);
  // Earlier results stay in the carrier.
  workSetE = dcr().objectSet();
  const eim_ByteImage& image = dynamic_cast<const eim_ByteImage&>(
      workSetE.objectRef(epi_MAIN_BYTE_IMAGE).object(eim_ByteImage().classId()));
  // Zero or negative steps mean one search of the image as it is. The rolls are still filled with
  // 0 because outProcess() reads all three arrays at the same index.
  if (slantStepsE < 1) {
    theDetector.process(image, posArrE, actArrE);
    rollArrE.size(actArrE.size());
    rollArrE.fill(0.0f);
  } else {
    scanRolls(theDetector, image);
  }
  ebs_FloatArr sorted;
  orderE = sorted.sortIndexArr(actArrE, 1);
  // outProcess() starts with orderE[0]. If its activity is below 0, the list is cut to this one
  // window, so a caller still gets a result; at exactly 0 nothing is cut. The size test keeps an
  // empty search from reading orderE[0].
  if (actArrE.size() > 0 && actArrE[orderE[0]] < 0) orderE.size(1);
  cursorE = 0;
}

void vfr_VbfFaceFinder::scanRolls(const vbf_Detector& detectorA,
                                  const eim_ByteImage& imageA) const {
  const size_t steps = static_cast<size_t>(slantStepsE);
  if (stepPosE.size() != steps) {
    stepPosE.assign(steps, ets_Float3DVecArr());
    stepActE.assign(steps, ebs_FloatArr());
  }
  const int32 w = detectorA.patchWidth();
  const int32 h = detectorA.patchHeight();
  int32 total = 0;
  vfr_forEachRollStep(
      imageA, slantStartAngleDegE, slantStepAngleDegE, slantStepsE, workImageE,
      [&](int32 kA, float, const eim_ByteImage& workA, const ets_Float2DAlt& toSourceA) {
        ets_Float3DVecArr& pos = stepPosE[static_cast<size_t>(kA)];
        detectorA.process(workA, pos, stepActE[static_cast<size_t>(kA)]);
        // The detector worked on the rotated image, so its windows are brought back to source
        // coordinates while this step's toSourceA is at hand. The overlap suppression after the
        // loop compares windows of different steps and needs them in one coordinate system.
        for (int32 i = 0; i < pos.size(); ++i) {
          pos[i] = vfr_unrotateWindow(pos[i], toSourceA, w, h);
        }
        total += pos.size();
      });
  posArrE.size(total);
  actArrE.size(total);
  ebs_IntArr stepOf;
  stepOf.size(total);
  int32 next = 0;
  for (int32 k = 0; k < slantStepsE; ++k) {
    const ets_Float3DVecArr& pos = stepPosE[static_cast<size_t>(k)];
    const ebs_FloatArr& act = stepActE[static_cast<size_t>(k)];
    for (int32 i = 0; i < pos.size(); ++i, ++next) {
      posArrE[next] = pos[i];
      actArrE[next] = act[i];
      stepOf[next] = k;
    }
  }
  // The step index travels through the suppression; the roll follows it.
  vde_mergeScanDetections(w, h, posArrE, actArrE, stepOf, overlapThreshold);
  // Sized from stepOf and not from total, because the suppression may have shortened the arrays.
  rollArrE.size(stepOf.size());
  for (int32 i = 0; i < stepOf.size(); ++i) {
    rollArrE[i] = vfr_rollStepAngle(slantStartAngleDegE, slantStepAngleDegE, stepOf[i]);
  }
}

void vfr_VbfFaceFinder::outProcess() const {
  // Past the last face the carrier leaves unapproved, as in the vde face
  // finder.
  if (cursorE >= orderE.size()) {
    dcr().setApproved(false);
    return;
  }
  const int32 i = orderE[cursorE];
  // Advanced before the detector check that can throw, so after a failure the next call goes on
  // with the next face.
  ++cursorE;
  const vbf_Detector& theDetector = detector(finderInSignature);
  const ets_Float3DVec uls = posArrE[i];
  const float act = actArrE[i];
  const float roll = rollArrE[i];
  // z holds the scale of the window. For (20, 30, 2) and a patch of 32 by 32 the box runs from
  // (20, 30) to (84, 94) and the roll turns the graph about (52, 62); the box itself stays
  // upright.
  const float s = uls.z;
  const int32 w = theDetector.patchWidth();
  const int32 h = theDetector.patchHeight();
  // Every node is placed, also one in no group, and the principal matrix is
  // scaled with them; the groups stay the reference graph's.
  egp_SpatialGraph graph(theDetector.refGraph());
  egp_selectEveryNode(graph);
  // Scaling about the origin must precede the shift. With scale 2 and a window at (20, 30), a node
  // at (10, 12) goes to (20, 24) and then to (40, 54); shifted first, it would end at (60, 84).
  graph.scaleAbout(ets_Float3DVec(0, 0, 0), graph, 0xFFFFFFFFu, s);
  graph.translate(ets_Float3DVec(uls.x, uls.y, 0));
  if (roll != 0) {
    const ets_Float3DVec centre(uls.x + s * static_cast<float>(w >> 1),
                                uls.y + s * static_cast<float>(h >> 1), 0);
    graph.rotate(centre, graph, 0xFFFFFFFFu, -static_cast<double>(roll));
  }
  // Has to follow the last transform: with the groups restored earlier, a node in no group would
  // drop out of the masked calls.
  egp_copyGroups(theDetector.refGraph(), graph);
  const ets_FloatRect box(uls.x, uls.y, uls.x + static_cast<float>(w) * s,
                          uls.y + static_cast<float>(h) * s);
  epi_CommonDCR& carrier = dcr();
  vde_putResult(carrier, workSetE, act, box, act > 0);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
  carrier.put(epi_TOOLKIT_GRAPH, graph);
}

const void* vfr_VbfFaceFinder::execute(const ebs_String& commandA, const void* argPtrA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  // The argument is fetched only inside a matching branch, so a command meant for epi_Module is
  // passed on with its argument unexamined.
  auto floats = [&]() {
    return vde_commandArgument<float>(argPtrA, commandA, finderExecuteSignature);
  };
  const vfr_RollSettings roll{slantStartAngleDegE, slantStepAngleDegE, slantStepsE};
  if (is("set range")) {
    const float* v = floats();
    // detector() hands out a const reference, but this command changes the attached detector
    // itself. An upper bound below the lower one is raised to it: 40 and 20 become the range 40 to
    // 40.
    const_cast<vbf_Detector&>(detector(finderExecuteSignature))
        .setRange(v[0], std::max(v[0], v[1]));
  } else if (is("set roll")) {
    vfr_setRoll(roll, *floats(), finderExecuteSignature);
  } else if (is("set roll step range")) {
    const float* v = floats();
    vfr_setRollStepRange(roll, v[0], v[1], finderExecuteSignature);
  } else {
    return epi_Module::execute(commandA, argPtrA);
  }
  return nullptr;
}

// Must name the same commands as the branches of execute(); a command added there has to be added
// here too.
bool vfr_VbfFaceFinder::canExecute(const ebs_String& commandA) const {
  for (const char* name : {"set range", "set roll", "set roll step range"}) {
    if (strcmp(commandA.cStr(), name) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- vfr_VbfLandmarker

vfr_VbfLandmarker& vfr_VbfLandmarker::operator=(const vfr_VbfLandmarker& landmarkerA) {
  if (&landmarkerA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(landmarkerA));
  detectorE = landmarkerA.detectorE;
  sdkGraphE = landmarkerA.sdkGraphE;
  return *this;
}

const ebs_ClassId& vfr_VbfLandmarker::classId() const { return landmarkerCid(); }

esm_OutStream& vfr_VbfLandmarker::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), landmarkerVersion, true);
  vfr_RecordWriter w(outA);
  w.key("detector =  ");
  detectorE.write(outA);
  w.end();
  w.key("sdk graph = ");
  sdkGraphE.write(outA);
  w.end();
  return outA;
}

esm_InStream& vfr_VbfLandmarker::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_VbfLandmarker>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    ebs_version(inA, classId(), landmarkerVersion, true);
    vfr_RecordReader r(inA);
    r.key("detector =");
    detectorE.read(inA);
    r.key("sdk graph =");
    sdkGraphE.read(inA);
    reset();
    return inA;
  });
}

void vfr_VbfLandmarker::inProcess() const {
  hasRunE = true;
  epi_CommonDCR& carrier = dcr();
  const eim_ByteImage& image = dynamic_cast<const eim_ByteImage&>(
      carrier.objectSet().objectRef(epi_MAIN_BYTE_IMAGE).object(eim_ByteImage().classId()));
  // A reference into the carrier, so the refinement below takes effect at once. If a later
  // detector of a collection throws, the changes made by the earlier ones remain.
  egp_SpatialGraph& g = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  if (detectorE.isEmpty()) throw ert_Error("%s:\ndetector is missing", landmarkerInSignature);
  const ebs_Object& attached = *detectorE.objectPtr;
  float conf = 0;
  // A local detector that is also a collection is run as one detector and not split into its
  // elements.
  if (attached.isKindOf(collectionCid()) && !attached.isKindOf(localDetectorCid())) {
    const auto& detectors = dynamic_cast<const ebs_ObjectCollection&>(attached);
    const int32 n = detectors.size();
    float sum = 0;
    for (int32 i = 0; i < n; ++i) {
      // Input and output are the same graph, so each detector starts from the result of the one
      // before and the order in the collection matters. Confidences of 0.9 and 0.5 give a mean of
      // 0.7.
      sum += localDetector(detectors.elementObject(i)).process(image, g, g);
    }
    // An empty collection refines nothing and finds nothing.
    conf = n > 0 ? sum / static_cast<float>(n) : 0.0f;
  } else {
    conf = localDetector(attached).process(image, g, g);
  }
  if (!sdkGraphE.isEmpty()) {
    egp_SpatialGraph& t =
        dynamic_cast<egp_SpatialGraph&>(carrier.put(epi_TOOLKIT_GRAPH, *sdkGraphE.objectPtr));
    // Every template node is mapped, also one in no group.
    egp_rbfMap2D(t, g, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    egp_selectEveryNode(t);
    // The map is fitted from the template's original positions, so the nodes may move only after
    // the fit.
    t.mapXY(rbfMapE, 0xFFFFFFFFu);
    egp_copyGroups(dynamic_cast<const egp_SpatialGraph&>(*sdkGraphE.objectPtr), t);
  }
  // Reached only if nothing above threw. Approval does not depend on the confidence: an empty
  // collection leaves the carrier approved with 0.
  carrier.setConfidence(conf);
  carrier.setApproved(true);
}
