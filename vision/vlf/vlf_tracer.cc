/*
 * Provides the way point that tracers move through an image, the default behaviour of a tracer,
 * and a revisor that refits a landmark graph with one or two tracers. The revisor warps the image
 * into a patch in which the incoming graph lies on the main tracer's reference graph, then starts
 * a way point at the patch centre. The main tracer moves that point and decides acceptance; an
 * optional post tracer continues from the same point. The final point poses the reference graph
 * inside the patch, and the inverse of the warp carries it back to image coordinates.
 */
#include "vision/vlf/vlf_tracer.h"

#include <algorithm>
#include <cmath>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/ert/ert_error.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_library.h"

namespace {

// Slots of vlf_classIdArr; they must agree with the order in which the library fills that array,
// since class checks and record headers depend on them.
constexpr int32 wayPointIndex = 32;
constexpr int32 tracerIndex = 33;
constexpr int32 revisorIndex = 35;
// Shared by the way point and revisor records, so raising it changes the version of both.
constexpr int32 recordVersion = 100;
// Has all 32 group bits set, yet a node whose own field is 0 shares no bit with it. That is why
// process() calls egp_selectEveryNode before transforming with this mask.
const ebs_BitField allGroups(0xFFFFFFFFu);

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// Never returns, which lets a caller with a result type, such as sampleSize(), end without a
// return statement. The message names the object's dynamic class, so it points at the derived
// tracer.
[[noreturn]] void notAvailable(const char* signatureA, const ebs_Object& objectA) {
  throw ert_Error("%s:\nFunction is not available in %s\n", signatureA, objectA.classId().name);
}

// The class id passed to object() is what justifies the static_cast; read() also uses this lookup
// purely as a check.
const vlf_Tracer& tracerOf(const ebs_ObjectRef& refA) {
  return static_cast<const vlf_Tracer&>(refA.object(cid(tracerIndex)));
}

vlf_Tracer& tracerOf(ebs_ObjectRef& refA) {
  return static_cast<vlf_Tracer&>(refA.object(cid(tracerIndex)));
}

}  // namespace

// ---------------------------------------------------------------- vlf_WayPoint

vlf_WayPoint& vlf_WayPoint::operator=(const vlf_WayPoint& pointA) {
  if (&pointA == this) return *this;
  // Copies the values but not stackE: the target keeps its own stack, also when read() assigns its
  // result.
  posE = pointA.posE;
  activityE = pointA.activityE;
  stageE = pointA.stageE;
  statusE = pointA.statusE;
  confidenceE = pointA.confidenceE;
  lScaleE = pointA.lScaleE;
  rollE = pointA.rollE;
  tiltE = pointA.tiltE;
  panE = pointA.panE;
  return *this;
}

ebs_Object& vlf_WayPoint::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_WayPoint>(objectA, cid(wayPointIndex), true);
}

// Holds for any object of this class or a derived one; the stored values take no part.
bool vlf_WayPoint::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(wayPointIndex));
}

const ebs_ClassId& vlf_WayPoint::classId() const { return cid(wayPointIndex); }

// Prepares the point for a new trace at posA. Scale, roll, tilt and pan keep their values, so a
// reused point starts with its previous pose. The stack must be empty, otherwise this throws
// before changing anything.
void vlf_WayPoint::reset(const ets_Float2DVec& posA) {
  if (stackE.size() > 0) {
    throw ert_Error("%s:\nattempting to reset while objects are on stack",
                    "void vlf_WayPoint::reset( const ets_Float2DVec& posA )");
  }
  posE = posA;
  activityE = 0;
  stageE = 0;
  statusE = 0;
  confidenceE = 0;
}

