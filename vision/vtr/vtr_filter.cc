/*
 * Fits a reference graph to a measured one, smooths the pose found and rebuilds the graph from it,
 * and also reads and writes the records of the filters. Both graph filters take one path: centre
 * the model in outGraphA, fit it to the input, pass the pose parameters through their scalar
 * filters, then move the centred model to the result. The smoothed values stay in mutable members
 * from which predict() starts later, so the two const methods share state. A reset of a graph
 * filter is just a flag until the next process(), which clears the scalar filters before feeding
 * them.
 */
#include "vision/vtr/vtr_filter.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "vision/egp/egp_graph_fit.h"
#include "vision/egp/egp_library.h"
#include "vision/ets/ets_alt.h"
#include "vision/vde/vde_pose.h"
#include "vision/vtr/vtr_library.h"

namespace {

// Positions in vtr_classIdArr. They must follow the order of that table: entry 5, for instance,
// has to stay the record of vtr_KalmanScalarFilter.
constexpr int32 filterIndex = 2;
constexpr int32 scalarFilterIndex = 4;
constexpr int32 kalmanIndex = 5;
constexpr int32 rigidIndex = 6;
constexpr int32 rigidPlanarIndex = 15;
constexpr int32 kalmanVersion = 100;
constexpr int32 rigidVersion = 101;
constexpr int32 rigidPlanarVersion = 100;
// The exponent of the scale measure, as the stored models were tuned with.
constexpr float scaleExponent = 0.333f;

const ebs_ClassId& cid(int32 indexA) { return vtr_classIdArr[indexA]; }
const ebs_ClassId& spatialGraphCid() { return egp_classIdArr[14]; }

bool isAscii(const esm_OutStream& outA) { return outA.ioTypeE == esm_IO_ASCII; }
bool isAscii(const esm_InStream& inA) { return inA.ioTypeE == esm_IO_ASCII; }

// Pads with spaces up to widthA so that the values line up; a longer label is written whole. "ref
// graph =" has 11 characters, so a width of 15 adds four spaces.
void writeLabel(esm_OutStream& outA, const char* labelA, size_t widthA) {
  outA.write(labelA);
  for (size_t n = strlen(labelA); n < widthA; ++n) outA.put(' ');
}

// Binary records hold the bare reference, with neither label nor line end, so the order of the
// calls alone tells the fields apart.
void writeRef(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  if (isAscii(outA)) writeLabel(outA, labelA, 15);
  refA.write(outA);
  if (isAscii(outA)) outA.put('\n');
}

void readRef(esm_InStream& inA, const char* labelA, ebs_ObjectRef& refA) {
  if (isAscii(inA)) inA.read(labelA);
  refA.read(inA);
}

// The filter in refA, or null for an empty reference.
vtr_ScalarFilter* scalarFilter(ebs_ObjectRef& refA) {
  if (refA.isEmpty()) return nullptr;
  return &static_cast<vtr_ScalarFilter&>(refA.object(cid(scalarFilterIndex)));
}

// Without a filter the measurement passes through unchanged, and time and weight play no part.
float filtered(ebs_ObjectRef& refA, double timeA, float valueA, float weightA) {
  vtr_ScalarFilter* filter = scalarFilter(refA);
  return filter ? filter->process(timeA, valueA, weightA) : valueA;
}

// Without a filter there is no velocity to extrapolate with, so the value stored by the last
// process() is repeated for whatever time is asked.
float predicted(const ebs_ObjectRef& refA, double timeA, float storedA) {
  if (refA.isEmpty()) return storedA;
  return static_cast<const vtr_ScalarFilter&>(refA.object(cid(scalarFilterIndex))).predict(timeA);
}

void resetFilter(ebs_ObjectRef& refA) {
  if (vtr_ScalarFilter* filter = scalarFilter(refA)) filter->reset();
}

const egp_SpatialGraph& modelOf(const ebs_ObjectRef& refGraphA) {
  return static_cast<const egp_SpatialGraph&>(refGraphA.object(spatialGraphCid()));
}

// outGraphA := the reference graph moved so that the centroid of all its
// nodes, also of those in no group, is the origin; the groups stay the
// model's.
void centredModel(const ebs_ObjectRef& refGraphA, const char* signatureA,
                  egp_SpatialGraph& outGraphA) {
  // Thrown before outGraphA is touched; the signature tells the caller which operation failed.
  if (refGraphA.isEmpty()) throw ert_Error("%s:\nreference graph missing", signatureA);
  // The cast selects the virtual assignment from an ebs_Object, since the reference hands out its
  // object under that base type.
  static_cast<ebs_Object&>(outGraphA) = refGraphA.object(spatialGraphCid());
  // The group mask used below does not reach a node that is in no group. Selecting every node
  // first brings such nodes into the centroid and the shift; the model's own groups are put back
  // at the end.
  egp_selectEveryNode(outGraphA);
  const ets_Float3DVec centre = outGraphA.center(0xFFFFFFFFu);
  outGraphA.translate(ets_Float3DVec(-centre.x, -centre.y, -centre.z));
  egp_copyGroups(modelOf(refGraphA), outGraphA);
}

// The centred model graphA moved by altA, every node and the principal
// matrix; the groups stay the model's.
void placeModel(const ets_Float3DAlt& altA, const ebs_ObjectRef& refGraphA,
                egp_SpatialGraph& graphA) {
  // centredModel() has already restored the model's groups, so the nodes must be selected again or
  // those in no group would stay behind at the origin.
  egp_selectEveryNode(graphA);
  graphA.transformInPlace(altA, 0xFFFFFFFFu);
  egp_copyGroups(modelOf(refGraphA), graphA);
}

// Equals 0.333 * ln(detA), and is finite only for a positive determinant. A 3D scale of 1.5 has
// determinant 3.375 and gives about 0.405, which exp() turns back into about 1.499.
float logScale(float detA) { return std::log(std::pow(detA, scaleExponent)); }

// Low confidence raises the measurement noise, so the filters lean more on their prediction:
// smoothness 2 at confidence 0.5 gives 4. At zero or negative confidence the smoothness itself is
// the weight, which avoids the division.
float weight(float smoothnessA, float confidenceA) {
  return confidenceA > 0.0f ? smoothnessA / confidenceA : smoothnessA;
}

}  // namespace

