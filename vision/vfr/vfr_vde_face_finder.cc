/*
 * Runs an attached face detector over a carrier's image and hands the faces out one by one.
 * inProcess() fills resultListE, ranks it through the index array orderE and rewinds cursorE;
 * outProcess() then turns one ranked entry per call into graph, box and pose. A detector that
 * cannot cover the roll range itself is run by scanRolls() on turned copies of the image, with its
 * windows mapped back to the source before ranking. The commands in execute() change the settings
 * that the next inProcess() reads.
 */
#include "vision/vfr/vfr_vde_face_finder.h"

#include <cmath>
#include <cstring>

#include "vision/egp/egp_spatial_graph.h"
#include "vision/ert/ert_error.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vfr/vfr_roll_scan.h"
#include "vision/vpf/vpf_pyramid_sat_detector.h"
#include "vision/vpf/vpf_sat_detector.h"

namespace {

constexpr int32 finderIndex = 1;
constexpr int32 detectorIndex = 1;  // vde_Detector in the vde table
// Stored as 1.04 in text records. A new field needs a higher number here and a matching version
// test in read().
constexpr int32 recordVersion = 104;
constexpr float overlapThreshold = 0.25f;
constexpr double pi = 3.14159265358979323846;
constexpr const char* inProcessSignature = "void vfr_VdeFaceFinder::inProcess() const";
constexpr const char* executeSignature =
    "const void* vfr_VdeFaceFinder::execute( const ebs_String& commandA, const void* argPtrA )";

const ebs_ClassId& cid() { return vfr_classIdArr[finderIndex]; }

// The reference graph of graph index gdxA: the scan detectors hold one per
// feature (the graph a detection's feature carries, else for index 0 their
// own); every other detector has the one.
const egp_SpatialGraph& indexedRefGraph(const vde_Detector& detectorA, int32 gdxA) {
  if (const auto* pyramid = dynamic_cast<const vpf_PyramidSatDetector*>(&detectorA)) {
    return pyramid->refGraph(gdxA);
  }
  if (const auto* scan = dynamic_cast<const vpf_SatDetector*>(&detectorA)) {
    return scan->refGraph(gdxA);
  }
  return detectorA.refGraph();
}

}  // namespace

// The copy constructor goes through here too, so a setting left out of this list is lost in every
// copy. The target's results, order and cursor are not touched; in() has to run before out()
// reflects the new settings.
vfr_VdeFaceFinder& vfr_VdeFaceFinder::operator=(const vfr_VdeFaceFinder& finderA) {
  if (&finderA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(finderA));
  detectorE = finderA.detectorE;
  slantStartAngleDegE = finderA.slantStartAngleDegE;
  slantStepAngleDegE = finderA.slantStepAngleDegE;
  slantStepsE = finderA.slantStepsE;
  allowColorE = finderA.allowColorE;
  placeGraphListIntoDcrE = finderA.placeGraphListIntoDcrE;
  scanRegionE = finderA.scanRegionE;
  return *this;
}

const ebs_ClassId& vfr_VdeFaceFinder::classId() const { return cid(); }

// The order of the entries is the record format: read() takes them in the same sequence.
esm_OutStream& vfr_VdeFaceFinder::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_RecordWriter w(outA);
  w.key("detector =  ");
  detectorE.write(outA);
  w.end();
  vfr_writeRollFields(w, slantStartAngleDegE, slantStepAngleDegE, slantStepsE);
  w.field("allow color =           ", allowColorE);
  w.field("place graph list into dcr = ", placeGraphListIntoDcrE);
  w.key("scan region = ");
  scanRegionE.write(outA);
  w.end();
  return outA;
}

esm_InStream& vfr_VdeFaceFinder::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_VdeFaceFinder>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_RecordReader r(inA);
    r.key("detector =");
    detectorE.read(inA);
    if (version >= 101) {
      vfr_readRollFields(r, {slantStartAngleDegE, slantStepAngleDegE, slantStepsE});
    }
    // Version 104 put the colour flag before the graph-list flag; 102 and 103
    // have the graph-list flag right after the step count.
    if (version >= 104) r.field("allow color =", allowColorE);
    if (version >= 102) r.field("place graph list into dcr =", placeGraphListIntoDcrE);
    if (version >= 103) {
      r.key("scan region =");
      scanRegionE.read(inA);
    }
    return inA;
  });
}