esm_OutStream& vlf_WayPoint::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "pos =        ", [&](esm_OutStream& o) { posE.write(o); });
  ebs_writeLabelled(outA, "activity =   ", activityE);
  ebs_writeLabelled(outA, "stage =      ", stageE);
  ebs_writeLabelled(outA, "status =     ", statusE);
  ebs_writeLabelled(outA, "confidence = ", confidenceE);
  ebs_writeLabelled(outA, "l scale =    ", lScaleE);
  ebs_writeLabelled(outA, "roll =       ", rollE);
  ebs_writeLabelled(outA, "tilt =       ", tiltE);
  ebs_writeLabelled(outA, "pan =        ", panE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_WayPoint::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  // Read into a copy, so that a refused record leaves the point as it was.
  vlf_WayPoint p(*this);
  // The binary branch depends on position alone and must follow the field order of write(); the
  // other branch finds fields by the keys write() uses as labels.
  if (!ebs_isAsciiStream(inA)) {
    p.posE.read(inA);
    inA.read(p.activityE);
    inA.read(p.stageE);
    inA.read(p.statusE);
    inA.read(p.confidenceE);
    inA.read(p.lScaleE);
    inA.read(p.rollE);
    inA.read(p.tiltE);
    inA.read(p.panE);
  } else {
    ebs_readBraced(inA, {{"pos", [&](esm_InStream& i) { p.posE.read(i); }},
                         {"activity", [&](esm_InStream& i) { i.read(p.activityE); }},
                         {"stage", [&](esm_InStream& i) { i.read(p.stageE); }},
                         {"status", [&](esm_InStream& i) { i.read(p.statusE); }},
                         {"confidence", [&](esm_InStream& i) { i.read(p.confidenceE); }},
                         {"l scale", [&](esm_InStream& i) { i.read(p.lScaleE); }},
                         {"roll", [&](esm_InStream& i) { i.read(p.rollE); }},
                         {"tilt", [&](esm_InStream& i) { i.read(p.tiltE); }},
                         {"pan", [&](esm_InStream& i) { i.read(p.panE); }}});
  }
  *this = p;
  return inA;
}

// ---------------------------------------------------------------- vlf_Tracer

ebs_Object& vlf_Tracer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_Tracer>(objectA, cid(tracerIndex), true);
}

bool vlf_Tracer::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(tracerIndex));
}

const ebs_ClassId& vlf_Tracer::classId() const { return cid(tracerIndex); }

// This and the next four methods throw unless a derived tracer overrides them. A main tracer used
// by vlf_TracerRevisor needs at least getRefGraph() and sampleSize().
void vlf_Tracer::getRefGraph(egp_SpatialGraph&) const {
  notAvailable("void vlf_Tracer::getRefGraph( egp_SpatialGraph& graphA ) const", *this);
}

void vlf_Tracer::getSpecs(vlf_Specs&) const {
  notAvailable("void vlf_Tracer::getSpecs( vlf_Specs& specsA ) const", *this);
}

vlf_PatchSize vlf_Tracer::sampleSize() const {
  notAvailable("vlf_PatchSize vlf_Tracer::sampleSize() const", *this);
}

void vlf_Tracer::specs(const vlf_Specs&) {
  notAvailable("void vlf_Tracer::specs( const vlf_Specs& specsA )", *this);
}

void vlf_Tracer::refGraph(const egp_SpatialGraph&) {
  notAvailable("void vlf_Tracer::refGraph( const egp_SpatialGraph& graphA )", *this);
}

// Tiling and shared data are optional for a tracer: these three defaults do nothing, so callers
// may invoke them on any tracer.
void vlf_Tracer::initTiling(const eim_ByteImage&, int32, int32, int32, int32, int32, int32) {}

void vlf_Tracer::attachSharedData(const ebs_Object&) {}

void vlf_Tracer::detachSharedData(const ebs_Object&) {}

// ---------------------------------------------------------------- vlf_TracerRevisor

ebs_Object& vlf_TracerRevisor::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_TracerRevisor>(objectA, cid(revisorIndex), true);
}

vtr_Revisor& vlf_TracerRevisor::operator=(const vtr_Revisor& revisorA) {
  return *this = ebs_convertible<vlf_TracerRevisor>(revisorA, cid(revisorIndex), true);
}