// ---------------------------------------------------------------- interfaces

const ebs_ClassId& vtr_Filter::classId() const { return cid(filterIndex); }

const ebs_ClassId& vtr_ScalarFilter::classId() const { return cid(scalarFilterIndex); }

// Lets a filter that has no use for weights implement the two-argument form alone. The Kalman
// filter goes the other way: its two-argument form calls the weighted one with weight 1.
float vtr_ScalarFilter::process(double timeA, float valueA, float) {
  return process(timeA, valueA);
}

// ---------------------------------------------------------------- Kalman filter

ebs_Object& vtr_KalmanScalarFilter::operator=(const ebs_Object& objectA) {
  // The converted object has the concrete type, so this resolves to the typed overload below and
  // does not call itself again.
  return *this = ebs_convertible<vtr_KalmanScalarFilter>(objectA, cid(kalmanIndex), true);
}

vtr_ScalarFilter& vtr_KalmanScalarFilter::operator=(const vtr_ScalarFilter& filterA) {
  return *this = ebs_convertible<vtr_KalmanScalarFilter>(filterA, cid(kalmanIndex), true);
}

// lastTimeE is not copied, so a copy-constructed filter has it at 0, which counts as having a
// state. Call reset() first if the copy is to start from its first measurement.
vtr_KalmanScalarFilter& vtr_KalmanScalarFilter::operator=(const vtr_KalmanScalarFilter& filterA) {
  pInitE = filterA.pInitE;
  qE = filterA.qE;
  rE = filterA.rE;
  return *this;
}

const ebs_ClassId& vtr_KalmanScalarFilter::classId() const { return cid(kalmanIndex); }

