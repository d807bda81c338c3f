/*
 * Tracks a face graph by comparing phase jets in a small square window warped out of each image.
 * init fits the input graph to the turned and scaled model, which gives the image-to-window
 * transform, and stores the first jets. Each process warps the new image with the transform left
 * by the previous call, moves the points, then corrects transform and points together for the next
 * call. The output graph is mapped from the one given to init, not from the last output. The calls
 * share mutable members, so process needs a completed init and frames in sequence.
 */
#include "vision/vtr/vtr_gabor_flow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/eim/eim_library.h"
#include "vision/eim/eim_segm_lc_byte_image.h"
#include "vision/eim/eim_warp.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_library.h"

namespace {

constexpr int32 gaborFlowIndex = 7;
// Stored by write; read takes the older layout for smaller numbers.
constexpr int32 recordVersion = 101;
constexpr float warpScaleThreshold = 2.0f;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Pads to 18 columns, so "work width =" (12 characters) gets six spaces before its value. Binary
// records hold no labels.
void writeLabel(esm_OutStream& outA, const char* labelA) {
  if (!isAscii(outA)) return;
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < 18; ++n) outA.put(' ');
}

void endLine(esm_OutStream& outA) {
  if (isAscii(outA)) outA.put('\n');
}

void readLabel(esm_InStream& inA, const char* labelA) {
  if (isAscii(inA)) inA.read(labelA);
}

// aA applied after bA.
ets_Float2DAlt after(const ets_Float2DAlt& aA, const ets_Float2DAlt& bA) {
  // With aA doubling and bA shifting x by 3, x = 1 goes to 4 and then 8; the result has matrix 2
  // and shift 6, and 2 * 1 + 6 is also 8.
  const ets_Float2DVec v = aA.mat.map(bA.vec);
  return ets_Float2DAlt(aA.mat * bA.mat, ets_Float2DVec(v.x + aA.vec.x, v.y + aA.vec.y));
}

// The tests compare the messages built from these signatures exactly, spacing included.
const char* const initSignature =
    "void vtr_GaborFlow::init( const eim_Image& imageA, const egp_SpatialGraph& inGraphA ) const";
const char* const processSignature =
    "float vtr_GaborFlow::process( const eim_Image& imageA, egp_SpatialGraph& outGraphA ) const";

}  // namespace

ebs_Object& vtr_GaborFlow::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_GaborFlow>(objectA, cid(gaborFlowIndex), true);
}

vtr_Flow& vtr_GaborFlow::operator=(const vtr_Flow& flowA) {
  return *this = ebs_convertible<vtr_GaborFlow>(flowA, cid(gaborFlowIndex), true);
}

// Points and jets are not copied, so a newly copy-constructed flow needs its own init before
// process.
vtr_GaborFlow& vtr_GaborFlow::operator=(const vtr_GaborFlow& flowA) {
  gaborParamE = flowA.gaborParamE;
  refGraphE = flowA.refGraphE;
  refDistanceE = flowA.refDistanceE;
  workWidthE = flowA.workWidthE;
  yOffsE = flowA.yOffsE;
  initClusterE = flowA.initClusterE;
  dispIterationsE = flowA.dispIterationsE;
  simThrE = flowA.simThrE;
  confOffsetE = flowA.confOffsetE;
  trackTypeE = flowA.trackTypeE;
  return *this;
}

const ebs_ClassId& vtr_GaborFlow::classId() const { return cid(gaborFlowIndex); }

esm_OutStream& vtr_GaborFlow::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), recordVersion, true);
  writeLabel(outA, "gabor param =");
  gaborParamE.write(outA);
  endLine(outA);
  writeLabel(outA, "ref graph =");
  refGraphE.write(outA);
  endLine(outA);
  writeLabel(outA, "ref distance =");
  refDistanceE.write(outA);
  endLine(outA);
  writeLabel(outA, "work width =");
  outA.write(workWidthE);
  endLine(outA);
  writeLabel(outA, "y offs =");
  outA.write(yOffsE);
  endLine(outA);
  writeLabel(outA, "init cluster =");
  initClusterE.write(outA);
  endLine(outA);
  writeLabel(outA, "disp iterations =");
  outA.write(dispIterationsE);
  endLine(outA);
  writeLabel(outA, "sim thr =");
  outA.write(simThrE);
  endLine(outA);
  writeLabel(outA, "conf offset =");
  outA.write(confOffsetE);
  endLine(outA);
  writeLabel(outA, "track type =");
  if (isAscii(outA)) {
    outA << trackTypeE;
  } else {
    outA.write(static_cast<int32>(trackTypeE));
  }
  endLine(outA);
  return outA;
}

