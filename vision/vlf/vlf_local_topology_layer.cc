/*
 * Refines a face graph in layers, moving landmarks toward the places where their features respond.
 * A layer poses a topology like the current graph, warps the matching image part into a small
 * crop, and turns feature scores around the nodes into offsets with covariances. A topology fit
 * then joins these detections into one graph, which goes back to image coordinates. The detector
 * runs its layers in order on a shared graph and detection, so a layer starts from what the one
 * before it left. Working features have to be built by initFeatures() before process() runs, and
 * assignment of a layer discards them.
 */
#include "vision/vlf/vlf_local_topology_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/ebs/ebs_braced_record.h"
#include "vision/egp/egp_graph_fit.h"
#include "vision/eim/eim_warp.h"
#include "vision/vde/vde_pose.h"
#include "vision/vlf/vlf_feature.h"
#include "vision/vlf/vlf_library.h"
#include "vision/vlf/vlf_patch.h"
#include "vision/vtp/vtp_library.h"
#include "vision/vtp/vtp_topology_fit.h"

namespace {

// Positions of the two classes in vlf_classIdArr; they have to change together with the order of
// that table.
constexpr int32 layerIndex = 28;
constexpr int32 detectorIndex = 29;
constexpr int32 recordVersion = 100;
// Window sizes of more than 16 bits square past 32 bits in the lens bounds.
constexpr int32 maxScanSize = 65535;
// Crop sides from here on are no image of this library and no int32.
constexpr float maxCropSize = 1048576.0f;

constexpr const char* layerProcessSignature =
    "float vlf_LocalTopologyLayer::process( const eim_ByteImage& imageA, const vtp_Topology& "
    "topologyA, egp_SpatialGraph& graphA, vtp_Detection& detectionA ) const";
constexpr const char* detectorProcessSignature =
    "float vlf_LocalTopologyLayerDetector::process( const eim_Image& imageA, const "
    "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const";

const ebs_ClassId& cid(int32 indexA) { return vlf_classIdArr[indexA]; }

// Binary records hold the fields in the given order, ascii ones keyed.
void readFields(esm_InStream& inA, const std::vector<ebs_BracedField>& fieldsA) {
  if (ebs_isAsciiStream(inA)) {
    ebs_readBraced(inA, fieldsA);
    return;
  }
  for (const ebs_BracedField& field : fieldsA) field.read(inA);
}

void writeBool(esm_OutStream& outA, const char* labelA, bool valueA) {
  ebs_writeLabelled(outA, labelA, [&](esm_OutStream& o) { o.write(valueA); });
}

// For a rotation times a uniform scale, the first row's length is that scale, so a row (3, 0, 4)
// means a scale of 5.
float firstRowLength(const ets_Float3DMat& mA) {
  return std::sqrt(mA(0, 0) * mA(0, 0) + mA(0, 1) * mA(0, 1) + mA(0, 2) * mA(0, 2));
}

// Appends a pointer sharing objectA's object.
void appendShared(ebs_ObjectArr& arrA, const ebs_ObjectPtr& objectA) {
  // Growing by one has to leave the earlier pointers in place, since initFeatures() builds a
  // node's list one append at a time.
  const int32 n = arrA.size();
  arrA.size(n + 1, true);
  arrA[n].objectPtr = objectA;
}

// Finds the feature list of idA in the working set and creates an empty one on first use, so
// features and mirrored features can arrive for an id in either order.
ebs_ObjectArr& workArray(ebs_ObjectISet& setA, int32 idA) {
  ebs_ObjectRef& ref = setA.set(static_cast<int64>(idA));
  if (ref.isEmpty()) {
    ebs_ObjectArr* arr = new ebs_ObjectArr;
    ref.objectPtr = ebs_ObjectPtr(arr);
    arr->unref();  // the reference is the only owner
  }
  // initFeatures() starts from an empty set and fills it through this function, so the entry found
  // here is an ebs_ObjectArr.
  ebs_ObjectArr* arr = dynamic_cast<ebs_ObjectArr*>(ref.objectPtr.get());
  return *arr;
}

}  // namespace

