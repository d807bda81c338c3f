/*
 * Moves the nodes of a spatial graph ahead of a tracking module, by the motion seen in the frame
 * before, so that tracking starts nearer to its target. For each carrier inProcess() checks the
 * data, shifts the nodes, runs the tracking module on the same carrier and measures how far the
 * nodes ended from where they came in. That difference, the momentum, stays in stateE for the next
 * frame, so frames have to arrive in order and reset() has to come before a new sequence. The
 * records of the module and its state are written and read here too.
 */
#include "vision/epi/epi_motion_cor.h"

#include <cstring>

#include "vision/ebs/ebs_carriers.h"
#include "vision/eim/eim_image_info.h"
#include "vision/epi/epi_converter_record.h"
#include "vision/epi/epi_library.h"

namespace {

constexpr int32 motionCorIndex = 0x11;
constexpr int32 stateIndex = 0x21;
// Raise this together with a new version branch in read(), which tells the older layouts apart by
// this number.
constexpr int32 recordVersion = 203;
constexpr int32 stateVersion = 100;
constexpr const char* initSignature = "void epi_MotionCor::initDCR() const";

const ebs_ClassId& cid(int32 indexA) { return epi_classIdArr[indexA]; }

// The class id is only reachable through an object, so one static instance is kept for it.
const ebs_ClassId& imageInfoClass() {
  static const eim_ImageInfo info;
  return info.classId();
}

// Labels of the state record are padded to 19 characters.
void stateLabel(esm_OutStream& outA, const char* labelA) {
  outA.write(labelA);
  // "in spatial graph =" has 18 characters and gets one blank; a label of 19 or more gets none.
  for (size_t n = strlen(labelA); n < 19; ++n) outA.put(' ');
}

}  // namespace

// ---------------------------------------------------------------- state

epi_MotionCorState& epi_MotionCorState::operator=(const epi_MotionCorState& stateA) {
  if (&stateA == this) return *this;
  seqCountE = stateA.seqCountE;
  timeE = stateA.timeE;
  timeQE = stateA.timeQE;
  timeRE = stateA.timeRE;
  inGraphE = stateA.inGraphE;
  momentumArrE = stateA.momentumArrE;
  prevPosArrE = stateA.prevPosArrE;
  return *this;
}

ebs_Object& epi_MotionCorState::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_MotionCorState>(objectA, cid(stateIndex), " :");
}

bool epi_MotionCorState::operator==(const ebs_Object& objectA) const {
  // States are equal when their class matches; counter, times and positions are not compared.
  return objectA.isKindOf(cid(stateIndex));
}

const ebs_ClassId& epi_MotionCorState::classId() const { return cid(stateIndex); }

esm_OutStream& epi_MotionCorState::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), stateVersion, false);
  // The binary form has the same fields in the same order, without labels. The previous positions
  // are in neither form, because read() derives them from the graph.
  if (outA.ioTypeE != esm_IO_ASCII) {
    outA.write(seqCountE);
    outA.write(timeE);
    outA.write(timeQE);
    outA.write(timeRE);
    inGraphE.write(outA);
    return momentumArrE.write(outA);
  }
  stateLabel(outA, "seq count =");
  outA.write(seqCountE);
  outA.put('\n');
  const std::pair<const char*, double> times[] = {
      {"time =", timeE}, {"time Q =", timeQE}, {"time R =", timeRE}};
  for (const auto& t : times) {
    stateLabel(outA, t.first);
    outA.write(t.second);
    outA.put('\n');
  }
  stateLabel(outA, "in spatial graph =");
  inGraphE.write(outA);
  outA.put('\n');
  stateLabel(outA, "momentum arr =");
  momentumArrE.write(outA);
  outA.put('\n');
  return outA;
}

esm_InStream& epi_MotionCorState::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_MotionCorState>(*this, [&]() -> esm_InStream& {
    ebs_Object::read(inA);
    ebs_version(inA, classId(), stateVersion, false);
    const bool ascii = inA.ioTypeE == esm_IO_ASCII;
    if (ascii) inA.read("seq count =");
    inA.read(seqCountE);
    // Pointers to the members let one loop fill all three. Their order has to match the one in
    // write(), since the binary form has no labels to catch a swap.
    const std::pair<const char*, double*> times[] = {
        {"time =", &timeE}, {"time Q =", &timeQE}, {"time R =", &timeRE}};
    for (const auto& t : times) {
      if (ascii) inA.read(t.first);
      inA.read(*t.second);
    }
    if (ascii) inA.read("in spatial graph =");
    inGraphE.read(inA);
    if (ascii) inA.read("momentum arr =");
    momentumArrE.read(inA);
    // After a measured frame the previous positions equal those of the stored incoming graph, so
    // they can be rebuilt from it. The array must have one entry per node.
    prevPosArrE.size(inGraphE.nodeCount());
    for (int32 i = 0; i < inGraphE.nodeCount(); ++i) prevPosArrE[i] = inGraphE.node(i).pos;
    return inA;
  });
}