esm_OutStream& vtr_KalmanScalarFilter::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), kalmanVersion, true);
  if (!isAscii(outA)) {
    pInitE.write(outA);
    qE.write(outA);
    outA.write(rE);
    return outA;
  }
  writeLabel(outA, "p init =", 9);
  pInitE.write(outA);
  outA.put('\n');
  writeLabel(outA, "q =", 9);
  qE.write(outA);
  outA.put('\n');
  writeLabel(outA, "r =", 9);
  outA.write(rE);
  outA.put('\n');
  return outA;
}

// Fields must be read in the order write() puts them; text records also need the same labels.
esm_InStream& vtr_KalmanScalarFilter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_KalmanScalarFilter>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), kalmanVersion, true);
    const bool ascii = isAscii(inA);
    if (ascii) inA.read("p init =");
    pInitE.read(inA);
    if (ascii) inA.read("q =");
    qE.read(inA);
    if (ascii) inA.read("r =");
    inA.read(rE);
    return inA;
  });
}

// process() takes any negative lastTimeE as "no state", so time stamps have to be zero or greater.
// Value and velocity are left as they were until the next process() overwrites them.
void vtr_KalmanScalarFilter::reset() { lastTimeE = -static_cast<double>(FLT_MAX); }

float vtr_KalmanScalarFilter::process(double timeA, float valueA, float weightA) {
  // The first measurement after a reset is taken as it is, with zero velocity and the initial
  // covariance; its weight is not used.
  if (lastTimeE < 0.0) {
    lastTimeE = timeA;
    valueE = valueA;
    velocityE = 0.0f;
    p00E = pInitE.x;
    p11E = pInitE.y;
    p01E = pInitE.z;
    return valueA;
  }
  // Subtracted in double and narrowed afterwards, so that large time stamps do not lose the small
  // step between them.
  const float dt = static_cast<float>(timeA - lastTimeE);
  const float xp = valueE + velocityE * dt;
  // The previous P01 does count here. With P00 = 2, q.x = 0.1, dt = 2, P01 = 0.75 and P11 = 1 the
  // sum is 2 + 0.1 + 3 + 4 = 9.1.
  const float p00 = static_cast<float>(static_cast<double>(p00E) + qE.x + 2.0 * dt * p01E +
                                       static_cast<double>(dt) * dt * p11E);
  const float p11 = p11E + qE.y;
  // Uses P11 from before this step's noise, so it reads p11E and not the local p11.
  const float p01 = dt * p11E + qE.z;
  const float s = p00 + weightA * rE;
  // With no variance at all both gains become 0 and the prediction stands. From value 5 and
  // velocity 2, a step of 1.5 gives 8 whatever was measured.
  const float inv = s > 0.0f ? 1.0f / s : 0.0f;
  const float k0 = p00 * inv;
  const float k1 = p01 * inv;
  const float innovation = valueA - xp;
  // The updates read the predicted locals, not the members being overwritten. With P00 = 1, no
  // process noise, dt = 0 and noise 1, the gain is 0.5: a state of 2 and a measurement of 4 give
  // 3, and P00 drops to 0.5.
  valueE = xp + k0 * innovation;
  velocityE = velocityE + k1 * innovation;
  p00E = p00 - k0 * p00;
  p11E = p11 - k1 * p01;
  p01E = p01 - k0 * p01;
  lastTimeE = timeA;
  return valueE;
}

// Needs a process() since the last reset(); otherwise lastTimeE is the huge negative marker and
// the time difference is meaningless. The graph filters ensure this by returning early while
// resetFlagE is set.
float vtr_KalmanScalarFilter::predict(double timeA) const {
  return static_cast<float>(valueE + velocityE * (timeA - lastTimeE));
}

// ---------------------------------------------------------------- rigid filter

ebs_Object& vtr_RigidFilter::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_RigidFilter>(objectA, cid(rigidIndex), true);
}