vlf_TracerRevisor& vlf_TracerRevisor::operator=(const vlf_TracerRevisor& revisorA) {
  if (&revisorA == this) return *this;
  mainTracerE = revisorA.mainTracerE;
  postTracerE = revisorA.postTracerE;
  minStageE = revisorA.minStageE;
  return *this;
}

const ebs_ClassId& vlf_TracerRevisor::classId() const { return cid(revisorIndex); }

esm_OutStream& vlf_TracerRevisor::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "main tracer ref = ", [&](esm_OutStream& o) { mainTracerE.write(o); });
  ebs_writeLabelled(outA, "post tracer ref = ", [&](esm_OutStream& o) { postTracerE.write(o); });
  ebs_writeLabelled(outA, "min stage =       ", minStageE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_TracerRevisor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_TracerRevisor>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Read into another revisor that shares the tracers until a record
    // replaces them, so that a refused record leaves this one as it was.
    vlf_TracerRevisor r;
    // Assigning objectPtr shares the tracer object instead of going through the assignment of the
    // reference itself.
    r.mainTracerE.objectPtr = mainTracerE.objectPtr;
    r.postTracerE.objectPtr = postTracerE.objectPtr;
    r.minStageE = minStageE;
    if (!ebs_isAsciiStream(inA)) {
      r.mainTracerE.read(inA);
      r.postTracerE.read(inA);
      inA.read(r.minStageE);
    } else {
      ebs_readBraced(inA, {{"main tracer ref", [&](esm_InStream& i) { r.mainTracerE.read(i); }},
                           {"post tracer ref", [&](esm_InStream& i) { r.postTracerE.read(i); }},
                           {"min stage", [&](esm_InStream& i) { i.read(r.minStageE); }}});
    }
    // A stored reference must name a tracer.
    if (!r.mainTracerE.isEmpty()) tracerOf(r.mainTracerE);
    // Both checks run before the first member is changed below.
    if (!r.postTracerE.isEmpty()) tracerOf(r.postTracerE);
    mainTracerE.objectPtr = r.mainTracerE.objectPtr;
    postTracerE.objectPtr = r.postTracerE.objectPtr;
    minStageE = r.minStageE;
    return inA;
  });
}

// Reaches only the tracers held at this moment; neither assignment nor read() forwards data to
// tracers that arrive later. An empty reference is skipped.
void vlf_TracerRevisor::attachSharedData(const ebs_Object& dataA) {
  if (!mainTracerE.isEmpty()) tracerOf(mainTracerE).attachSharedData(dataA);
  if (!postTracerE.isEmpty()) tracerOf(postTracerE).attachSharedData(dataA);
}

void vlf_TracerRevisor::detachSharedData(const ebs_Object& dataA) {
  if (!mainTracerE.isEmpty()) tracerOf(mainTracerE).detachSharedData(dataA);
  if (!postTracerE.isEmpty()) tracerOf(postTracerE).detachSharedData(dataA);
}

