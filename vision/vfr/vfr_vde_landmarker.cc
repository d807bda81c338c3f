/*
 * Refines landmarks in a carrier and stores the module's settings as versioned records. A run
 * hands one graph reference to the detector, the pose estimator and the template fit in that
 * order, and each stage uses what the earlier ones left there: the estimator gets the refined
 * landmarks, and the template is turned by the matrix kept in the graph. Reading must meet the
 * keys in the order they are written, passing over those an older version lacks, and ends by
 * reshaping an old detector collection.
 */
#include "vision/vfr/vfr_vde_landmarker.h"

#include <cmath>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_scalar_obj.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/ert/ert_error.h"
#include "vision/vde/vde_detector_module.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vde/vde_library.h"
#include "vision/vde/vde_local_detector.h"
#include "vision/vde/vde_pose.h"
#include "vision/vfr/vfr_library.h"
#include "vision/vfr/vfr_records.h"
#include "vision/vpf/vpf_local_detector.h"

namespace {

constexpr int32 landmarkerIndex = 13;
constexpr int32 recordVersion = 105;
constexpr const char* inProcessSignature = "void vfr_VdeLandmarker::inProcess() const";
constexpr const char* readSignature = "esm_InStream& vfr_VdeLandmarker::read( esm_InStream& inA )";

const ebs_ClassId& cid() { return vfr_classIdArr[landmarkerIndex]; }
const ebs_ClassId& collectionCid() { return ebs_classIdArr[33]; }
const ebs_ClassId& objectSSetCid() { return ebs_classIdArr[39]; }
const ebs_ClassId& localDetectorCid() { return vde_classIdArr[4]; }
const ebs_ClassId& poseEstimatorCid() { return vde_classIdArr[9]; }

}  // namespace

vfr_VdeLandmarker& vfr_VdeLandmarker::operator=(const vfr_VdeLandmarker& landmarkerA) {
  if (&landmarkerA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(landmarkerA));
  // rbfMapE and hasRunE are left out of the copy: the map is set up again by each run that uses
  // it, and the flag tells of this object's own runs.
  detectorE = landmarkerA.detectorE;
  poseEstimatorE = landmarkerA.poseEstimatorE;
  sdkGraphE = landmarkerA.sdkGraphE;
  depthSdkGraphE = landmarkerA.depthSdkGraphE;
  confExpE = landmarkerA.confExpE;
  allowColorE = landmarkerA.allowColorE;
  return *this;
}

const ebs_ClassId& vfr_VdeLandmarker::classId() const { return cid(); }

esm_OutStream& vfr_VdeLandmarker::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  vfr_RecordWriter w(outA);
  w.key("detector =        ");
  detectorE.write(outA);
  w.end();
  w.key("pose estimator =  ");
  poseEstimatorE.write(outA);
  w.end();
  w.key("sdk graph =       ");
  sdkGraphE.write(outA);
  w.end();
  w.field("depth sdk graph = ", depthSdkGraphE);
  w.field("conf exp =        ", confExpE);
  w.field("allow color =     ", allowColorE);
  return outA;
}

esm_InStream& vfr_VdeLandmarker::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vfr_VdeLandmarker>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    vfr_RecordReader r(inA);
    r.key("detector =");
    detectorE.read(inA);
    // Which keys a record holds depends on its version: conf exp from 101, allow color from 103,
    // the pose estimator from 104, the depth flag from 105. A setting whose key is absent keeps
    // the value this object already had.
    if (version >= 104) {
      r.key("pose estimator =");
      poseEstimatorE.read(inA);
    }
    r.key("sdk graph =");
    sdkGraphE.read(inA);
    if (version >= 105) r.field("depth sdk graph =", depthSdkGraphE);
    if (version >= 101) r.field("conf exp =", confExpE);
    if (version >= 103) r.field("allow color =", allowColorE);
    if (version <= 101 && !detectorE.isEmpty() && detectorE.objectPtr->isKindOf(collectionCid())) {
      convertDetectorCollection();
    }
    reset();
    return inA;
  });
}