vtr_Filter& vtr_RigidFilter::operator=(const vtr_Filter& filterA) {
  return *this = ebs_convertible<vtr_RigidFilter>(filterA, cid(rigidIndex), true);
}

// resetFlagE is not touched either: a new object still begins with a reset, while one already in
// use keeps its stored pose and flag.
vtr_RigidFilter& vtr_RigidFilter::operator=(const vtr_RigidFilter& filterA) {
  refGraphE = filterA.refGraphE;
  xFilterE = filterA.xFilterE;
  yFilterE = filterA.yFilterE;
  scaleFilterE = filterA.scaleFilterE;
  rollFilterE = filterA.rollFilterE;
  panFilterE = filterA.panFilterE;
  tiltFilterE = filterA.tiltFilterE;
  smoothnessE = filterA.smoothnessE;
  return *this;
}

const ebs_ClassId& vtr_RigidFilter::classId() const { return cid(rigidIndex); }

// The record order is roll, pan, tilt, the reverse of the angle order in the pose vector; read()
// relies on the same sequence.
esm_OutStream& vtr_RigidFilter::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), rigidVersion, true);
  writeRef(outA, "ref graph =", refGraphE);
  writeRef(outA, "x filter =", xFilterE);
  writeRef(outA, "y filter =", yFilterE);
  writeRef(outA, "scale filter =", scaleFilterE);
  writeRef(outA, "roll filter =", rollFilterE);
  writeRef(outA, "pan filter =", panFilterE);
  writeRef(outA, "tilt filter =", tiltFilterE);
  if (isAscii(outA)) outA.write("smoothness = ");
  outA.write(smoothnessE);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

esm_InStream& vtr_RigidFilter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_RigidFilter>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    // The version found in the record decides whether another header has to be consumed before the
    // fields.
    const int32 version = ebs_version(inA, classId(), rigidVersion, true);
    // Binary 1.00 records carry a second version header.
    if (!isAscii(inA) && version < 101) ebs_version(inA, classId(), rigidVersion, true);
    readRef(inA, "ref graph =", refGraphE);
    readRef(inA, "x filter =", xFilterE);
    readRef(inA, "y filter =", yFilterE);
    readRef(inA, "scale filter =", scaleFilterE);
    readRef(inA, "roll filter =", rollFilterE);
    readRef(inA, "pan filter =", panFilterE);
    readRef(inA, "tilt filter =", tiltFilterE);
    if (isAscii(inA)) inA.read("smoothness =");
    inA.read(smoothnessE);
    return inA;
  });
}

namespace {

// The centred model moved to the pose: rotation of (tilt, pan, roll) under
// convention 1, uniform scale exp(scale), translation (x, y, 0).
void placeRigid(float xA, float yA, float scaleA, float tiltA, float panA, float rollA,
                const ebs_ObjectRef& refGraphA, egp_SpatialGraph& graphA) {
  // The angle order must match the x, y, z components that process() takes from vde_poseVec().
  const ets_Float3DMat rotation =
      vde_poseMat(ets_Float3DVec(tiltA, panA, rollA), vde_EULER_CONVENTION_1);
  // exp() undoes the logarithm of the scale measure. Depth is fixed at 0, so the z part of the
  // fitted translation is dropped.
  placeModel(ets_Float3DAlt(rotation * std::exp(scaleA), ets_Float3DVec(xA, yA, 0.0f)), refGraphA,
             graphA);
}

}  // namespace