// ---------------------------------------------------------------- layer

ebs_Object& vlf_LocalTopologyLayer::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_LocalTopologyLayer>(objectA, cid(layerIndex), true);
}

// Copies the parameters and the feature set but empties the working set, so initFeatures() has to
// run on the target before its next process(). Self-assignment returns first and keeps the working
// set.
vlf_LocalTopologyLayer& vlf_LocalTopologyLayer::operator=(const vlf_LocalTopologyLayer& layerA) {
  if (&layerA == this) return *this;
  workSetE = ebs_ObjectISet();
  topologyFitE = layerA.topologyFitE;
  refDistanceE = layerA.refDistanceE;
  scanWidthE = layerA.scanWidthE;
  scanHeightE = layerA.scanHeightE;
  featureSetE = layerA.featureSetE;
  stageBaseE = layerA.stageBaseE;
  maxPanDevE = layerA.maxPanDevE;
  maxTiltDevE = layerA.maxTiltDevE;
  inputStdDevE = layerA.inputStdDevE;
  inputActivityE = layerA.inputActivityE;
  precisionE = layerA.precisionE;
  resetDetectionE = layerA.resetDetectionE;
  replaceDetectionsE = layerA.replaceDetectionsE;
  return *this;
}

// Compares the class alone: two layers with different features or parameters count as equal.
bool vlf_LocalTopologyLayer::operator==(const ebs_Object& objectA) const {
  return objectA.isKindOf(cid(layerIndex));
}

const ebs_ClassId& vlf_LocalTopologyLayer::classId() const { return cid(layerIndex); }

// The order of the fields is the binary format. read() takes them from a binary stream by
// position, so a field added or moved here needs the same change in its list.
esm_OutStream& vlf_LocalTopologyLayer::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA,
                    "topology fit =       ", [&](esm_OutStream& o) { topologyFitE.write(o); });
  ebs_writeLabelled(outA,
                    "ref distance =       ", [&](esm_OutStream& o) { refDistanceE.write(o); });
  ebs_writeLabelled(outA, "scan width =         ", scanWidthE);
  ebs_writeLabelled(outA, "scan height =        ", scanHeightE);
  ebs_writeLabelled(outA, "feature set =        ", [&](esm_OutStream& o) { featureSetE.write(o); });
  ebs_writeLabelled(outA, "stage base =         ", stageBaseE);
  ebs_writeLabelled(outA, "max pan dev =        ", maxPanDevE);
  ebs_writeLabelled(outA, "max tilt dev =       ", maxTiltDevE);
  ebs_writeLabelled(outA, "input std dev =      ", inputStdDevE);
  ebs_writeLabelled(outA, "input activity =     ", inputActivityE);
  ebs_writeLabelled(outA, "precision =          ", precisionE);
  writeBool(outA, "reset detection =    ", resetDetectionE);
  writeBool(outA, "replace detections = ", replaceDetectionsE);
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_LocalTopologyLayer::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vlf_LocalTopologyLayer>(*this, [&]() -> esm_InStream& {
    static const char* const signature =
        "esm_InStream& vlf_LocalTopologyLayer::read( esm_InStream& inA )";
    ebs_Object::read(inA);
    ebs_version(inA, classId(), recordVersion, true);
    // Keys missing from an ascii record keep the defaults, and a refused
    // record leaves the layer as it was.
    vlf_LocalTopologyLayer m;
    readFields(inA,
               {{"topology fit", [&](esm_InStream& i) { m.topologyFitE.read(i); }},
                {"ref distance", [&](esm_InStream& i) { m.refDistanceE.read(i); }},
                {"scan width", [&](esm_InStream& i) { i.read(m.scanWidthE); }},
                {"scan height", [&](esm_InStream& i) { i.read(m.scanHeightE); }},
                {"feature set", [&](esm_InStream& i) { m.featureSetE.read(i); }},
                {"stage base", [&](esm_InStream& i) { i.read(m.stageBaseE); }},
                {"max pan dev", [&](esm_InStream& i) { i.read(m.maxPanDevE); }},
                {"max tilt dev", [&](esm_InStream& i) { i.read(m.maxTiltDevE); }},
                {"input std dev", [&](esm_InStream& i) { i.read(m.inputStdDevE); }},
                {"input activity", [&](esm_InStream& i) { i.read(m.inputActivityE); }},
                {"precision", [&](esm_InStream& i) { i.read(m.precisionE); }},
                {"reset detection", [&](esm_InStream& i) { i.read(m.resetDetectionE); }},
                {"replace detections", [&](esm_InStream& i) { i.read(m.replaceDetectionsE); }}});
    // The damping depth M is defined only for a base strictly between 0 and 1.
    if (!(m.stageBaseE > 0.0f && m.stageBaseE < 1.0f)) {
      inA.parseError("%s:\nstage base %g outside (0, 1)", signature,
                     static_cast<double>(m.stageBaseE));
    }
    // The window sizes widen the crop and square in the lens bounds.
    for (const int32 size : {m.scanWidthE, m.scanHeightE}) {
      // Size 0 is allowed and searches the single position at the node.
      if (size < 0 || size > maxScanSize) {
        inA.parseError("%s:\nscan size %i outside [0, %i]", signature, size, maxScanSize);
      }
    }
    *this = m;  // empties the working feature set
    return inA;
  });
}