void epi_MotionCorState::free() {
  inGraphE.free();
  momentumArrE.size(0);
  prevPosArrE.size(0);
}

// ---------------------------------------------------------------- module

ebs_Object& epi_MotionCor::operator=(const ebs_Object& objectA) {
  return *this = epi_cnvSource<epi_MotionCor>(objectA, cid(motionCorIndex), " :");
}

// The frame history in stateE is not copied: the target takes over the settings and keeps its own
// state.
epi_MotionCor& epi_MotionCor::operator=(const epi_MotionCor& corA) {
  if (&corA == this) return *this;
  epi_Module::operator=(static_cast<const epi_Module&>(corA));
  inImageInfoIdE = corA.inImageInfoIdE;
  outImageInfoIdE = corA.outImageInfoIdE;
  inGraphIdE = corA.inGraphIdE;
  outGraphIdE = corA.outGraphIdE;
  selectGroupMaskE = corA.selectGroupMaskE;
  factorE = corA.factorE;
  useTimeStampsE = corA.useTimeStampsE;
  estimateCollectiveMotionE = corA.estimateCollectiveMotionE;
  processModuleE.ptrE = corA.processModuleE.ptrE;  // name and shared object
  return *this;
}

const ebs_ClassId& epi_MotionCor::classId() const { return cid(motionCorIndex); }

esm_OutStream& epi_MotionCor::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  epi_CnvRecordWriter record(outA, classId(), recordVersion, 25);
  record.field("in image info id =", inImageInfoIdE);
  record.field("out image info id =", outImageInfoIdE);
  record.field("in graph id =", inGraphIdE);
  record.field("out graph id =", outGraphIdE);
  record.field("select group mask =", selectGroupMaskE);
  record.field("factor =", factorE);
  record.width(18);
  record.field("use time stamps =", useTimeStampsE);
  // This label is 28 characters long and does not fit the width of 25 used around it.
  record.width(29);
  record.field("estimate collective motion =", estimateCollectiveMotionE);
  record.width(25);
  record.custom("process module =", [&](esm_OutStream& o) { processModuleE.write(o); });
  record.end();
  return outA;
}

esm_InStream& epi_MotionCor::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<epi_MotionCor>(*this, [&]() -> esm_InStream& {
    epi_Module::read(inA);
    epi_CnvRecordReader record(inA, classId(), recordVersion);
    // Version 200 has a mode, no collective flag and the module's content in the record. Version
    // 201 adds the flag, 202 stores a reference to the module instead, and 203 drops the mode.
    const int32 version = record.version();
    record.field("in image info id =", inImageInfoIdE);
    record.field("out image info id =", outImageInfoIdE);
    record.field("in graph id =", inGraphIdE);
    record.field("out graph id =", outGraphIdE);
    record.field("select group mask =", selectGroupMaskE);
    if (version < 203) {
      record.label("motion correction mode =");
      epi_MotionCorMode mode;
      // The value has no use any more, but it must be consumed, or the next label would not be
      // found.
      inA >> mode;  // read and dropped
    }
    record.field("factor =", factorE);
    record.field("use time stamps =", useTimeStampsE);
    if (version > 200) {
      record.field("estimate collective motion =", estimateCollectiveMotionE);
    } else {
      // Set explicitly, since the object being read into may have had the flag on.
      estimateCollectiveMotionE = false;
    }
    if (version < 202) {
      record.label("process module ");
      ebs_DataCarrier::readContent(inA, processModuleE.ptrE);
    } else {
      record.label("process module =");
      processModuleE.read(inA);
    }
    return inA;
  });
}

void epi_MotionCor::collectivate() {
  epi_embedReference(processModuleE, "void epi_MotionCor::collectivate()");
}

void epi_MotionCor::free() {
  processModuleE.ptrE.clear();
  // This drops the graph and the arrays but not the counter. Without the reset() that follows, a
  // count of 2 would send applyMomenta() to an empty momentum array, and it would throw.
  stateE.free();
  reset();
}

// Arrays and graph may stay, because a count of 0 keeps them from being used: the next two frames
// are only measured, and the third is the first to be shifted.
void epi_MotionCor::reset() {
  stateE.seqCountE = 0;
  stateE.timeE = 0;
  stateE.timeQE = 0;
  stateE.timeRE = 0;
}