void vfr_VdeFaceFinder::collectivate() {
  if (!detectorE.isEmpty()) detectorE.objectPtr->collectivate();
}

// Emptying orderE also ends the current hand-out: the next out() finds no face until in() has run
// again. An attached object of another class is skipped here, not reported.
void vfr_VdeFaceFinder::releaseWork() {
  workImageE = eim_ByteImage();
  resultListE.free();
  orderE.free();
  stepListsE.clear();
  if (!detectorE.isEmpty() && detectorE.objectPtr->isKindOf(vde_classIdArr[detectorIndex])) {
    detectorE.objectPtr->releaseWork();
  }
}

// The class is tested before the cast so that a wrong object yields a message with its class name
// and not a bare std::bad_cast.
const vde_Detector& vfr_VdeFaceFinder::detector(const char* signatureA) const {
  if (detectorE.isEmpty()) throw ert_Error("%s:\ndetector is missing", signatureA);
  const ebs_Object& object = *detectorE.objectPtr;
  if (!object.isKindOf(vde_classIdArr[detectorIndex])) {
    throw ert_Error("%s:\nincorrect detector attached (%s); must be vde_Detector", signatureA,
                    object.classId().name);
  }
  return dynamic_cast<const vde_Detector&>(object);
}

vde_Detector& vfr_VdeFaceFinder::detector(const char* signatureA) {
  // The cast to a const this picks the const overload; without it the call would recurse into
  // itself.
  return const_cast<vde_Detector&>(
      static_cast<const vfr_VdeFaceFinder*>(this)->detector(signatureA));
}

void vfr_VdeFaceFinder::inProcess() const {
  // Looked up first, so a missing or wrong detector throws before any work state changes.
  const vde_Detector& theDetector = detector(inProcessSignature);
  workSetE = dcr().objectSet();
  // Results of earlier modules are dropped before the image is chosen, while the images stay in
  // the set.
  epi_CommonDCR::removeResults(workSetE);
  const ebs_ObjectPtr image = vde_moduleImage(workSetE, allowColorE);
  vde_Detector& mutableDetector = const_cast<vde_Detector&>(theDetector);

  if (slantStepsE <= 0) {
    // Clears a roll range that an earlier run may have left in the detector.
    mutableDetector.setRollRange(0, 0);
    theDetector.process(dynamic_cast<const eim_Image&>(*image), scanRegionE, resultListE);
  } else if (mutableDetector.setRollRange(
                 slantStartAngleDegE, static_cast<float>(slantStepsE - 1) * slantStepAngleDegE)) {
    theDetector.process(dynamic_cast<const eim_Image&>(*image), scanRegionE, resultListE);
  } else {
    if (allowColorE) {
      throw ert_Error(
          "%s:\nDetectors with external roll handling do not support color. Set allowColorE = "
          "false",
          inProcessSignature);
    }
    // The scan runs on turned copies, where a rectangle in source pixels would cover another part
    // of the picture. One factor is widened first so that the product is formed in 64 bits.
    const int64 area = static_cast<int64>(scanRegionE.vecMax.x - scanRegionE.vecMin.x) *
                       (scanRegionE.vecMax.y - scanRegionE.vecMin.y);
    if (area != 0) {
      throw ert_Error(
          "%s:\nDetectors with external roll handling do not support scan-sub-regions. Set "
          "region to (0,0,0,0)",
          inProcessSignature);
    }
    scanRolls(theDetector,
              dynamic_cast<const eim_ByteImage&>(
                  workSetE.objectRef(epi_MAIN_BYTE_IMAGE).object(eim_ByteImage().classId())));
  }

  // Only the indices are ranked. With a best activity of 0 or more, weaker negative entries stay
  // in the order and leave unapproved as well.
  orderE = resultListE.sort(1);
  // A best candidate below 0 still leaves once, unapproved.
  if (resultListE.size() > 0 && resultListE[orderE[0]].act < 0) orderE.size(1);
  cursorE = 0;
}