// Rebuilds the working set from featureSetE, giving an id a flat list of features whether the set
// holds one feature or a collection for it. With mirrorPanA, features made for a turned head also
// serve the opposite side: one with pan 20 under id 3, whose mirror id is 5, stays in list 3 and a
// mirrored clone joins list 5. List order matters, because search() takes a node's window and
// patch size from the first element.
void vlf_LocalTopologyLayer::initFeatures(bool mirrorPanA, const ebs_IntAssoc& idAssocA) {
  static const char* const signature =
      "void vlf_LocalTopologyLayer::initFeatures( bool mirrorPanA, const ebs_IntAssoc& idAssocA "
      ")";
  workSetE = ebs_ObjectISet();
  for (int32 e = 0; e < featureSetE.size(); ++e) {
    const int32 id = static_cast<int32>(featureSetE.idArrE[e]);
    const ebs_ObjectPtr& held = featureSetE[e].objectPtr;
    std::vector<ebs_ObjectPtr> list;
    if (const auto* collection = dynamic_cast<const ebs_ObjectCollection*>(held.get())) {
      for (int32 i = 0; i < collection->size(); ++i) list.push_back(collection->elementPtr(i));
    } else {
      list.push_back(held);
    }
    for (const ebs_ObjectPtr& element : list) {
      const auto* feature = dynamic_cast<const vlf_Feature*>(element.get());
      if (feature == nullptr) {
        throw ert_Error("%s:\nunhandled feature (%s)", signature,
                        element ? element->classId().name : "NULL");
      }
      appendShared(workArray(workSetE, id), element);
      // A feature with pan 0 gets no mirrored twin and serves its own node only.
      if (mirrorPanA && feature->specs().panE != 0.0f) {
        // The element is shared with featureSetE, so a clone is mirrored and the original keeps
        // its orientation.
        ebs_ObjectPtr mirrored = feature->clone();
        dynamic_cast<vlf_Feature&>(*mirrored).mirror(0.0f);
        appendShared(workArray(workSetE, vlf_mirrorId(idAssocA, id)), mirrored);
      }
    }
  }
}