// inGraphA and outGraphA must be different objects, because outGraphA is overwritten with the
// centred model before inGraphA is read.
float vtr_RigidFilter::process(float confidenceA, double timeStampA,
                               const egp_SpatialGraph& inGraphA,
                               egp_SpatialGraph& outGraphA) const {
  centredModel(refGraphE,
               "float vtr_RigidFilter::process( float confidenceA, double timeStampA, const "
               "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const",
               outGraphA);
  // Since the model's centroid is the origin, the fitted translation is where that centroid lands,
  // independent of rotation and scale. Position can therefore be smoothed separately from the
  // rest.
  const ets_Float3DAlt fit = egp_alt3D(outGraphA, inGraphA, ets_LINEAR);
  const ets_Float3DVec angles = vde_poseVec(fit.mat, vde_EULER_CONVENTION_1);
  // Carries out a pending reset before any value is fed in, so each scalar filter that clears its
  // state starts from this measurement.
  if (resetFlagE) {
    resetFlagE = false;
    for (ebs_ObjectRef* ref :
         {&xFilterE, &yFilterE, &scaleFilterE, &tiltFilterE, &panFilterE, &rollFilterE})
      resetFilter(*ref);
  }
  const float w = weight(smoothnessE, confidenceA);
  xE = filtered(xFilterE, timeStampA, fit.vec.x, w);
  yE = filtered(yFilterE, timeStampA, fit.vec.y, w);
  // Smoothing the logarithm makes growing and shrinking by the same factor equal steps in opposite
  // directions.
  scaleE = filtered(scaleFilterE, timeStampA, logScale(fit.mat.det()), w);
  tiltE = filtered(tiltFilterE, timeStampA, angles.x, w);
  panE = filtered(panFilterE, timeStampA, angles.y, w);
  rollE = filtered(rollFilterE, timeStampA, angles.z, w);
  // outGraphA still holds the centred model from the fit; it is moved once, to the smoothed pose.
  placeRigid(xE, yE, scaleE, tiltE, panE, rollE, refGraphE, outGraphA);
  lastConfidenceE = confidenceA;
  lastTimeE = timeStampA;
  return confidenceA;
}

float vtr_RigidFilter::predict(double timeA, egp_SpatialGraph& outGraphA) const {
  centredModel(refGraphE,
               "float vtr_RigidFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) const",
               outGraphA);
  // The caller already has the centred model in outGraphA here, unplaced, and the 0 marks it as
  // not based on a measurement.
  if (resetFlagE) return 0.0f;
  // The scalar filters are only asked, not updated, so predictions for several times can be made
  // between two measurements.
  placeRigid(predicted(xFilterE, timeA, xE), predicted(yFilterE, timeA, yE),
             predicted(scaleFilterE, timeA, scaleE), predicted(tiltFilterE, timeA, tiltE),
             predicted(panFilterE, timeA, panE), predicted(rollFilterE, timeA, rollE), refGraphE,
             outGraphA);
  return lastConfidenceE;
}

// ---------------------------------------------------------------- planar filter

ebs_Object& vtr_RigidPlanarFilter::operator=(const ebs_Object& objectA) {
  return *this = ebs_convertible<vtr_RigidPlanarFilter>(objectA, cid(rigidPlanarIndex), true);
}

vtr_Filter& vtr_RigidPlanarFilter::operator=(const vtr_Filter& filterA) {
  return *this = ebs_convertible<vtr_RigidPlanarFilter>(filterA, cid(rigidPlanarIndex), true);
}

// As with the other graph filter, the pose and the reset flag of the target are kept.
vtr_RigidPlanarFilter& vtr_RigidPlanarFilter::operator=(const vtr_RigidPlanarFilter& filterA) {
  refGraphE = filterA.refGraphE;
  xFilterE = filterA.xFilterE;
  yFilterE = filterA.yFilterE;
  scaleFilterE = filterA.scaleFilterE;
  rollFilterE = filterA.rollFilterE;
  smoothnessE = filterA.smoothnessE;
  return *this;
}

const ebs_ClassId& vtr_RigidPlanarFilter::classId() const { return cid(rigidPlanarIndex); }

esm_OutStream& vtr_RigidPlanarFilter::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), rigidPlanarVersion, true);
  writeRef(outA, "ref graph =", refGraphE);
  writeRef(outA, "x filter =", xFilterE);
  writeRef(outA, "y filter =", yFilterE);
  writeRef(outA, "scale filter =", scaleFilterE);
  writeRef(outA, "roll filter =", rollFilterE);
  if (isAscii(outA)) outA.write("smoothness = ");
  outA.write(smoothnessE);
  if (isAscii(outA)) outA.put('\n');
  return outA;
}