// Fields must be taken in the order write puts them out.
esm_InStream& vtr_GaborFlow::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_GaborFlow>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    const int32 version = ebs_version(inA, classId(), recordVersion, true);
    const bool old = version < 101;
    // Binary 1.00 records carry a second version header.
    if (old && !isAscii(inA)) ebs_version(inA, classId(), recordVersion, true);
    readLabel(inA, "gabor param =");
    gaborParamE.read(inA);
    readLabel(inA, "ref graph =");
    refGraphE.read(inA);
    readLabel(inA, "ref distance =");
    if (old) {
      float value = 0.0f;
      inA.read(value);
      // The old record names no nodes, so the value is assigned to nodes 0 and 1.
      refDistanceE.set(0, 1, value);
    } else {
      refDistanceE.read(inA);
    }
    readLabel(inA, "work width =");
    inA.read(workWidthE);
    readLabel(inA, "y offs =");
    inA.read(yOffsE);
    readLabel(inA, "init cluster =");
    initClusterE.read(inA);
    readLabel(inA, "disp iterations =");
    inA.read(dispIterationsE);
    readLabel(inA, "sim thr =");
    inA.read(simThrE);
    readLabel(inA, "conf offset =");
    inA.read(confOffsetE);
    // For an old record trackTypeE keeps the value it had before the read.
    if (!old) {
      readLabel(inA, "track type =");
      if (isAscii(inA)) {
        inA >> trackTypeE;
      } else {
        int32 type = 0;
        inA.read(type);
        // Refuses a number outside the enumeration before taking it.
        ets_string(static_cast<ets_AltType>(type));
        trackTypeE = static_cast<ets_AltType>(type);
      }
    }
    return inA;
  });
}

// currentAltE must be set before the call. An unsuitable image throws before the window or the cue
// image is touched, so a process refused here leaves the tracking state as it was.
void vtr_GaborFlow::prepare(const eim_Image& imageA, const char* signatureA) const {
  const eim_ByteImage* source = nullptr;
  if (imageA.isKindOf(eim_classIdArr[5])) {
    source = dynamic_cast<const eim_ByteImage*>(&imageA);
  } else if (imageA.isKindOf(eim_classIdArr[21])) {
    const auto* segmented = dynamic_cast<const eim_SegmLCByteImage*>(&imageA);
    if (segmented != nullptr) source = &segmented->yImage();
  }
  if (source == nullptr)
    throw ert_Error("%s:\neim_ByteImage or eim_SegmLCByteImage required", signatureA);
  eim_filterWarp(workImageE, *source, currentAltE, workWidthE, workWidthE, warpBufferE, true,
                 warpScaleThreshold);
  cueImageE.init(workImageE, gaborParamE);
}

// Reads cueImageE at pointsE, so both must belong to the same window.
void vtr_GaborFlow::takeJets(std::vector<egc_APhCue>& jetsA) const {
  // Assigned in place: the jets of the last frame keep their storage.
  jetsA.resize(static_cast<size_t>(pointsE.size()));
  for (int32 i = 0; i < pointsE.size(); ++i) {
    jetsA[static_cast<size_t>(i)] = cueImageE.cue(pointsE[i]);
  }
}

void vtr_GaborFlow::init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const {
  if (refGraphE.isEmpty()) throw ert_Error("%s:\nreference graph missing", initSignature);
  const egp_SpatialGraph& ref =
      static_cast<const egp_SpatialGraph&>(refGraphE.object(egp_classIdArr[14]));
  egp_SpatialGraph model(ref);
  initGraphE = inGraphA;

  // The model turned by the graph's head angles without roll, sized by the
  // reference distance and centred in the window, all over its nodes, also
  // those in no group; the fit below pairs by the model's own groups.
  egp_selectEveryNode(model);
  ets_Float3DVec angles = vde_poseVec(inGraphA.principalMat, vde_EULER_CONVENTION_1);
  // With roll left out of the model, the fit for initAltE has to take it up, which brings a tilted
  // head upright in the window.
  angles.z = 0.0f;
  const ets_Float3DMat rotation = vde_poseMat(angles, vde_EULER_CONVENTION_1);
  model.transformAboutInPlace(rotation, model.center(0xFFFFFFFFu), 0xFFFFFFFFu);
  const float distance = refDistanceE.distance(model);
  // The negated test also catches NaN, and it keeps zero out of the division below.
  if (!(distance > 0.0f))
    throw ert_Error("%s:\nreference distance nodes %i and %i are not in the model", initSignature,
                    refDistanceE.id1E, refDistanceE.id2E);
  model.scale(model.center(0xFFFFFFFFu), 0xFFFFFFFFu, refDistanceE.valueE / distance);
  const ets_Float3DVec centre = model.center(0xFFFFFFFFu);
  const float half = static_cast<float>(workWidthE / 2);
  // For a width of 64 and yOffsE of 4 the model's centre lands at (32, 36) with depth 0.
  model.translate(
      ets_Float3DVec(half - centre.x, half + static_cast<float>(yOffsE) - centre.y, -centre.z));
  egp_copyGroups(ref, model);

  initAltE = egp_alt2D(inGraphA, model, ets_RIGID_L2);
  currentAltE = initAltE;
  prepare(imageA, initSignature);
  // Must precede takeJets, which samples at pointsE. initJetsE then stays fixed for the
  // confidence, while refJetsE is renewed by each process.
  pointsE = initClusterE;
  takeJets(initJetsE);
  refJetsE = initJetsE;
}