// Runs one refinement step: pose the topology, warp the crop, search it, fit the topology to the
// detections and map the result back. graphA is replaced only when the fit succeeds; the weight
// total is returned either way. The crop, warp buffer and integral images are members rewritten by
// a call, so calls on the same layer must not overlap.
float vlf_LocalTopologyLayer::process(const eim_ByteImage& imageA, const vtp_Topology& topologyA,
                                      egp_SpatialGraph& graphA, vtp_Detection& detectionA) const {
  if (workSetE.size() == 0) {
    throw ert_Error("%s:\nno working features available (was initFeatures() executed?)",
                    layerProcessSignature);
  }
  const auto* heldFit = dynamic_cast<const vtp_TopologyFit*>(topologyFitE.objectPtr.get());
  if (heldFit == nullptr) {
    throw ert_Error("%s:\ntopology fit missing or no vtp_TopologyFit", layerProcessSignature);
  }
  vtp_TopologyFit fit(*heldFit);
  // Scaling a copy leaves the caller's topology as it was, so the next layer applies its own
  // refDistanceE to the unscaled one. The factor also sets the crop's resolution: patch and scan
  // sizes count pixels at this scale, not image pixels.
  vtp_Topology topology = topologyA;
  topology.scale(refDistanceE);

  // search() writes detections by position in topology.idArrE, so both id lists have to agree.
  // With equal ids the detection is kept, which lets the results of earlier layers add up unless
  // resetDetectionE is set.
  if (!(detectionA.idArrE == topology.idArrE)) detectionA.init(topology.idArrE);
  if (resetDetectionE) detectionA.clear();

  // The first feature of the first entry supplies the patch size for the crop margins of the whole
  // layer.
  const ebs_ObjectArr& firstArr = dynamic_cast<const ebs_ObjectArr&>(*workSetE[0].objectPtr);
  const vlf_Feature& firstFeature = dynamic_cast<const vlf_Feature&>(*firstArr[0].objectPtr);
  const int32 pw = firstFeature.patchWidth(), ph = firstFeature.patchHeight();

  // The topology posed like the graph, without roll.
  egp_SpatialGraph posed = topology.graph();
  ets_Float3DVec pose = vde_poseVec(graphA.principalMat, vde_EULER_CONVENTION_1);
  pose.z = 0.0f;
  posed.map(vde_poseMat(pose, vde_EULER_CONVENTION_1), 0xFFFFFFFFu);

  // The crop frame: the nodes with features, the patch and the search
  // margins, centred.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (int32 i = 0; i < posed.nodeCount(); ++i) {
    const egp_SpatialNode& node = posed.node(i);
    // Nodes without features are not searched and must not enlarge the crop.
    if (workSetE.index(static_cast<int64>(node.id)) < 0) continue;
    if (!any) {
      x0 = x1 = node.pos.x;
      y0 = y1 = node.pos.y;
      any = true;
    }
    x0 = std::min(x0, node.pos.x);
    x1 = std::max(x1, node.pos.x);
    y0 = std::min(y0, node.pos.y);
    y1 = std::max(y1, node.pos.y);
  }
  // Half the patch and half the scan window lie on either side of an outermost node, and the 2
  // leaves a pixel to spare at both edges. Nodes 40 apart with a patch of 9 and a scan width of 12
  // give 40 + 9 + 12 + 2 = 63.
  const float cropWidth = (x1 - x0) + pw + scanWidthE + 2.0f;
  const float cropHeight = (y1 - y0) + ph + scanHeightE + 2.0f;
  // The negated test also catches NaN sizes, and it has to come before the casts, since converting
  // a float outside the int32 range is undefined.
  if (!(cropWidth < maxCropSize && cropHeight < maxCropSize)) {
    throw ert_Error("%s:\na crop of %g x %g pixels cannot be warped", layerProcessSignature,
                    static_cast<double>(cropWidth), static_cast<double>(cropHeight));
  }
  const int32 w = static_cast<int32>(cropWidth);
  const int32 h = static_cast<int32>(cropHeight);
  posed.translate(ets_Float3DVec(w * 0.5f - (x0 + x1) * 0.5f, h * 0.5f - (y0 + y1) * 0.5f, 0.0f));

  // Maps image coordinates to crop coordinates. The same transform drives the warp and moves
  // earlier detections into the crop, so that old and new detections share one frame during the
  // search and the fit.
  const ets_Float2DAlt toCrop = egp_alt2D(graphA, posed, ets_RIGID_MIRROR, egp_EVERY_NODE);
  eim_filterWarp(cropE, imageA, toCrop, w, h, warpBufferE, true, 3.0f);
  detectionA.transform(toCrop);

  const float total = search(cropE, topology.idArrE, posed, detectionA);

  ets_Float3DMat fittedPose;
  egp_SpatialGraph fitted;
  // A result of 1e30 or more, or NaN, counts as a failed fit.
  const bool success = fit.fitGraph(detectionA, fittedPose, fitted) < 1e30f;
  const ets_Float2DAlt back = toCrop.inverted();
  // Done before the success test, so the caller gets the detection in image coordinates even when
  // the fit fails.
  detectionA.transform(back);
  if (success) {
    // Depth scales like x and y.
    const float zScale =
        std::sqrt(back.mat(0, 0) * back.mat(0, 0) + back.mat(0, 1) * back.mat(0, 1));
    const ets_Float3DAlt back3D(ets_Float3DMat(back.mat(0, 0), back.mat(0, 1), 0, back.mat(1, 0),
                                               back.mat(1, 1), 0, 0, 0, zScale),
                                ets_Float3DVec(back.vec.x, back.vec.y, 0.0f));
    for (int32 i = 0; i < fitted.nodeCount(); ++i) {
      egp_SpatialNode& node = fitted.node(i);
      node.pos = back3D.map(node.pos);
    }
    // The matrix keeps the scale of the way back; the detector divides it out after its last
    // layer.
    fitted.principalMat = back3D.mat * fittedPose;
    graphA = fitted;
  }
  return total;
}