// Checks what the later steps take for granted and returns the graph inside the carrier, not a
// copy, so moving its nodes changes the carrier itself.
egp_SpatialGraph& epi_MotionCor::initDCR() const {
  epi_CommonDCR& carrier = dcr();
  if (!carrier.contains(inImageInfoIdE)) {
    throw ert_Error("%s: input image info '%s' not found in data carrier", initSignature,
                    epi_name(inImageInfoIdE));
  }
  if (outImageInfoIdE != inImageInfoIdE && outImageInfoIdE != epi_UNUSED) {
    // A copy by value, so that it does not depend on what set() does to the carrier. Later only
    // the box and the polygon are replaced in it.
    const eim_ImageInfo info = carrier.imageInfo(inImageInfoIdE);
    static_cast<eim_ImageInfo&>(carrier.set(outImageInfoIdE, imageInfoClass())) = info;
  }
  if (!carrier.contains(inGraphIdE)) {
    throw ert_Error("%s: input graph '%s' not found in data carrier", initSignature,
                    epi_name(inGraphIdE));
  }
  egp_Graph& graph = carrier.graph(inGraphIdE);
  // Raw graphs would fail the cast below as well; testing them first gives them their own message.
  if (strcmp(graph.classId().name, "egp_RawGraph") == 0) {
    throw ert_Error("%s: cannot determine node positions from input RAW graph", initSignature);
  }
  // The nodes are moved in place, so the output id has to be the input id.
  if (outGraphIdE != inGraphIdE) {
    throw ert_Error("%s: cannot write result to graph object of type '%s'", initSignature,
                    epi_name(outGraphIdE));
  }
  auto* spatial = dynamic_cast<egp_SpatialGraph*>(&graph);
  if (spatial == nullptr) {
    throw ert_Error("%s: cannot determine node positions from input graph of type '%s'",
                    initSignature, graph.classId().name);
  }
  return *spatial;
}

void epi_MotionCor::applyMomenta(egp_SpatialGraph& graphA) const {
  epi_MotionCorState& s = stateE;
  // Saved before any node moves. updateMomenta() measures from these positions, so saving after
  // the shift would leave the shift out of the new momentum.
  s.inGraphE = graphA;
  if (useTimeStampsE) {
    s.timeE = dcr().imageInfo(inImageInfoIdE).acquisitionTimeE.secondsE;
  }
  // The first frame only starts the count and the second yields the first momenta, so there is
  // nothing to apply before the third.
  if (s.seqCountE < 2) return;
  if (graphA.nodeCount() != s.momentumArrE.size()) {
    throw ert_Error(
        "epi_MotionCor::applyMomenta(): incoming graph has %d nodes, but size of stored momentum "
        "array is %d ",
        graphA.nodeCount(), s.momentumArrE.size());
  }
  // The momentum covers the span from timeRE to timeQE and is stretched to the span up to timeE.
  // Times 10, 12 and 13 give k = 1 / 2, so half the momentum is applied. Times that do not
  // strictly increase leave it unscaled, which also rules out a division by zero.
  const bool scaled = useTimeStampsE && s.timeE > s.timeQE && s.timeQE > s.timeRE;
  const float k = scaled ? static_cast<float>((s.timeE - s.timeQE) / (s.timeQE - s.timeRE)) : 1;
  for (int32 i = 0; i < graphA.nodeCount(); ++i) {
    egp_SpatialNode& node = graphA.node(i);
    // Nodes outside the selected groups keep their incoming position, though updateMomenta() works
    // out a momentum for them too.
    if (!node.inGroup(selectGroupMaskE.bitsE)) continue;
    const ets_Float3DVec& m = s.momentumArrE[i];
    node.pos += scaled ? ets_Float3DVec(k * m.x, k * m.y, k * m.z) : m;
  }
}

void epi_MotionCor::updateMomenta(const egp_SpatialGraph& graphA) const {
  epi_MotionCorState& s = stateE;
  const int32 n = graphA.nodeCount();
  s.momentumArrE.size(n, true);
  s.prevPosArrE.size(n, true);
  // Closes a frame on both paths: the times move back one place and the counter rises until it
  // stays at 3, as only the steps below 2 matter.
  const auto advance = [&]() {
    s.timeRE = s.timeQE;
    s.timeQE = s.timeE;
    if (s.seqCountE <= 2) ++s.seqCountE;
  };
  if (s.seqCountE < 1) {
    advance();
    return;
  }
  // Momenta are matched to nodes by index, which makes sense only while the graph keeps its
  // topology.
  if (!s.inGraphE.equal(graphA, EqualTopology)) {
    throw ert_Error("epi_MotionCor::updateMomenta(): graph in DCR has new topology ");
  }
  for (int32 i = 0; i < n; ++i) {
    const ets_Float3DVec& before = s.inGraphE.node(i).pos;
    const ets_Float3DVec& after = graphA.node(i).pos;
    // With factorE = 0.5, a node that came in at x = 10 and was tracked to x = 14 gets a momentum
    // of 2. The factor damps or strengthens the prediction.
    s.momentumArrE[i] =
        ets_Float3DVec(factorE * (after.x - before.x), factorE * (after.y - before.y),
                       factorE * (after.z - before.z));
    s.prevPosArrE[i] = before;
  }
  if (estimateCollectiveMotionE) estimateCollectiveMotion();
  advance();
}

