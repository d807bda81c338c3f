/*
 * Refines a landmark graph by running a configured sequence of steps on a crop of the image around
 * the face. The topology is scaled to a reference size and aligned with the incoming graph to
 * place the crop; detectors then gather points, fits move the graph to them, and commands drop
 * them. With a symmetry map, detectors can also run on a mirrored crop and their points are folded
 * back before a fit. The final graph is mapped back to image coordinates. Reading a record first
 * rewrites the loaded settings into the form that process expects.
 */
#include "vision/vtp/vtp_local_topology_detector.h"

#include <cmath>

#include "vision/ebs/ebs_collections.h"
#include "vision/ebs/ebs_keyed_sets.h"
#include "vision/ebs/ebs_library.h"
#include "vision/ebs/ebs_string_records.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_byte_image.h"
#include "vision/eim/eim_warp.h"
#include "vision/vde/vde_estimators.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_records.h"
#include "vision/vtp/vtp_topology_fit.h"

namespace {

// The first two index vtp_classIdArr, the last two ebs_classIdArr.
constexpr int32 topologyIndex = 1;
constexpr int32 localTopologyDetectorIndex = 10;
constexpr int32 objectArrIndex = 22;
constexpr int32 objectCollectionIndex = 33;

constexpr const char* processSignature =
    "float vtp_LocalTopologyDetector::process( const eim_Image& imageA, const egp_SpatialGraph& "
    "inGraphA, egp_SpatialGraph& outGraphA ) const";

const ebs_ClassId& cid(int32 indexA) { return vtp_classIdArr[indexA]; }

// For a rotation times an even scale, each row is as long as the scale, so one row is enough to
// recover it.
float firstRowLength(const ets_Float3DMat& mA) {
  return std::sqrt(mA(0, 0) * mA(0, 0) + mA(0, 1) * mA(0, 1) + mA(0, 2) * mA(0, 2));
}

// Divides by the length of the first row when that is positive.
ets_Float3DMat rowNormalized(const ets_Float3DMat& mA) {
  // A zero first row gives no scale to divide by, so such a matrix passes through unchanged.
  const float length = firstRowLength(mA);
  return length > 0 ? mA * (1.0f / length) : mA;
}

// Every node through altA; the principal matrix stays.
void mapNodes(egp_SpatialGraph& graphA, const ets_Float3DAlt& altA) {
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    egp_SpatialNode& node = graphA.node(i);
    node.pos = altA.map(node.pos);
  }
}

}  // namespace

vtp_LocalTopologyDetector::vtp_LocalTopologyDetector() {
  // Held directly: a detector may be made before the factories are set up.
  vde_RefDistance* distance = new vde_RefDistance(0, 1, 40.0f);
  cropDistanceE.objectPtr = ebs_ObjectPtr(distance);
  distance->unref();  // the reference is the only owner
}

ebs_Object& vtp_LocalTopologyDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtp_LocalTopologyDetector>(objectA,
                                                            cid(localTopologyDetectorIndex), true);
}

vde_LocalDetector& vtp_LocalTopologyDetector::operator=(const vde_LocalDetector& detectorA) {
  return *this = ebs_convertible<vtp_LocalTopologyDetector>(detectorA,
                                                            cid(localTopologyDetectorIndex), true);
}

vtp_LocalTopologyDetector& vtp_LocalTopologyDetector::operator=(
    const vtp_LocalTopologyDetector& detectorA) {
  if (&detectorA == this) return *this;
  topologyE = detectorA.topologyE;
  poseEstimatorE = detectorA.poseEstimatorE;
  cropDistanceE = detectorA.cropDistanceE;
  cropOffsetE = detectorA.cropOffsetE;
  cropWidthE = detectorA.cropWidthE;
  cropHeightE = detectorA.cropHeightE;
  symmetryMapE = detectorA.symmetryMapE;
  sequenceE = detectorA.sequenceE;
  detectorOverridesE = detectorA.detectorOverridesE;
  return *this;
}

const ebs_ClassId& vtp_LocalTopologyDetector::classId() const {
  return cid(localTopologyDetectorIndex);
}