// Scores the patches around the nodes that have features and reduces each feature's scores to a
// weighted mean offset and a covariance, added to detectionA in crop coordinates. idArrA has to be
// the id list detectionA was set up with. Returns the sum of the weights, priors included.
float vlf_LocalTopologyLayer::search(const eim_ByteImage& cropA, const ebs_IntArr& idArrA,
                                     const egp_SpatialGraph& topologyGraphA,
                                     vtp_Detection& detectionA) const {
  static const char* const signature =
      "float vlf_LocalTopologyLayer::search( const eim_ByteImage& cropA, const ebs_IntArr& "
      "idArrA, const egp_SpatialGraph& topologyGraphA, vtp_Detection& detectionA ) const";
  // A layer whose fields were set in code need not have passed the check in read(), and a base of
  // 1 would divide by log 1 = 0 below.
  if (!(stageBaseE > 0.0f && stageBaseE < 1.0f)) {
    throw ert_Error("%s:\nstage base %g outside (0, 1)", signature,
                    static_cast<double>(stageBaseE));
  }
  vlf_computeIntegralImages(cropA, sumImageE, sqSumImageE);
  const ets_Float3DVec pose = vde_poseVec(topologyGraphA.principalMat, vde_EULER_CONVENTION_1);
  const float tilt = pose.x, pan = pose.y;

  // Number of missed stages after which the damping makes a score negligible. A base of 0.5 gives
  // 11.51 / 0.693 = 16.6, cut to 16, where the factor is about 0.000015.
  const int32 m =
      static_cast<int32>(-11.512925490232353 / std::log(static_cast<double>(stageBaseE)));
  std::vector<float> factor;

  const float a = inputActivityE;
  const float v = inputStdDevE * inputStdDevE * 0.5f;
  float total = 0.0f;
  vlf_Patch patch;
  vlf_Opinion opinion;
  for (int32 k = 0; k < idArrA.size(); ++k) {
    const int32 id = idArrA[k];
    const int32 entry = workSetE.index(static_cast<int64>(id));
    if (entry < 0) continue;
    const ebs_ObjectArr& arr = dynamic_cast<const ebs_ObjectArr&>(*workSetE[entry].objectPtr);
    if (arr.size() == 0) continue;
    // Removed once, ahead of the feature loop, because several features of a node may each add a
    // detection. It also precedes the checks below, so a node that is then skipped loses its
    // earlier detection too.
    if (replaceDetectionsE) detectionA.remove(id);
    const int32 node = topologyGraphA.nodeIndex(id);
    if (node < 0) continue;
    const float px = topologyGraphA.node(node).pos.x, py = topologyGraphA.node(node).pos.y;
    const vlf_Feature& first = dynamic_cast<const vlf_Feature&>(*arr[0].objectPtr);
    const int32 pw = first.patchWidth(), ph = first.patchHeight();
    if (pw < 1 || ph < 1 || pw > cropA.width() || ph > cropA.height()) continue;
    patch.init(cropA, sumImageE, sqSumImageE, pw, ph);

    // Upper left corner of the patch centred on the node, rounded to whole pixels; the window is
    // laid out around this corner, not around the centre.
    const int32 x0 = static_cast<int32>(std::lrintf(px - pw * 0.5f));
    const int32 y0 = static_cast<int32>(std::lrintf(py - ph * 0.5f));
    const int32 hx = static_cast<int32>(std::lrintf(scanWidthE * 0.5f));
    const int32 hy = static_cast<int32>(std::lrintf(scanHeightE * 0.5f));
    // The clamps keep the patch inside the crop: the last usable row is the crop height less the
    // patch height.
    const int32 yStart = std::max(y0 - hy, 0), yEnd = std::min(y0 + hy, cropA.height() - ph);

    for (int32 fi = 0; fi < arr.size(); ++fi) {
      const vlf_Feature& f = dynamic_cast<const vlf_Feature&>(*arr[fi].objectPtr);
      // Features made for another head pose are left out; if none fits the pose, the node gets no
      // new detection from this layer.
      if (std::fabs(f.specs().tiltE - tilt) > maxTiltDevE) continue;
      if (std::fabs(f.specs().panE - pan) > maxPanDevE) continue;
      // The window keeps the first feature's patch inside the crop; a larger
      // patch would read past the crop's tables.
      if (f.patchWidth() > pw || f.patchHeight() > ph) {
        throw ert_Error("%s:\nfeature %i of node %i has a patch of %i x %i, larger than %i x %i",
                        signature, fi, id, f.patchWidth(), f.patchHeight(), pw, ph);
      }
      const int32 kStages = f.activeStages();
      // factor[j] = stageBase^j for every j a counting position can miss.
      const int32 depth = std::max(0, std::min(m, kStages));
      factor.assign(static_cast<size_t>(depth) + 1, 1.0f);
      for (int32 j = 1; j <= depth; ++j) factor[j] = factor[j - 1] * stageBaseE;
      const uint32 minStages = static_cast<uint32>(kStages - m);

      double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
      for (int32 y = yStart; y <= yEnd; ++y) {
        const int32 dyRow = y - y0;
        // Narrows the row by a parabola, so the window is lens-shaped. With hx = hy = 6 the middle
        // row loses nothing, a row 3 away loses 6 * 9 / 36 = 1 position at both ends, and the rows
        // 6 away keep only x0. Without the test, hy = 0 would divide by zero.
        const int32 c =
            hy == 0 ? 0 : static_cast<int32>(int64{hx} * dyRow * dyRow / (int64{hy} * hy));
        const int32 xStart = std::max(x0 - hx, 0) + c;
        const int32 xEnd = std::min(x0 + hx, cropA.width() - pw) - c;
        // Clamping and narrowing can leave a row empty, and the patch must not be moved to a start
        // beyond its end.
        if (xStart > xEnd) continue;
        const float dy = (y + ph * 0.5f) - py;
        float rowSum = 0.0f;
        patch.moveTo(xStart, y);
        for (int32 x = xStart; x <= xEnd; ++x) {
          // The step comes before the skip below, so the patch stays in line with x even when a
          // position does not count.
          if (x > xStart) patch.stepRight();
          opinion.reset();
          f.evaluate(patch, opinion);
          if (!(opinion.stageE > minStages)) continue;
          const int32 missed = std::max(0, kStages - static_cast<int32>(opinion.stageE));
          // With a base of 0.5, a patch that gets through 18 of 20 stages has missed 2 and keeps a
          // quarter of its confidence.
          const float weight = opinion.confidenceE * factor[std::min(missed, depth)];
          const float dx = (x + pw * 0.5f) - px;
          sx += static_cast<double>(weight) * dx;
          sxx += static_cast<double>(weight) * dx * dx;
          sxy += static_cast<double>(weight) * dx * dy;
          rowSum += weight;
        }
        // The vertical offset is constant along a row, so its sums take the row's weight once
        // instead of being updated per position.
        if (rowSum > 0.0f) {
          s += rowSum;
          sy += static_cast<double>(rowSum) * dy;
          syy += static_cast<double>(rowSum) * dy * dy;
        }
      }
      // The prior at the node's current position.
      s += a;
      sxx += static_cast<double>(a) * v;
      syy += static_cast<double>(a) * v;
      // The prior is counted in, so a feature in the pose range that finds nothing still adds
      // inputActivityE to the returned total.
      total += static_cast<float>(s);
      // s is 0 when nothing was found and the prior has no weight; the factor 1 then gives offset
      // and covariance 0 instead of a division by zero.
      const double q = s > 0 ? 1.0 / s : 1.0;
      const float mx = static_cast<float>(sx * q), my = static_cast<float>(sy * q);
      // Mean square less squared mean, divided by precisionE, so a higher precision gives a
      // tighter detection. One hit of weight 1 at dx = 2 and a prior of weight 1 with variance 8
      // give s = 2, a mean of 1 and 12 / 2 - 1 = 5 before the division.
      const float cxx = static_cast<float>((sxx * q - static_cast<double>(mx) * mx) / precisionE);
      const float cxy = static_cast<float>((sxy * q - static_cast<double>(mx) * my) / precisionE);
      const float cyy = static_cast<float>((syy * q - static_cast<double>(my) * my) / precisionE);
      // Addressed by the position k in the id list, not by the id, and the offset is added to the
      // node's exact position rather than to the rounded corner.
      detectionA.addCovariance(k, px + mx, py + my, cxx, cxy, cyy);
    }
  }
  return total;
}