// Returns -1 and leaves outGraphA untouched when the main tracer rejects the patch. Otherwise
// outGraphA receives the fitted reference graph and the result is the main tracer's activity.
float vlf_TracerRevisor::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                 egp_SpatialGraph& outGraphA) const {
  static const char* const signature =
      "float vlf_TracerRevisor::process( const eim_Image& imageA, const egp_SpatialGraph& "
      "inGraphA, egp_SpatialGraph& outGraphA ) const";
  const auto* image = dynamic_cast<const eim_ByteImage*>(&imageA);
  if (image == nullptr) {
    throw ert_Error("%s:imageA (%s) must be eim_ByteImage\n", signature, imageA.classId().name);
  }
  const vlf_Tracer& mainTracer = tracerOf(mainTracerE);

  // The input's out-of-plane pose; roll and position are left to the fit.
  ets_Float3DVec pose = vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_1);
  // z is the roll, as the order tilt, pan, roll in the way point's pose below shows.
  pose.z = 0;
  const ets_Float3DMat outOfPlane = vde_poseMat(pose, vde_EULER_CONVENTION_1);

  egp_SpatialGraph refGraph;
  mainTracer.getRefGraph(refGraph);
  // The reference is one set of landmarks: a node of it in no group is turned,
  // paired and placed like any other, and keeps its own group field.
  egp_SpatialGraph turnedRef(refGraph);
  egp_selectEveryNode(turnedRef);
  // Turning about the graph's own centre keeps that centre in place, so only the projected shape
  // of the landmarks changes.
  turnedRef.transformAboutInPlace(outOfPlane, turnedRef.center(allGroups), allGroups);

  const vlf_PatchSize size = mainTracer.sampleSize();
  const ets_Float2DVec centre(0.5f * static_cast<float>(size.widthE),
                              0.5f * static_cast<float>(size.heightE));
  // Maps image coordinates to patch coordinates. The added centre moves the reference origin to
  // the middle of the patch: a 28 x 28 sample size puts it at (14, 14).
  ets_Float2DAlt toPatch = egp_alt2D(inGraphA, turnedRef, ets_RIGID, egp_EVERY_NODE);
  toPatch.vec.x += centre.x;
  toPatch.vec.y += centre.y;

  eim_ByteImage patch;
  eim_filterWarp(patch, *image, toPatch, size.widthE, size.heightE, true, 2.0f);

  vlf_WayPoint wayPoint;
  wayPoint.reset(centre);
  mainTracer.evaluate(patch, wayPoint);
  // The test against -1 disables the stage criterion; without it every stage from 0 up would pass.
  // With minStageE 3, a point that reached stage 4 is accepted whatever its status; with -1 only
  // status 0 counts.
  const bool accepted = (minStageE != -1 && wayPoint.stageE >= minStageE) || wayPoint.statusE == 0;
  if (!accepted) return -1.0f;
  // Taken before the post tracer runs, because that tracer receives the same way point and may
  // overwrite confidence and stage.
  const float c = wayPoint.confidenceE - static_cast<float>(wayPoint.stageE);
  if (!postTracerE.isEmpty()) tracerOf(postTracerE).evaluate(patch, wayPoint);

  const ets_Float3DMat pointPose = vde_poseMat(
      ets_Float3DVec(wayPoint.tiltE, wayPoint.panE, wayPoint.rollE), vde_EULER_CONVENTION_1);
  // lScaleE is a base 10 logarithm: 0 keeps the reference size, 1 enlarges it tenfold.
  const float scale = std::pow(10.0f, wayPoint.lScaleE);
  const ets_Float2DAlt back = toPatch.inverted();
  ets_Float3DAlt lift;
  lift.assignXY(back);
  // Depth gets the same scale as the image plane. If the warp halved the image, back doubles it,
  // its determinant is 4 and z is multiplied by 2. The lower bound of 0 keeps the root defined.
  lift.mat(2, 2) = std::sqrt(std::max(0.0f, back.mat.det()));
  lift.vec.z = 0;

  // inGraphA is no longer read from here on, so the caller may pass one graph as both input and
  // output.
  outGraphA = refGraph;
  egp_selectEveryNode(outGraphA);
  // The order matters: this step poses and scales the reference at the way point in patch
  // coordinates, and only then can lift take it from the patch to the image.
  outGraphA.transformInPlace(
      ets_Float3DAlt(pointPose * scale, ets_Float3DVec(wayPoint.posE.x, wayPoint.posE.y, 0)),
      allGroups);
  outGraphA.transformInPlace(lift, allGroups);
  // Restores the groups of the reference nodes, which selecting every node had overridden for the
  // transforms.
  egp_copyGroups(refGraph, outGraphA);
  outGraphA.principalMat = pointPose;
  // Squeezes a margin from 0 upwards into the range from 0 to below 1: confidence 3.5 at stage 3
  // gives c = 0.5 and a result of 1/3.
  return c / (c + 1);
}