esm_OutStream& vtp_LocalTopologyDetector::write(esm_OutStream& outA) const {
  // The labels, without padding and equals sign, must agree with the keys in read.
  vtp_writeOpening(outA, *this);
  vtp_writeField(outA, "topology =       ", [&](esm_OutStream& o) { topologyE.write(o); });
  vtp_writeField(outA, "pose estimator = ", [&](esm_OutStream& o) { poseEstimatorE.write(o); });
  vtp_writeField(outA, "crop distance =  ", [&](esm_OutStream& o) { cropDistanceE.write(o); });
  vtp_writeField(outA, "crop offset =    ", [&](esm_OutStream& o) { cropOffsetE.write(o); });
  vtp_writeField(outA, "crop width =     ", [&](esm_OutStream& o) { o.write(cropWidthE); });
  vtp_writeField(outA, "crop height =    ", [&](esm_OutStream& o) { o.write(cropHeightE); });
  vtp_writeField(outA, "symmetry map =   ", [&](esm_OutStream& o) { symmetryMapE.write(o); });
  vtp_writeField(outA, "sequence =       ", [&](esm_OutStream& o) { sequenceE.write(o); });
  vtp_writeField(outA,
                 "detector overrides = ", [&](esm_OutStream& o) { detectorOverridesE.write(o); });
  vtp_writeClosing(outA);
  return outA;
}

esm_InStream& vtp_LocalTopologyDetector::read(esm_InStream& inA) {
  // A refused record leaves the detector as it was.
  ebs_readKeepingOnFailure<vtp_LocalTopologyDetector>(*this, [&] {
    vtp_readRecord(inA, *this,
                   {{"topology", [&](esm_InStream& i) { topologyE.read(i); }},
                    {"pose estimator", [&](esm_InStream& i) { poseEstimatorE.read(i); }},
                    {"crop distance", [&](esm_InStream& i) { cropDistanceE.read(i); }},
                    {"crop offset", [&](esm_InStream& i) { cropOffsetE.read(i); }},
                    {"crop width", [&](esm_InStream& i) { i.read(cropWidthE); }},
                    {"crop height", [&](esm_InStream& i) { i.read(cropHeightE); }},
                    {"symmetry map", [&](esm_InStream& i) { symmetryMapE.read(i); }},
                    {"sequence", [&](esm_InStream& i) { sequenceE.read(i); }},
                    {"detector overrides", [&](esm_InStream& i) { detectorOverridesE.read(i); }}});
    // Runs inside the guarded read, so a failure here also restores the former state.
    prepareLoaded();
  });
  return inA;
}

// Pairs are resolved before the overrides are applied. The overrides therefore also reach
// detectors that came out of a pair, and they win over the pair's own settings.
void vtp_LocalTopologyDetector::prepareLoaded() {
  // process looks for the converted map only, so a plain number table is turned into it once, at
  // load time.
  if (const auto* registry = dynamic_cast<const ebs_IntAssoc*>(symmetryMapE.objectPtr.get())) {
    symmetryMapE = vtp_symmetryMap(*registry);
  }
  // The overrides are spent once read, with or without a sequence to take
  // them, so that they are never written back.
  const ebs_ObjectPtr overrides = detectorOverridesE.objectPtr;
  detectorOverridesE.objectPtr = ebs_ObjectPtr();
  if (sequenceE.isEmpty()) return;
  // The reference cast throws when the sequence is of another class, which refuses the record.
  ebs_ObjectArr& sequence =
      dynamic_cast<ebs_ObjectArr&>(sequenceE.object(ebs_classIdArr[objectArrIndex]));
  for (int32 i = 0; i < sequence.size(); ++i) {
    const auto* pair = dynamic_cast<const ebs_ObjectCollection*>(sequence[i].objectPtr.get());
    // Elements that are not a two-part collection are already plain steps and stay as they are.
    if (pair == nullptr || pair->size() != 2) continue;
    // An empty element is neither a detector nor its settings.
    const auto* detector = dynamic_cast<const vtp_Detector*>(pair->elementPtr(0).get());
    const auto* settings = dynamic_cast<const ebs_ObjectSSet*>(pair->elementPtr(1).get());
    if (detector == nullptr || settings == nullptr) continue;
    // The settings go into a clone, so the detector held by the pair keeps its values. The clone
    // then takes the pair's place, and process meets an ordinary detector.
    ebs_ObjectPtr configured = detector->clone();
    *configured = *settings;
    sequence[i].objectPtr = configured;
  }
  if (!overrides) return;
  for (int32 i = 0; i < sequence.size(); ++i) {
    // Fits and commands in the sequence take no overrides.
    if (auto* detector = dynamic_cast<vtp_Detector*>(sequence[i].objectPtr.get())) {
      *detector = *overrides;
    }
  }
}