// ---------------------------------------------------------------- detector

ebs_Object& vlf_LocalTopologyLayerDetector::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vlf_LocalTopologyLayerDetector>(objectA, cid(detectorIndex), true);
}

vde_LocalDetector& vlf_LocalTopologyLayerDetector::operator=(const vde_LocalDetector& detectorA) {
  return *this =
             ebs_convertible<vlf_LocalTopologyLayerDetector>(detectorA, cid(detectorIndex), true);
}

vlf_LocalTopologyLayerDetector& vlf_LocalTopologyLayerDetector::operator=(
    const vlf_LocalTopologyLayerDetector& detectorA) {
  if (&detectorA == this) return *this;
  topologyE = detectorA.topologyE;
  idAssocE = detectorA.idAssocE;
  mirrorPanE = detectorA.mirrorPanE;
  layerArrE = detectorA.layerArrE;
  // Assigning a layer drops its working features, so they are built again here. A detector with
  // neither layers nor association skips this, since initFeatures() throws without an association.
  if (layerArrE.size() > 0 || !idAssocE.isEmpty()) initFeatures();
  return *this;
}

const ebs_ClassId& vlf_LocalTopologyLayerDetector::classId() const { return cid(detectorIndex); }

// As for the layer, the field order is the binary format and has to match the list in read().
esm_OutStream& vlf_LocalTopologyLayerDetector::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  ebs_openBraces(outA);
  ebs_writeLabelled(outA, "topology =         ", [&](esm_OutStream& o) { topologyE.write(o); });
  ebs_writeLabelled(outA, "id assoc =         ", [&](esm_OutStream& o) { idAssocE.write(o); });
  writeBool(outA, "mirror pan =       ", mirrorPanE);
  ebs_writeLabelled(outA, "layer arr =        ", [&](esm_OutStream& o) { layerArrE.write(o); });
  ebs_closeBraces(outA);
  return outA;
}