void vfr_VdeLandmarker::convertDetectorCollection() {
  const ebs_ObjectCollection& old = dynamic_cast<const ebs_ObjectCollection&>(*detectorE.objectPtr);
  // The sequence is finished before detectorE is overwritten, because old refers to the object
  // detectorE holds. An invalid element therefore throws while detectorE still has the collection.
  vde_LocalDetectorSequence sequence;
  for (int32 i = 0; i < old.size(); ++i) {
    const ebs_Object& element = old.elementObject(i);
    // An inner collection is merged into one vpf_LocalDetector by assignment, so a list of one
    // detector and one collection gives a sequence of two.
    if (element.isKindOf(collectionCid())) {
      vpf_LocalDetector merged;
      merged = element;
      sequence.sequenceE.append() = merged;
    } else if (element.isKindOf(localDetectorCid())) {
      sequence.sequenceE.append() = element;
    } else {
      throw ert_Error("%s:\nInvalid detector object (%s)", readSignature, element.classId().name);
    }
  }
  detectorE = sequence;
}

void vfr_VdeLandmarker::inProcess() const {
  // Set ahead of the checks, so a run that throws also counts as one until reset().
  hasRunE = true;
  epi_CommonDCR& carrier = dcr();
  const ebs_ObjectPtr imagePtr = vde_moduleImage(carrier.objectSet(), allowColorE);
  const eim_Image& image = dynamic_cast<const eim_Image&>(*imagePtr);

  if (detectorE.isEmpty()) throw ert_Error("%s:\ndetector is missing", inProcessSignature);
  if (!detectorE.objectPtr->isKindOf(localDetectorCid())) {
    throw ert_Error("%s:\nIncorrect detector attached '%s'", inProcessSignature,
                    detectorE.objectPtr->classId().name);
  }
  const vde_LocalDetector& detector = dynamic_cast<const vde_LocalDetector&>(*detectorE.objectPtr);
  egp_SpatialGraph& g = carrier.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  // g is both the start and the result, so the landmarks move inside the carrier itself.
  const float base = detector.process(image, g, g);

  if (!poseEstimatorE.isEmpty()) {
    if (!poseEstimatorE.objectPtr->isKindOf(poseEstimatorCid())) {
      throw ert_Error("%s:\nIncorrect pose estimator attached '%s'", inProcessSignature,
                      poseEstimatorE.objectPtr->classId().name);
    }
    ets_Float3DMat m(0, 0, 0, 0, 0, 0, 0, 0, 0);
    dynamic_cast<const vde_PoseEstimator&>(*poseEstimatorE.objectPtr).process(image, g, m);
    g.principalMat = m;
    carrier.put(epi_POSE_INFO, vde_floatVec(vde_poseVec(m, vde_EULER_CONVENTION_1)));
  }

  if (!sdkGraphE.isEmpty()) {
    egp_SpatialGraph& t =
        dynamic_cast<egp_SpatialGraph&>(carrier.put(epi_TOOLKIT_GRAPH, *sdkGraphE.objectPtr));
    const egp_SpatialGraph& sdk = dynamic_cast<const egp_SpatialGraph&>(*sdkGraphE.objectPtr);
    // Every template node is turned and mapped, also one in no group; the
    // map itself is set up over the nodes the graphs' groups pair.
    if (depthSdkGraphE) {
      // Selecting rewrites the group bits of t so that the all-ones mask also reaches nodes whose
      // own bits are zero. The groups have to be copied back from the template before the map is
      // set up, since that step pairs nodes by group.
      egp_selectEveryNode(t);
      t.transformAboutInPlace(g.principalMat, t.center(0xFFFFFFFFu), 0xFFFFFFFFu);
      egp_copyGroups(sdk, t);
    }
    egp_rbfMap2D(t, g, rbfMapE, ets_RIGID_MIRROR, ege_RBF_LINEAR);
    egp_selectEveryNode(t);
    t.mapXY(rbfMapE, 0xFFFFFFFFu);
    egp_copyGroups(sdk, t);
    t.principalMat = g.principalMat;
  }

  // With confExpE at 2 a detector result of 0.5 is stored as 0.25; an exponent of 0 stores 1
  // whatever the detector returned.
  carrier.setConfidence(
      static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(confExpE))));
  ebs_ObjectSSet& attributes =
      dynamic_cast<ebs_ObjectSSet&>(carrier.set(epi_ATTRIBUTES, objectSSetCid()));
  attributes.setObject(ebs_String("lm-conf"), ebs_FloatObj(carrier.confidence()));
  carrier.setApproved(true);
}