void vfr_VdeFaceFinder::scanRolls(const vde_Detector& detectorA,
                                  const eim_ByteImage& imageA) const {
  // The lists are kept between runs and rebuilt when the number of steps has changed.
  if (static_cast<int32>(stepListsE.size()) != slantStepsE) {
    stepListsE.assign(static_cast<size_t>(slantStepsE), vde_DetInfoArr());
  }
  const int32 w = detectorA.patchWidth();
  const int32 h = detectorA.patchHeight();
  int32 total = 0;
  // The detector sees each turned copy as an ordinary upright image. Its windows are moved to
  // source coordinates at once, while the step's transform is at hand.
  vfr_forEachRollStep(
      imageA, slantStartAngleDegE, slantStepAngleDegE, slantStepsE, workImageE,
      [&](int32 kA, float, const eim_ByteImage& workA, const ets_Float2DAlt& toSourceA) {
        vde_DetInfoArr& list = stepListsE[static_cast<size_t>(kA)];
        detectorA.process(workA, scanRegionE, list);
        for (int32 i = 0; i < list.size(); ++i) {
          list[i].uls = vfr_unrotateWindow(list[i].uls, toSourceA, w, h);
        }
        total += list.size();
      });
  // Merging waits until the total is known, so the list is sized once and filled in step order.
  resultListE.size(total);
  int32 next = 0;
  for (int32 k = 0; k < slantStepsE; ++k) {
    // The step angle is in radians, the reported roll in degrees: a step turned by +22.5 degrees
    // is reported as roll -22.5.
    const float angle = vfr_rollStepAngle(slantStartAngleDegE, slantStepAngleDegE, k);
    // A face upright in the image turned by a_k leans by -a_k in the source.
    const float roll = static_cast<float>(static_cast<double>(angle) * -180.0 / pi);
    const vde_DetInfoArr& list = stepListsE[static_cast<size_t>(k)];
    for (int32 i = 0; i < list.size(); ++i) {
      resultListE[next] = list[i];
      resultListE[next].roll = roll;
      ++next;
    }
  }
  // Neighbouring steps can find the same face. Their windows can be compared only now that all of
  // them are in source coordinates.
  resultListE.suppressOverlaps(w, h, overlapThreshold);
}

// Scaling about the origin comes before the move, so that the patch corner lands on the window
// corner; the turn comes last, about the window centre. With window (1, 2, 1.5), node (14, 5)
// becomes (21, 7.5) and then (22, 9.5).
bool vfr_VdeFaceFinder::faceGraph(const vde_Detector& detectorA, const vde_DetInfo& infoA,
                                  egp_SpatialGraph& graphA) const {
  if (detectorA.createGraph(infoA, graphA)) return true;
  const float s = infoA.uls.z;
  const int32 w = detectorA.patchWidth();
  const int32 h = detectorA.patchHeight();
  // Every node is placed, also one in no group; the groups stay the
  // reference graph's.
  const egp_SpatialGraph& ref = indexedRefGraph(detectorA, infoA.gdx);
  graphA = ref;
  // A node without group bits would match no mask and stay behind. All nodes are selected for the
  // transforms and the original groups are copied back at the end.
  egp_selectEveryNode(graphA);
  graphA.scaleAbout(ets_Float3DVec(0, 0, 0), graphA, 0xFFFFFFFFu, s);
  graphA.translate(ets_Float3DVec(infoA.uls.x, infoA.uls.y, 0));
  if (infoA.roll != 0) {
    const ets_Float3DVec centre(infoA.uls.x + s * static_cast<float>(w >> 1),
                                infoA.uls.y + s * static_cast<float>(h >> 1), 0);
    graphA.rotate(centre, graphA, 0xFFFFFFFFu, static_cast<double>(infoA.roll) * pi / 180.0);
  }
  egp_copyGroups(ref, graphA);
  return false;
}