esm_InStream& vlf_LocalTopologyLayerDetector::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), recordVersion, true);
  vlf_LocalTopologyLayerDetector m;
  readFields(inA, {{"topology", [&](esm_InStream& i) { m.topologyE.read(i); }},
                   {"id assoc", [&](esm_InStream& i) { m.idAssocE.read(i); }},
                   {"mirror pan", [&](esm_InStream& i) { i.read(m.mirrorPanE); }},
                   {"layer arr", [&](esm_InStream& i) { m.layerArrE.read(i); }}});
  // The record's features are set up before the detector takes them, so a
  // refused record leaves it as it was. A detector without layers and
  // association, as constructed, has nothing to set up.
  if (m.layerArrE.size() > 0 || !m.idAssocE.isEmpty()) m.initFeatures();
  *this = m;
  return inA;
}

// Builds the working features of the layers. It has to run again after a change to the layers,
// their feature sets, the association or mirrorPanE. The association is required even when
// mirrorPanE is off.
void vlf_LocalTopologyLayerDetector::initFeatures() {
  static const char* const signature = "void vlf_LocalTopologyLayerDetector::initFeatures()";
  const auto* assoc = dynamic_cast<const ebs_IntAssoc*>(idAssocE.objectPtr.get());
  if (assoc == nullptr) throw ert_Error("%s:\nmissing or incorrect idAssocE", signature);
  for (int32 i = 0; i < layerArrE.size(); ++i) {
    auto* layer = dynamic_cast<vlf_LocalTopologyLayer*>(layerArrE[i].objectPtr.get());
    if (layer == nullptr) {
      throw ert_Error("%s:\nlayerArrE[ %i ] is no vlf_LocalTopologyLayer", signature, i);
    }
    layer->initFeatures(mirrorPanE, *assoc);
  }
}