// There are no pan and tilt entries, and this class has its own version count, with a single
// header for text and binary alike.
esm_InStream& vtr_RigidPlanarFilter::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<vtr_RigidPlanarFilter>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), rigidPlanarVersion, true);
    readRef(inA, "ref graph =", refGraphE);
    readRef(inA, "x filter =", xFilterE);
    readRef(inA, "y filter =", yFilterE);
    readRef(inA, "scale filter =", scaleFilterE);
    readRef(inA, "roll filter =", rollFilterE);
    if (isAscii(inA)) inA.read("smoothness =");
    inA.read(smoothnessE);
    return inA;
  });
}

namespace {

// Builds a turn about the z axis times a uniform scale. Depth is scaled by the same factor, so a
// model that is not flat keeps its proportions. At scale 0 and a quarter turn, c = 0 and s = 1,
// and (1, 0, 0) goes to (0, 1, 0).
void placePlanar(float xA, float yA, float scaleA, float rollA, const ebs_ObjectRef& refGraphA,
                 egp_SpatialGraph& graphA) {
  const float e = std::exp(scaleA);
  const float c = e * std::cos(rollA);
  const float s = e * std::sin(rollA);
  const ets_Float3DAlt alt(ets_Float3DMat(c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, e),
                           ets_Float3DVec(xA, yA, 0.0f));
  placeModel(alt, refGraphA, graphA);
}

}  // namespace

// Works in the image plane only, and needs separate input and output graphs because the output is
// filled first.
float vtr_RigidPlanarFilter::process(float confidenceA, double timeStampA,
                                     const egp_SpatialGraph& inGraphA,
                                     egp_SpatialGraph& outGraphA) const {
  centredModel(refGraphE,
               "float vtr_RigidPlanarFilter::process( float confidenceA, double timeStampA, "
               "const egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const",
               outGraphA);
  const ets_Float2DAlt fit = egp_alt2D(outGraphA, inGraphA, ets_LINEAR);
  const float* a = fit.mat.arrE;
  // A 2D determinant grows with the square of the scale: doubling the size gives 4 here, against 8
  // for the 3D fit.
  const float det = a[0] * a[3] - a[1] * a[2];
  if (resetFlagE) {
    resetFlagE = false;
    for (ebs_ObjectRef* ref : {&xFilterE, &yFilterE, &scaleFilterE, &rollFilterE})
      resetFilter(*ref);
  }
  const float w = weight(smoothnessE, confidenceA);
  xE = filtered(xFilterE, timeStampA, fit.vec.x, w);
  yE = filtered(yFilterE, timeStampA, fit.vec.y, w);
  scaleE = filtered(scaleFilterE, timeStampA, logScale(det), w);
  // The first matrix column is the image of the x axis, so its direction is the turn, whatever the
  // positive scale. The result is in radians, so noise settings for this filter are on another
  // scale than those of the rigid filter, which works in degrees.
  rollE = filtered(rollFilterE, timeStampA, std::atan2(a[2], a[0]), w);
  placePlanar(xE, yE, scaleE, rollE, refGraphE, outGraphA);
  lastConfidenceE = confidenceA;
  lastTimeE = timeStampA;
  return confidenceA;
}

float vtr_RigidPlanarFilter::predict(double timeA, egp_SpatialGraph& outGraphA) const {
  centredModel(
      refGraphE,
      "float vtr_RigidPlanarFilter::predict( double timeA, egp_SpatialGraph& outGraphA ) const",
      outGraphA);
  // Also taken after smoothness() has been set, since that requests a reset; the stored pose is
  // not used again until a new measurement arrives.
  if (resetFlagE) return 0.0f;
  placePlanar(predicted(xFilterE, timeA, xE), predicted(yFilterE, timeA, yE),
              predicted(scaleFilterE, timeA, scaleE), predicted(rollFilterE, timeA, rollE),
              refGraphE, outGraphA);
  return lastConfidenceE;
}