void vfr_VdeFaceFinder::outProcess() const {
  // Past the last face (or with none at all) the carrier keeps its entries
  // but leaves unapproved, so that a face-less carrier is never taken for a
  // face.
  if (cursorE >= orderE.size()) {
    dcr().setApproved(false);
    return;
  }
  // detectorE is a public field and may have changed since in(), so it is checked again.
  const vde_Detector& theDetector = detector(inProcessSignature);
  const vde_DetInfo& d = resultListE[orderE[cursorE]];
  egp_SpatialGraph graph;
  if (!faceGraph(theDetector, d, graph)) {
    // Replaces the scaled and turned matrix with one built from the pose. A graph made by the
    // detector keeps its own.
    graph.principalMat = vde_poseMat({d.tilt, d.pan, d.roll}, vde_EULER_CONVENTION_0);
  }
  const float s = d.uls.z;
  // The box stays parallel to the image axes even when the face has a roll.
  const ets_FloatRect box(d.uls.x, d.uls.y,
                          d.uls.x + static_cast<float>(theDetector.patchWidth()) * s,
                          d.uls.y + static_cast<float>(theDetector.patchHeight()) * s);

  epi_CommonDCR& carrier = dcr();
  vde_putResult(carrier, workSetE, d.act, box, d.act > 0);
  ebs_FloatArr pose;
  pose.size(4);
  pose[0] = d.tilt;
  pose[1] = d.pan;
  pose[2] = d.roll;
  pose[3] = 1.0f;
  carrier.put(epi_POSE_INFO, pose);
  carrier.put(epi_MAIN_SPATIAL_GRAPH, graph);
  carrier.put(epi_TOOLKIT_GRAPH, graph);

  if (placeGraphListIntoDcrE) {
    ebs_ObjectList& list =
        dynamic_cast<ebs_ObjectList&>(carrier.set(epi_GRAPH_LIST, ebs_ObjectList().classId()));
    // The list entry survives from the previous out() in the shared set; without clearing it the
    // faces would pile up.
    list.free();
    for (int32 i = 0; i < orderE.size(); ++i) {
      const vde_DetInfo& face = resultListE[orderE[i]];
      // Written as a negation so that an activity that is not a number is skipped too.
      if (!(face.act > 0)) continue;
      egp_SpatialGraph faceGraphOfList;
      faceGraph(theDetector, face, faceGraphOfList);
      list.append() = faceGraphOfList;
    }
  }
  // Advanced last: if something above throws, the next out() tries the same face again.
  ++cursorE;
}

const void* vfr_VdeFaceFinder::execute(const ebs_String& commandA, const void* argPtrA) {
  const char* command = commandA.cStr();
  auto is = [&](const char* nameA) { return strcmp(command, nameA) == 0; };
  auto floats = [&]() { return vde_commandArgument<float>(argPtrA, commandA, executeSignature); };
  // Refers to the three roll fields themselves, so the setters below change the module through it.
  const vfr_RollSettings roll{slantStartAngleDegE, slantStepAngleDegE, slantStepsE};
  if (is("set range")) {
    const float* v = floats();
    detector(executeSignature).setRange(v[0], std::max(v[0], v[1]));
  } else if (is("set roll")) {
    vfr_setRoll(roll, *floats(), executeSignature);
  } else if (is("set roll step range")) {
    const float* v = floats();
    vfr_setRollStepRange(roll, v[0], v[1], executeSignature);
  } else if (is("set region")) {
    scanRegionE = vde_regionArgument(commandA, argPtrA, executeSignature);
  } else if (is("set sensitivity")) {
    detector(executeSignature).setSensitivity(*floats());
  } else if (is("set max objects")) {
    // Forwarded whatever canExecute answers for the attached detector.
    detector(executeSignature).setMaxObjects(*floats());
  } else {
    return epi_Module::execute(commandA, argPtrA);
  }
  return nullptr;
}

// Names outside these lists get false, even though execute() passes them on to epi_Module. The
// answer for "set max objects" rests on the exact class name, so a derived class with another name
// gets false.
bool vfr_VdeFaceFinder::canExecute(const ebs_String& commandA) const {
  const char* command = commandA.cStr();
  for (const char* name :
       {"set range", "set roll", "set roll step range", "set region", "set sensitivity"}) {
    if (strcmp(command, name) == 0) return true;
  }
  if (strcmp(command, "set max objects") == 0) {
    return !detectorE.isEmpty() &&
           strcmp(detectorE.objectPtr->classId().name, "vcf_PrecisionDetector") == 0;
  }
  return false;
}