// Replaces the single momenta by one common motion: a least-squares fit of x and y as linear
// functions of the previous position, and the mean for z. Three nodes not on a line are met
// exactly in x and y; from four nodes on, outliers are smoothed.
void epi_MotionCor::estimateCollectiveMotion() const {
  ets_Float3DVecArr& m = stateE.momentumArrE;
  const ets_Float3DVecArr& q = stateE.prevPosArrE;
  const int32 n = m.size();
  if (n == 0) return;
  // Summed in double, as the differences of products below would lose too much in float.
  double cm[3] = {0, 0, 0}, cq[3] = {0, 0, 0};
  for (int32 i = 0; i < n; ++i) {
    cm[0] += m[i].x, cm[1] += m[i].y, cm[2] += m[i].z;
    cq[0] += q[i].x, cq[1] += q[i].y, cq[2] += q[i].z;
  }
  for (double& v : cm) v /= n;
  for (double& v : cq) v /= n;
  double sxx = 0, sxy = 0, syy = 0, sxu = 0, syu = 0, sxv = 0, syv = 0;
  for (int32 i = 0; i < n; ++i) {
    const double dx = q[i].x - cq[0], dy = q[i].y - cq[1];
    const double mx = m[i].x - cm[0], my = m[i].y - cm[1];
    sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
    sxu += dx * mx, syu += dy * mx, sxv += dx * my, syv += dy * my;
  }
  // Positions (0,0), (1,1) and (2,2) give sxx = sxy = syy = 2 and so a determinant of 0.
  const double det = sxx * syy - sxy * sxy;
  // All previous positions on one line (or a single node): no motion field
  // can be fitted, and the individual momenta of this frame stay.
  if (det == 0) return;
  // Solves the two normal equations by Cramer's rule, a and b for the motion in x, c and d for the
  // motion in y.
  const double a = (sxu * syy - sxy * syu) / det, b = (sxx * syu - sxu * sxy) / det;
  const double c = (sxv * syy - sxy * syv) / det, d = (sxx * syv - sxv * sxy) / det;
  for (int32 i = 0; i < n; ++i) {
    const double dx = q[i].x - cq[0], dy = q[i].y - cq[1];
    m[i] = ets_Float3DVec(static_cast<float>(a * dx + b * dy + cm[0]),
                          static_cast<float>(c * dx + d * dy + cm[1]), static_cast<float>(cm[2]));
  }
}

void epi_MotionCor::updateImageInfo(const egp_SpatialGraph& graphA) const {
  if (outImageInfoIdE == epi_UNUSED) return;
  auto& info = static_cast<eim_ImageInfo&>(dcr().set(outImageInfoIdE, imageInfoClass()));
  // The box over all nodes, also those in no group, as the polygon is.
  egp_SpatialGraph everyNode = graphA;
  // Selecting nodes changes the graph, so it is done on a copy and the groups in the carrier stay
  // as they are.
  egp_selectEveryNode(everyNode);
  info.boundingBoxE = everyNode.boundingBox(0xFFFFFFFFu);
  info.boundingPolygonE = graphA.boundingPolygon();
}

const epi_Module& epi_MotionCor::processModule() const {
  const char* signature = "void epi_MotionCor::inProcess() const";
  const ebs_Object* object = nullptr;
  // A failed load is treated like a missing module, so the caller gets one message for both. The
  // error of the load itself is dropped.
  try {
    object = epi_loadReference(processModuleE, signature);
  } catch (const ert_Error&) {
  }
  if (object == nullptr) {
    throw ert_Error("%s: cannot do motion correction, no tracking module accessible ", signature);
  }
  const auto* module = dynamic_cast<const epi_Module*>(object);
  if (module == nullptr) {
    throw ert_Error("%s: process module '%s' is not an epi_Module", signature,
                    object->classId().name);
  }
  return *module;
}

void epi_MotionCor::inProcess() const {
  egp_SpatialGraph& graph = initDCR();
  applyMomenta(graph);
  const epi_Module& tracking = processModule();
  // The tracking module sees the shifted nodes, because they were moved inside the carrier. If it
  // throws, the counter and the momenta are still those of the last complete frame.
  tracking.in(dcr());
  tracking.out(dcr());
  // Fetched and checked again, since the tracking module may have put another graph into the
  // carrier. The reference from before tracking must not be used from here on.
  egp_SpatialGraph& tracked = initDCR();
  updateMomenta(tracked);
  updateImageInfo(tracked);
}