float vtr_GaborFlow::process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const {
  // Also keeps the mean similarity below from dividing by zero.
  if (initClusterE.size() == 0) throw ert_Error("%s:\ninit cluster is empty", processSignature);
  // The points and jets of init must match the configured cluster.
  if (pointsE.size() != initClusterE.size() ||
      static_cast<int32>(refJetsE.size()) != pointsE.size())
    throw ert_Error("%s:\ninit has not run", processSignature);
  prepare(imageA, processSignature);

  // Each point searched from where it was; found when its last step is
  // similar enough (without a step the similarity is 0).
  fromE.size(0);
  toE.size(0);
  movedE.size(pointsE.size());
  foundFlagsE.assign(static_cast<size_t>(pointsE.size()), false);
  for (int32 i = 0; i < pointsE.size(); ++i) {
    ets_Float2DVec q = pointsE[i];
    float sim = 0.0f;
    // Steps in x of 2, 0.4 and 0.05 take a point from 20 to 22.45. sim is overwritten each time,
    // so only the last step decides whether the point counts as found.
    for (int32 n = 0; n < dispIterationsE; ++n) {
      ets_Float2DVec d;
      sim = refJetsE[static_cast<size_t>(i)].disp(cueImageE.cue(q), d);
      q = ets_Float2DVec(q.x + d.x, q.y + d.y);
    }
    movedE[i] = q;
    if (sim >= simThrE) {
      foundFlagsE[static_cast<size_t>(i)] = true;
      fromE.append(pointsE[i]);
      toE.append(q);
    }
  }

  // The motion of the found points carries the others.
  ets_Float2DAlt motion;
  motion.setIdentity();
  // A free matrix with a shift has six unknowns and each pair gives two equations, hence three
  // pairs. With fewer, motion stays the identity and points not found remain in place.
  if (fromE.size() >= 3) motion = fromE.alt(toE, ets_LINEAR);
  for (int32 i = 0; i < pointsE.size(); ++i)
    pointsE[i] = foundFlagsE[static_cast<size_t>(i)] ? movedE[i] : motion.map(pointsE[i]);
  // Must run before the points are renormalised, because cueImageE still shows the window under
  // the old transform.
  takeJets(refJetsE);

  double sum = 0.0;
  for (int32 i = 0; i < pointsE.size(); ++i) {
    ets_Float2DVec d;
    // Only the similarity is used; the displacement d is discarded.
    sum += initJetsE[static_cast<size_t>(i)].disp(cueImageE.cue(pointsE[i]), d);
  }
  const float conf = static_cast<float>(sum / pointsE.size());

  // Fold the motion back into the window transform.
  const ets_Float2DAlt renormal = pointsE.alt(initClusterE, trackTypeE);
  // If the points drifted by +2 in x, renormal shifts by -2, and the next warp shows the face at
  // its normalised place again.
  currentAltE = after(renormal, currentAltE);
  // Puts the points into the coordinates of the next window; otherwise the next search would start
  // off by the correction just folded in.
  pointsE.transform(renormal);

  // Initial-frame image positions to this frame's.
  const ets_Float2DAlt frame = after(currentAltE.inverted(), initAltE);
  // The frame transform goes from first image to window by initAltE, then back out by the inverse
  // of currentAltE. If initAltE is the identity and currentAltE shifts by -2, the graph moves by
  // +2.
  ets_Float3DAlt frame3D(frame);
  const float* m = frame.mat.arrE;
  // Depth is scaled by the root of the in-plane area factor: doubling x and y gives a determinant
  // of 4 and a depth factor of 2. The clamp keeps a negative determinant out of the root.
  frame3D.mat(2, 2) = std::sqrt(std::max(m[0] * m[3] - m[1] * m[2], 0.0f));
  // Every node follows, also one in no group, and so does the principal
  // matrix.
  outGraphA = initGraphE;
  egp_selectEveryNode(outGraphA);
  outGraphA.transformInPlace(frame3D, 0xFFFFFFFFu);
  // Puts back the groups that selecting every node replaced.
  egp_copyGroups(initGraphE, outGraphA);
  return conf + confOffsetE;
}