float vtp_LocalTopologyDetector::process(const eim_Image& imageA, const egp_SpatialGraph& inGraphA,
                                         egp_SpatialGraph& outGraphA) const {
  const auto* image = dynamic_cast<const eim_ByteImage*>(&imageA);
  if (image == nullptr) {
    throw ert_Error("%s:\nimageA (%s) must be eim_ByteImage", processSignature,
                    imageA.classId().name);
  }
  const vtp_Topology& topology =
      dynamic_cast<const vtp_Topology&>(topologyE.object(cid(topologyIndex)));

  // All work is done on copies and outGraphA is assigned at the very end, so an error leaves it
  // untouched.
  egp_SpatialGraph graph = inGraphA;
  if (!poseEstimatorE.isEmpty()) {
    const auto* estimator = dynamic_cast<const vde_PoseEstimator*>(poseEstimatorE.objectPtr.get());
    if (estimator == nullptr) {
      throw ert_Error("%s:\npose estimator (%s) is no vde_PoseEstimator", processSignature,
                      poseEstimatorE.objectPtr->classId().name);
    }
    ets_Float3DMat pose;
    estimator->process(graph, pose);
    // The estimated pose replaces the matrix that came with the input graph.
    graph.principalMat = pose;
  }

  vtp_Detection detection;
  detection.init(topology.idArrE);
  vtp_Detection mirrorDetection;
  eim_ByteImage mirrorImage;
  egp_SpatialGraph mirrorGraph;

  // Crop geometry.
  const auto* cropDistance = dynamic_cast<const vde_RefDistance*>(cropDistanceE.objectPtr.get());
  if (cropDistance == nullptr) {
    throw ert_Error("%s:\ncrop distance must be a vde_RefDistance", processSignature);
  }
  egp_SpatialGraph shape = topology.graph();
  const float d = cropDistance->distance(shape);
  // A missing or coinciding reference node leaves the crop scale undefined.
  if (!(d > 0)) {
    throw ert_Error("%s:\ncrop distance nodes (%i,%i) not usable in the topology", processSignature,
                    cropDistance->id1E, cropDistance->id2E);
  }
  // Brings the reference nodes to the set distance: at 20 apart with the default value 40, the
  // shape doubles in size. From here on, shape units are crop pixels at full scale.
  shape.scaleAbout(shape.center(0xFFFFFFFFu), shape, 0xFFFFFFFFu, cropDistance->valueE / d);
  // The offset is added before the alignment, so it turns and scales with the face.
  const ets_Float3DVec target = shape.center(0xFFFFFFFFu) + cropOffsetE;
  const ets_Float3DAlt rigid = egp_rigidAlt(shape, graph);
  // The alignment takes the scaled shape to the image, so s is the number of image pixels per
  // shape unit. At 2 the face is twice as large as the crop wants it.
  const float s = firstRowLength(rigid.mat);
  const ets_Float3DVec c = rigid.map(target);

  eim_ByteImage crop;
  egp_SpatialGraph cropGraph = graph;
  ets_Float3DAlt toCrop;
  if (s >= 1.0f) {
    const float inv = 1.0f / s;
    // Shrinks the image and puts c in the middle of the crop. With s = 2, c.x = 300 and a crop
    // width of 100, the shift is 50 - 150 = -100, and 300 * 0.5 - 100 gives 50.
    toCrop = ets_Float3DAlt(
        ets_Float3DMat(inv, 0, 0, 0, inv, 0, 0, 0, inv),
        ets_Float3DVec(cropWidthE * 0.5f - c.x * inv, cropHeightE * 0.5f - c.y * inv, 0.0f));
    eim_filterWarp(crop, *image, toCrop.float2DAlt(), cropWidthE, cropHeightE, true, 3.0f);
  } else {
    // A small face is not enlarged; its own pixels are cut out instead. With a crop width of 100
    // and s = 0.5, the cut reaches 25 pixels to each side of c.x, so this crop can be smaller than
    // the configured size.
    const float w = cropWidthE * s * 0.5f;
    const float h = cropHeightE * s * 0.5f;
    // Each corner is held to the image before it is rounded, as the
    // intersection with the image would hold it, so that a face far outside
    // leaves the int32 range nowhere (NaN goes to 0).
    const auto inside = [](float vA, int32 limitA) {
      return static_cast<int32>(std::lrint(std::fmin(std::fmax(vA, 0.0f), float(limitA))));
    };
    const int32 width = image->width();
    const int32 height = image->height();
    ets_IntRect rect(inside(c.x - w, width), inside(c.y - h, height), inside(c.x + w, width),
                     inside(c.y + h, height));
    ets_IntRect clipped;
    clipped.intersection(rect, image->rect());
    // A face wholly outside the image leaves an empty crop at the corner.
    if (clipped.vecMax.x < clipped.vecMin.x) clipped.vecMax.x = clipped.vecMin.x;
    if (clipped.vecMax.y < clipped.vecMin.y) clipped.vecMax.y = clipped.vecMin.y;
    crop.copy(*image, clipped);
    // No scaling took place, so moving the cut's corner to the origin is enough, and it must use
    // the clipped corner that the copy used.
    toCrop = ets_Float3DAlt(ets_Float3DMat(1, 0, 0, 0, 1, 0, 0, 0, 1),
                            ets_Float3DVec(static_cast<float>(-clipped.vecMin.x),
                                           static_cast<float>(-clipped.vecMin.y), 0.0f));
  }
  // The principal matrix can stay because toCrop only shifts and scales evenly, without turning
  // anything.
  mapNodes(cropGraph, toCrop);

  // An empty reference or another class gives null here, which turns off the mirrored pass.
  const auto* symmetryMap = dynamic_cast<const ebs_ObjectISet*>(symmetryMapE.objectPtr.get());
  auto rebuildMirror = [&] {
    // The mirrored graph is derived from cropGraph and goes stale when a fit changes it, so this
    // runs again after each accepted fit.
    mirrorGraph = cropGraph;
    vtp_mirrorGraph(mirrorGraph, crop.width(), *symmetryMap);
  };
  if (symmetryMap != nullptr) {
    // Mirrored once, because the crop's pixels stay the same through the whole sequence.
    mirrorImage = crop;
    mirrorImage.mirrorX();
    rebuildMirror();
    mirrorDetection.init(topology.idArrE);
  }

  float score = 0.0f;
  const ebs_ObjectCollection& sequence = dynamic_cast<const ebs_ObjectCollection&>(
      sequenceE.object(ebs_classIdArr[objectCollectionIndex]));
  for (int32 i = 0; i < sequence.size(); ++i) {
    const ebs_Object& step = sequence.elementObject(i);
    if (const auto* detector = dynamic_cast<const vtp_Detector*>(&step)) {
      // Detectors add their points to detection, and the points remain there after a fit until a
      // reset command. Several detectors can thus feed one fit, and later fits can reuse earlier
      // points.
      score += detector->process(crop, cropGraph, detection);
      if (symmetryMap != nullptr && detector->allowMirroring()) {
        score += detector->process(mirrorImage, mirrorGraph, mirrorDetection);
      }
    } else if (const auto* stepFit = dynamic_cast<const vtp_TopologyFit*>(&step)) {
      // The fit is adapted to this topology and the current graph, so it is a local copy and the
      // stored step stays as configured.
      vtp_TopologyFit fit(*stepFit);
      fit.adaptTopology(topology, cropGraph);
      if (symmetryMap != nullptr) {
        // Mirrored points are brought back to crop coordinates and to the ids of the opposite side
        // before they join the others.
        mirrorDetection.mirror(mirrorImage.width());
        mirrorDetection.relabel(*symmetryMap);
        detection.add(mirrorDetection);
        // These points are now part of detection; without a fresh start the next fit would add
        // them a second time.
        mirrorDetection.init(topology.idArrE);
      }
      ets_Float3DMat r;
      // A result of 1e30 or more, or NaN, counts as no usable fit, and the principal matrix and
      // the mirrored graph are then left alone.
      if (fit.fitGraph(detection, r, cropGraph) < 1e30f) {
        cropGraph.principalMat = rowNormalized(r);
        if (symmetryMap != nullptr) rebuildMirror();
      }
    } else if (const auto* command = dynamic_cast<const ebs_StringObj*>(&step)) {
      if (!(command->valueE == "reset detection")) {
        throw ert_Error("%s:\ninvalid command '%s'", processSignature, command->valueE.cStr());
      }
      // Both sets go, since mirrored points not yet merged would otherwise turn up in the next
      // fit. The graph and the score so far are kept.
      detection.clear();
      mirrorDetection.clear();
    } else {
      throw ert_Error("%s:\ninvalid object in sequence '%s'", processSignature,
                      step.classId().name);
    }
  }

  const ets_Float3DAlt back = toCrop.inverted();
  egp_SpatialGraph result = cropGraph;
  mapNodes(result, back);
  // The way back also carries the crop scale, for example 2 when the crop was halved. Normalising
  // by the first row takes it out of the matrix, while the node positions keep it.
  result.principalMat = rowNormalized(back.mat * cropGraph.principalMat);
  outGraphA = result;
  return score;
}