// Passes the graph through the layers in array order; between layers, graph and detection are in
// image coordinates. The confidence is the plain sum of the layers' weight totals, not scaled to a
// fixed range, and is 0 without layers.
float vlf_LocalTopologyLayerDetector::process(const eim_Image& imageA,
                                              const egp_SpatialGraph& inGraphA,
                                              egp_SpatialGraph& outGraphA) const {
  const auto* topology = dynamic_cast<const vtp_Topology*>(topologyE.objectPtr.get());
  if (topology == nullptr) {
    throw ert_Error("%s:\nmissing or incorrect topologyE", detectorProcessSignature);
  }
  vtp_Detection detection;
  detection.init(topology->idArrE);
  // Working on a copy leaves outGraphA untouched if a layer throws, and lets input and output be
  // the same graph.
  egp_SpatialGraph graph = inGraphA;
  const eim_ByteImage image(imageA);
  float confidence = 0.0f;
  for (int32 i = 0; i < layerArrE.size(); ++i) {
    const auto* layer = dynamic_cast<const vlf_LocalTopologyLayer*>(layerArrE[i].objectPtr.get());
    if (layer == nullptr) {
      throw ert_Error("%s:\nlayerArrE[ %i ] is no vlf_LocalTopologyLayer", detectorProcessSignature,
                      i);
    }
    confidence += layer->process(image, *topology, graph, detection);
  }
  const float length = firstRowLength(graph.principalMat);
  // Takes out the scale the layers left in the matrix: a first row of length 5 is multiplied by
  // 0.2. A zero row is left alone, as it has no scale to divide by.
  if (length > 0) graph.principalMat *= 1.0f / length;
  outGraphA = graph;
  return confidence;
}
